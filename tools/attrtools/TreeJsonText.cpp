#include "TreeJsonText.h"

#include "Encoding.h"
#include "TreeJsonKeys.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/Compiler.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace attrtools {

namespace layout = Mira3DAppAttribute::layout;

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

namespace {

// ---------------------------------------------------------------- writing

bool IsDefaultGuid(const GUID& g) { return g == GUID{}; }

void Guid(std::string& out, const GUID& g) {
    // Most GUIDs of most trees (values, extensions) are unset.
    if (IsDefaultGuid(g)) {
        out += "\"{00000000-0000-0000-0000-000000000000}\"";
        return;
    }
    char text[kGuidTextLength + 2];
    text[0] = '"';
    FormatGuid(g, text + 1);
    text[kGuidTextLength + 1] = '"';
    out.append(text, sizeof text);
}

// As nlohmann-json escapes with ensure_ascii off.
void Escaped(std::string& out, std::string_view text) {
    static constexpr EscapeStyle kStyle{true, true, true, EscapeStyle::Control::UnicodeLower, false};
    AppendEscaped(out, text, kStyle);
}

// Text as the JSON library writes its UTF-8 (escapes as Escaped gives them),
// encoded and escaped in one pass; false, out as it was, for a lone surrogate.
bool Utf16Text(std::string& out, std::u16string_view units) {
    const size_t at = out.size();
    // At most six bytes a unit (\u001f; a pair's four bytes are two units'),
    // made room for a stretch of units at a time, so that a long text never
    // takes six times its length.
    constexpr size_t kStretch = kTextStretch;
    out.resize(at + 6 * std::min(units.size(), kStretch) + 2);
    char* p = out.data() + at;
    *p++ = '"';
    for (size_t i = 0, stop = std::min(units.size(), kStretch); i < units.size(); ++i) {
        if (i >= stop) {
            const size_t written = static_cast<size_t>(p - out.data());
            stop = std::min(units.size(), i + kStretch);
            out.resize(written + 6 * (stop - i) + 1);
            p = out.data() + written;
        }
        const char32_t u = units[i];
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *p++ = static_cast<char>(u);
                continue;
            }
            static constexpr char kNamed[] = "\0\0\0\0\0\0\0\0btn\0fr";
            *p++ = '\\';
            if (u == '"' || u == '\\') {
                *p++ = static_cast<char>(u);
            } else if (u < sizeof kNamed && kNamed[u]) {
                *p++ = kNamed[u];
            } else {
                static constexpr char kDigits[] = "0123456789abcdef";
                std::memcpy(p, "u00", 3);
                p[3] = kDigits[u >> 4];
                p[4] = kDigits[u & 15];
                p += 5;
            }
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xC0 | (u >> 6));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *p++ = static_cast<char>(0xE0 | (u >> 12));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out.resize(at);
            return false;
        }
    }
    *p++ = '"';
    out.resize(static_cast<size_t>(p - out.data()));
    return true;
}

void String(std::string& out, const CString& text) {
    const std::u16string_view units(text);
    if (Utf16Text(out, units)) return;
    out += "{\"";
    out += json_keys::kUtf16;
    out += "\":\"";
    AppendUtf16Hex(out, units);
    out += "\"}";
}

template <class T>
void Integer(std::string& out, T value) {
    char text[24];
    out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// A finite double as the JSON library prints it: its public dump, as its
// digits are not always the shortest ones that std::to_chars gives.
void Number(std::string& out, double value) {
    if (value == 0) {
        out += "0.0";  // most values of most trees
        return;
    }
    out += nlohmann::json(value).dump();
}

void Double(std::string& out, double value) {
    // The JSON form decides (string forms for -0.0, infinities and NaNs).
    if (std::isfinite(value) && !(value == 0 && std::signbit(value))) return Number(out, value);
    Escaped(out, TreeToOrderedJson([&] {
                     DataAttribute node;
                     node.doubleValue = value;
                     return node;
                 }())[json_keys::Node(layout::kDoubleValue)]
                     .get<std::string>());
}

void Float(std::string& out, float value) {
    if (std::isfinite(value) && !(value == 0 && std::signbit(value))) return Number(out, FloatJsonNumber(value));
    const auto json = TreeToOrderedJson([&] {
        DataAttribute node;
        node.floatValue = value;
        return node;
    }())[json_keys::Node(layout::kFloatValue)];
    if (json.is_string()) return Escaped(out, json.get<std::string>());
    Number(out, json.get<double>());
}

// ,"key": for key I of a key list, made at compile time.
template <const auto& Keys, size_t I>
inline constexpr auto kKeyText = [] {
    constexpr std::string_view key = Keys[I];
    std::array<char, key.size() + 4> text{};
    text[0] = ',';
    text[1] = '"';
    for (size_t i = 0; i < key.size(); ++i) text[2 + i] = key[i];
    text[key.size() + 2] = '"';
    text[key.size() + 3] = ':';
    return text;
}();

// Where the narrow string fields of a tree's block go: each field's path as
// the block reader names it, kept only while the tree has any.
class NarrowPlaces {
public:
    explicit NarrowPlaces(const std::vector<NarrowField>* fields) {
        if (!fields || fields->empty()) return;
        for (const auto& f : *fields) {
            const auto& path = byPath_.emplace(f.path, &f).first->first;
            // Every place above the field, with its dot, for Below: one
            // lookup a node rather than a pass over every field.
            for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1))
                above_.emplace(std::string_view(path).substr(0, dot + 1));
        }
        path_ = "root";
    }
    bool any() const { return !byPath_.empty(); }

    // Path segments while the writer descends; free without narrow fields.
    size_t Enter(std::string_view segment, size_t index = SIZE_MAX) {
        const size_t mark = path_.size();
        if (!any()) return mark;
        path_ += '.';
        path_ += segment;
        if (index != SIZE_MAX) path_ += '[' + std::to_string(index) + ']';
        return mark;
    }
    void Leave(size_t mark) { path_.resize(mark); }

    // The narrow field named name at the current place, or null.
    const NarrowField* At(std::string_view name) {
        if (!any()) return nullptr;
        const size_t mark = Enter(name);
        const auto it = byPath_.find(path_);
        Leave(mark);
        return it == byPath_.end() ? nullptr : it->second;
    }
    // Whether a narrow field lies below the current place's segment.
    bool Below(std::string_view segment) {
        if (!any()) return false;
        const size_t mark = Enter(segment);
        path_ += '.';
        const bool found = above_.contains(path_);
        Leave(mark);
        return found;
    }

private:
    std::unordered_map<std::string, const NarrowField*> byPath_;
    std::unordered_set<std::string_view> above_;  // views of byPath_'s keys, whose nodes stay put
    std::string path_;
};

class TextWriter {
public:
    TextWriter(const JsonOptions& options, const std::vector<NarrowField>* narrow, std::string& out)
        : o_(options), narrow_(narrow), out_(out) {}

    void Node(const DataAttribute& n) {
        const bool omit = o_.omitDefaults;
        out_ += '{';
        first_ = true;
        NodeFields(n);
        if (!omit || !IsDefaultGuid(n.guidValue)) NodeKey<layout::kGuidValue>(), Guid(out_, n.guidValue);
        if (!omit || !n.binaryValue.empty()) {
            NodeKey<layout::kNodeFieldCount>();  // binaryValue
            out_ += '"';
            AppendHex(out_, n.binaryValue.data(), n.binaryValue.size());
            out_ += '"';
        }
        if (!omit || !(n.extension == DataBinExtention()) || narrow_.Below(layout::kNodeExtension)) {
            NodeKey<layout::kNodeFieldCount + 1>();  // extension
            const bool outer = first_;
            const size_t mark = narrow_.Enter(layout::kNodeExtension);
            Extension(n.extension);
            narrow_.Leave(mark);
            first_ = outer;
        }
        if (!omit || !n.children.empty()) {
            NodeKey<layout::kNodeFieldCount + 2>();  // children
            out_ += '[';
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (i) out_ += ',';
                const size_t mark = narrow_.Enter(layout::kNodeChildren.name, i);
                Node(n.children[i]);
                narrow_.Leave(mark);
            }
            out_ += ']';
            first_ = false;
        }
        out_ += '}';
    }

private:
    template <size_t I>
    void NodeKey() {
        Key(kKeyText<json_keys::kNodeKeys, I>);
    }
    template <size_t I>
    void ExtensionKey() {
        Key(kKeyText<json_keys::kExtensionKeys, I>);
    }
    // ,"key": in one piece, without the comma for an object's first key.
    template <size_t N>
    void Key(const std::array<char, N>& text) {
        const size_t comma = first_ ? 0 : 1;
        out_.append(text.data() + 1 - comma, N - 1 + comma);
        first_ = false;
    }

    // The value fields up to int64Value.
    void NodeFields(const DataAttribute& n) {
        const bool omit = o_.omitDefaults;
        if (!omit || !IsDefaultGuid(n.guid)) NodeKey<layout::kGuid>(), Guid(out_, n.guid);
        StringField<json_keys::kNodeKeys, layout::kName>(n.name);
        if (!omit || n.type != 0) {
            NodeKey<layout::kType>();
            const auto word = o_.kindWords ? Mira3D::DATA::KindWord(n.type) : std::nullopt;
            if (word)
                Escaped(out_, *word);
            else
                Integer(out_, n.type);
        }
        if (!omit || n.flag) NodeKey<layout::kFlag>(), out_ += n.flag ? "true" : "false";
        if (!omit || n.byteValue) NodeKey<layout::kByteValue>(), Integer(out_, unsigned{n.byteValue});
        if (!omit || n.boolValue) NodeKey<layout::kBoolValue>(), out_ += n.boolValue ? "true" : "false";
        if (!omit || n.uintValue) NodeKey<layout::kUintValue>(), Integer(out_, n.uintValue);
        if (!omit || n.ulongValue) NodeKey<layout::kUlongValue>(), Integer(out_, n.ulongValue);
        if (!omit || n.intValue) NodeKey<layout::kIntValue>(), Integer(out_, n.intValue);
        if (!omit || std::bit_cast<uint64_t>(n.doubleValue) != 0)
            NodeKey<layout::kDoubleValue>(), Double(out_, n.doubleValue);
        StringField<json_keys::kNodeKeys, layout::kStringValue>(n.stringValue);
        if (!omit || std::bit_cast<uint32_t>(n.floatValue) != 0)
            NodeKey<layout::kFloatValue>(), Float(out_, n.floatValue);
        if (!omit || n.int64Value) {
            NodeKey<layout::kInt64Value>();
            if (o_.int64AsString) out_ += '"';
            Integer(out_, n.int64Value);
            if (o_.int64AsString) out_ += '"';
        }
    }

    // A string field: its text, or the bytes a host wrote for it in narrow text.
    template <const auto& Keys, size_t I>
    void StringField(const CString& text) {
        const NarrowField* narrow = narrow_.At(Keys[I]);
        if (o_.omitDefaults && text.IsEmpty() && !narrow) return;
        Key(kKeyText<Keys, I>);
        if (!narrow) return String(out_, text);
        const auto& bytes = narrow->bytes;
        out_ += "{\"";
        out_ += json_keys::kNarrow;
        out_ += "\":\"";
        AppendHex(out_, bytes.data() + layout::kStringHeadBytes, bytes.size() - layout::kStringHeadBytes);
        out_ += "\",\"";
        out_ += json_keys::kNarrowFlag;
        out_ += "\":";
        Integer(out_, unsigned{bytes[0]});
        std::string shown;
        if (Utf16Text(shown, std::u16string_view(text))) {
            out_ += ",\"";
            out_ += json_keys::kNarrowText;
            out_ += "\":";
            out_ += shown;
        }
        out_ += '}';
    }

    void Extension(const DataBinExtention& e) {
        const bool omit = o_.omitDefaults;
        out_ += '{';
        first_ = true;
        if (!omit || !IsDefaultGuid(e.guid)) ExtensionKey<layout::kExtGuid>(), Guid(out_, e.guid);
        StringField<json_keys::kExtensionKeys, layout::kExtDisplayName>(e.displayName);
        StringField<json_keys::kExtensionKeys, layout::kExtName>(e.name);
        if (!omit || e.extType) ExtensionKey<layout::kExtType>(), Integer(out_, e.extType);
        if (!StringList(e) && (!omit || !e.binBlocks.empty())) {
            ExtensionKey<layout::kExtensionFieldCount>();  // binBlocks
            out_ += '[';
            for (size_t i = 0; i < e.binBlocks.size(); ++i) {
                if (i) out_ += ',';
                out_ += '"';
                AppendHex(out_, e.binBlocks[i].data(), e.binBlocks[i].size());
                out_ += '"';
            }
            out_ += ']';
        }
        if (!omit || !e.subExtensions.empty()) {
            ExtensionKey<layout::kExtensionFieldCount + 1>();  // subExtensions
            out_ += '[';
            for (size_t i = 0; i < e.subExtensions.size(); ++i) {
                if (i) out_ += ',';
                const size_t mark = narrow_.Enter(layout::kExtensionSubExtensions.name, i);
                Extension(e.subExtensions[i]);
                narrow_.Leave(mark);
            }
            out_ += ']';
        }
        out_ += '}';
    }

    // An item's string value list as its strings, when asked for and clean.
    bool StringList(const DataBinExtention& e) {
        if (!o_.stringLists || !IsStringListRecord(e)) return false;
        // Rare: the document form decides whether the list is clean.
        JsonOptions only;
        only.stringLists = true;
        DataAttribute holder;
        holder.extension = e;
        const auto json = TreeToOrderedJson(holder, only)[layout::kNodeExtension];
        if (!json.contains(json_keys::kStringList)) return false;
        out_ += first_ ? "\"" : ",\"";
        out_ += json_keys::kStringList;
        out_ += "\":";
        first_ = false;
        out_ += json[json_keys::kStringList].dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return true;
    }

    const JsonOptions& o_;
    NarrowPlaces narrow_;
    std::string& out_;
    bool first_ = true;
};

// ---------------------------------------------------------------- reading

constexpr unsigned kFastDepth = 500;  // deeper trees take the full reader

// Reads from text held whole or from a source in pieces: a token is kept
// whole in the buffer, which grows only for a token longer than it.
class TextReader {
public:
    explicit TextReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
    explicit TextReader(TextSource& source) : source_(&source), buffer_(kPiece) { p_ = end_ = buffer_.data(); }

    bool Done() {
        Space();
        return p_ == end_;
    }

    bool Node(DataAttribute& n, unsigned depth) {
        if (depth > kFastDepth || !Open('{')) return false;
        if (Close('}')) return true;
        std::string_view key;
        return Key(key) && Fields(n, depth, key);
    }

    bool Line(std::optional<std::string>& file, DataAttribute& tree) {
        std::string_view key;
        file.reset();
        if (!Open('{') || !Key(key)) return false;
        // A bare tree.
        if (key != json_keys::kLineFile && key != json_keys::kLineTree) return Fields(tree, 1, key);
        bool haveTree = false;
        for (;;) {
            if (key == json_keys::kLineFile && !file) {
                std::string_view text;
                if (!Raw(text) || !TryUtf8ToUtf16(text)) return false;
                file.emplace(text);
            } else if (key == json_keys::kLineTree && !haveTree) {
                if (!Node(tree, 1)) return false;
                haveTree = true;
            } else {
                return false;
            }
            if (!Comma()) break;
            if (!Key(key)) return false;
        }
        return haveTree && Close('}');
    }

private:
    static constexpr size_t kPiece = 1 << 16;

    // The fields of a node from its first key on, up to its closing brace.
    bool Fields(DataAttribute& n, unsigned depth, std::string_view key) {
        uint32_t seen = 0;
        int field = -1;
        bool known = false;  // the key is the one after field's
        for (;;) {
            field = known ? field + 1 : NodeField(key, field + 1);
            if (field < 0 || (seen & (1u << field))) return false;
            seen |= 1u << field;
            bool ok = false;
            switch (field) {
                case layout::kGuid:
                    ok = GuidValue(n.guid);
                    break;
                case layout::kName:
                    ok = Text(n.name);
                    break;
                case layout::kType:
                    ok = Type(n.type);
                    break;
                case layout::kFlag:
                    ok = Bool(n.flag);
                    break;
                case layout::kByteValue:
                    ok = Int(n.byteValue);
                    break;
                case layout::kBoolValue:
                    ok = Bool(n.boolValue);
                    break;
                case layout::kUintValue:
                    ok = Int(n.uintValue);
                    break;
                case layout::kUlongValue:
                    ok = Int(n.ulongValue);
                    break;
                case layout::kIntValue:
                    ok = Int(n.intValue);
                    break;
                case layout::kDoubleValue:
                    ok = Real(n.doubleValue);
                    break;
                case layout::kStringValue:
                    ok = Text(n.stringValue);
                    break;
                case layout::kFloatValue: {
                    double d = 0;
                    ok = Real(d);
                    n.floatValue = static_cast<float>(d);
                    ok = ok && !(std::isinf(n.floatValue) && !std::isinf(d));
                    break;
                }
                case layout::kInt64Value:
                    ok = Int(n.int64Value);
                    break;
                case layout::kGuidValue:
                    ok = GuidValue(n.guidValue);
                    break;
                case layout::kNodeFieldCount:  // binaryValue
                    // A block cannot carry it: the full reader decides.
                    ok = Blob(n.binaryValue) && n.binaryValue.empty();
                    break;
                case layout::kNodeFieldCount + 1:  // extension
                    ok = Extension(n.extension, depth + 1);
                    break;
                case layout::kNodeFieldCount + 2:  // children
                    ok = Children(n, depth);
                    break;
            }
            if (!ok) return false;
            if (!Comma()) break;
            known = NextKey<json_keys::kNodeKeys>(field + 1);
            if (!known && !Key(key)) return false;
        }
        return Close('}');
    }

    bool Children(DataAttribute& n, unsigned depth) {
        if (!Open('[')) return false;
        if (Close(']')) return true;
        do {
            n.children.emplace_back();
            if (!Node(n.children.back(), depth + 1)) return false;
        } while (Comma());
        // Without the slack of growing, the tree takes what the block's
        // reader gives it (a node is large beside its fields' text).
        n.children.shrink_to_fit();
        return Close(']');
    }

    // The field of a key; expected, the one the written order puts next.
    static int NodeField(std::string_view key, int expected) {
        constexpr auto& kFields = json_keys::kNodeKeys;
        constexpr int kCount = static_cast<int>(kFields.size());
        if (expected >= 0 && expected < kCount && kFields[expected] == key) return expected;
        for (int i = 0; i < kCount; ++i)
            if (kFields[i] == key) return i;
        return -1;
    }

    bool Extension(DataBinExtention& e, unsigned depth) {
        if (depth > kFastDepth || !Open('{')) return false;
        if (Close('}')) return true;
        uint32_t seen = 0;
        int field = -1;
        do {
            constexpr auto& kFields = json_keys::kExtensionKeys;
            if (NextKey<json_keys::kExtensionKeys>(field + 1)) {
                ++field;
            } else {
                std::string_view key;
                if (!Key(key)) return false;
                field = -1;
                for (int i = 0; i < static_cast<int>(kFields.size()); ++i)
                    if (kFields[i] == key) field = i;
            }
            if (field < 0 || (seen & (1u << field))) return false;
            seen |= 1u << field;
            bool ok = true;
            switch (field) {
                case layout::kExtGuid:
                    ok = GuidValue(e.guid);
                    break;
                case layout::kExtDisplayName:
                    ok = Text(e.displayName);
                    break;
                case layout::kExtName:
                    ok = Text(e.name);
                    break;
                case layout::kExtType:
                    ok = Int(e.extType);
                    break;
                case layout::kExtensionFieldCount:  // binBlocks
                    if (!Open('[')) return false;
                    if (Close(']')) break;
                    do {
                        e.binBlocks.emplace_back();
                        if (!Blob(e.binBlocks.back())) return false;
                    } while (Comma());
                    ok = Close(']');
                    break;
                case layout::kExtensionFieldCount + 1:  // subExtensions
                    if (!Open('[')) return false;
                    if (Close(']')) break;
                    do {
                        e.subExtensions.emplace_back();
                        if (!Extension(e.subExtensions.back(), depth + 1)) return false;
                    } while (Comma());
                    ok = Close(']');
                    break;
            }
            if (!ok) return false;
        } while (Comma());
        return Close('}');
    }

    // More text after end_, keeping [keep, end_) and what hold_ marks; the
    // pointers move with it. False at the end of the text.
    // Out of line: the scanning around it stays small enough to inline.
    MIRA3D_NOINLINE bool More(const char*& keep) {
        if (!source_ || ended_) return false;
        const char* from = hold_ ? std::min(keep, hold_) : keep;
        const size_t kept = static_cast<size_t>(end_ - from);
        if (kept > buffer_.size() / 2) {
            std::vector<char> larger(2 * buffer_.size());
            std::memcpy(larger.data(), from, kept);
            Relocate(from, larger.data(), keep);
            buffer_.swap(larger);
        } else if (from != buffer_.data()) {
            std::memmove(buffer_.data(), from, kept);
            Relocate(from, buffer_.data(), keep);
        }
        const size_t n = source_->Read(buffer_.data() + kept, buffer_.size() - kept);
        end_ = buffer_.data() + kept + n;
        ended_ = n == 0;
        return n > 0;
    }
    // The kept bytes from from on are now at to.
    void Relocate(const char* from, const char* to, const char*& keep) {
        keep = to + (keep - from);
        p_ = to + (p_ - from);
        if (hold_) hold_ = to + (hold_ - from);
    }
    // A byte at p_, reading on if need be.
    bool Any(const char*& keep) { return p_ != end_ || More(keep); }
    bool Any() {
        const char* keep = p_;
        return Any(keep);
    }
    // At least n bytes from p_, unless the text ends sooner.
    bool Have(size_t n) {
        const char* keep = p_;
        while (static_cast<size_t>(end_ - p_) < n)
            if (!More(keep)) return false;
        return true;
    }

    void Space() {
        // Compact text has none: the common case at once.
        if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
        while (Any() && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // The end of the run of string bytes from p that need no care: up to a
    // quote, a backslash or a control character, or end. Eight at a time.
    static const char* PlainRun(const char* p, const char* end) {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        for (; end - p >= 8; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
            // A byte of zero in quote or slash, or one below 0x20 in w.
            const uint64_t hit = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w);
            // The lowest flag is a true one (false ones only follow it).
            if (hit & kHighs) return p + std::countr_zero(hit & kHighs) / 8;
        }
        while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }
    bool Open(char c) {
        Space();
        if (!Any() || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool Close(char c) { return Open(c); }
    bool Comma() { return Open(','); }

    // A string without escapes or control characters.
    bool Raw(std::string_view& text) {
        Space();
        if (!Any() || *p_ != '"') return false;
        const char* begin = ++p_;
        for (;;) {
            p_ = PlainRun(p_, end_);
            if (p_ != end_ || !More(begin)) break;
        }
        if (p_ == end_ || *p_ != '"') return false;
        text = std::string_view(begin, static_cast<size_t>(p_ - begin));
        ++p_;
        return true;
    }
    // Takes the key at index next of Keys when the text holds exactly it
    // ("key": unspaced, the written order): most keys of most text, without
    // scanning it as a string. False, nothing taken, for anything else.
    template <const auto& Keys>
    bool NextKey(int next) {
        return NextKeyIn<Keys>(next, std::make_index_sequence<std::size(Keys)>());
    }
    template <const auto& Keys, size_t... I>
    bool NextKeyIn(int next, std::index_sequence<I...>) {
        bool taken = false;
        (void)((next == static_cast<int>(I) && ((taken = NextKeyAt<Keys[I].size()>(Keys[I].data())), true)) || ...);
        return taken;
    }
    // The length known at compile time: the comparison is a few loads.
    template <size_t N>
    bool NextKeyAt(const char* key) {
        Space();
        if (!Have(N + 3)) return false;
        if (p_[0] != '"' || std::memcmp(p_ + 1, key, N) != 0 || p_[N + 1] != '"' || p_[N + 2] != ':') return false;
        p_ += N + 3;
        return true;
    }
    bool Key(std::string_view& key) {
        if (!Raw(key)) return false;
        // The colon may be in the next piece: the key stays in the buffer.
        hold_ = key.data();
        const bool colon = Open(':');
        key = std::string_view(hold_, key.size());
        hold_ = nullptr;
        return colon;
    }
    bool Text(CString& out) {
        std::string_view text;
        if (!Raw(text)) return false;
        if (text.empty()) {
            out.Empty();
            return true;
        }
        auto units = TryUtf8ToUtf16(text);
        if (!units) return false;
        out = CString(std::move(*units));
        return true;
    }
    bool GuidValue(GUID& g) {
        // A GUID's text has its fixed length and none of the bytes that end a
        // plain string: one between quotes is taken without scanning it.
        Space();
        if (Have(kGuidTextLength + 2) && p_[0] == '"' && p_[kGuidTextLength + 1] == '"' &&
            Guid(std::string_view(p_ + 1, kGuidTextLength), g)) {
            p_ += kGuidTextLength + 2;
            return true;
        }
        std::string_view text;
        return Raw(text) && Guid(text, g);
    }
    static bool Guid(std::string_view text, GUID& g) {
        // Most GUIDs of most trees (values, extensions) are unset.
        static constexpr std::string_view kNone = "{00000000-0000-0000-0000-000000000000}";
        if (text == kNone) {
            g = GUID{};
            return true;
        }
        const auto guid = TryGuidFromString(text);
        if (!guid) return false;
        g = *guid;
        return true;
    }
    bool Blob(std::vector<unsigned char>& out) {
        std::string_view text;
        if (!Raw(text)) return false;
        auto bytes = TryHexDecode(text);
        if (!bytes) return false;
        out = std::move(*bytes);
        return true;
    }
    bool Bool(bool& b) {
        Space();
        if (Have(4) && std::memcmp(p_, "true", 4) == 0) {
            p_ += 4;
            b = true;
        } else if (Have(5) && std::memcmp(p_, "false", 5) == 0) {
            p_ += 5;
            b = false;
        } else {
            return false;
        }
        const char* keep = p_;
        return Boundary(keep);
    }
    // After a literal or number: what may follow a value.
    bool Boundary(const char*& keep) {
        return !Any(keep) || *p_ == ',' || *p_ == '}' || *p_ == ']' || *p_ == ' ' || *p_ == '\n' || *p_ == '\r' ||
               *p_ == '\t';
    }
    // A JSON number's text; integral when it has no fraction or exponent.
    bool NumberText(std::string_view& text, bool& integral) {
        Space();
        const char* begin = p_;
        const auto digit = [&] { return Any(begin) && *p_ >= '0' && *p_ <= '9'; };
        if (Any(begin) && *p_ == '-') ++p_;
        if (!digit()) return false;
        if (*p_ == '0') {
            // No leading zeros.
            ++p_;
            if (digit()) return false;
        }
        while (digit()) ++p_;
        integral = true;
        if (Any(begin) && *p_ == '.') {
            integral = false;
            ++p_;
            if (!digit()) return false;
            while (digit()) ++p_;
        }
        if (Any(begin) && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (Any(begin) && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digit()) return false;
            while (digit()) ++p_;
        }
        const bool boundary = Boundary(begin);
        text = std::string_view(begin, static_cast<size_t>(p_ - begin));
        return boundary;
    }
    template <class T>
    bool Int(T& out) {
        std::string_view text;
        bool integral = false;
        if (!NumberText(text, integral) || !integral) return false;
        if (text == "-0") {
            out = 0;
            return true;
        }
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        return error == std::errc() && end == text.data() + text.size();
    }
    bool Real(double& out) {
        std::string_view text;
        bool integral = false;
        if (!NumberText(text, integral)) return false;
        if (integral) {
            // An integer token is an integer to the JSON library, converted
            // afterwards ("-0" is +0.0); past 64 bits it is a float token.
            int64_t i = 0;
            uint64_t u = 0;
            const char* last = text.data() + text.size();
            if (auto r = std::from_chars(text.data(), last, i); r.ec == std::errc() && r.ptr == last) {
                out = static_cast<double>(i);
                return true;
            }
            if (auto r = std::from_chars(text.data(), last, u); r.ec == std::errc() && r.ptr == last) {
                out = static_cast<double>(u);
                return true;
            }
        }
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        // Out of range: the full reader decides.
        return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
    }
    bool Type(int32_t& type) {
        Space();
        if (Any() && *p_ == '"') {
            std::string_view word;
            if (!Raw(word)) return false;
            const auto kind = Mira3D::DATA::KindFromWord(word);
            if (!kind) return false;
            type = *kind;
            return true;
        }
        return Int(type);
    }

    const char* p_;
    const char* end_;
    TextSource* source_ = nullptr;  // none: the text is all there
    std::vector<char> buffer_;
    const char* hold_ = nullptr;
    bool ended_ = false;
};

}  // namespace

void AppendTreeJsonText(const DataAttribute& node, const JsonOptions& options, std::string& out,
                        const std::vector<NarrowField>* narrow) {
    TextWriter(options, narrow, out).Node(node);
}

void IndentJsonText(std::string_view compact, int indent, const std::function<void(std::string_view)>& sink) {
    constexpr size_t kPiece = size_t{1} << 16;
    std::string piece;
    piece.reserve(kPiece + 256);
    size_t depth = 0;
    const auto newLine = [&] {
        piece += '\n';
        piece.append(depth * static_cast<size_t>(indent), ' ');
    };
    for (size_t at = 0; at < compact.size();) {
        const char c = compact[at];
        if (c == '"') {
            // A string whole, through its escapes.
            size_t end = at + 1;
            for (;;) {
                end = compact.find_first_of("\"\\", end);
                if (end == std::string_view::npos) {
                    end = compact.size();
                    break;
                }
                if (compact[end] == '"') {
                    ++end;
                    break;
                }
                end += 2;
            }
            piece.append(compact.substr(at, end - at));
            at = end;
        } else if (c == '{' || c == '[') {
            piece += c;
            const char close = c == '{' ? '}' : ']';
            if (at + 1 < compact.size() && compact[at + 1] == close) {
                piece += close;  // empty: "{}" and "[]" on one line
                at += 2;
            } else {
                ++depth;
                newLine();
                ++at;
            }
        } else if (c == '}' || c == ']') {
            --depth;
            newLine();
            piece += c;
            ++at;
        } else if (c == ',') {
            piece += ',';
            newLine();
            ++at;
        } else if (c == ':') {
            piece += ": ";
            ++at;
        } else {
            // A number or a literal, up to the next mark.
            const size_t end = std::min(compact.find_first_of(",:]}", at), compact.size());
            piece.append(compact.substr(at, end - at));
            at = end;
        }
        if (piece.size() >= kPiece) {
            sink(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) sink(piece);
}

bool FastTreeFromJsonText(std::string_view text, DataAttribute& node) {
    TextReader reader(text);
    DataAttribute built;
    if (!reader.Node(built, 1) || !reader.Done()) return false;
    node = std::move(built);
    return true;
}

bool FastTreeFromJsonText(TextSource& text, DataAttribute& node) {
    TextReader reader(text);
    DataAttribute built;
    if (!reader.Node(built, 1) || !reader.Done()) return false;
    node = std::move(built);
    return true;
}

bool FastJsonLine(std::string_view text, std::optional<std::string>& file, DataAttribute& node) {
    TextReader reader(text);
    DataAttribute built;
    if (!reader.Line(file, built) || !reader.Done()) return false;
    node = std::move(built);
    return true;
}

}  // namespace attrtools
