/*
 * Turns single values, raw bytes and strings into the bytes of a block and reads them back in the
 * same form. The fixed-width methods are thin wrappers that hand a value to PutValue or fill it
 * through GetRaw, while strings have their own record: a flag byte, a 32-bit byte length, then the
 * payload. The reads look for no type tag, so a caller must read fields in the order and with the
 * widths they were written. Success or failure comes back as a bool.
 */
#include <Mira3DAppAttribute/CDataBlockFile.h>
#include <Mira3DAppAttribute/Compiler.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include "platform/NarrowText.h"
#include "serial/UnitOrder.h"

#include <bit>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "blocks are little-endian and values are copied as they lie in memory");

CDataBlockFile::~CDataBlockFile() = default;

// Yields false for a caller to return directly; with MIRA3D_TRAP_ON_REFUSAL defined it traps
// first, at the point of refusal.
bool CDataBlockFile::Refused() noexcept {
#if defined(MIRA3D_TRAP_ON_REFUSAL)
    MIRA3D_TRAP();
#endif
    return false;
}

void CDataBlockFile::Rewind() { Seek(0, begin); }

uint64_t CDataBlockFile::GetBlockLength() { return GetLength(); }

bool CDataBlockFile::WriteBytes(const void* data, uint32_t count) { return PutBytesGuarded(data, count); }

bool CDataBlockFile::WriteLong(int32_t value) { return PutValue(value); }
bool CDataBlockFile::WriteULong(uint32_t value) { return PutValue(value); }
bool CDataBlockFile::WriteInt64(int64_t value) { return PutValue(value); }
bool CDataBlockFile::WriteUInt(uint32_t value) { return PutValue(value); }
bool CDataBlockFile::WriteString(CString value) { return PutString(value); }
bool CDataBlockFile::WriteFloat(float value) { return PutValue(value); }
bool CDataBlockFile::WriteDouble(double value) { return PutValue(value); }
// Goes through uint8_t so that the field is one byte, which is what ReadBool takes, whatever
// sizeof(bool) is.
bool CDataBlockFile::WriteBool(bool value) { return PutValue(static_cast<uint8_t>(value ? 1 : 0)); }
bool CDataBlockFile::WriteInt(int32_t value) { return PutValue(value); }

bool CDataBlockFile::PutString(const CString& value) {
    const std::u16string_view units = value;
    const size_t payload = units.size() * 2 + 2;
    using Mira3DAppAttribute::layout::kStringHeadBytes;
    // Tested for the whole field before the first Append, so a refusal leaves no half-written
    // string. The 32-bit test must also precede the narrowing cast below. For "abc" the payload is
    // 3 * 2 + 2 = 8 bytes.
    if (payload > UINT32_MAX || !Fits(kStringHeadBytes + payload)) return false;
    unsigned char head[kStringHeadBytes] = {1};
    const auto length = static_cast<uint32_t>(payload);
    std::memcpy(head + 1, &length, 4);
    Append(head, sizeof head);
    // The code units in reverse order, then the NUL, written in one pass
    // through a small piece of stack (no copy of a long string on the heap).
    constexpr size_t kChunkUnits = 256;
    char16_t chunk[kChunkUnits];
    size_t left = units.size();
    while (left > 0) {
        const size_t n = left < kChunkUnits ? left : kChunkUnits;
        // With 300 units the first pass copies units 299 down to 44, the second 43 down to 0.
        for (size_t i = 0; i < n; ++i) chunk[i] = units[left - 1 - i];
        Append(chunk, n * 2);
        left -= n;
    }
    const char16_t nul = 0;
    Append(&nul, 2);
    return true;
}

// No count is read from the block, so the caller must already know it.
bool CDataBlockFile::ReadBytes(void* buffer, uint32_t count) { return GetRaw(buffer, count); }

bool CDataBlockFile::ReadLong(int32_t& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadULong(uint32_t& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadInt64(int64_t& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadUInt(uint32_t& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadString(CString& value) { return GetString(value); }
bool CDataBlockFile::ReadFloat(float& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadDouble(double& value) { return GetRaw(&value, sizeof value); }
bool CDataBlockFile::ReadInt(int32_t& value) { return GetRaw(&value, sizeof value); }

bool CDataBlockFile::ReadBool(bool& value) {
    // Any byte but 0 is true; the writer only ever writes 0 or 1.
    uint8_t byte = 0;
    if (!GetRaw(&byte, 1)) return false;
    value = byte != 0;
    return true;
}

// Each failure return comes before value is touched, so the caller's string survives a refused
// read.
bool CDataBlockFile::GetString(CString& value) {
    uint8_t flag = 0;
    uint32_t length = 0;
    if (Remaining() >= Mira3DAppAttribute::layout::kStringHeadBytes) {
        flag = *Cursor();
        std::memcpy(&length, Cursor() + 1, 4);
        Advance(Mira3DAppAttribute::layout::kStringHeadBytes);
    } else if (!GetRaw(&flag, 1) || !GetRaw(&length, 4)) {
        return false;
    }
    // The length comes from the data, so it is checked before any payload byte is read. On a
    // mismatch the rest of the block is consumed.
    if (length > Remaining()) {
        Advance(Remaining());
        return Refused();
    }
    const unsigned char* payload = Cursor();
    Advance(length);

    if (flag == 1) {
        // UTF-16LE up to its first NUL code unit, never past the L bytes; an
        // odd last byte is no code unit and is ignored.
        const size_t n = mira3d::detail::UnitsBeforeNul(payload, length / 2);
        // Nothing can fail now but the allocation, which leaves value as it was.
        mira3d::detail::CopyReversedUnits(value.GetBufferSetLength(n), payload, n);
        return true;
    }
    // Any flag other than 1 means narrow text. It is reversed only after decoding, by code unit,
    // and built aside so that value changes only in the final swap.
    CString text = mira3d::detail::DecodeNarrowText(payload, length);
    text.MakeReverse();
    value.swap(text);
    return true;
}
