/*
 * Splits dotted names and walks an attribute tree along them. SplitPathSegments keeps empty
 * segments, so "A." gives "A" and "", whereas SplitString drops an empty last one and gives just
 * "A". FindItem uses the first: it descends through the first table of each name, without trying a
 * later namesake, then looks for the item in the table it reached. The non-const form forwards to
 * the const one.
 */
#include <Mira3DAppAttribute/DottedPath.h>

using Mira3D::DATA::DataAttribute;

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
    // Above zero, not at least zero: "DN_1" gives "DN", but "_1" stays whole instead of becoming
    // empty.
    return underscore > 0 ? last.Left(underscore) : last;
}

const DataAttribute* FindItem(const DataAttribute& root, const CString& dottedPath, std::optional<int32_t> kind,
                              size_t* tablesFound) {
    using namespace Mira3D::DATA;
    std::vector<CString> segments;
    SplitPathSegments(dottedPath, segments);
    if (tablesFound) *tablesFound = 0;
    if (segments.empty()) return nullptr;
    const auto named = [](const DataAttribute& parent, const CString& name, auto&& wanted) -> const DataAttribute* {
        for (const auto& child : parent.children)
            if (wanted(child.type) && child.name == name) return &child;
        return nullptr;
    };
    const DataAttribute* at = &root;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        at = named(*at, segments[i], [](int32_t type) { return type == kNodeTable; });
        if (!at) return nullptr;
        // After a failed step this count is also the index of the segment that named no table.
        if (tablesFound) *tablesFound = i + 1;
    }
    // Without a kind, roots and tables are passed over, so a path ending at a table finds nothing.
    return named(*at, segments.back(),
                 [&](int32_t type) { return kind ? type == *kind : type != kNodeRoot && type != kNodeTable; });
}

DataAttribute* FindItem(DataAttribute& root, const CString& dottedPath, std::optional<int32_t> kind,
                        size_t* tablesFound) {
    return const_cast<DataAttribute*>(FindItem(static_cast<const DataAttribute&>(root), dottedPath, kind, tablesFound));
}

}  // namespace Mira3DAppAttribute
