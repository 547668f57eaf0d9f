/*
 * Builds attribute trees out of one pseudo-random stream and derives benchmark inputs from them.
 * The tree makers seed an Rng, draw the root's GUID and then add nodes through Table and Item;
 * since the one generator is passed by reference, an added or removed draw shifts the values drawn
 * after it. BuilderScript, PathValuePairs and SampleLookups take a finished tree and walk it depth
 * first, giving builder steps, path and value texts, or visitor queries. These walks rely on how
 * Item lays out a node: the caller's extension is the first sub-extension, and extType 2 marks a
 * string list.
 */
#include "TreeShapes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace bench {

namespace {

using namespace Mira3D::DATA;

// Two 64-bit draws fill the 16 bytes as they come, so no version or variant bits are set.
GUID RandomGuid(Rng& rng) {
    GUID g;
    const uint64_t a = rng.Next(), b = rng.Next();
    std::memcpy(&g, &a, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&g) + 8, &b, 8);
    return g;
}

// Pipeline-ish vocabulary, ASCII and CJK, so strings carry both kinds of code
// units.
const char16_t* const kStems[] = {u"DN",   u"材质",  u"Pressure", u"管径", u"Length", u"Status",
                                  u"温度", u"Owner", u"Grade",    u"编号", u"Medium", u"保温层"};
// Each character here is a single UTF-16 unit, so Text can pick units one by one and never split a
// surrogate pair.
const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_ 管线阀门法兰弯头三通";

// The index suffix keeps siblings apart even when they draw the same stem: index 12 with the stem
// DN gives DN_12. No stem holds a dot, so the dotted paths made from these names split back
// cleanly.
CString Name(Rng& rng, size_t index) {
    std::u16string s = kStems[rng.Range(0, std::size(kStems) - 1)];
    s += u'_';
    for (char c : std::to_string(index)) s += static_cast<char16_t>(c);
    return CString(std::move(s));
}

// The length is drawn from 0 to maxLength inclusive, so empty strings do occur.
CString Text(Rng& rng, uint32_t maxLength) {
    const uint32_t n = rng.Range(0, maxLength);
    std::u16string s(n, u'\0');
    // The array size counts the terminating null, so size - 2 is the index of the last real
    // character; size - 1 would put nulls into the text.
    for (auto& c : s) c = kAlphabet[rng.Range(0, std::size(kAlphabet) - 2)];
    return CString(std::move(s));
}

// The length lies in lo to hi, both included, and each byte is the low byte of its own draw.
std::vector<unsigned char> Bytes(Rng& rng, uint32_t lo, uint32_t hi) {
    std::vector<unsigned char> b(rng.Range(lo, hi));
    for (auto& x : b) x = static_cast<unsigned char>(rng.Next());
    return b;
}

// What a caller attaches: mostly an empty record, sometimes a captioned one
// with a payload block.
DataBinExtention Attached(Rng& rng) {
    DataBinExtention ext;
    if (rng.Chance(10)) {
        ext.guid = RandomGuid(rng);
        ext.displayName = Text(rng, 12);
        ext.name = Text(rng, 12);
        ext.extType = rng.Range(0, 9);
        ext.binBlocks.push_back(Bytes(rng, 16, 64));
    }
    return ext;
}

// Makes a table without children; the caller appends it first and then fills it in place.
DataAttribute Table(Rng& rng, CString name) {
    DataAttribute t;
    t.guid = RandomGuid(rng);
    t.name = std::move(name);
    t.type = kNodeTable;
    return t;
}

// Fills only the value field that belongs to `kind`; the other value fields keep their defaults.
// `allowList` matters for strings alone, where it adds a list of 3 to 8 choices in the item's own
// extension.
DataAttribute Item(Rng& rng, CString name, int32_t kind, bool allowList) {
    DataAttribute n;
    n.guid = RandomGuid(rng);
    n.name = std::move(name);
    n.type = kind;
    n.flag = rng.Chance(20);
    switch (kind) {
        case kItemByte:
            n.byteValue = static_cast<uint8_t>(rng.Next());
            break;
        case kItemBool:
            n.boolValue = rng.Chance(50);
            break;
        case kItemUInt:
            n.uintValue = static_cast<uint32_t>(rng.Next());
            break;
        case kItemULong:
            n.ulongValue = static_cast<uint32_t>(rng.Next());
            break;
        case kItemInt:
            // Shifts 0..200000 down to -100000..100000, so negative numbers occur too.
            n.intValue = static_cast<int32_t>(rng.Range(0, 200000)) - 100000;
            break;
        case kItemDouble:
            // Dividing by a power of two is exact, so the value is a multiple of 1/1024 between 0
            // and 1048576.
            n.doubleValue = static_cast<double>(rng.Range(0, 1u << 30)) / 1024.0;
            break;
        case kItemString:
            n.stringValue = Text(rng, 24);
            break;
        case kItemFloat:
            // A draw of up to 2^20 fits a float's 24-bit significand, so this is exact as well:
            // multiples of 1/64 up to 16384.
            n.floatValue = static_cast<float>(rng.Range(0, 1u << 20)) / 64.0f;
            break;
        case kItemInt64:
            n.int64Value = static_cast<int64_t>(rng.Next());
            break;
        case kItemGuid:
            n.guidValue = RandomGuid(rng);
            break;
        case kItemBinary:
            n.binaryValue = Bytes(rng, 8, 64);
            break;
        default:
            break;
    }
    if (kind == kItemString && allowList) {
        std::vector<CString> list;
        const uint32_t k = rng.Range(3, 8);
        for (uint32_t i = 0; i < k; ++i) list.push_back(Text(rng, 10));
        auto& own = n.extension;
        // Script recognises a list item by this value, so the two must change together.
        own.extType = 2;
        own.displayName = u"字符串取值列表";
        own.name = u"StringListValues";
        own.binBlocks.resize(1);
        Mira3DAppAttribute::SaveStringListToBuffer(own.binBlocks.front(), list);
    }
    // Every item gets exactly one sub-extension, even if it is an empty record. Script reads it
    // back as the extension the caller passed.
    n.extension.subExtensions.push_back(Attached(rng));
    return n;
}

// Weighted towards the kinds that builders make: strings first, then numbers.
int32_t MixedKind(Rng& rng) {
    // Of 100 draws 40 give a string, 15 a double, 15 an int and 10 a bool; the remaining 20 spread
    // evenly over the eleven codes from kItemByte on. A draw of 62, for instance, gives an int.
    const uint32_t r = rng.Range(0, 99);
    if (r < 40) return kItemString;
    if (r < 55) return kItemDouble;
    if (r < 70) return kItemInt;
    if (r < 80) return kItemBool;
    return kItemByte + static_cast<int32_t>(rng.Range(0, 10));
}

// Adds to `n` instead of setting it, so the caller must start it at zero; the node itself counts.
void Count(const DataAttribute& node, size_t& n) {
    ++n;
    for (const auto& c : node.children) Count(c, n);
}

// Adds the children of one level and recurses until `level` equals `depth`, where items are made.
// Callers start at level 1, so `depth` must be at least 1. With depth 3 and fanOut 2 the root gets
// 2 tables, these 4 tables, and those 8 items.
void Deep(Rng& rng, DataAttribute& parent, unsigned level, unsigned depth, unsigned fanOut) {
    parent.children.reserve(fanOut);
    for (unsigned i = 0; i < fanOut; ++i) {
        if (level == depth) {
            parent.children.push_back(Item(rng, Name(rng, i), MixedKind(rng), false));
        } else {
            parent.children.push_back(Table(rng, Name(rng, i)));
            // The reference from back() holds during the recursion, because that only grows the
            // new table's own descendants.
            Deep(rng, parent.children.back(), level + 1, depth, fanOut);
        }
    }
}

}  // namespace

// The result has 127 nodes: the root, 6 tables and 120 items.
DataAttribute MakeObjectTree(uint64_t seed) {
    Rng rng(seed);
    DataAttribute root;
    root.guid = RandomGuid(rng);
    for (size_t t = 0; t < 6; ++t) {
        root.children.push_back(Table(rng, Name(rng, t)));
        // Taken anew for each table, since the next push_back on the root may move the earlier
        // ones.
        auto& table = root.children.back();
        for (size_t i = 0; i < 20; ++i) {
            // One string-list item in each of the first two tables.
            const bool list = t < 2 && i == 3;
            table.children.push_back(Item(rng, Name(rng, i), list ? kItemString : MixedKind(rng), list));
        }
    }
    return root;
}

// The tree has items + 2 nodes, counting the root and its single table. One percent of the items
// may carry a list, and of these only the strings do.
DataAttribute MakeWideTree(size_t items, uint64_t seed) {
    Rng rng(seed);
    DataAttribute root;
    root.guid = RandomGuid(rng);
    root.children.push_back(Table(rng, u"Wide"));
    auto& table = root.children.back();
    table.children.reserve(items);
    for (size_t i = 0; i < items; ++i) table.children.push_back(Item(rng, Name(rng, i), MixedKind(rng), rng.Chance(1)));
    return root;
}

DataAttribute MakeDeepTree(unsigned depth, unsigned fanOut, uint64_t seed) {
    Rng rng(seed);
    DataAttribute root;
    root.guid = RandomGuid(rng);
    Deep(rng, root, 1, depth, fanOut);
    return root;
}

// With `nodes` at 0 or 1 the loop does not run and the root comes back alone.
DataAttribute MakeMixedTree(size_t nodes, uint64_t seed) {
    Rng rng(seed);
    DataAttribute root;
    root.guid = RandomGuid(rng);
    // Breadth first, so that fan-out stays bounded (4 to 20) at any size:
    // each open table gets its children at once, a fifth of them tables, and
    // the tables wait in line for theirs.
    struct Open {
        DataAttribute* table;
        unsigned level;
    };
    std::vector<Open> queue{{&root, 0}};
    size_t made = 1;
    for (size_t next = 0; next < queue.size() && made < nodes; ++next) {
        // Copied out, because the push_back below may reallocate the queue while this entry is
        // still in use.
        const Open open = queue[next];
        // Clipped to what is left, so the count never passes `nodes`; the loop condition keeps the
        // difference above zero.
        const size_t k = std::min<size_t>(rng.Range(4, 20), nodes - made);
        // Reserved, so the queued pointers into this vector stay valid.
        open.table->children.reserve(k);
        for (size_t i = 0; i < k; ++i) {
            // More tables while those in line could not hold what remains.
            const bool table =
                open.level == 0 || (open.level < 8 && (rng.Chance(20) || (queue.size() - next) * 12 < nodes - made));
            // The factor 12 in the test is the mean of 4 and 20. With 10 tables in line and 500
            // nodes to go, 120 < 500 forces a table; with 100 to go only the 20 percent chance
            // remains. Tables at level 8 take items only.
            if (table) {
                open.table->children.push_back(Table(rng, Name(rng, i)));
                queue.push_back({&open.table->children.back(), open.level + 1});
            } else {
                open.table->children.push_back(Item(rng, Name(rng, i), MixedKind(rng), rng.Chance(3)));
            }
            ++made;
        }
    }
    return root;
}

size_t CountNodes(const DataAttribute& node) {
    size_t n = 0;
    Count(node, n);
    return n;
}

namespace {

// Emits the steps in document order, with a table's content between its BeginTable and EndTable.
// The root itself gives no step.
void Script(const DataAttribute& node, std::vector<BuildStep>& out) {
    for (const auto& c : node.children) {
        BuildStep s;
        s.name = c.name;
        s.flag = c.flag;
        if (c.type == kNodeTable) {
            s.op = BuildStep::BeginTable;
            out.push_back(std::move(s));
            Script(c, out);
            BuildStep end;
            end.op = BuildStep::EndTable;
            out.push_back(std::move(end));
            continue;
        }
        if (!c.extension.subExtensions.empty()) s.ext = c.extension.subExtensions.front();
        // `op` has no default value, so each case, the last one included, must set it before the
        // step is stored.
        switch (c.type) {
            case kItemBool:
                s.op = BuildStep::SetBool;
                s.truth = c.boolValue;
                break;
            case kItemByte:
                s.op = BuildStep::SetInt;
                s.integer = c.byteValue;
                break;
            case kItemUInt:
                s.op = BuildStep::SetInt;
                s.integer = static_cast<int32_t>(c.uintValue);
                break;
            case kItemULong:
                s.op = BuildStep::SetInt;
                s.integer = static_cast<int32_t>(c.ulongValue);
                break;
            case kItemInt:
                s.op = BuildStep::SetInt;
                s.integer = c.intValue;
                break;
            case kItemInt64:
                s.op = BuildStep::SetInt;
                // The step holds 32 bits, so a wider number is narrowed and the script does not
                // keep its full value.
                s.integer = static_cast<int32_t>(c.int64Value);
                break;
            case kItemDouble:
                s.op = BuildStep::SetDouble;
                s.number = c.doubleValue;
                break;
            case kItemFloat:
                s.op = BuildStep::SetDouble;
                s.number = c.floatValue;
                break;
            case kItemString:
                if (c.extension.extType == 2) {
                    s.op = BuildStep::SetList;
                    // The choices are not decoded from the item's block; every list step carries
                    // these three.
                    s.list = {u"a", u"bc", u"def"};
                } else {
                    s.op = BuildStep::SetString;
                }
                s.text = c.stringValue;
                break;
            default:
                s.op = BuildStep::SetString;
                break;
        }
        out.push_back(std::move(s));
    }
}

// Strings return early because they may hold CJK text; the rest is formatted as ASCII, which
// widens unit by unit at the end. A double gets six decimals, so 1.5 becomes 1.500000.
std::u16string ValueText(const DataAttribute& c) {
    std::string v;
    switch (c.type) {
        case kItemString:
            return std::u16string(std::u16string_view(c.stringValue));
        case kItemBool:
            v = c.boolValue ? "true" : "false";
            break;
        case kItemInt:
            v = std::to_string(c.intValue);
            break;
        case kItemDouble:
            v = std::to_string(c.doubleValue);
            break;
        case kItemInt64:
            v = std::to_string(c.int64Value);
            break;
        default:
            v = std::to_string(c.uintValue);
            break;
    }
    return std::u16string(v.begin(), v.end());
}

// The dot is left out after an empty prefix, so a child of the root gives Pipe and its child
// Pipe.Flow.
std::u16string ChildPath(const std::u16string& prefix, const DataAttribute& c) {
    std::u16string path = prefix;
    if (!path.empty()) path += u'.';
    path += std::u16string_view(c.name);
    return path;
}

// Items directly below the root are left out: their path would have a single segment and so name
// no table to hold them.
void Pairs(const DataAttribute& node, const std::u16string& prefix, std::vector<std::pair<CString, CString>>& out) {
    for (const auto& c : node.children) {
        std::u16string path = ChildPath(prefix, c);
        if (c.type == kNodeTable) {
            Pairs(c, path, out);
        } else if (!prefix.empty()) {
            out.emplace_back(CString(std::move(path)), CString(ValueText(c)));
        }
    }
}

// Keeps the four kinds listed in the condition, and only inside a table, with the table's path and
// the item's name stored apart.
void Readable(const DataAttribute& node, const std::u16string& prefix, std::vector<Lookup>& out) {
    for (const auto& c : node.children) {
        if (c.type == kNodeTable) {
            Readable(c, ChildPath(prefix, c), out);
        } else if (!prefix.empty() &&
                   (c.type == kItemBool || c.type == kItemInt || c.type == kItemDouble || c.type == kItemString)) {
            out.push_back({CString(prefix), c.name, c.type});
        }
    }
}

}  // namespace

std::vector<BuildStep> BuilderScript(const DataAttribute& root) {
    std::vector<BuildStep> out;
    Script(root, out);
    return out;
}

std::vector<std::pair<CString, CString>> PathValuePairs(const DataAttribute& root) {
    std::vector<std::pair<CString, CString>> out;
    Pairs(root, u"", out);
    return out;
}

std::vector<Lookup> SampleLookups(const DataAttribute& root, size_t count, uint64_t seed) {
    std::vector<Lookup> all;
    Readable(root, u"", all);
    // Returns everything in tree order when there is no surplus. This also covers an empty list,
    // for which the size() - 1 below would wrap around.
    if (all.size() <= count) return all;
    Rng rng(seed);
    std::vector<Lookup> out;
    out.reserve(count);
    // Drawn with replacement, so the same lookup may appear more than once.
    for (size_t i = 0; i < count; ++i) out.push_back(all[rng.Range(0, static_cast<uint32_t>(all.size() - 1))]);
    return out;
}

}  // namespace bench
