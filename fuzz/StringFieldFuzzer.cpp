// String fields and the string value list blob under every encoding flag and
// in more than one thread code set. The input is taken three ways: as a run
// of string fields, as one payload wrapped in a field of each flag, and as a
// string value list blob.

#include "FuzzSupport.h"
#include "ThreadCodeSet.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const CString kSentinel(u"sentinel");

bool HasNul(const CString& s) { return std::u16string_view(s).find(u'\0') != std::u16string_view::npos; }

// What a string reads back as after being written: the code units up to its
// first NUL (it holds none once read) in their order.
void CheckRewrites(const CString& value) {
    CDataBlockExt out;
    FUZZ_CHECK(out.WriteString(value));
    FUZZ_CHECK(out.GetLength() == 5 + 2 * static_cast<uint64_t>(value.GetLength()) + 2);
    const auto length = static_cast<size_t>(out.GetLength());
    unsigned char* raw = out.Detach();
    const Bytes field(raw, raw + length);
    std::free(raw);
    CDataBlockExt in;
    in.Attach(field.data(), field.size(), 0);
    CString back = kSentinel;
    FUZZ_CHECK(in.ReadString(back));
    FUZZ_CHECK(back == value);
    FUZZ_CHECK(in.GetPosition() == field.size());
}

// Reads string fields one behind the other until one fails.
void ReadRun(const Bytes& bytes) {
    CDataBlockExt in;
    in.Attach(bytes.data(), bytes.size(), 0);
    for (;;) {
        const uint64_t before = in.GetPosition();
        CString value = kSentinel;
        if (!in.ReadString(value)) {
            FUZZ_CHECK(value == kSentinel);  // a failed field leaves its target
            FUZZ_CHECK(in.GetPosition() == bytes.size());
            return;
        }
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + before + 1, 4);
        FUZZ_CHECK(in.GetPosition() == before + 5 + length);  // never beyond L
        FUZZ_CHECK(!HasNul(value));
        const uint8_t flag = bytes[before];
        // UTF-16: at most one code unit per two bytes; narrow: at most two
        // code units per byte.
        FUZZ_CHECK(static_cast<uint64_t>(value.GetLength()) <= (flag == 1 ? length / 2 : 2ull * length));
        CheckRewrites(value);
    }
}

void ReadWrapped(const Bytes& payload) {
    static const uint8_t flags[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFE, 0xFF};
    for (uint8_t flag : flags) {
        Bytes field = {flag};
        const auto length = static_cast<uint32_t>(payload.size());
        field.insert(field.end(), reinterpret_cast<const unsigned char*>(&length),
                     reinterpret_cast<const unsigned char*>(&length) + 4);
        field.insert(field.end(), payload.begin(), payload.end());
        CDataBlockExt in;
        in.Attach(field.data(), field.size(), 0);
        CString value = kSentinel;
        FUZZ_CHECK(in.ReadString(value));
        FUZZ_CHECK(in.GetPosition() == field.size());
        FUZZ_CHECK(!HasNul(value));
        CheckRewrites(value);
        // One byte short of its payload, the field fails and changes nothing.
        if (!payload.empty()) {
            Bytes shorter(field.begin(), field.end() - 1);
            CDataBlockExt cut;
            cut.Attach(shorter.data(), shorter.size(), 0);
            CString untouched = kSentinel;
            FUZZ_CHECK(!cut.ReadString(untouched));
            FUZZ_CHECK(untouched == kSentinel);
        }
    }
}

void ReadList(const Bytes& bytes) {
    CDataBlockExt in;
    in.Attach(bytes.data(), bytes.size(), 0);
    std::vector<CString> list = {CString(u"x")};
    const bool ok = in.ReadStringList(list);
    FUZZ_CHECK(!list.empty() && list.front() == CString(u"x"));  // appended behind, never cleared
    if (bytes.size() >= 4) {
        uint32_t count = 0;
        std::memcpy(&count, bytes.data(), 4);
        FUZZ_CHECK(list.size() - 1 <= count);
        if (ok) FUZZ_CHECK(list.size() - 1 == count);
    } else {
        FUZZ_CHECK(!ok && list.size() == 1);
    }
    if (!ok) return;
    const std::vector<CString> read(list.begin() + 1, list.end());
    Bytes blob;
    FUZZ_CHECK(Mira3DAppAttribute::SaveStringListToBuffer(blob, read));
    CDataBlockExt again;
    again.Attach(blob.data(), blob.size(), 0);
    std::vector<CString> back;
    FUZZ_CHECK(again.ReadStringList(back));
    FUZZ_CHECK(back == read);
    FUZZ_CHECK(again.GetPosition() == blob.size());
}

// Narrow payloads decode in the code set of the calling thread, or in its
// code page setting, which cuts and substitutes sequences by its own rules.
const ThreadCodeSets codeSets;
constexpr uint32_t kCodePages[] = {936, 1252, 20127, 65001};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            ThreadCodeSets::UseDefault();
        else
            codeSets.UseOther();
        ReadRun(bytes);
        ReadWrapped(bytes);
        ReadList(bytes);
    }
    ThreadCodeSets::UseDefault();
    for (const uint32_t page : kCodePages) {
        if (Mira3DAppAttribute::SetThreadAnsiCodePage(page)) ReadRun(bytes);
    }
    Mira3DAppAttribute::SetThreadAnsiCodePage(0);
    return 0;
}
