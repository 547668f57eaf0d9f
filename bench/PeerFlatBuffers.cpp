// FlatBuffers: save builds the buffer from the tree (a builder reused across
// iterations, as a caller keeps one); read verifies the buffer and makes the
// tree from it, or makes it unverified; the walk reads every field in place,
// which is what the format offers instead of a tree.

#include "BenchFrame.h"
#include "peer_tree_generated.h"

#include <limits>

namespace bench {

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// Tables are built leaves first, so each level's offsets wait on a stack
// shared by the whole build.
struct Writer {
    // Held by reference: the caller owns the builder, must keep it alive as long as the Writer,
    // and takes the finished bytes from it after Build.
    FlatBufferBuilder& fbb;
    // Each Write call notes the stack's size on entry, pushes its children's offsets above that
    // mark and cuts back to it before returning. The stack therefore ends a build as empty as it
    // began, and its capacity serves the next build.
    std::vector<Offset<fb::Node>> nodes;
    std::vector<Offset<fb::Extension>> extensions;
    std::vector<Offset<fb::Block>> blocks;

    // Empty text gives the null offset, which add_* leaves out of the table; SetText turns the
    // absent field back into an empty string. It must be called while no table is open, since
    // FlatBuffers forbids creating a vector inside one.
    Offset<flatbuffers::Vector<uint16_t>> Text(const CString& s) {
        if (s.GetLength() == 0) return 0;
        return fbb.CreateVector(reinterpret_cast<const uint16_t*>(s.GetString()), static_cast<size_t>(s.GetLength()));
    }

    // Vectors, texts and nested extensions are all finished before the ExtensionBuilder opens the
    // table, because only one object can be under construction at a time. Moving a Text or Write
    // call below the builder would trip the library's nesting check.
    Offset<fb::Extension> Write(const DataBinExtention& e) {
        const size_t firstBlock = blocks.size();
        // A block with no bytes still gets its own table, so the number and positions of the
        // blocks survive the round trip.
        for (const auto& b : e.binBlocks) blocks.push_back(fb::CreateBlock(fbb, fbb.CreateVector(b)));
        Offset<flatbuffers::Vector<Offset<fb::Block>>> bins;
        if (blocks.size() > firstBlock) bins = fbb.CreateVector(&blocks[firstBlock], blocks.size() - firstBlock);
        blocks.resize(firstBlock);
        // An index, not a pointer, because the recursive calls push onto the same vector and may
        // reallocate it. Entered at size 3 with two sub-extensions, the stack grows to 5, the
        // vector takes elements 3 and 4, and the size returns to 3.
        const size_t firstSub = extensions.size();
        for (const auto& s : e.subExtensions) extensions.push_back(Write(s));
        Offset<flatbuffers::Vector<Offset<fb::Extension>>> subs;
        if (extensions.size() > firstSub) subs = fbb.CreateVector(&extensions[firstSub], extensions.size() - firstSub);
        extensions.resize(firstSub);
        const auto displayName = Text(e.displayName), name = Text(e.name);
        fb::ExtensionBuilder b(fbb);
        // fb::Guid is a struct, stored inline: add_guid copies it into the open table, so a local
        // is enough. A null GUID is left out and ToGuid gives zeroes for it.
        const fb::Guid guid(GuidHalf(e.guid, 0), GuidHalf(e.guid, 8));
        if (!IsNull(e.guid)) b.add_guid(&guid);
        b.add_display_name(displayName);
        b.add_name(name);
        b.add_ext_type(e.extType);
        b.add_bin_blocks(bins);
        b.add_sub_extensions(subs);
        return b.Finish();
    }

    // Works as the extension overload does, depth first: a node's table is created after those of
    // its whole subtree, and the root's comes last. The call depth follows the tree's depth.
    Offset<fb::Node> Write(const DataAttribute& n) {
        const size_t first = nodes.size();
        for (const auto& c : n.children) nodes.push_back(Write(c));
        Offset<flatbuffers::Vector<Offset<fb::Node>>> children;
        // The test also guards the indexing: with no children, nodes[first] would lie past the
        // end. The field then stays absent, which the readers treat as no children.
        if (nodes.size() > first) children = fbb.CreateVector(&nodes[first], nodes.size() - first);
        nodes.resize(first);
        // An empty extension costs no table at all; FromBuffer then leaves the target's extension
        // as it was made.
        const Offset<fb::Extension> extension = IsEmpty(n.extension) ? 0 : Write(n.extension);
        const auto name = Text(n.name), stringValue = Text(n.stringValue);
        fb::NodeBuilder b(fbb);
        const fb::Guid guid(GuidHalf(n.guid, 0), GuidHalf(n.guid, 8));
        const fb::Guid guidValue(GuidHalf(n.guidValue, 0), GuidHalf(n.guidValue, 8));
        if (!IsNull(n.guid)) b.add_guid(&guid);
        b.add_name(name);
        b.add_type(n.type);
        // By default the builder does not store a scalar that equals its schema default; the
        // accessor supplies that default on reading, so nothing is lost.
        b.add_flag(n.flag);
        b.add_byte_value(n.byteValue);
        b.add_bool_value(n.boolValue);
        b.add_uint_value(n.uintValue);
        b.add_ulong_value(n.ulongValue);
        b.add_int_value(n.intValue);
        b.add_double_value(n.doubleValue);
        b.add_string_value(stringValue);
        b.add_float_value(n.floatValue);
        b.add_int64_value(n.int64Value);
        if (!IsNull(n.guidValue)) b.add_guid_value(&guidValue);
        b.add_extension(extension);
        b.add_children(children);
        return b.Finish();
    }
};

// Clear drops the previous contents but keeps the allocation, so pointers and offsets from an
// earlier build are void after this call.
void Build(Writer& w, const DataAttribute& root) {
    w.fbb.Clear();
    w.fbb.Finish(w.Write(root));
}

GUID ToGuid(const fb::Guid* g) { return g ? GuidFromHalves(g->lo(), g->hi()) : GUID{}; }

// The vector counts 16-bit units while SetUnits takes bytes: 3 units are passed as 6. An absent
// field clears the string, so old text cannot remain.
void SetText(CString& s, const flatbuffers::Vector<uint16_t>* v) {
    if (v) {
        SetUnits(s, v->data(), v->size() * 2);
    } else {
        s = CString();
    }
}

// Absent vectors leave the target's own untouched, so the target should be freshly made. The
// accessors follow offsets without bounds checks, so the buffer must be well formed.
void FromBuffer(const fb::Extension& m, DataBinExtention& e) {
    e.guid = ToGuid(m.guid());
    SetText(e.displayName, m.display_name());
    SetText(e.name, m.name());
    e.extType = m.ext_type();
    if (const auto* bins = m.bin_blocks()) {
        // Sized once up front, so entry i of the buffer lands in element i; a block whose byte
        // vector is absent stays empty.
        e.binBlocks.resize(bins->size());
        for (flatbuffers::uoffset_t i = 0; i < bins->size(); ++i)
            if (const auto* bytes = bins->Get(i)->bytes()) e.binBlocks[i].assign(bytes->begin(), bytes->end());
    }
    if (const auto* subs = m.sub_extensions()) {
        e.subExtensions.resize(subs->size());
        for (flatbuffers::uoffset_t i = 0; i < subs->size(); ++i) FromBuffer(*subs->Get(i), e.subExtensions[i]);
    }
}

// Fields left out by Write come back as zeroes, empty text or the schema default. Children are
// filled in place after one resize, so no finished subtree is moved.
void FromBuffer(const fb::Node& m, DataAttribute& n) {
    n.guid = ToGuid(m.guid());
    SetText(n.name, m.name());
    n.type = m.type();
    n.flag = m.flag();
    n.byteValue = m.byte_value();
    n.boolValue = m.bool_value();
    n.uintValue = m.uint_value();
    n.ulongValue = m.ulong_value();
    n.intValue = m.int_value();
    n.doubleValue = m.double_value();
    SetText(n.stringValue, m.string_value());
    n.floatValue = m.float_value();
    n.int64Value = m.int64_value();
    n.guidValue = ToGuid(m.guid_value());
    if (const auto* e = m.extension()) FromBuffer(*e, n.extension);
    if (const auto* children = m.children()) {
        n.children.resize(children->size());
        for (flatbuffers::uoffset_t i = 0; i < children->size(); ++i) FromBuffer(*children->Get(i), n.children[i]);
    }
}

// Sums wrap modulo 2^64, and an absent GUID adds 0, the same as a null one.
uint64_t Sum(const fb::Guid* g) { return g ? g->lo() + g->hi() : 0; }

uint64_t Sum(const flatbuffers::Vector<uint16_t>* v) {
    uint64_t h = 0;
    if (v)
        for (uint16_t c : *v) h += c;
    return h;
}

uint64_t Walk(const fb::Extension& m) {
    uint64_t h = Sum(m.guid()) + Sum(m.display_name()) + Sum(m.name()) + m.ext_type();
    if (const auto* bins = m.bin_blocks())
        for (const auto* b : *bins)
            if (const auto* bytes = b->bytes())
                for (uint8_t x : *bytes) h += x;
    if (const auto* subs = m.sub_extensions())
        for (const auto* s : *subs) h += Walk(*s);
    return h;
}

// Folds the fields into one number so that the result depends on each read; it ignores order and
// is no checksum. Signed values are widened first: an intValue of -1 adds 2^64-1, which takes one
// off the sum.
uint64_t Walk(const fb::Node& m) {
    uint64_t h = Sum(m.guid()) + Sum(m.name()) + static_cast<uint64_t>(m.type()) + m.flag() + m.byte_value() +
                 m.bool_value() + m.uint_value() + m.ulong_value() + static_cast<uint64_t>(m.int_value()) +
                 bench::Bits(m.double_value()) + Sum(m.string_value()) + bench::Bits(m.float_value()) +
                 static_cast<uint64_t>(m.int64_value()) + Sum(m.guid_value());
    if (const auto* e = m.extension()) h += Walk(*e);
    if (const auto* children = m.children())
        for (const auto* c : *children) h += Walk(*c);
    return h;
}

// As a caller reading a large buffer sets it: no cap on the number of
// tables (the default stops at 10^6, below the large shape's count).
bool Verify(const std::vector<uint8_t>& buffer) {
    flatbuffers::Verifier::Options options;
    // Only the table count is lifted. The verifier's limit on nesting depth keeps its default, so
    // a tree nested deeper than that is refused.
    options.max_tables = std::numeric_limits<flatbuffers::uoffset_t>::max();
    flatbuffers::Verifier verifier(buffer.data(), buffer.size(), options);
    return fb::VerifyNodeBuffer(verifier);
}

const std::vector<uint8_t>& Buffer(ShapeData& d) {
    return Kept<std::vector<uint8_t>>(d, "flatbuffers.bytes", [&] {
        FlatBufferBuilder fbb;
        Writer w{fbb, {}, {}, {}};
        Build(w, d.tree);
        // The bytes are copied out because the builder dies with this lambda. It fills its memory
        // from the end downwards, so the finished data starts at GetBufferPointer, not at the
        // start of the allocation.
        return std::make_shared<std::vector<uint8_t>>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
    });
}

// Tree in, into a builder reused across iterations (warmed first).
void Save(benchmark::State& state, ShapeData& d) {
    // The size is just a starting capacity: the builder keeps scratch data in the same memory and
    // may still have to grow, which the Build before the loop brings about untimed.
    FlatBufferBuilder fbb(Buffer(d).size());
    Writer w{fbb, {}, {}, {}};
    Build(w, d.tree);
    for (auto _ : state) {
        Build(w, d.tree);
        benchmark::DoNotOptimize(fbb.GetBufferPointer());
    }
    Report(state, d, Buffer(d).size());
}

// Tree out, the buffer verified first: what a reader of bytes it did not
// make itself must do.
void Read(benchmark::State& state, ShapeData& d) {
    const std::vector<uint8_t>& buffer = Buffer(d);
    TimeMaking<DataAttribute>(state, d, buffer.size(), [&](DataAttribute& node, size_t) {
        // Aborting ends the whole run, so a rejected buffer can never yield a figure.
        if (!Verify(buffer)) std::abort();
        FromBuffer(*fb::GetNode(buffer.data()), node);
    });
}

// Differs from Read by the missing Verify alone, so the gap between the two figures is the price
// of verification.
void ReadUnverified(benchmark::State& state, ShapeData& d) {
    const std::vector<uint8_t>& buffer = Buffer(d);
    TimeMaking<DataAttribute>(state, d, buffer.size(),
                              [&](DataAttribute& node, size_t) { FromBuffer(*fb::GetNode(buffer.data()), node); });
}

void VerifyOnly(benchmark::State& state, ShapeData& d) {
    const std::vector<uint8_t>& buffer = Buffer(d);
    TimeWalking(state, d, buffer.size(), [&] { return Verify(buffer); });
}

// Zero-copy: every field read in place, unverified, nothing made.
void WalkInPlace(benchmark::State& state, ShapeData& d) {
    const std::vector<uint8_t>& buffer = Buffer(d);
    TimeWalking(state, d, buffer.size(), [&] { return Walk(*fb::GetNode(buffer.data())); });
}

bool GivesTreeBack(ShapeData& d) {
    // Verification comes first because FromBuffer would follow a bad offset out of the buffer.
    if (!Verify(Buffer(d))) return false;
    DataAttribute back;
    FromBuffer(*fb::GetNode(Buffer(d).data()), back);
    // Comparing whole trees also tests the rule for omitted fields: whatever Write leaves out must
    // come back equal to what the tree held.
    return back == d.tree;
}

}  // namespace

Peer FlatBuffersPeer() {
    return {"flatbuffers",
            GivesTreeBack,
            {{"flatbuffers_save", Save, true},
             {"flatbuffers_read", Read, true},
             {"flatbuffers_read_unverified", ReadUnverified, true},
             {"flatbuffers_verify", VerifyOnly, true},
             {"flatbuffers_walk", WalkInPlace, true}}};
}

}  // namespace bench
