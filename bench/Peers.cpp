/*
 * Converts attribute trees to the formats of the peer libraries: two protobuf schemas and msgpack.
 * The lean protobuf and msgpack forms can also be turned back into trees, which lets a caller
 * check them against the source. Each conversion handles a node's own fields, then its extension,
 * then recurses into its children, so stack use grows with the depth of the tree. Text and GUIDs
 * travel as their bytes in memory, without conversion of encoding or byte order. A node's
 * binaryValue is not carried, so a caller that compares trees must leave it out.
 */
#include "Peers.h"

#include "peer_lean.pb.h"
#include "peer_tree.pb.h"

#include <cstring>

namespace bench {

namespace {

// Two bytes per UTF-16 unit, so a text of 3 units gives 6 bytes. The length is explicit, so zero
// units inside the text survive.
std::string Units(const CString& s) {
    const std::u16string_view u = s;
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

std::string Raw(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

// Appends to the repeated fields, so out must start empty or old blocks and sub-extensions stay in
// front of the new ones.
void ToProto(const DataBinExtention& ext, pb::Extension& out) {
    out.set_guid(Raw(ext.guid));
    out.set_display_name(Units(ext.displayName));
    out.set_name(Units(ext.name));
    out.set_ext_type(ext.extType);
    // An empty block still adds an entry, which keeps the number and order of blocks.
    for (const auto& b : ext.binBlocks) out.add_bin_blocks(reinterpret_cast<const char*>(b.data()), b.size());
    for (const auto& s : ext.subExtensions) ToProto(s, *out.add_sub_extensions());
}

// Takes the 8 bytes from offset at, which must be 0 or 8 to stay inside the GUID. memcpy is used
// because a GUID need not be aligned for a 64-bit read.
uint64_t Half(const GUID& g, size_t at) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&g) + at, 8);
    return v;
}

// The inverse of Half: lo fills bytes 0 to 7 and hi bytes 8 to 15. Both use the host's byte order,
// so the GUID comes back exactly.
GUID FromHalves(uint64_t lo, uint64_t hi) {
    GUID g;
    std::memcpy(&g, &lo, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&g) + 8, &hi, 8);
    return g;
}

// The inverse of Units: 6 bytes become 3 units. The length is set first so that the buffer has
// room for the copy.
void SetUnits(CString& s, const std::string& bytes) {
    const size_t n = bytes.size() / 2;
    char16_t* u = s.GetBufferSetLength(n);
    if (n) std::memcpy(u, bytes.data(), n * 2);
}

// Differs from ToProto in the GUID, which goes as two integers instead of a byte string.
void ToLeanProto(const DataBinExtention& ext, pblean::Extension& out) {
    out.set_guid_lo(Half(ext.guid, 0));
    out.set_guid_hi(Half(ext.guid, 8));
    out.set_display_name(Units(ext.displayName));
    out.set_name(Units(ext.name));
    out.set_ext_type(ext.extType);
    for (const auto& b : ext.binBlocks) out.add_bin_blocks(reinterpret_cast<const char*>(b.data()), b.size());
    for (const auto& s : ext.subExtensions) ToLeanProto(s, *out.add_sub_extensions());
}

void FromLeanProto(const pblean::Extension& m, DataBinExtention& ext) {
    ext.guid = FromHalves(m.guid_lo(), m.guid_hi());
    SetUnits(ext.displayName, m.display_name());
    SetUnits(ext.name, m.name());
    ext.extType = m.ext_type();
    // Sizing to the message's count replaces whatever ext held, and makes each index below valid.
    ext.binBlocks.resize(static_cast<size_t>(m.bin_blocks_size()));
    for (int i = 0; i < m.bin_blocks_size(); ++i)
        ext.binBlocks[static_cast<size_t>(i)].assign(m.bin_blocks(i).begin(), m.bin_blocks(i).end());
    ext.subExtensions.resize(static_cast<size_t>(m.sub_extensions_size()));
    for (int i = 0; i < m.sub_extensions_size(); ++i)
        FromLeanProto(m.sub_extensions(i), ext.subExtensions[static_cast<size_t>(i)]);
}

using Packer = msgpack::packer<msgpack::sbuffer>;

// The header announces the size and the body must supply exactly that many bytes, or the reader
// would take the following values for data. Sizes are 32-bit here, so data must stay below 4 GiB.
void PackRaw(Packer& pk, const void* data, size_t size) {
    pk.pack_bin(static_cast<uint32_t>(size));
    pk.pack_bin_body(static_cast<const char*>(data), static_cast<uint32_t>(size));
}

void PackText(Packer& pk, const CString& s) { PackRaw(pk, s.GetString(), static_cast<size_t>(s.GetLength()) * 2); }

void Pack(Packer& pk, const DataBinExtention& ext) {
    // Must equal the number of values packed below, a nested array counting as one. The reader
    // finds fields by position, so a new field means changing this count, the order here and
    // FromMsgpack together.
    pk.pack_array(6);
    PackRaw(pk, &ext.guid, sizeof ext.guid);
    PackText(pk, ext.displayName);
    PackText(pk, ext.name);
    pk.pack_uint32(ext.extType);
    pk.pack_array(static_cast<uint32_t>(ext.binBlocks.size()));
    for (const auto& b : ext.binBlocks) PackRaw(pk, b.data(), b.size());
    pk.pack_array(static_cast<uint32_t>(ext.subExtensions.size()));
    for (const auto& s : ext.subExtensions) Pack(pk, s);
}

void Pack(Packer& pk, const DataAttribute& n) {
    // Sixteen values follow, with the extension and the children array as the last two.
    // FromMsgpack refuses any other count.
    pk.pack_array(16);
    PackRaw(pk, &n.guid, sizeof n.guid);
    PackText(pk, n.name);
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
    Pack(pk, n.extension);
    pk.pack_array(static_cast<uint32_t>(n.children.size()));
    for (const auto& c : n.children) Pack(pk, c);
}

// Accepts only binary data of even size: 6 bytes give 3 units, 5 are refused and leave s as it
// was. The units are copied, so s does not depend on the unpacked object.
bool Text(const msgpack::object& o, CString& s) {
    if (o.type != msgpack::type::BIN || o.via.bin.size % 2) return false;
    char16_t* u = s.GetBufferSetLength(o.via.bin.size / 2);
    if (o.via.bin.size) std::memcpy(u, o.via.bin.ptr, o.via.bin.size);
    return true;
}

bool Guid(const msgpack::object& o, GUID& g) {
    if (o.type != msgpack::type::BIN || o.via.bin.size != sizeof g) return false;
    std::memcpy(&g, o.via.bin.ptr, sizeof g);
    return true;
}

// A wrong shape returns false, while a number of the wrong type makes as<> throw
// msgpack::type_error. In both cases ext may already be partly filled.
bool FromMsgpack(const msgpack::object& o, DataBinExtention& ext) {
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 6) return false;
    const msgpack::object* f = o.via.array.ptr;
    if (!Guid(f[0], ext.guid) || !Text(f[1], ext.displayName) || !Text(f[2], ext.name)) return false;
    ext.extType = f[3].as<uint32_t>();
    if (f[4].type != msgpack::type::ARRAY || f[5].type != msgpack::type::ARRAY) return false;
    ext.binBlocks.resize(f[4].via.array.size);
    for (uint32_t i = 0; i < f[4].via.array.size; ++i) {
        const msgpack::object& b = f[4].via.array.ptr[i];
        if (b.type != msgpack::type::BIN) return false;
        ext.binBlocks[i].assign(b.via.bin.ptr, b.via.bin.ptr + b.via.bin.size);
    }
    ext.subExtensions.resize(f[5].via.array.size);
    for (uint32_t i = 0; i < f[5].via.array.size; ++i)
        if (!FromMsgpack(f[5].via.array.ptr[i], ext.subExtensions[i])) return false;
    return true;
}

}  // namespace

// Writes every field, defaults included; like the extension overload, it needs an empty message.
void ToProto(const DataAttribute& n, pb::Node& out) {
    out.set_guid(Raw(n.guid));
    out.set_name(Units(n.name));
    out.set_type(n.type);
    out.set_flag(n.flag);
    out.set_byte_value(n.byteValue);
    out.set_bool_value(n.boolValue);
    out.set_uint_value(n.uintValue);
    out.set_ulong_value(n.ulongValue);
    out.set_int_value(n.intValue);
    out.set_double_value(n.doubleValue);
    out.set_string_value(Units(n.stringValue));
    out.set_float_value(n.floatValue);
    out.set_int64_value(n.int64Value);
    out.set_guid_value(Raw(n.guidValue));
    // Calling mutable_extension marks the field as present even when the extension holds only
    // defaults.
    ToProto(n.extension, *out.mutable_extension());
    // Makes room for the child pointers once, instead of growing the array while adding.
    out.mutable_children()->Reserve(static_cast<int>(n.children.size()));
    for (const auto& c : n.children) ToProto(c, *out.add_children());
}

void ToLeanProto(const DataAttribute& n, pblean::Node& out) {
    out.set_guid_lo(Half(n.guid, 0));
    out.set_guid_hi(Half(n.guid, 8));
    out.set_name(Units(n.name));
    out.set_type(n.type);
    out.set_flag(n.flag);
    out.set_byte_value(n.byteValue);
    out.set_bool_value(n.boolValue);
    out.set_uint_value(n.uintValue);
    out.set_ulong_value(n.ulongValue);
    out.set_int_value(n.intValue);
    out.set_double_value(n.doubleValue);
    out.set_string_value(Units(n.stringValue));
    out.set_float_value(n.floatValue);
    out.set_int64_value(n.int64Value);
    out.set_guid_value_lo(Half(n.guidValue, 0));
    out.set_guid_value_hi(Half(n.guidValue, 8));
    // A default extension is left out, so has_extension() tells the reader whether there is one to
    // decode.
    if (!(n.extension == DataBinExtention())) ToLeanProto(n.extension, *out.mutable_extension());
    out.mutable_children()->Reserve(static_cast<int>(n.children.size()));
    for (const auto& c : n.children) ToLeanProto(c, *out.add_children());
}

void FromLeanProto(const pblean::Node& m, DataAttribute& n) {
    n.guid = FromHalves(m.guid_lo(), m.guid_hi());
    SetUnits(n.name, m.name());
    n.type = m.type();
    n.flag = m.flag();
    // Protobuf has no 8-bit integer type, so the value is narrowed back here; it came from a byte,
    // so nothing is lost.
    n.byteValue = static_cast<uint8_t>(m.byte_value());
    n.boolValue = m.bool_value();
    n.uintValue = m.uint_value();
    n.ulongValue = m.ulong_value();
    n.intValue = m.int_value();
    n.doubleValue = m.double_value();
    SetUnits(n.stringValue, m.string_value());
    n.floatValue = m.float_value();
    n.int64Value = m.int64_value();
    n.guidValue = FromHalves(m.guid_value_lo(), m.guid_value_hi());
    // Without an extension in the message, n.extension keeps its value, so n must be freshly made
    // for the result to equal the source.
    if (m.has_extension()) FromLeanProto(m.extension(), n.extension);
    n.children.resize(static_cast<size_t>(m.children_size()));
    for (int i = 0; i < m.children_size(); ++i) FromLeanProto(m.children(i), n.children[static_cast<size_t>(i)]);
}

// Appends to out, so a caller that reuses the buffer has to clear it first.
void PackTree(msgpack::sbuffer& out, const DataAttribute& root) {
    Packer pk(out);
    Pack(pk, root);
}

// Reads the fields at the positions where Pack put them, and fails in the same two ways as the
// extension overload. After a failure n may be partly filled and should not be used.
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
    // All children are made before any is decoded, so a failure in one leaves the later ones at
    // their defaults.
    n.children.resize(f[15].via.array.size);
    for (uint32_t i = 0; i < f[15].via.array.size; ++i)
        if (!FromMsgpack(f[15].via.array.ptr[i], n.children[i])) return false;
    return true;
}

}  // namespace bench
