/*
 * Calls the module's entry function with request codes and checks the answers against what the
 * simulated host recorded. A start request hands over the host's service table and registers a
 * listener with its message service; an end request unregisters it through the table kept last.
 * The fixture does not start the module, so each test chooses its own order of requests. Messages
 * are delivered to the listener after a start, and an exception raised by the host comes back as
 * the answer false.
 */
#include "PluginHarness.h"

#include <climits>

namespace plugintest {
namespace {

using EntryPointTest = PluginTest;

TEST_F(EntryPointTest, QueryVersionWrites116WhateverTheFieldHeld) {
    for (const int32_t before : {0, -1, 116, 0x7FFFFFFF}) {
        int32_t field = before;
        EXPECT_TRUE(Entry(kEntryQueryVersion, &field));
        EXPECT_EQ(field, 116) << "field held " << before;
    }
    // The query uses no host service, so it also works before a start.
    EXPECT_TRUE(host.journal.empty());
}

TEST_F(EntryPointTest, NoOpAnswersTrueAndUnknownCodesFalseWithoutEffect) {
    const struct {
        int32_t code;
        bool answer;
    } cases[] = {{1, true}, {0, false}, {5, false}, {-1, false}, {INT32_MAX, false}, {INT32_MIN, false}};
    for (const auto& c : cases) {
        // The table as data: an unknown code must not be taken for a start.
        EXPECT_EQ(Entry(c.code, &host.table), c.answer) << "code " << c.code;
    }
    EXPECT_TRUE(host.journal.empty());
    EXPECT_TRUE(host.messages.events.empty());
}

TEST_F(EntryPointTest, NullRequestOrNullDataFailsWithoutEffect) {
    // Here the request pointer itself is null; the next two calls pass a request whose data is
    // null.
    EXPECT_FALSE(module->Entry()(nullptr));
    EXPECT_FALSE(Entry(kEntryStart, nullptr));
    EXPECT_FALSE(Entry(kEntryQueryVersion, nullptr));
    // The failed start kept nothing: ending unregisters nowhere.
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    EXPECT_TRUE(host.messages.events.empty());
}

TEST_F(EntryPointTest, StartRegistersTheListenerWithItsFixedValues) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(host.messages.events.size(), 1u);
    const simhost::RegistrationEvent& event = host.messages.events[0];
    EXPECT_TRUE(event.registered);
    const ListenerRegistration& r = event.copy;
    EXPECT_EQ(r.listenerId, kListenerId);
    EXPECT_TRUE(r.name.IsEmpty());
    EXPECT_EQ(r.codes, std::vector<uint32_t>{0x60000001});
    EXPECT_TRUE(r.codeSet.empty());
    EXPECT_EQ(r.mask, 0xAFFFFFFFu);
    EXPECT_TRUE(r.keys.empty());
    // Fatal, because the next line calls through the pointer.
    ASSERT_NE(r.listener, nullptr);
    EXPECT_TRUE(r.listener->IsActive());
}

TEST_F(EntryPointTest, EndUnregistersTheRecordThatWasRegistered) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    ASSERT_EQ(host.messages.events.size(), 2u);
    EXPECT_FALSE(host.messages.events[1].registered);
    EXPECT_TRUE(host.messages.events[1].known);
    // The same address must come back, so the record has to stay in place from the start request
    // to the end request.
    EXPECT_EQ(host.messages.events[1].pointer, host.messages.events[0].pointer);
    EXPECT_TRUE(host.messages.active.empty());
}

TEST_F(EntryPointTest, EndBeforeAnyStartUnregistersNothing) {
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    EXPECT_TRUE(host.messages.events.empty());
    // The listener made by the end request is the one a later start registers.
    ASSERT_TRUE(Start());
    ASSERT_EQ(host.messages.active.size(), 1u);
    // An id the dispatcher does not know is answered with true, which is enough to show that the
    // listener still works after the early end.
    EXPECT_EQ(Deliver(0x12345678, nullptr), true);
}

TEST_F(EntryPointTest, SecondStartReplacesTheTableAndRegistersTheSameRecordAgain) {
    // A second message service with its own event list, so that each registration can be traced to
    // the table it came through.
    simhost::SimMessageService second(host.journal, host.dataLibrary);
    HostServiceTable other = host.table;
    other.messageService = &second;

    ASSERT_TRUE(Start());
    ASSERT_TRUE(Entry(kEntryStart, &other));
    // The first service hears nothing of the change: it still has its one registration and gets no
    // unregistration, neither now nor at the end request.
    ASSERT_EQ(host.messages.events.size(), 1u);
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0].pointer, host.messages.events[0].pointer);

    // Ending goes to the service of the kept (second) table.
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    EXPECT_EQ(host.messages.events.size(), 1u);
    ASSERT_EQ(second.events.size(), 2u);
    EXPECT_FALSE(second.events[1].registered);
}

TEST_F(EntryPointTest, StartTwiceWithOneServiceRegistersTwice) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Start());
    ASSERT_EQ(host.messages.active.size(), 2u);
    // The module does not check whether it is registered already, so the service holds the same
    // record twice after two starts.
    EXPECT_EQ(host.messages.active[0], host.messages.active[1]);
}

TEST_F(EntryPointTest, WithoutMessageServiceStartAndEndAnswerTrueAndRegisterNothing) {
    HostServiceTable table = host.table;
    table.messageService = nullptr;
    // A missing message service is no failure: the request succeeds and the registration is
    // skipped.
    EXPECT_TRUE(Entry(kEntryStart, &table));
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    EXPECT_TRUE(host.messages.events.empty());
}

TEST_F(EntryPointTest, FailedStartKeepsThePreviousTable) {
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Entry(kEntryStart, nullptr));
    EXPECT_TRUE(Entry(kEntryEnd, nullptr));
    // One registration and one unregistration: the end request still found the table of the first
    // start.
    ASSERT_EQ(host.messages.events.size(), 2u);
    EXPECT_FALSE(host.messages.events[1].registered);
}

TEST_F(EntryPointTest, ExceptionsFromTheHostDoNotEscapeTheModule) {
    host.messages.throwOnRegister = true;
    // The exception from the message service becomes the answer false, and it does not keep the
    // later start from succeeding.
    EXPECT_FALSE(Start());
    host.messages.throwOnRegister = false;
    ASSERT_TRUE(Start());
    host.data.throwOnFind = true;
    CString name = u"M.管线.1";
    // Both messages look the object up by name, so the exception thrown by that lookup reaches the
    // dispatcher on either path.
    EXPECT_EQ(Deliver(kMsgShowObjectAttributes, &name), false);
    std::vector<CString> list;
    EXPECT_EQ(Deliver(kMsgCollectStringAttributes, &list, name), false);
}

// The dispatcher's answers for each message id and the cases in which it
// must do nothing at all.
TEST_F(EntryPointTest, DispatchAnswersByMessageId) {
    ASSERT_TRUE(Start());
    CString ignoredName = u"Other";
    std::vector<CString> list = {u"kept"};
    // A fresh GUID stands for any topic other than the one the collect message expects.
    GUID otherTopic;
    CreateNewGuid(otherTopic);
    // Passed as data with ids the module does not handle; treating it as a string or a list would
    // be wrong, so it must go untouched.
    int anything = 0;

    // The rows also fix the order of the checks: collect with null data is false even under
    // another topic, so data is tested before the topic. With a list, another topic gives true and
    // no work. Ids that are not handled answer true whatever the data, null included.
    const struct {
        const char* what;
        uint32_t id;
        void* data;
        GUID topic;
        bool answer;
    } cases[] = {
        {"show, null data", kMsgShowObjectAttributes, nullptr, kStringQueryTopic, false},
        {"show, name not handled", kMsgShowObjectAttributes, &ignoredName, kStringQueryTopic, true},
        {"collect, null data", kMsgCollectStringAttributes, nullptr, kStringQueryTopic, false},
        {"collect, null data, other topic", kMsgCollectStringAttributes, nullptr, otherTopic, false},
        {"collect, other topic", kMsgCollectStringAttributes, &list, otherTopic, true},
        {"group, null map", kMsgGroupPipelineNames, nullptr, kStringQueryTopic, false},
        {"id 0", 0, &anything, kStringQueryTopic, true},
        {"the id the module sends", kMsgQuickEditorFilled, &anything, kStringQueryTopic, true},
        {"id next to show", 0xB0000001, &anything, kStringQueryTopic, true},
        {"id all ones", 0xFFFFFFFF, nullptr, kStringQueryTopic, true},
    };
    for (const auto& c : cases) {
        // The collect message names a pipeline, so only the topic stops it.
        EXPECT_EQ(Deliver(c.id, c.data, u"M.管线.1", c.topic), c.answer) << c.what;
    }
    // Checked once after all rows, since none of them may leave a trace: no lookup, no editor, no
    // message sent, and the list as it was.
    EXPECT_TRUE(host.data.lookups.empty());
    EXPECT_TRUE(host.dataLibrary.editors.empty());
    EXPECT_TRUE(host.messages.sent.empty());
    EXPECT_EQ(list, std::vector<CString>{u"kept"});
    // An index of -1 means no such journal entry: the grouping message with a null map was refused
    // before the data tree was read.
    EXPECT_EQ(JournalIndex("DataService.GetRootNode"), -1);
}

}  // namespace
}  // namespace plugintest
