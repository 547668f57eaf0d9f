#pragma once

#include <Mira3DAppAttribute/CMemFile.h>
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/Compiler.h>
#include <Mira3DAppAttribute/Export.h>

#include <cstdint>
#include <cstring>

// A typed little-endian byte stream over a memory file: fixed-width values,
// raw runs and string fields, one behind the other, without header or
// separators. A stream serves one save or one read.
//
// String field: flag byte (1 = UTF-16LE), unsigned 32-bit payload length L,
// then the code units in reverse order and a NUL code unit (L = 2n + 2).
//
// Short data: a read that asks for more than remains copies what remains into
// the first bytes of its target (ReadString leaves its target unchanged),
// stands at the end and returns false. Writes return false when the block
// would pass the 4 GiB that its 32-bit lengths can describe.
class MIRA3D_API CDataBlockFile : public CMemFile {
public:
    CDataBlockFile() : CMemFile(1024) { SetLengthLimit(UINT32_MAX); }
    ~CDataBlockFile() override;

    virtual void Rewind();
    virtual uint64_t GetBlockLength();

    virtual bool WriteBytes(const void* data, uint32_t count);
    virtual bool WriteLong(int32_t value);
    virtual bool WriteULong(uint32_t value);
    virtual bool WriteInt64(int64_t value);
    virtual bool WriteUInt(uint32_t value);
    virtual bool WriteString(CString value);
    virtual bool WriteFloat(float value);
    virtual bool WriteDouble(double value);
    virtual bool WriteBool(bool value);
    virtual bool WriteInt(int32_t value);

    virtual bool ReadBytes(void* buffer, uint32_t count);
    virtual bool ReadLong(int32_t& value);
    virtual bool ReadULong(uint32_t& value);
    virtual bool ReadInt64(int64_t& value);
    virtual bool ReadUInt(uint32_t& value);
    virtual bool ReadString(CString& value);
    virtual bool ReadFloat(float& value);
    virtual bool ReadDouble(double& value);
    virtual bool ReadBool(bool& value);
    virtual bool ReadInt(int32_t& value);

    // Every failed bounds or format check of a read returns through here, so
    // that one breakpoint (or a fuzz build with MIRA3D_TRAP_ON_REFUSAL) stops
    // at the first refused byte of a block. Always false.
    MIRA3D_COLD MIRA3D_NOINLINE static bool Refused() noexcept;

protected:
    // Non-virtual cores shared with the record writer and reader, so that the
    // per-field work of a whole tree needs no dynamic dispatch.
    bool PutRaw(const void* data, size_t count) {
        if (!Fits(count)) return false;
        Append(data, count);
        return true;
    }
    template <class T>
    bool PutValue(T value) {
        return PutRaw(&value, sizeof value);
    }
    bool PutString(const CString& value);

    // Copies what remains when short, as every fixed-width read does.
    bool GetRaw(void* target, size_t count) noexcept {
        const size_t n = count <= Remaining() ? count : Remaining();
        if (n) std::memcpy(target, Cursor(), n);
        Advance(n);
        return n == count || Refused();
    }
    bool GetString(CString& value);
    // WriteBytes's core: a memory file that cannot grow becomes false.
    bool PutBytesGuarded(const void* data, size_t count) noexcept {
        try {
            return PutRaw(data, count);
        } catch (...) {
            return false;
        }
    }
};
