/*
 * Decodes narrow text to UTF-16 with iconv, using a code set chosen per thread. A code page set
 * through SetThreadAnsiCodePage takes precedence; with 0 the thread's locale decides. Since pages
 * are checked against the table and against iconv before being stored, ThreadCodeSet can look a
 * stored page up without handling a missing name.
 */
#include "platform/NarrowText.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace mira3d::detail {

namespace {

thread_local uint32_t threadCodePage = 0;

// Adding a page means adding a row and raising the array size. A name that this system's iconv
// does not know is harmless here, as SetThreadAnsiCodePage then refuses the page.
constexpr std::array<std::pair<uint32_t, const char*>, 48> kCodeSets{{
    {437, "CP437"},         {737, "CP737"},         {775, "CP775"},         {850, "CP850"},
    {852, "CP852"},         {855, "CP855"},         {857, "CP857"},         {860, "CP860"},
    {861, "CP861"},         {862, "CP862"},         {863, "CP863"},         {865, "CP865"},
    {866, "CP866"},         {869, "CP869"},         {874, "CP874"},         {932, "CP932"},
    {936, "CP936"},         {949, "CP949"},         {950, "CP950"},         {1250, "CP1250"},
    {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},       {1254, "CP1254"},
    {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},       {1258, "CP1258"},
    {20127, "US-ASCII"},    {20866, "KOI8-R"},      {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {28606, "ISO-8859-16"}, {51932, "EUC-JP"},
    {51949, "EUC-KR"},      {54936, "GB18030"},     {65001, "UTF-8"},       {10000, "MACINTOSH"},
}};

const char* ThreadCodeSet() {
    if (threadCodePage != 0) return Mira3DAppAttribute::CodeSetOfCodePage(threadCodePage);
    // Passing 0 queries the thread's locale without changing it. LC_GLOBAL_LOCALE is a marker, not
    // a real locale object, so it must not reach nl_langinfo_l.
    const locale_t current = uselocale(static_cast<locale_t>(0));
    return current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
}

}  // namespace

// Empty input, or input that starts with a NUL, succeeds with an empty text. Bytes that do not
// convert give false, also with an empty text, as it is cleared first and assigned only after the
// whole input has been converted.
bool DecodeNarrowText(const unsigned char* bytes, size_t size, CString& text) {
    text = CString();
    // The size test keeps memchr away from a pointer that may be null when there are no bytes.
    const void* nul = size ? std::memchr(bytes, 0, size) : nullptr;
    const size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes) : size;
    if (length == 0) return true;

    // A narrow character never becomes more than two UTF-16 code units. The
    // buffer comes first: nothing may throw while the descriptor is open.
    std::u16string out(length * 2, u'\0');
    // Naming the byte order keeps iconv from putting a byte order mark in front of the text.
    iconv_t cd = iconv_open("UTF-16LE", ThreadCodeSet());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Exhausted memory is not text that fails to convert: it must reach
        // the caller as every other allocation failure does.
        if (errno == ENOMEM) throw std::bad_alloc();
        return false;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(out.data());
    // iconv counts bytes, not code units. For three CP936 bytes, one ASCII letter and one two-byte
    // character, out has 6 units or 12 bytes; 4 are written, outLeft ends at 8, and 6 - 8 / 2
    // keeps 2 units.
    size_t outLeft = out.size() * sizeof(char16_t);
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A character cut off at the end of the input also makes iconv return -1, so a partial text is
    // not handed out.
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
    // An exact copy: the working buffer holds twice what most text needs.
    text = CString(std::u16string(out.data(), out.size() - outLeft / sizeof(char16_t)));
    return true;
}

CString DecodeNarrowText(const unsigned char* bytes, size_t size) {
    CString text;
    DecodeNarrowText(bytes, size, text);
    return text;
}

}  // namespace mira3d::detail

namespace Mira3DAppAttribute {

const char* CodeSetOfCodePage(uint32_t codePage) noexcept {
    for (const auto& [page, name] : mira3d::detail::kCodeSets)
        if (page == codePage) return name;
    return nullptr;
}

// Opens and closes a trial descriptor before storing the page, so an unsupported page is reported
// here and not at the first decode. On false the previous setting stays; 0 returns the thread to
// its locale's code set.
bool SetThreadAnsiCodePage(uint32_t codePage) noexcept {
    if (codePage != 0) {
        const char* codeSet = CodeSetOfCodePage(codePage);
        if (!codeSet) return false;
        // Only a code set this system's iconv has.
        const iconv_t cd = iconv_open("UTF-16LE", codeSet);
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        iconv_close(cd);
    }
    mira3d::detail::threadCodePage = codePage;
    return true;
}

uint32_t GetThreadAnsiCodePage() noexcept { return mira3d::detail::threadCodePage; }

bool DecodeNarrowString(const unsigned char* bytes, size_t size, CString& text) {
    return mira3d::detail::DecodeNarrowText(bytes, size, text);
}

}  // namespace Mira3DAppAttribute
