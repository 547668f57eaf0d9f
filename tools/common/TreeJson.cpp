/*
 * Converts attribute trees and extension records to JSON and back, and parses JSON text under a
 * nesting limit. Writing is a set of templates over the JSON type, so the sorted and the ordered
 * document come from the same code. Reading goes through Reader, which recurses over nodes and
 * extensions, checks each value's type and range, and keeps a JSON pointer to the current value
 * for its errors. Values that plain JSON cannot carry, such as NaN payloads or text without a
 * UTF-8 form, have string or object forms that both directions share. A failed read leaves the
 * caller's target unchanged.
 */
#include "TreeJson.h"

#include "Encoding.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace attrtools {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

namespace {

// Shared by KindName and KindFromName, so numbers and words must each stay unique: both lookups
// stop at the first match.
constexpr std::array<std::pair<int32_t, std::string_view>, 13> kKinds{{
    {0, "root"},
    {1, "table"},
    {1000, "byte"},
    {1001, "bool"},
    {1002, "uint"},
    {1003, "ulong"},
    {1004, "int"},
    {1005, "double"},
    {1006, "string"},
    {1007, "float"},
    {1008, "int64"},
    {1009, "guid"},
    {1010, "bytes"},
}};

// The one NaN pattern written as the word "NaN" and restored from it; the writer and the reader
// must agree on it for a bit-exact round trip.
constexpr uint64_t kDoubleQuietNaN = 0x7ff8000000000000ull;
constexpr uint32_t kFloatQuietNaN = 0x7fc00000u;

// ---------------------------------------------------------------- writing

template <class J>
J StringToJson(const CString& text) {
    if (auto utf8 = Utf16ToUtf8(text)) return J(std::move(*utf8));
    std::string hex;
    hex.reserve(static_cast<size_t>(text.GetLength()) * 4);
    // Room for four hex digits and the terminator. The letter A, unit 0x0041, becomes "0041", so
    // the text length is always four times the unit count.
    char unit[5];
    for (char16_t u : std::u16string_view(text)) {
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(u));
        hex += unit;
    }
    J object = J::object();
    object["utf16"] = std::move(hex);
    return object;
}

// Also takes negative zero, despite being finite, because the callers send it here to keep its
// sign. The digits argument is the zero-padded width of the bits: 16 for a double, 8 for a float.
template <class J, class Bits, class Float>
J NonFiniteToJson(Float value, Bits bits, Bits quietNaN, int digits) {
    if (std::isnan(value)) {
        if (bits == quietNaN) return J("NaN");
        char text[24];
        std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(bits));
        return J(text);
    }
    return J(FormatDouble(static_cast<double>(value)));  // "Infinity", "-Infinity", "-0.0"
}

template <class J>
J DoubleToJson(double value) {
    // Zero compares equal to negative zero, so the sign bit has to be tested separately.
    if (std::isfinite(value) && !(value == 0 && std::signbit(value))) return J(value);
    return NonFiniteToJson<J>(value, std::bit_cast<uint64_t>(value), kDoubleQuietNaN, 16);
}

template <class J>
J FloatToJson(float value) {
    if (!std::isfinite(value) || (value == 0 && std::signbit(value)))
        return NonFiniteToJson<J>(value, std::bit_cast<uint32_t>(value), kFloatQuietNaN, 8);
    // The shortest decimal of the float reads better than that of its double
    // ("0.1", not "0.10000000149011612"); keep it only when it reads back to
    // the same float through a double.
    char text[32];
    // to_chars writes no terminator, while strtod needs one; the last byte of the buffer is held
    // back for it.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    const double shortest = std::strtod(text, nullptr);
    // Going through a double rounds twice, so the result is compared bit for bit. If it differs,
    // the exact double of the float is written, which always converts back to the same float.
    if (std::bit_cast<uint32_t>(static_cast<float>(shortest)) == std::bit_cast<uint32_t>(value)) return J(shortest);
    return J(static_cast<double>(value));
}

// Recurses through subExtensions, so an extension holds its whole subtree in the result. Binary
// blocks become hex strings, in order.
template <class J>
J ExtensionToJsonT(const DataBinExtention& ext) {
    J out = J::object();
    out["guid"] = GuidToString(ext.guid);
    out["displayName"] = StringToJson<J>(ext.displayName);
    out["name"] = StringToJson<J>(ext.name);
    out["extType"] = ext.extType;
    J blocks = J::array();
    for (const auto& block : ext.binBlocks) blocks.push_back(HexEncode(block));
    out["binBlocks"] = std::move(blocks);
    J subs = J::array();
    for (const auto& sub : ext.subExtensions) subs.push_back(ExtensionToJsonT<J>(sub));
    out["subExtensions"] = std::move(subs);
    return out;
}

// Writes every value field whatever the node's type, so that fields the type does not use survive
// a round trip too. The order of the assignments is the key order of the ordered document;
// nlohmann::json sorts its keys instead.
template <class J>
J TreeToJsonT(const DataAttribute& node) {
    J out = J::object();
    out["guid"] = GuidToString(node.guid);
    out["name"] = StringToJson<J>(node.name);
    out["type"] = node.type;
    out["flag"] = node.flag;
    out["byteValue"] = node.byteValue;
    out["boolValue"] = node.boolValue;
    out["uintValue"] = node.uintValue;
    out["ulongValue"] = node.ulongValue;
    out["intValue"] = node.intValue;
    out["doubleValue"] = DoubleToJson<J>(node.doubleValue);
    out["stringValue"] = StringToJson<J>(node.stringValue);
    out["floatValue"] = FloatToJson<J>(node.floatValue);
    out["int64Value"] = node.int64Value;
    out["guidValue"] = GuidToString(node.guidValue);
    out["binaryValue"] = HexEncode(node.binaryValue);
    out["extension"] = ExtensionToJsonT<J>(node.extension);
    J children = J::array();
    for (const auto& child : node.children) children.push_back(TreeToJsonT<J>(child));
    out["children"] = std::move(children);
    return out;
}

// ---------------------------------------------------------------- reading

std::string EscapePointerToken(std::string_view key) {
    // JSON Pointer uses '/' as its separator and '~' as its escape, so both must be replaced
    // inside a key: "a/b~c" becomes "a~1b~0c".
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// The words carry their article because they are put straight after "found " in error messages.
const char* TypeWord(const auto& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a boolean";
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a string";
    if (j.is_array()) return "an array";
    return "an object";
}

// Fills records from parsed JSON and throws JsonError at the first mismatch. Fields absent from
// the JSON are not touched, so callers pass a freshly built record to get defaults for them.
template <class J>
class Reader {
public:
    // Since the check is made on depth + 1, the deepest node accepted is at kMaxTreeDepth - 1,
    // even if its JSON has no "extension" key.
    void Node(const J& j, DataAttribute& node, unsigned depth) {
        Enter(depth + 1);  // every node carries an extension record one level down
        RequireObject(j, "a node object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const J& v = it.value();
            // Must be in place before the value is read, so that a failure inside it reports this
            // field's pointer.
            Scope scope(*this, key);
            if (key == "guid")
                node.guid = Guid(v);
            else if (key == "name")
                node.name = String(v);
            else if (key == "type")
                node.type = Type(v);
            else if (key == "flag")
                node.flag = Bool(v);
            else if (key == "byteValue")
                node.byteValue = Integer<uint8_t>(v);
            else if (key == "boolValue")
                node.boolValue = Bool(v);
            else if (key == "uintValue")
                node.uintValue = Integer<uint32_t>(v);
            else if (key == "ulongValue")
                node.ulongValue = Integer<uint32_t>(v);
            else if (key == "intValue")
                node.intValue = Integer<int32_t>(v);
            else if (key == "doubleValue")
                node.doubleValue = Double(v);
            else if (key == "stringValue")
                node.stringValue = String(v);
            else if (key == "floatValue")
                node.floatValue = Float(v);
            else if (key == "int64Value")
                node.int64Value = Integer<int64_t>(v);
            else if (key == "guidValue")
                node.guidValue = Guid(v);
            else if (key == "binaryValue")
                node.binaryValue = Bytes(v);
            else if (key == "extension")
                Extension(v, node.extension, depth + 1);
            else if (key == "children") {
                RequireArray(v);
                // Sized once before the loop: each child is read in place, and no reference to an
                // element moves while the recursion fills it.
                node.children.resize(v.size());
                for (size_t i = 0; i < v.size(); ++i) {
                    Scope item(*this, i);
                    Node(v[i], node.children[i], depth + 1);
                }
            } else {
                Fail("unknown field \"" + key + "\"");
            }
        }
    }

    // Counts against the same limit as nodes. An extension sits one level below its node, and each
    // nested sub-extension adds another, so a chain of either kind or a mix of both is bounded.
    void Extension(const J& j, DataBinExtention& ext, unsigned depth) {
        Enter(depth);
        RequireObject(j, "an extension object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const J& v = it.value();
            Scope scope(*this, key);
            if (key == "guid")
                ext.guid = Guid(v);
            else if (key == "displayName")
                ext.displayName = String(v);
            else if (key == "name")
                ext.name = String(v);
            else if (key == "extType")
                ext.extType = Integer<uint32_t>(v);
            else if (key == "binBlocks") {
                RequireArray(v);
                ext.binBlocks.resize(v.size());
                for (size_t i = 0; i < v.size(); ++i) {
                    Scope item(*this, i);
                    ext.binBlocks[i] = Bytes(v[i]);
                }
            } else if (key == "subExtensions") {
                RequireArray(v);
                ext.subExtensions.resize(v.size());
                for (size_t i = 0; i < v.size(); ++i) {
                    Scope item(*this, i);
                    Extension(v[i], ext.subExtensions[i], depth + 1);
                }
            } else {
                Fail("unknown field \"" + key + "\"");
            }
        }
    }

private:
    // Keeps location_ at the JSON pointer of the value being read.
    class Scope {
    public:
        // The old length is taken before the key is appended. Scopes must end in reverse order of
        // creation, which nesting them as local variables ensures: "/children" grows to
        // "/children/0" and shrinks back.
        Scope(Reader& r, std::string_view key) : r_(r), size_(r.location_.size()) {
            r.location_ += '/';
            r.location_ += EscapePointerToken(key);
        }
        Scope(Reader& r, size_t index) : r_(r), size_(r.location_.size()) {
            r.location_ += '/';
            r.location_ += std::to_string(index);
        }
        // Truncating to the saved length removes the token however long its escaped form was.
        ~Scope() { r_.location_.resize(size_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Reader& r_;
        size_t size_;
    };

    // Being noreturn lets the value readers end in a call to this without a return statement.
    [[noreturn]] void Fail(const std::string& message) const { throw JsonError(location_, message); }

    void Enter(unsigned depth) const {
        if (depth > kMaxTreeDepth)
            Fail("nested deeper than " + std::to_string(kMaxTreeDepth) + " node and extension levels");
    }
    void RequireObject(const J& j, const char* what) const {
        if (!j.is_object()) Fail(std::string("expected ") + what + ", found " + TypeWord(j));
    }
    void RequireArray(const J& j) const {
        if (!j.is_array()) Fail(std::string("expected an array, found ") + TypeWord(j));
    }
    // The reference points into the JSON value itself, so it is valid only as long as that value
    // lives and is not changed.
    const std::string& Text(const J& j, const char* what) const {
        if (!j.is_string()) Fail(std::string("expected ") + what + ", found " + TypeWord(j));
        return j.template get_ref<const std::string&>();
    }

    GUID Guid(const J& j) const {
        const auto guid = GuidFromString(Text(j, "a GUID string"));
        if (!guid) Fail("malformed GUID (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
        return *guid;
    }

    std::vector<unsigned char> Bytes(const J& j) const {
        auto bytes = HexDecode(Text(j, "a hex string"));
        if (!bytes) Fail("malformed hex string (expected an even number of hex digits)");
        return std::move(*bytes);
    }

    // Accepts the two forms StringToJson writes: a plain UTF-8 string, or an object whose only key
    // is "utf16".
    CString String(const J& j) {
        if (j.is_object()) {
            // Foreign keys are looked for first, so {"x": 1} is reported as an unknown field at
            // its own pointer rather than as a missing "utf16".
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != "utf16") {
                    Scope scope(*this, it.key());
                    Fail("unknown field \"" + it.key() + "\" (a string object has only \"utf16\")");
                }
            // Still needed after the loop because an empty object gets through it; from here on,
            // at("utf16") finds its key.
            if (!j.contains("utf16")) Fail("a string object needs \"utf16\"");
            Scope scope(*this, "utf16");
            const std::string& hex = Text(j.at("utf16"), "a hex string");
            // An even digit count is not enough: six digits make three bytes, and the halving
            // below would drop the last one.
            if (hex.size() % 4 != 0) Fail("malformed UTF-16 hex (expected four hex digits a code unit)");
            const auto bytes = HexDecode(hex);
            if (!bytes) Fail("malformed UTF-16 hex (expected four hex digits a code unit)");
            // Each unit is built from two bytes, high byte first: "0041" gives 0x00 and 0x41,
            // hence 0x0041. Units are not checked for surrogate pairing, since text that UTF-8
            // cannot hold is what this form carries.
            std::u16string units(bytes->size() / 2, u'\0');
            for (size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(((*bytes)[2 * i] << 8) | (*bytes)[2 * i + 1]);
            return CString(std::move(units));
        }
        auto units = Utf8ToUtf16(Text(j, "a string"));
        if (!units) Fail("invalid UTF-8 in string");
        return CString(std::move(*units));
    }

    bool Bool(const J& j) const {
        if (!j.is_boolean()) Fail(std::string("expected true or false, found ") + TypeWord(j));
        return j.template get<bool>();
    }

    template <class T>
    T Integer(const J& j) const {
        constexpr auto lo = std::numeric_limits<T>::min();
        constexpr auto hi = std::numeric_limits<T>::max();
        const auto range = [&] { return "an integer from " + std::to_string(lo) + " to " + std::to_string(hi); };
        // Has to come before the is_number_integer test, which nlohmann also answers with true for
        // unsigned values. For uint8_t, 300 exceeds 255 and fails here.
        if (j.is_number_unsigned()) {
            const auto v = j.template get<uint64_t>();
            if (v > static_cast<uint64_t>(hi)) Fail("number out of range (expected " + range() + ")");
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.template get<int64_t>();
            // The lower bound is compared as signed, the upper as unsigned. Without the v > 0
            // guard, -5 read as an int32_t would turn into a huge unsigned number and be refused.
            if (v < static_cast<int64_t>(lo) || (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(hi)))
                Fail("number out of range (expected " + range() + ")");
            return static_cast<T>(v);
        }
        // A number written with a fraction or exponent is refused even when whole: 5.0 is not
        // taken for 5.
        if (j.is_number_float()) Fail("expected " + range() + ", found a number that is not one");
        Fail("expected " + range() + ", found " + TypeWord(j));
    }

    // A word must be in the kind table, but a number may be any int32_t, so a node whose type has
    // no word can still be read.
    int32_t Type(const J& j) const {
        if (j.is_string()) {
            const auto kind = KindFromName(j.template get_ref<const std::string&>());
            if (!kind) Fail("unknown kind word \"" + j.template get<std::string>() + "\"");
            return *kind;
        }
        return Integer<int32_t>(j);
    }

    // The string forms shared by doubles and floats; nullopt for other text.
    template <class Bits>
    std::optional<Bits> SpecialBits(const std::string& text, Bits quietNaN, Bits negZero, Bits inf) const {
        if (text == "NaN") return quietNaN;
        if (text == "-0.0") return negZero;
        if (text == "Infinity") return inf;
        // Joins the sign bit to the infinity pattern: for a float, 0x7f800000 | 0x80000000 is
        // 0xff800000.
        if (text == "-Infinity") return static_cast<Bits>(inf | negZero);
        // Two digits a byte, so a float needs exactly 8 and a double 16. A shorter or longer hex
        // text is not padded or cut but falls through to nullopt.
        constexpr size_t digits = sizeof(Bits) * 2;
        if (text.size() == digits + 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            const auto bytes = HexDecode(std::string_view(text).substr(2));
            if (bytes) {
                Bits bits = 0;
                // The first byte ends up highest: "0x7fc00001" gives 7f, c0, 00, 01 and so
                // 0x7fc00001, the order the writer prints.
                for (unsigned char b : *bytes) bits = static_cast<Bits>((bits << 8) | b);
                return bits;
            }
        }
        return std::nullopt;
    }

    double Double(const J& j) const {
        // Integers are accepted as well; those beyond 53 significant bits may be rounded to the
        // nearest double.
        if (j.is_number()) return j.template get<double>();
        if (j.is_string()) {
            const auto bits = SpecialBits<uint64_t>(j.template get<std::string>(), kDoubleQuietNaN,
                                                    0x8000000000000000ull, 0x7ff0000000000000ull);
            if (bits) return std::bit_cast<double>(*bits);
        }
        Fail("expected a number, \"NaN\", \"Infinity\", \"-Infinity\", \"-0.0\" or \"0x\" and 16 hex digits");
    }

    float Float(const J& j) const {
        if (j.is_number()) {
            const double d = j.template get<double>();
            const auto f = static_cast<float>(d);
            // Catches a finite number that only becomes infinite by narrowing, such as 1e39. An
            // infinity already present in the double is let through.
            if (std::isinf(f) && !std::isinf(d)) Fail("number out of range for a float");
            return f;
        }
        if (j.is_string()) {
            const auto bits =
                SpecialBits<uint32_t>(j.template get<std::string>(), kFloatQuietNaN, 0x80000000u, 0x7f800000u);
            if (bits) return std::bit_cast<float>(*bits);
        }
        Fail("expected a number, \"NaN\", \"Infinity\", \"-Infinity\", \"-0.0\" or \"0x\" and 8 hex digits");
    }

    // JSON pointer of the value being read, empty at the top level. Only Scope changes it.
    std::string location_;
};

template <class J>
void TreeFromJsonT(const J& json, DataAttribute& node) {
    // Reading into a separate tree gives the fields missing from the JSON their defaults, and
    // leaves node as it was if the reader throws.
    DataAttribute built;
    Reader<J>().Node(json, built, 1);
    node = std::move(built);
}

// Stops the parser before a hostile nesting depth reaches the stack.
struct DepthExceeded {};

}  // namespace

nlohmann::json TreeToJson(const DataAttribute& node) { return TreeToJsonT<nlohmann::json>(node); }
nlohmann::ordered_json TreeToOrderedJson(const DataAttribute& node) {
    return TreeToJsonT<nlohmann::ordered_json>(node);
}
nlohmann::json ExtensionToJson(const DataBinExtention& ext) { return ExtensionToJsonT<nlohmann::json>(ext); }

void TreeFromJson(const nlohmann::json& json, DataAttribute& node) { TreeFromJsonT(json, node); }
void TreeFromJson(const nlohmann::ordered_json& json, DataAttribute& node) { TreeFromJsonT(json, node); }

// Here the extension is the top of the input and starts at depth 1, whereas inside a tree it
// starts one below its node. As with trees, ext is replaced only after a full read.
void ExtensionFromJson(const nlohmann::json& json, DataBinExtention& ext) {
    DataBinExtention built;
    Reader<nlohmann::json>().Extension(json, built, 1);
    ext = std::move(built);
}

nlohmann::json ParseJson(std::string_view text) {
    // The parser reports the outermost object or array with depth 0, so kMaxJsonDepth nested
    // containers pass and the next one throws as it opens, before anything in it is parsed.
    const auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw DepthExceeded{};
        // True keeps the value; false would make the parser silently discard it.
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), limit);
    } catch (const DepthExceeded&) {
        throw JsonError("", "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } catch (const nlohmann::json::parse_error& e) {
        // This handler must precede the one for nlohmann's general exception, which is the base
        // class and would catch the error without its byte position.
        std::string message = e.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        if (const auto tag = message.find("] "); tag != std::string::npos) message.erase(0, tag + 2);
        // nlohmann counts the offending character from 1.
        const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        throw JsonError("", "byte " + std::to_string(offset) + ": " + message);
    } catch (const nlohmann::json::exception& e) {
        // Reached for errors that are not syntax errors, such as a number too large for a double;
        // no byte offset is added for these.
        std::string message = e.what();
        if (const auto tag = message.find("] "); tag != std::string::npos) message.erase(0, tag + 2);
        throw JsonError("", message);
    }
}

// The returned view points at the static table's literals, so it stays valid after the call. Types
// without a word give nullopt, and the caller picks a fallback.
std::optional<std::string_view> KindName(int32_t type) {
    for (const auto& [kind, name] : kKinds)
        if (kind == type) return name;
    return std::nullopt;
}

// Exact, case-sensitive match; "Int" or a number as text, such as "1004", gives nullopt.
std::optional<int32_t> KindFromName(std::string_view name) {
    for (const auto& [kind, word] : kKinds)
        if (word == name) return kind;
    return std::nullopt;
}

}  // namespace attrtools
