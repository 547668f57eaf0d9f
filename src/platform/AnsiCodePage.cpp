/*
 * Keeps a code page setting for each thread and translates page numbers into code set names. A new
 * setting is checked with CodePageAvailable before it is stored, and the decoding itself is done
 * by the DecodeNarrowText overload that reports success. Page 0 stands for the platform's default
 * and skips the check.
 */
#include "platform/NarrowText.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <array>
#include <utility>

namespace mira3d::detail {

namespace {

// Thread-local, so a change made on one thread does not alter how another decodes, and no lock is
// needed.
thread_local uint32_t threadCodePage = 0;

// Not sorted throughout (10000 comes last), so it is searched from the front. Keep the array size
// equal to the number of rows: a larger size would add zero-filled entries that match page 0 with
// a null name.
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

}  // namespace

uint32_t ThreadAnsiCodePage() noexcept { return threadCodePage; }

// Drops the result, so bytes that do not convert look the same as an empty text; use the bool
// overload to tell them apart.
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

// A refused page leaves the earlier setting in force.
bool SetThreadAnsiCodePage(uint32_t codePage) noexcept {
    if (codePage != 0 && !mira3d::detail::CodePageAvailable(codePage)) return false;
    mira3d::detail::threadCodePage = codePage;
    return true;
}

uint32_t GetThreadAnsiCodePage() noexcept { return mira3d::detail::threadCodePage; }

bool DecodeNarrowString(const unsigned char* bytes, size_t size, CString& text) {
    return mira3d::detail::DecodeNarrowText(bytes, size, text);
}

}  // namespace Mira3DAppAttribute
