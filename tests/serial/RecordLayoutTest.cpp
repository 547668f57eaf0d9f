#include "TestUtil.h"

#include <Mira3DAppAttribute/RecordLayout.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using namespace testutil;
using Mira3DAppAttribute::BlockFieldEvent;
using Mira3DAppAttribute::BlockFieldKind;
using Mira3DAppAttribute::BlockReadFailure;
using Mira3DAppAttribute::BlockReadObserver;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::InspectAttributeBlock;
namespace layout = Mira3DAppAttribute::layout;

template <class T>
Bytes Le(T value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

Bytes StringField(std::u16string_view units) {
    Bytes b = Concat({{1}, U32(static_cast<uint32_t>(units.size() * 2 + 2))});
    for (size_t i = units.size(); i-- > 0;) {
        b.push_back(static_cast<unsigned char>(units[i]));
        b.push_back(static_cast<unsigned char>(units[i] >> 8));
    }
    b.insert(b.end(), {0, 0});
    return b;
}

GUID Guid(unsigned char first) {
    GUID g;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    std::memcpy(&g, bytes, 16);
    return g;
}

// A record whose every field holds a value of its own, and that value's bytes
// by field name: the order of the fields comes from the tables alone.
struct Example {
    DataAttribute node;
    std::map<std::string, Bytes> nodeBytes, extBytes;
};

Example MakeExample() {
    Example e;
    DataAttribute& n = e.node;
    n.guid = Guid(0x10);
    n.name = u"name";
    n.type = 0x11121314;
    n.flag = true;
    n.byteValue = 0xB7;
    n.boolValue = false;
    n.uintValue = 0x21222324;
    n.ulongValue = 0x31323334;
    n.intValue = -0x41424344;
    n.doubleValue = 1.5;
    n.stringValue = u"sv";
    n.floatValue = -2.25f;
    n.int64Value = 0x5152535455565758;
    n.guidValue = Guid(0x60);
    e.nodeBytes = {
        {"guid", Le(n.guid)},
        {"name", StringField(u"name")},
        {"type", Le(n.type)},
        {"flag", {1}},
        {"byteValue", {0xB7}},
        {"boolValue", {0}},
        {"uintValue", Le(n.uintValue)},
        {"ulongValue", Le(n.ulongValue)},
        {"intValue", Le(n.intValue)},
        {"doubleValue", Le(n.doubleValue)},
        {"stringValue", StringField(u"sv")},
        {"floatValue", Le(n.floatValue)},
        {"int64Value", Le(n.int64Value)},
        {"guidValue", Le(n.guidValue)},
    };
    DataBinExtention& x = n.extension;
    x.guid = Guid(0x80);
    x.displayName = u"shown";
    x.name = u"ext";
    x.extType = 0x71727374;
    x.subExtensions = {x};
    // A child too: the root record is always the checked reader's.
    n.children = {n};
    e.extBytes = {
        {"guid", Le(x.guid)},
        {"displayName", StringField(u"shown")},
        {"name", StringField(u"ext")},
        {"extType", Le(x.extType)},
    };
    return e;
}

template <size_t N>
Bytes Fields(const layout::Field (&table)[N], const std::map<std::string, Bytes>& bytes) {
    Bytes out;
    for (const layout::Field& f : table) {
        const Bytes& b = bytes.at(f.name);
        if (f.kind != BlockFieldKind::String) {
            EXPECT_EQ(b.size(), layout::FieldBytes(f.kind)) << f.name;
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The example's block, built from the tables: each record's node fields, its
// extension (fields, no byte blocks, one sub-extension with the same fields),
// its children count; the root, then its child.
Bytes ExpectedBlock(const Example& e) {
    const Bytes ext = Fields(layout::kExtensionFields, e.extBytes);
    const Bytes own = Concat({Fields(layout::kNodeFields, e.nodeBytes), ext, U32(0), U32(1), ext, U32(0), U32(0)});
    return Concat({own, U32(1), own, U32(0)});
}

// The bytes a stream holds after a write.
Bytes Held(CDataBlockExt& stream) {
    Bytes out(static_cast<size_t>(stream.GetLength()));
    stream.Seek(0, CMemFile::begin);
    EXPECT_EQ(stream.Read(out.data(), out.size()), out.size());
    return out;
}

// The writers, the checked reader and the fast reader against the tables:
// a coder that takes the fields in another order, or one field into another
// member, breaks here.
TEST(RecordLayout, EveryCoderTakesTheFieldsInTheTablesOrder) {
    const Example e = MakeExample();
    const Bytes block = ExpectedBlock(e);

    // The record writer, through a save and through the stream.
    EXPECT_EQ(Hex(Save(e.node)), Hex(block));
    CDataBlockExt stream;
    ASSERT_TRUE(stream.WriteAttribute(e.node));
    EXPECT_EQ(Hex(Held(stream)), Hex(block));

    // The stream's field-by-field writer, which runs where a record does not
    // fit: each piece goes out whole or not at all, so whatever it wrote
    // before the limit is the block's beginning.
    for (size_t limit = 0; limit < block.size(); ++limit) {
        CDataBlockExt limited;
        limited.SetLengthLimit(limit);
        EXPECT_FALSE(limited.WriteAttribute(e.node)) << limit;
        const Bytes held = Held(limited);
        ASSERT_LE(held.size(), limit);
        EXPECT_EQ(Hex(held), Hex(Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(held.size()))))
            << limit;
        // The last field written whole: at most one piece (a string or a
        // fixed-width run) short of the limit.
        EXPECT_GT(held.size() + layout::kFixedRunBytes + 1, limit) << limit;
    }

    // The fast reader.
    DataAttribute fast;
    ASSERT_TRUE(CAttributeBuilder::ReadAttributeFromBuffer(block, fast));
    EXPECT_EQ(fast, e.node);

    // The checked reader, without and with an observer; the observer hears
    // each field under its table name and kind, at its place.
    DataAttribute checked;
    BlockReadFailure failure;
    ASSERT_TRUE(InspectAttributeBlock(block, checked, nullptr, &failure, nullptr));
    EXPECT_EQ(checked, e.node);

    struct Heard : BlockReadObserver {
        void OnField(const BlockFieldEvent& f) override {
            events.push_back({f.begin, f.end, std::string(f.path), f.kind});
        }
        struct Event {
            uint64_t begin, end;
            std::string path;
            BlockFieldKind kind;
        };
        std::vector<Event> events;
    } heard;
    DataAttribute observed;
    ASSERT_TRUE(InspectAttributeBlock(block, observed, &heard, nullptr, nullptr));
    EXPECT_EQ(observed, e.node);
    std::vector<Heard::Event> expected;
    uint64_t at = 0;
    const auto expect = [&](const std::string& prefix, const layout::Field& f, const Bytes& bytes) {
        expected.push_back({at, at + bytes.size(), prefix + f.name, f.kind});
        at += bytes.size();
    };
    const struct {
        std::string prefix;
        uint32_t children;
    } records[] = {{"root.", 1}, {"root.children[0].", 0}};
    for (const auto& r : records) {
        for (const layout::Field& f : layout::kNodeFields) expect(r.prefix, f, e.nodeBytes.at(f.name));
        for (const auto& [in, subs] : {std::pair{"extension.", 1u}, std::pair{"extension.subExtensions[0].", 0u}}) {
            const std::string ext = r.prefix + in;
            for (const layout::Field& f : layout::kExtensionFields) expect(ext, f, e.extBytes.at(f.name));
            expect(ext, layout::kExtensionBinBlocks, U32(0));
            expect(ext, layout::kExtensionSubExtensions, U32(subs));
        }
        expect(r.prefix, layout::kNodeChildren, U32(r.children));
    }
    ASSERT_EQ(heard.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(heard.events[i].path, expected[i].path) << i;
        EXPECT_EQ(heard.events[i].kind, expected[i].kind) << expected[i].path;
        EXPECT_EQ(heard.events[i].begin, expected[i].begin) << expected[i].path;
        EXPECT_EQ(heard.events[i].end, expected[i].end) << expected[i].path;
    }
}

}  // namespace
