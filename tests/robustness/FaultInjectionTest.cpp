// Every allocation along an operation fails in turn (once, and from then on).
// Each time the failure must reach the caller as std::bad_alloc (or, where
// the format says so, as a false result), nothing may leak, the trees must
// stay whole, and an operation that reports false must have changed nothing.

#include "AllocHooks.h"
#include "RobustnessUtil.h"
#include "serial/RecordWriter.h"

#include <functional>
#include <new>
#include <string>

namespace {

using namespace robust;

// What a faulty run did. injected without threw means the failure was swallowed or reported as a
// false result, and each test decides whether that is allowed. Neither flag set means the
// operation finished before reaching its k-th allocation.
struct Outcome {
    bool injected = false;  // an allocation was made to fail
    bool threw = false;     // and std::bad_alloc reached the caller
};

// Arms the hook, runs f and disarms again, so only allocations made by f can fail. Callers prepare
// their data before the call and check it afterwards, when allocating works again. With persist
// set, a hook left armed would also fail the copies and messages of the checks that follow.
template <class F>
Outcome RunFailing(uint64_t k, bool persist, F&& f) {
    Outcome out;
    allochooks::FailAt(k, persist);
    try {
        f();
    } catch (const std::bad_alloc&) {
        out.threw = true;
    } catch (...) {
        // Any other exception is passed on as a test error. The hook goes off first, or whoever
        // catches and reports it would be short of memory too.
        allochooks::Disarm();
        throw;
    }
    out.injected = allochooks::Disarm();
    return out;
}

// Runs body(k, persist) for k = 1, 2, ... until a run needs fewer than k
// allocations; body returns the Outcome of its faulty call. Everything body
// made must be gone when it returns.
template <class Body>
void ForEveryAllocation(Body body) {
    // A single failure lets clean-up and any second attempt allocate again; a persistent one shows
    // whether the error path itself gets by without memory.
    for (bool persist : {false, true}) {
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + (persist ? " and later" : ""));
            // Taken after the trace text is built, since that text stays allocated until the end
            // of the iteration and would otherwise count as a leak.
            const int64_t live = allochooks::LiveAllocations();
            const Outcome out = body(k, persist);
            // The locals of body are destroyed by now and Outcome holds no heap memory, so the
            // count must be back where it was. A failed EXPECT inside body may keep its report
            // allocated and so show up here as well; look at the first failure reported.
            ASSERT_EQ(allochooks::LiveAllocations(), live) << "leak";
            // The run without an injected failure ends the loop and is also the check of the
            // normal result. An operation with three allocations fails at k = 1, 2 and 3, then
            // completes at k = 4, where body compares it with the expected outcome.
            if (!out.injected) {
                EXPECT_FALSE(out.threw);
                break;
            }
            // Stops an operation whose number of allocations grows with k, which would otherwise
            // keep the loop going forever.
            ASSERT_LT(k, 200000u) << "no end to the allocations";
        }
    }
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all, so no test of this fixture arms
        // hooks that are not there.
        if (!allochooks::Available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    }
};

// ---- records ---------------------------------------------------------------

TEST_F(AllocationFailure, DeepCopiesFailWholeAndAssignmentLeavesTheTarget) {
    const DataAttribute source = SampleTree();
    const DataAttribute populated = PopulatedTarget();
    ForEveryAllocation([&](uint64_t k, bool persist) {
        bool equal = false;
        const Outcome out = RunFailing(k, persist, [&] {
            // The copy lives and dies inside the faulty call, so its destructor runs under the
            // same failure mode. The comparison has to happen here too, and its result is carried
            // out in equal, which means something only when nothing was thrown.
            DataAttribute copy(source);
            equal = copy == source;
        });
        if (!out.threw) {
            EXPECT_TRUE(equal);
        }
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        return out;
    });
    ForEveryAllocation([&](uint64_t k, bool persist) {
        DataAttribute target = populated;
        const Outcome out = RunFailing(k, persist, [&] { target = source; });
        // Assignment is all or nothing: after a throw the target still equals its old value,
        // otherwise it equals the source. A mixture of both matches neither tree.
        EXPECT_TRUE(target == (out.threw ? populated : source));
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        ExpectWhole(target);
        return out;
    });
    const DataBinExtention ext = SampleExtension();
    ForEveryAllocation([&](uint64_t k, bool persist) {
        DataBinExtention target = populated.extension;
        target.name = u"a target name long enough to allocate";
        // Taken after the name is changed, because this is the state a failed assignment has to
        // leave behind.
        const DataBinExtention before = target;
        const Outcome out = RunFailing(k, persist, [&] { target = ext; });
        EXPECT_TRUE(target == (out.threw ? before : ext));
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        return out;
    });
}

// ---- serialisation ---------------------------------------------------------

// A block whose root name is a narrow string field (flag 0): its decoding
// allocates outside the string itself.
Bytes NarrowNameBlock() {
    DataAttribute root;
    // One child puts a further record behind the name, so reading goes on after the narrow text
    // has been decoded.
    root.children.resize(1);
    Bytes block;
    EXPECT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(block, root));
    // Flag 0, then the length 13 as four little-endian bytes, then twelve characters and a
    // terminating zero. That makes 18 bytes in place of 7, so the block grows by 11.
    const Bytes narrow = {0, 13, 0, 0, 0, 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'r', 'r', 'o', 'w', '!', 0};
    // The name field follows the 16 bytes of the node's guid. Saved empty it takes 7 bytes: the
    // flag, four length bytes and a two-byte terminator. A change to the record layout ahead of
    // the name has to be followed here.
    block.erase(block.begin() + 16, block.begin() + 23);  // the empty name field
    block.insert(block.begin() + 16, narrow.begin(), narrow.end());
    return block;
}

// Reading promises less than assignment: after a throw the node may hold part of the new data, so
// only its wholeness is checked and not its old content. Without a throw it must equal the result
// of an undisturbed read.
TEST_F(AllocationFailure, ReadAttributeFromBufferThrowsAndLeavesAWholeTree) {
    Bytes sample;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(sample, SampleTree()));
    const Bytes narrow = NarrowNameBlock();
    {
        // Checks the hand-patched block before it is used, so that a wrong offset shows up here
        // and not as a puzzling failure further down. The reader returns narrow text in reverse
        // order, hence the mirrored name.
        DataAttribute check;
        ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(narrow, check));
        ASSERT_TRUE(check.name == CString(u"!worran gnol"));
    }
    // The casts give both pointers one type. sample is not const and narrow is, so the braced list
    // would have no common element type without them.
    for (const Bytes* block : {static_cast<const Bytes*>(&sample), static_cast<const Bytes*>(&narrow)}) {
        for (bool populated : {false, true}) {
            SCOPED_TRACE(populated ? "into a populated target" : "into a default node");
            // Starts from the same state as the node in the loop, so whatever a read leaves of the
            // old content is the same on both sides of the comparison.
            DataAttribute expected = populated ? PopulatedTarget() : DataAttribute();
            ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(*block, expected));
            ForEveryAllocation([&](uint64_t k, bool persist) {
                DataAttribute node = populated ? PopulatedTarget() : DataAttribute();
                bool ok = false;
                const Outcome out =
                    RunFailing(k, persist, [&] { ok = CAttributeBuilder::ReadAttributeFromBuffer(*block, node); });
                // Memory that runs out is never taken for damage, nor for
                // text that does not convert.
                if (out.injected) {
                    EXPECT_TRUE(out.threw);
                }
                if (!out.threw) {
                    EXPECT_TRUE(ok);
                    EXPECT_TRUE(node == expected);
                }
                ExpectWhole(node);
                return out;
            });
        }
    }
}

// Regression: a narrow string field (flag 0) decoded while memory ran out.
// The converter descriptor leaked when the output buffer could not be
// allocated after it was opened, and a descriptor that could not be opened
// for lack of memory read as text that does not convert: true, with an
// empty name.
TEST_F(AllocationFailure, NarrowNameUnderExhaustedMemoryThrowsWithoutLeaking) {
    const Bytes block = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0d,
        0x00, 0x00, 0x00, 0x6c, 0x6f, 0x6e, 0x67, 0x20, 0x6e, 0x61, 0x72, 0x72, 0x6f, 0x77, 0x21, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    DataAttribute expected;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, expected));
    ASSERT_TRUE(expected.name == CString(u"!worran gnol"));
    ForEveryAllocation([&](uint64_t k, bool persist) {
        DataAttribute node;
        bool ok = false;
        const Outcome out =
            RunFailing(k, persist, [&] { ok = CAttributeBuilder::ReadAttributeFromBuffer(block, node); });
        // One comparison checks both directions: an injected failure must surface as an exception,
        // and nothing may be thrown when no allocation was failed.
        EXPECT_EQ(out.injected, out.threw);
        if (!out.threw) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(node.name == expected.name);
        }
        return out;
    });
}

// Saving either replaces the vector's content with the complete block or leaves it alone. The
// vector starts with a few marker bytes, so a cleared, partly written or appended-to vector is
// told apart from an untouched one.
TEST_F(AllocationFailure, SaveAttributeToBufferLeavesTheVectorOnFailure) {
    const DataAttribute tree = SampleTree();
    Bytes expected;
    ASSERT_TRUE(CAttributeBuilder::SaveAttributeToBuffer(expected, tree));
    ForEveryAllocation([&](uint64_t k, bool persist) {
        Bytes out = {1, 2, 3};
        bool ok = false;
        const Outcome out_ = RunFailing(k, persist, [&] { ok = CAttributeBuilder::SaveAttributeToBuffer(out, tree); });
        if (out_.threw || !ok) {
            // A memory file that cannot grow inside a GUID or byte block
            // write is a false result; elsewhere it is the exception.
            EXPECT_TRUE(out_.injected);
            EXPECT_EQ(out, Bytes({1, 2, 3}));
        } else {
            EXPECT_EQ(out, expected);
        }
        return out_;
    });
    const std::vector<CString> list = {u"steel", u"copper pipe", u"a long value in the list"};
    Bytes expectedBlob;
    ASSERT_TRUE(Mira3DAppAttribute::SaveStringListToBuffer(expectedBlob, list));
    ForEveryAllocation([&](uint64_t k, bool persist) {
        Bytes out = {9};
        bool ok = false;
        const Outcome o = RunFailing(k, persist, [&] { ok = Mira3DAppAttribute::SaveStringListToBuffer(out, list); });
        if (o.injected) {
            EXPECT_TRUE(o.threw);  // no guarded write in a list
        }
        // A successful save replaces the old byte 9 and does not append to it, since expectedBlob
        // was saved into an empty vector.
        EXPECT_EQ(out, o.threw ? Bytes({9}) : expectedBlob);
        if (!o.threw) {
            EXPECT_TRUE(ok);
        }
        return o;
    });
}

// ---- builder -----------------------------------------------------------------

using BuilderOp = std::function<bool(CAttributeBuilder&)>;

// A script step with the label that appears in traces. The label is also compared in the builder
// test, so renaming a step can change what that test accepts.
struct NamedBuilderOp {
    const char* name;
    BuilderOp op;
};

// The steps build on each other: each one runs in the state left by those before it, with tables
// opened and closed along the way. Other tests replay a fixed number of steps (4 and 11), so
// adding, removing or moving one near the front means checking those numbers too.
std::vector<NamedBuilderOp> BuilderScript() {
    // The lambdas capture this by value because the script outlives the function; a reference
    // would dangle once it returns.
    const DataBinExtention ext = SampleExtension();
    return {
        {"Begin", [](CAttributeBuilder& b) { return b.Begin(); }},
        {"SetTableItem before any table",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"early", u"no", false, ext); }},
        {"BeginTable", [](CAttributeBuilder& b) { return b.BeginTable(u"a table name long enough"); }},
        {"SetTableItem string",
         [ext](CAttributeBuilder& b) {
             return b.SetTableItem(u"string item name", u"a value long enough", true, ext);
         }},
        {"SetTableItem double",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"double item name", 1.25, false, ext); }},
        {"SetTableItem int",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"int item name here", int32_t{7}, false, ext); }},
        {"SetTableItem bool",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"bool item name here", true, true, ext); }},
        {"SetTableItem replacing",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"string item name", 2.5, false, ext); }},
        {"SetTableListItem",
         [ext](CAttributeBuilder& b) {
             return b.SetTableListItem(u"list item name", u"b", {u"a long list value", u"b"}, false, ext);
         }},
        {"BeginTable nested", [](CAttributeBuilder& b) { return b.BeginTable(u"a nested table name"); }},
        {"SetTableItem nested",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"nested item name", u"x", false, ext); }},
        {"EndTable", [](CAttributeBuilder& b) { return b.EndTable(); }},
        {"EndTable to root", [](CAttributeBuilder& b) { return b.EndTable(); }},
        {"EndTable at root", [](CAttributeBuilder& b) { return b.EndTable(); }},
        {"SetTableItem at root",
         [ext](CAttributeBuilder& b) { return b.SetTableItem(u"root item name", int32_t{1}, false, ext); }},
        {"Begin again", [](CAttributeBuilder& b) { return b.Begin(); }},
    };
}

// Runs the steps before index steps and ignores their results, as some are there to be refused.
// The step at that index is left for the caller to run.
void Replay(CAttributeBuilder& b, const std::vector<NamedBuilderOp>& script, size_t steps) {
    for (size_t i = 0; i < steps; ++i) script[i].op(b);
}

// Takes a snapshot of the tree built so far. The tests keep using the builder afterwards, so they
// depend on End leaving its tree and its open tables as they are.
DataAttribute Built(CAttributeBuilder& b) {
    DataAttribute t;
    b.End(t);
    return t;
}

// After a failure the builder goes on: closing every table and building more
// works as on a builder that never failed.
void ExpectBuilderGoesOn(CAttributeBuilder& b) {
    ExpectWhole(Built(b));
    // Closes whatever tables the failed step left open. The loop ends because EndTable returns
    // false once the builder is back at the root.
    while (b.EndTable()) {
    }
    EXPECT_TRUE(b.BeginTable(u"after the failure"));
    EXPECT_TRUE(b.SetTableItem(u"after", int32_t{3}, false, DataBinExtention()));
    EXPECT_TRUE(b.EndTable());
    ExpectWhole(Built(b));
    EXPECT_TRUE(b.Begin());
    EXPECT_TRUE(Built(b).children.empty());
}

// Each step is tried on its own. A reference builder gives the tree before the step, its result
// and the tree after it; then every allocation of that step fails in turn on a builder brought to
// the same point. Guids are left out, as the trees compared come from separate builders.
TEST_F(AllocationFailure, BuilderOperationsThrowOrDoWhatTheyWould) {
    const auto script = BuilderScript();
    for (size_t step = 0; step < script.size(); ++step) {
        SCOPED_TRACE(script[step].name);
        CAttributeBuilder reference;
        Replay(reference, script, step);
        const DataAttribute before = WithoutGuids(Built(reference));
        const bool expectedResult = script[step].op(reference);
        const DataAttribute after = WithoutGuids(Built(reference));
        ForEveryAllocation([&](uint64_t k, bool persist) {
            // A fresh builder for each k, since a failed step may have changed the last one. The
            // replay runs with the hook off, so k counts allocations of the tested step only.
            CAttributeBuilder b;
            Replay(b, script, step);
            bool result = false;
            const Outcome out = RunFailing(k, persist, [&] { result = script[step].op(b); });
            const DataAttribute now = WithoutGuids(Built(b));
            if (out.injected) {
                EXPECT_TRUE(out.threw);
            }
            if (!out.threw) {
                EXPECT_EQ(result, expectedResult);
                EXPECT_TRUE(now == after);
            } else if (!(now == before)) {
                // Only a table appended before its entry on the stack could
                // be pushed may stay behind (the tree keeps what was
                // inserted); every other operation fails whole.
                EXPECT_STREQ(script[step].name, "BeginTable");
            }
            // A step that is refused must leave the tree alone in every case, including when an
            // allocation failed on the way to the refusal.
            if (!expectedResult) {
                EXPECT_TRUE(now == before);
            }
            ExpectBuilderGoesOn(b);
            return out;
        });
    }
}

TEST_F(AllocationFailure, BuilderCopiesFailWhole) {
    CAttributeBuilder source;
    // These are the steps up to "SetTableItem nested", just before the first EndTable, so the copy
    // has to reproduce open tables as well as the tree.
    Replay(source, BuilderScript(), 11);  // two tables open
    const DataAttribute tree = Built(source);
    ForEveryAllocation([&](uint64_t k, bool persist) {
        const Outcome out = RunFailing(k, persist, [&] {
            CAttributeBuilder copy(source);
            // Writing to the copy shows that it is independent. If its open tables still referred
            // to nodes of the source, the item would appear in the source, and the comparison
            // after the call would find it.
            copy.SetTableItem(u"only in the copy", int32_t{1}, false, DataBinExtention());
        });
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        EXPECT_TRUE(Built(source) == tree);
        return out;
    });
    ForEveryAllocation([&](uint64_t k, bool persist) {
        CAttributeBuilder target;
        // Four steps leave one table open with one item in it, so the assignment has both a tree
        // and an open table to replace, or to keep if it fails.
        Replay(target, BuilderScript(), 4);
        const DataAttribute targetTree = Built(target);
        const Outcome out = RunFailing(k, persist, [&] { target = source; });
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        // Guids are compared here, unlike in the test of single steps, because a copied tree has
        // to carry them over unchanged.
        EXPECT_TRUE(Built(target) == (out.threw ? targetTree : tree));
        ExpectBuilderGoesOn(target);
        return out;
    });
}

// BuildTableItemNode may answer a failed allocation with an exception or with false; success is
// the one answer not accepted. The node starts populated, and after any outcome it must still be
// whole, though its old content need not survive.
TEST_F(AllocationFailure, NodeConstructorsThrowOrReportFalse) {
    const DataBinExtention ext = SampleExtension();
    const std::vector<CString> list = {u"a long list value", u"another long list value"};
    DataAttribute expected;
    ASSERT_TRUE(
        CAttributeBuilder::BuildTableItemNode(expected, u"list item name", u"value long enough", list, true, ext));
    ForEveryAllocation([&](uint64_t k, bool persist) {
        DataAttribute node = PopulatedTarget();
        bool ok = false;
        const Outcome out = RunFailing(k, persist, [&] {
            ok = CAttributeBuilder::BuildTableItemNode(node, u"list item name", u"value long enough", list, true, ext);
        });
        if (out.injected) {
            EXPECT_TRUE(out.threw || !ok);
        }
        if (!out.threw && ok) {
            EXPECT_TRUE(node.extension.binBlocks == expected.extension.binBlocks);
            EXPECT_EQ(node.extension.extType, 2u);
        }
        ExpectWhole(node);
        return out;
    });
}

// ---- visitor -----------------------------------------------------------------

struct VisitorCase {
    const char* name;
    // Only the case that adds a node uses the second argument. The cases that read a value fold
    // the check of that value into the returned bool, so a wrong value and a failed lookup look
    // the same to the test.
    std::function<bool(CAttributeVisitor&, const DataAttribute& added)> op;
};

// Every case runs once undisturbed for its result, the tree it leaves and the item count at the
// cursor, and then again with each allocation failing. After a throw the tree must equal the
// sample, so an edit may not stop halfway.
TEST_F(AllocationFailure, VisitorOperationsThrowOrDoWhatTheyWould) {
    const DataAttribute sample = SampleTree();
    const DataAttribute added = SampleTree().children.front();
    const VisitorCase cases[] = {
        {"SeekToRootNode", [](CAttributeVisitor& v, const DataAttribute&) { return v.SeekToRootNode(); }},
        {"SeekToSubTable",
         [](CAttributeVisitor& v, const DataAttribute&) { return v.SeekToSubTable(u"nested table"); }},
        {"SeekToSubTable missing",
         [](CAttributeVisitor& v, const DataAttribute&) { return v.SeekToSubTable(u"no such table name"); }},
        {"SeekToParent", [](CAttributeVisitor& v, const DataAttribute&) { return v.SeekToParent(); }},
        {"SeekToTableFullPath",
         [](CAttributeVisitor& v, const DataAttribute&) {
             return v.SeekToTableFullPath(u"管线 pipeline table.nested table.deeper table");
         }},
        {"SeekToTableFullPath missing",
         [](CAttributeVisitor& v, const DataAttribute&) {
             return v.SeekToTableFullPath(u"管线 pipeline table.no such table name");
         }},
        {"AddSubNodeToCurrent", [](CAttributeVisitor& v, const DataAttribute& n) { return v.AddSubNodeToCurrent(n); }},
        {"DelSubNodeFromCurrent",
         [](CAttributeVisitor& v, const DataAttribute&) { return v.DelSubNodeFromCurrent(u"pressure rating"); }},
        {"DelSubNodeFromCurrent table",
         [](CAttributeVisitor& v, const DataAttribute&) { return v.DelSubNodeFromCurrent(u"nested table"); }},
        {"GetTableItem string",
         [](CAttributeVisitor& v, const DataAttribute&) {
             // Starts with text long enough to own storage, so reading the item has to replace an
             // existing value and not merely fill an empty string.
             CString s(u"a previous value long enough");
             DataBinExtention e;
             return v.GetTableItem(u"nominal diameter", s, e) && s == CString(u"DN100 with a long value") &&
                    e == SampleExtension();
         }},
        {"GetTableItem double",
         [](CAttributeVisitor& v, const DataAttribute&) {
             double d = 0;
             DataBinExtention e;
             return v.GetTableItem(u"pressure rating", d, e) && d == 2.5 && e == SampleExtension();
         }},
        {"GetTableItem int",
         [](CAttributeVisitor& v, const DataAttribute&) {
             int32_t i = 0;
             DataBinExtention e;
             return v.GetTableItem(u"segment count", i, e) && i == 42;
         }},
        {"GetTableItem bool",
         [](CAttributeVisitor& v, const DataAttribute&) {
             bool b = false;
             DataBinExtention e;
             return v.GetTableItem(u"insulated", b, e) && b;
         }},
        {"counts", [](CAttributeVisitor& v,
                      const DataAttribute&) { return v.GetSubItemsCount() == 5 && v.GetSubTablesCount() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts on the first table, as a caller would.
        auto prepare = [&](DataAttribute& tree, CAttributeVisitor& v) {
            // The tree is assigned before Init because the visitor works on this very tree;
            // assigning later would replace the nodes under its cursor. All of this runs with the
            // hook off.
            tree = sample;
            v.Init(tree);
            v.SeekToSubTable(u"管线 pipeline table");
        };
        DataAttribute refTree;
        CAttributeVisitor ref;
        prepare(refTree, ref);
        const bool expectedResult = c.op(ref, added);
        const DataAttribute after = refTree;
        // Counted wherever the operation left the cursor, so comparing it later also notices a
        // seek that ended in a table with a different number of items.
        const uint32_t itemsAfter = ref.GetSubItemsCount();
        ForEveryAllocation([&](uint64_t k, bool persist) {
            DataAttribute tree;
            CAttributeVisitor v;
            prepare(tree, v);
            bool result = false;
            const Outcome out = RunFailing(k, persist, [&] { result = c.op(v, added); });
            if (out.injected) {
                EXPECT_TRUE(out.threw);
            }
            if (!out.threw) {
                EXPECT_EQ(result, expectedResult);
                EXPECT_TRUE(tree == after);
                EXPECT_EQ(v.GetSubItemsCount(), itemsAfter);
            } else {
                EXPECT_TRUE(tree == sample);  // edits are appends and erases: whole or not at all
            }
            ExpectWhole(tree);
            // The cursor is usable again from the root.
            EXPECT_TRUE(v.SeekToRootNode());
            // At the root each child counts either as an item or as a table, so the two counts
            // must add up to the number of children. A cursor still standing in a sub-table would
            // usually give another sum.
            EXPECT_EQ(v.GetSubItemsCount() + v.GetSubTablesCount(), tree.children.size());
            return out;
        });
    }
}

TEST_F(AllocationFailure, SimpleBuildingAttributeThrowsAndLeavesAWholeTree) {
    // The paths have two or three segments, one has a single segment, and one occurs twice with
    // different values. What becomes of the last two kinds is taken from the undisturbed run, so
    // the faulty runs are held to the same treatment.
    const std::vector<std::pair<CString, CString>> pairs = {
        {u"管线 pipeline.nominal diameter", u"DN100 with a long value"},
        {u"管线 pipeline.sub table name.item name long", u"value long enough"},
        {u"second table name.k", u"v"},
        {u"single segment is skipped", u"x"},
        {u"管线 pipeline.nominal diameter", u"a duplicate item value"},
    };
    DataAttribute expected;
    ASSERT_TRUE(CAttributeBuilder::SimpleBuildingAttribute(expected, pairs, true));
    ClearGuids(expected);
    ForEveryAllocation([&](uint64_t k, bool persist) {
        DataAttribute root = PopulatedTarget();
        bool ok = false;
        const Outcome out =
            RunFailing(k, persist, [&] { ok = CAttributeBuilder::SimpleBuildingAttribute(root, pairs, true); });
        if (out.injected) {
            EXPECT_TRUE(out.threw);
        }
        if (!out.threw) {
            EXPECT_TRUE(ok);
            DataAttribute got = WithoutGuids(root);
            // The root under test started populated and the expected one started empty, so these
            // five fields are levelled before the comparison. Everything else must match, above
            // all the children, which shows that the old ones were replaced.
            got.name = expected.name;
            got.binaryValue = expected.binaryValue;
            got.extension.displayName = expected.extension.displayName;
            got.extension.name = expected.extension.name;
            got.extension.extType = expected.extension.extType;
            EXPECT_TRUE(got == expected);
        }
        ExpectWhole(root);
        return out;
    });
}

}  // namespace
   // namespace
