/*
 * Cuts dotted names at their separators, keeping empty segments inside: "A..x" gives "A", "" and
 * "x".
 */
#include <Mira3DAppAttribute/DottedPath.h>

namespace Mira3DAppAttribute {

void SplitPathSegments(const CString& path, std::vector<CString>& segments) {
    if (path.IsEmpty()) return;
    int start = 0;
    for (int p = path.Find(u'.'); p >= 0; p = path.Find(u'.', p + 1)) {
        segments.push_back(path.Mid(start, p - start));
        start = p + 1;
    }
    segments.push_back(path.Mid(start));
}

intptr_t SplitString(char16_t separator, CStringArray& array, CString text) {
    array.SetSize(0);
    int last = -1;
    for (int p = text.Find(separator); p >= 0; p = text.Find(separator, p + 1)) {
        array.Add(text.Mid(last + 1, p - last - 1));
        last = p;
    }
    // Unlike SplitPathSegments, no empty last piece is added: "A." gives one segment here and two
    // there.
    if (last + 1 < text.GetLength()) array.Add(text.Mid(last + 1));
    return array.GetSize();
}

CString GetLastSegmentName(CString text) {
    CStringArray segments;
    if (SplitString(u'.', segments, text) > 0) return segments[segments.GetSize() - 1];
    return text;
}

CString GetLastSegmentStem(CString text) {
    CString last = GetLastSegmentName(std::move(text));
    const int underscore = last.Find(u'_');
    // A name that begins with the underscore is kept whole, since its stem would be empty: "a_b"
    // gives "a", "_b" stays.
    return underscore > 0 ? last.Left(underscore) : last;
}

}  // namespace Mira3DAppAttribute
