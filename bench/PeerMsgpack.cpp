// MessagePack: a node is an array of its 16 fields in declaration order, the
// extension an array of its 6, children nested; wide strings are bin of their
// UTF-16LE units. Save packs the tree; read unpacks and makes the tree.

#include "BenchFrame.h"

#include <msgpack.hpp>

namespace bench {

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// The header announces the length and the body must supply exactly that many bytes, or the values
// after it are misread. MessagePack holds the length in 32 bits, so size must fit.
void PackRaw(Packer& pk, const void* data, size_t size) {
    pk.pack_bin(static_cast<uint32_t>(size));
    pk.pack_bin_body(static_cast<const char*>(data), static_cast<uint32_t>(size));
}

void PackText(Packer& pk, const CString& s) {
    const std::string_view u = Units(s);
    PackRaw(pk, u.data(), u.size());
}

void Pack(Packer& pk, const DataBinExtention& ext) {
    // The count is a promise: six values must follow, since the format has no end mark. A new
    // field means changing this number, the check in FromMsgpack and the indices there.
    pk.pack_array(6);
    // The GUID goes out as its bytes lie in memory, with no reordering; Guid copies them straight
    // back.
    PackRaw(pk, &ext.guid, sizeof ext.guid);
    PackText(pk, ext.displayName);
    PackText(pk, ext.name);
    pk.pack_uint32(ext.extType);
    pk.pack_array(static_cast<uint32_t>(ext.binBlocks.size()));
    for (const auto& b : ext.binBlocks) PackRaw(pk, b.data(), b.size());
    pk.pack_array(static_cast<uint32_t>(ext.subExtensions.size()));
    for (const auto& s : ext.subExtensions) Pack(pk, s);
}

// Fields are told apart by position alone, so the order here must match the indices f[0] to f[15]
// in FromMsgpack.
void Pack(Packer& pk, const DataAttribute& n) {
    pk.pack_array(16);
    PackRaw(pk, &n.guid, sizeof n.guid);
    PackText(pk, n.name);
    // The packer picks the shortest encoding that holds the value: 5 takes one byte, 1000 takes
    // three. The reader therefore converts with as<> and does not expect a fixed width.
    pk.pack_int32(n.type);
    pk.pack(n.flag);
    pk.pack_uint8(n.byteValue);
    pk.pack(n.boolValue);
    pk.pack_uint32(n.uintValue);
    pk.pack_uint32(n.ulongValue);
    pk.pack_int32(n.intValue);
    pk.pack_double(n.doubleValue);
    PackText(pk, n.stringValue);
    pk.pack_float(n.floatValue);
    pk.pack_int64(n.int64Value);
    PackRaw(pk, &n.guidValue, sizeof n.guidValue);
    // Written even when empty, because leaving it out would shift the children from index 14 on
    // and break the count of 16.
    Pack(pk, n.extension);
    pk.pack_array(static_cast<uint32_t>(n.children.size()));
    for (const auto& c : n.children) Pack(pk, c);
}

// An odd byte count is refused, as UTF-16 units take two bytes each: 7 bytes would be three units
// and a half.
bool Text(const msgpack::object& o, CString& s) {
    if (o.type != msgpack::type::BIN || o.via.bin.size % 2) return false;
    SetUnits(s, o.via.bin.ptr, o.via.bin.size);
    return true;
}

bool Guid(const msgpack::object& o, GUID& g) {
    // The exact size is checked before the copy, which always writes sizeof g bytes.
    if (o.type != msgpack::type::BIN || o.via.bin.size != sizeof g) return false;
    std::memcpy(&g, o.via.bin.ptr, sizeof g);
    return true;
}

// A wrong shape returns false, but as<> throws msgpack::type_error when a number has another type
// or does not fit. After either, ext may be partly filled and should be dropped.
bool FromMsgpack(const msgpack::object& o, DataBinExtention& ext) {
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 6) return false;
    const msgpack::object* f = o.via.array.ptr;
    if (!Guid(f[0], ext.guid) || !Text(f[1], ext.displayName) || !Text(f[2], ext.name)) return false;
    ext.extType = f[3].as<uint32_t>();
    // via is a union, so the type must be known before via.array is read.
    if (f[4].type != msgpack::type::ARRAY || f[5].type != msgpack::type::ARRAY) return false;
    ext.binBlocks.resize(f[4].via.array.size);
    for (uint32_t i = 0; i < f[4].via.array.size; ++i) {
        const msgpack::object& b = f[4].via.array.ptr[i];
        if (b.type != msgpack::type::BIN) return false;
        // The bytes are copied, so the tree does not depend on the unpacked object once this
        // returns.
        ext.binBlocks[i].assign(b.via.bin.ptr, b.via.bin.ptr + b.via.bin.size);
    }
    ext.subExtensions.resize(f[5].via.array.size);
    for (uint32_t i = 0; i < f[5].via.array.size; ++i)
        if (!FromMsgpack(f[5].via.array.ptr[i], ext.subExtensions[i])) return false;
    return true;
}

// The count is checked before any element is indexed, and each nested extension and child passes
// the same test. One bad descendant makes the whole call false, with n left partly filled.
bool FromMsgpack(const msgpack::object& o, DataAttribute& n) {
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 16) return false;
    const msgpack::object* f = o.via.array.ptr;
    if (!Guid(f[0], n.guid) || !Text(f[1], n.name)) return false;
    n.type = f[2].as<int32_t>();
    n.flag = f[3].as<bool>();
    n.byteValue = f[4].as<uint8_t>();
    n.boolValue = f[5].as<bool>();
    n.uintValue = f[6].as<uint32_t>();
    n.ulongValue = f[7].as<uint32_t>();
    n.intValue = f[8].as<int32_t>();
    n.doubleValue = f[9].as<double>();
    if (!Text(f[10], n.stringValue)) return false;
    n.floatValue = f[11].as<float>();
    n.int64Value = f[12].as<int64_t>();
    if (!Guid(f[13], n.guidValue) || !FromMsgpack(f[14], n.extension)) return false;
    if (f[15].type != msgpack::type::ARRAY) return false;
    n.children.resize(f[15].via.array.size);
    for (uint32_t i = 0; i < f[15].via.array.size; ++i)
        if (!FromMsgpack(f[15].via.array.ptr[i], n.children[i])) return false;
    return true;
}

const msgpack::sbuffer& Packed(ShapeData& d) {
    return Kept<msgpack::sbuffer>(d, "msgpack.bytes", [&] {
        // The packer writes through a reference into the shared buffer, which goes to Kept without
        // a copy of its bytes.
        auto out = std::make_shared<msgpack::sbuffer>();
        Packer pk(*out);
        Pack(pk, d.tree);
        return out;
    });
}

// Tree in, into a buffer reused across iterations.
void Save(benchmark::State& state, ShapeData& d) {
    msgpack::sbuffer out;
    Packer pk(out);
    // This untimed pass grows the buffer to full size; clear in the loop resets the length and
    // keeps the memory, and the packer stays usable because it holds only a reference to out.
    Pack(pk, d.tree);
    for (auto _ : state) {
        out.clear();
        Pack(pk, d.tree);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, d, Packed(d).size());
}

// Tree out: unpacking is a step of reading, so the unpacked object is freed
// in the timed part.
void Read(benchmark::State& state, ShapeData& d) {
    const msgpack::sbuffer& packed = Packed(d);
    TimeMaking<DataAttribute>(state, d, packed.size(), [&](DataAttribute& node, size_t) {
        // The handle owns the unpacked objects, so it must live until FromMsgpack is done; it is
        // destroyed as the lambda returns.
        msgpack::object_handle handle = msgpack::unpack(packed.data(), packed.size());
        benchmark::DoNotOptimize(FromMsgpack(handle.get(), node));
    });
}

// The format's own step: bytes into msgpack's object, not the tree.
void Unpack(benchmark::State& state, ShapeData& d) {
    const msgpack::sbuffer& packed = Packed(d);
    TimeMaking<msgpack::object_handle>(state, d, packed.size(), [&](msgpack::object_handle& handle, size_t) {
        // Moved into the caller's handle, so the objects outlive this lambda, unlike in Read.
        handle = msgpack::unpack(packed.data(), packed.size());
        // The root was packed as an array of 16, which makes via.array the valid member of the
        // union here.
        benchmark::DoNotOptimize(handle.get().via.array.ptr);
    });
}

bool GivesTreeBack(ShapeData& d) {
    const msgpack::sbuffer& packed = Packed(d);
    DataAttribute back;
    msgpack::object_handle handle = msgpack::unpack(packed.data(), packed.size());
    // The comparison runs only after a complete conversion, so a partly filled tree is never
    // compared.
    return FromMsgpack(handle.get(), back) && back == d.tree;
}

}  // namespace

// Save and Read bear the same names in the other peers, each in an unnamed namespace; the prefix
// in these strings tells the cases apart.
Peer MsgpackPeer() {
    return {"msgpack",
            GivesTreeBack,
            {{"msgpack_save", Save, true}, {"msgpack_read", Read, true}, {"msgpack_unpack", Unpack, true}}};
}

}  // namespace bench
