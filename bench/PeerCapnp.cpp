// Cap'n Proto: save builds the message from the tree in place, in a first
// segment the caller keeps and that the builder zeroes again when done (the
// format's way of reusing an output buffer); the message then is its
// encoding. Read makes the tree from the flat bytes; the walk reads every
// field in place, which is what the format offers instead of a tree.

#include "BenchFrame.h"
#include "peer_tree.capnp.h"

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cstdlib>

namespace bench {

namespace {

// Copies a string's UTF-16 bytes into a field that init allocates in the message at exactly that
// size: 3 code units make a 6-byte field. Empty text returns before init, so the field stays
// unset, takes no space beyond its pointer, and reads back as empty data.
template <class Init>
void WriteText(const CString& s, Init init) {
    const std::string_view u = Units(s);
    if (u.empty()) return;
    capnp::Data::Builder out = init(static_cast<unsigned>(u.size()));
    std::memcpy(out.begin(), u.data(), u.size());
}

// Fills out in place, recursing into the sub-extensions. A Cap'n Proto list has its length fixed
// when it is initialised, so each list is sized from its vector first and then filled by index;
// empty vectors leave the list unset, which reads back with size 0.
void Write(const DataBinExtention& e, cp::Extension::Builder out) {
    out.setGuidLo(GuidHalf(e.guid, 0));
    out.setGuidHi(GuidHalf(e.guid, 8));
    WriteText(e.displayName, [&](unsigned n) { return out.initDisplayName(n); });
    WriteText(e.name, [&](unsigned n) { return out.initName(n); });
    out.setExtType(e.extType);
    if (!e.binBlocks.empty()) {
        auto bins = out.initBinBlocks(static_cast<unsigned>(e.binBlocks.size()));
        for (unsigned i = 0; i < e.binBlocks.size(); ++i) {
            const auto& b = e.binBlocks[i];
            capnp::Data::Builder bytes = bins.init(i, static_cast<unsigned>(b.size()));
            // An empty block still gets its zero-length entry, so the number and order of blocks
            // survive; only the copy is skipped, as data() of an empty vector may be null.
            if (!b.empty()) std::memcpy(bytes.begin(), b.data(), b.size());
        }
    }
    if (!e.subExtensions.empty()) {
        auto subs = out.initSubExtensions(static_cast<unsigned>(e.subExtensions.size()));
        for (unsigned i = 0; i < e.subExtensions.size(); ++i) Write(e.subExtensions[i], subs[i]);
    }
}

void Write(const DataAttribute& n, cp::Node::Builder out) {
    out.setGuidLo(GuidHalf(n.guid, 0));
    out.setGuidHi(GuidHalf(n.guid, 8));
    WriteText(n.name, [&](unsigned k) { return out.initName(k); });
    out.setType(n.type);
    out.setFlag(n.flag);
    out.setByteValue(n.byteValue);
    out.setBoolValue(n.boolValue);
    out.setUintValue(n.uintValue);
    out.setUlongValue(n.ulongValue);
    out.setIntValue(n.intValue);
    out.setDoubleValue(n.doubleValue);
    WriteText(n.stringValue, [&](unsigned k) { return out.initStringValue(k); });
    out.setFloatValue(n.floatValue);
    out.setInt64Value(n.int64Value);
    out.setGuidValueLo(GuidHalf(n.guidValue, 0));
    out.setGuidValueHi(GuidHalf(n.guidValue, 8));
    // An empty extension is left as a null pointer, which hasExtension() reports as false to Read
    // and Walk.
    if (!IsEmpty(n.extension)) Write(n.extension, out.initExtension());
    if (!n.children.empty()) {
        auto children = out.initChildren(static_cast<unsigned>(n.children.size()));
        for (unsigned i = 0; i < n.children.size(); ++i) Write(n.children[i], children[i]);
    }
}

// r.size() counts bytes, and SetUnits halves it into code units. An unset field arrives as an
// empty reader and sets an empty string.
void ReadText(CString& s, capnp::Data::Reader r) { SetUnits(s, r.begin(), r.size()); }

void Read(cp::Extension::Reader m, DataBinExtention& e) {
    e.guid = GuidFromHalves(m.getGuidLo(), m.getGuidHi());
    ReadText(e.displayName, m.getDisplayName());
    ReadText(e.name, m.getName());
    e.extType = m.getExtType();
    const auto bins = m.getBinBlocks();
    e.binBlocks.resize(bins.size());
    // The bytes are copied, since the readers only point into the encoded message.
    for (unsigned i = 0; i < bins.size(); ++i) e.binBlocks[i].assign(bins[i].begin(), bins[i].end());
    const auto subs = m.getSubExtensions();
    e.subExtensions.resize(subs.size());
    for (unsigned i = 0; i < subs.size(); ++i) Read(subs[i], e.subExtensions[i]);
}

void Read(cp::Node::Reader m, DataAttribute& n) {
    n.guid = GuidFromHalves(m.getGuidLo(), m.getGuidHi());
    ReadText(n.name, m.getName());
    n.type = m.getType();
    n.flag = m.getFlag();
    n.byteValue = m.getByteValue();
    n.boolValue = m.getBoolValue();
    n.uintValue = m.getUintValue();
    n.ulongValue = m.getUlongValue();
    n.intValue = m.getIntValue();
    n.doubleValue = m.getDoubleValue();
    ReadText(n.stringValue, m.getStringValue());
    n.floatValue = m.getFloatValue();
    n.int64Value = m.getInt64Value();
    n.guidValue = GuidFromHalves(m.getGuidValueLo(), m.getGuidValueHi());
    // With no extension encoded, n.extension keeps what it held, so n must be a fresh node, as
    // both callers pass.
    if (m.hasExtension()) Read(m.getExtension(), n.extension);
    const auto children = m.getChildren();
    n.children.resize(children.size());
    for (unsigned i = 0; i < children.size(); ++i) Read(children[i], n.children[i]);
}

// Adds bytes, not code units: the unit 0x0141 contributes 0x41 + 0x01 = 66 here, but 321 in the
// walk of the tree in memory. The totals of the two walks therefore differ for the same tree.
uint64_t Sum(capnp::Data::Reader r) {
    uint64_t h = 0;
    for (auto b : r) h += b;
    return h;
}

uint64_t Walk(cp::Extension::Reader m) {
    uint64_t h = m.getGuidLo() + m.getGuidHi() + Sum(m.getDisplayName()) + Sum(m.getName()) + m.getExtType();
    for (auto b : m.getBinBlocks()) h += Sum(b);
    for (auto s : m.getSubExtensions()) h += Walk(s);
    return h;
}

// The sum may wrap and has no meaning of its own; it gives every field read a use, so that the
// compiler cannot drop the reads.
uint64_t Walk(cp::Node::Reader m) {
    uint64_t h = m.getGuidLo() + m.getGuidHi() + Sum(m.getName()) + static_cast<uint64_t>(m.getType()) + m.getFlag() +
                 m.getByteValue() + m.getBoolValue() + m.getUintValue() + m.getUlongValue() +
                 static_cast<uint64_t>(m.getIntValue()) + bench::Bits(m.getDoubleValue()) + Sum(m.getStringValue()) +
                 bench::Bits(m.getFloatValue()) + static_cast<uint64_t>(m.getInt64Value()) + m.getGuidValueLo() +
                 m.getGuidValueHi();
    if (m.hasExtension()) h += Walk(m.getExtension());
    for (auto c : m.getChildren()) h += Walk(c);
    return h;
}

// Encodes the tree on first use and keeps the result in d.kept, so the reference holds until that
// map is cleared for another peer. messageToFlatArray copies the segments behind a segment table,
// so the builder can go when the lambda returns.
const kj::Array<capnp::word>& Flat(ShapeData& d) {
    return Kept<kj::Array<capnp::word>>(d, "capnp.bytes", [&] {
        capnp::MallocMessageBuilder message;
        Write(d.tree, message.initRoot<cp::Node>());
        return std::make_shared<kj::Array<capnp::word>>(capnp::messageToFlatArray(message));
    });
}

size_t Bytes(ShapeData& d) { return Flat(d).size() * sizeof(capnp::word); }

// As a caller reading a large message it trusts the size of sets it: the
// traversal limit (64 MiB by default) at what a full read touches.
template <class Use>
auto WithRoot(const kj::Array<capnp::word>& flat, Use use) {
    capnp::ReaderOptions options;
    // The limit counts words, not bytes: a flat array of 1000 words allows 3024. Each call makes
    // its own reader and so starts with a full allowance; exceeding it throws kj::Exception.
    options.traversalLimitInWords = 2 * flat.size() + 1024;
    capnp::FlatArrayMessageReader reader(flat.asPtr(), options);
    return use(reader.getRoot<cp::Node>());
}

// Tree in, into the kept first segment (warmed by one build first).
void Save(benchmark::State& state, ShapeData& d) {
    // The spare words let the whole message fit in this one segment; a message that outgrew it
    // would make the builder allocate more during the timed loop.
    auto scratch = kj::heapArray<capnp::word>(Flat(d).size() + 1024);
    // MallocMessageBuilder requires a caller's first segment to be all zeros.
    std::memset(scratch.begin(), 0, scratch.size() * sizeof(capnp::word));
    {
        // The inner scope ends this builder before the loop, and its destructor zeroes the used
        // part of scratch for the next one.
        capnp::MallocMessageBuilder message(scratch.asPtr());
        Write(d.tree, message.initRoot<cp::Node>());
    }
    for (auto _ : state) {
        // Destroyed at the end of each iteration with the timer running, so zeroing the segment
        // counts as part of a save.
        capnp::MallocMessageBuilder message(scratch.asPtr());
        Write(d.tree, message.initRoot<cp::Node>());
        // Takes the segments where they lie; nothing is flattened or copied.
        benchmark::DoNotOptimize(message.getSegmentsForOutput().begin());
    }
    Report(state, d, Bytes(d));
}

void ReadTree(benchmark::State& state, ShapeData& d) {
    const auto& flat = Flat(d);
    TimeMaking<DataAttribute>(state, d, Bytes(d), [&](DataAttribute& node, size_t) {
        WithRoot(flat, [&](cp::Node::Reader root) {
            Read(root, node);
            return 0;
        });
    });
}

// Zero-copy: every field read in place (bounds checked on access), nothing made.
void WalkInPlace(benchmark::State& state, ShapeData& d) {
    const auto& flat = Flat(d);
    // Opening the message is timed along with the walk.
    TimeWalking(state, d, Bytes(d), [&] { return WithRoot(flat, [](cp::Node::Reader root) { return Walk(root); }); });
}

// Binary values are not written, so the comparison relies on the caller having moved them out of
// d.tree. A message the reader rejects counts as a failed check instead of ending the run.
bool GivesTreeBack(ShapeData& d) {
    DataAttribute back;
    try {
        WithRoot(Flat(d), [&](cp::Node::Reader root) {
            Read(root, back);
            return 0;
        });
    } catch (const kj::Exception&) {
        return false;
    }
    return back == d.tree;
}

}  // namespace

Peer CapnpPeer() {
    return {"capnp",
            GivesTreeBack,
            {{"capnp_save", Save, true}, {"capnp_read", ReadTree, true}, {"capnp_walk", WalkInPlace, true}}};
}

}  // namespace bench
