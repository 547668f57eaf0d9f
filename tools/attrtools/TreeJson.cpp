/*
 * Converts attribute trees to JSON and back. Writer builds a JSON document from a tree, while
 * Reader walks a parsed document and fills a tree, keeping the JSON pointer of the current value
 * in location_ so that an error can name it. Text is read in two passes without a document: Survey
 * bounds the nesting and counts the elements of each array, then TreeSax fills the tree from the
 * parser's events with Reader's setters and checks. The passes must see the same text, since the
 * counts are matched to arrays by opening order. Each reading entry point builds into a local tree
 * and moves it to the caller's only on success.
 */
#include "TreeJson.h"

#include "Encoding.h"
#include "TreeJsonKeys.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>

#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <streambuf>
#include <utility>
#include <vector>

namespace attrtools {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;
namespace layout = Mira3DAppAttribute::layout;

double FloatJsonNumber(float value) {
    // The shortest decimal of the float reads better than that of its double
    // ("0.1", not "0.10000000149011612"); keep it only when it reads back to
    // the same float through a double.
    char text[32];
    // to_chars writes no terminator but strtod needs one, so the last byte of the buffer is held
    // back for it.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    const double shortest = std::strtod(text, nullptr);
    // Comparing bits rather than values asks for exactly the same float. For 0.1f the text is
    // "0.1", strtod gives the double 0.1, and narrowing that gives 0x3DCCCCCD again, so the short
    // form is returned.
    if (std::bit_cast<uint32_t>(static_cast<float>(shortest)) == std::bit_cast<uint32_t>(value)) return shortest;
    return static_cast<double>(value);
}

namespace {

// ---------------------------------------------------------------- writing

template <class J>
J StringToJson(const CString& text) {
    // Text that converts to UTF-8 becomes a plain JSON string. Anything else, such as a lone
    // surrogate, becomes an object holding the code units in hex, which AnyString reads back unit
    // for unit; a replacement character would lose the original.
    if (auto utf8 = TryUtf16ToUtf8(std::u16string_view(text))) return J(std::move(*utf8));
    std::string hex;
    AppendUtf16Hex(hex, std::u16string_view(text));
    J object = J::object();
    object[json_keys::kUtf16] = std::move(hex);
    return object;
}

// Writes the values that DoubleToJson and FloatToJson do not put down as numbers. A NaN with
// exactly the quietNaN bits gets the word; another NaN gets its bits in hex, because its sign and
// payload would be lost behind a common name. SpecialBits reads these forms back.
template <class J, class Bits, class Float>
J NonFiniteToJson(Float value, Bits bits, Bits quietNaN, int digits) {
    if (std::isnan(value)) {
        if (bits == quietNaN) return J("NaN");
        return J(HexBits(bits, digits));
    }
    return J(FormatDouble(static_cast<double>(value)));  // "Infinity", "-Infinity", "-0.0"
}

template <class J>
J DoubleToJson(double value) {
    // The comparison with 0 holds for both zeros, so signbit is what singles out -0.0. Infinities
    // and NaN have no JSON number, and nlohmann would write them as null.
    if (std::isfinite(value) && !(value == 0 && std::signbit(value))) return J(value);
    return NonFiniteToJson<J>(value, std::bit_cast<uint64_t>(value), kDoubleQuietNaN, 16);
}

template <class J>
J FloatToJson(float value) {
    // Tested on the float itself, before any widening, so that a NaN's 32 bits are taken as they
    // are and written with 8 digits.
    if (!std::isfinite(value) || (value == 0 && std::signbit(value)))
        return NonFiniteToJson<J>(value, std::bit_cast<uint32_t>(value), kFloatQuietNaN, 8);
    return J(FloatJsonNumber(value));
}

std::optional<std::vector<unsigned char>> EncodeStringList(const std::vector<CString>& list) {
    CDataBlockExt stream;
    if (!stream.WriteStringList(list)) return std::nullopt;
    // The length is read while the stream still holds its buffer. After Detach the buffer belongs
    // to this function, which frees it once the bytes are copied.
    const auto size = static_cast<size_t>(stream.GetLength());
    unsigned char* data = stream.Detach();
    std::vector<unsigned char> blob(data, data + size);
    std::free(data);
    return blob;
}

// The strings of a list block that encodes back to the very same bytes, all
// of them well-formed text.
std::optional<std::vector<std::string>> CleanStringList(const std::vector<unsigned char>& blob) {
    std::vector<CString> list;
    // Gives up with nullopt at the first thing the string form could not carry; Writer::Extension
    // then writes the block as hex instead.
    if (!Mira3DAppAttribute::ReadStringListFromBuffer(blob, list)) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : list) {
        auto text = TryUtf16ToUtf8(std::u16string_view(item));
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    // A block may decode and still differ from what the encoder writes for the same strings.
    // Without this comparison such a block would come back from JSON with other bytes.
    if (EncodeStringList(list) != blob) return std::nullopt;
    return texts;
}

// Builds the document of a record, with its nested records, under one set of options. J is
// nlohmann::json or ordered_json; the latter keeps the fields in the order the assignments below
// make them.
template <class J>
class Writer {
public:
    explicit Writer(const JsonOptions& options) : options_(options) {
        if (options_.omitDefaults) {
            JsonOptions all = options_;
            // This must be off before the inner Writer is made: with it on, that constructor would
            // make another Writer in turn, without end. The other options stay, so that the
            // defaults have the same form as the fields compared with them, for example "0" as a
            // string under int64AsString.
            all.omitDefaults = false;
            Writer full(all);
            defaultNode_ = full.Node(DataAttribute());
            defaultExtension_ = full.Extension(DataBinExtention());
        }
    }

    J Extension(const DataBinExtention& ext) const {
        J out = J::object();
        out[E(layout::kExtGuid)] = GuidToString(ext.guid);
        out[E(layout::kExtDisplayName)] = StringToJson<J>(ext.displayName);
        out[E(layout::kExtName)] = StringToJson<J>(ext.name);
        out[E(layout::kExtType)] = ext.extType;
        std::optional<std::vector<std::string>> list;
        // The record test comes first because binBlocks[0] needs a block to be there. The list
        // stays empty when the option is off, the record is of another sort or its block does not
        // round-trip, and the hex form is written in all three cases.
        if (options_.stringLists && IsStringListRecord(ext)) list = CleanStringList(ext.binBlocks[0]);
        if (list) {
            J strings = J::array();
            for (auto& text : *list) strings.push_back(std::move(text));
            // Takes the place of "binBlocks" rather than joining it, as the readers refuse an
            // extension that has both.
            out[json_keys::kStringList] = std::move(strings);
        } else {
            J blocks = J::array();
            for (const auto& block : ext.binBlocks) blocks.push_back(HexEncode(block));
            out[layout::kExtensionBinBlocks.name] = std::move(blocks);
        }
        J subs = J::array();
        // Under omitDefaults a nested record loses its own default fields here. One that is wholly
        // default stays in the array as {}, so the number and order of records survive.
        for (const auto& sub : ext.subExtensions) subs.push_back(Extension(sub));
        out[layout::kExtensionSubExtensions.name] = std::move(subs);
        if (options_.omitDefaults) OmitDefaults(out, defaultExtension_);
        return out;
    }

    J Node(const DataAttribute& node) const {
        J out = J::object();
        out[N(layout::kGuid)] = GuidToString(node.guid);
        out[N(layout::kName)] = StringToJson<J>(node.name);
        // A type without a kind word falls back to its number, and Reader::Type takes either, so
        // no type is lost by asking for words.
        const auto word = options_.kindWords ? Mira3D::DATA::KindWord(node.type) : std::nullopt;
        if (word)
            out[N(layout::kType)] = std::string(*word);
        else
            out[N(layout::kType)] = node.type;
        out[N(layout::kFlag)] = node.flag;
        out[N(layout::kByteValue)] = node.byteValue;
        out[N(layout::kBoolValue)] = node.boolValue;
        out[N(layout::kUintValue)] = node.uintValue;
        out[N(layout::kUlongValue)] = node.ulongValue;
        out[N(layout::kIntValue)] = node.intValue;
        out[N(layout::kDoubleValue)] = DoubleToJson<J>(node.doubleValue);
        out[N(layout::kStringValue)] = StringToJson<J>(node.stringValue);
        out[N(layout::kFloatValue)] = FloatToJson<J>(node.floatValue);
        // A consumer that holds numbers as doubles is exact only up to 2^53 and would turn
        // 9007199254740993 into 9007199254740992; the string form avoids that. Reader::Integer
        // takes both.
        if (options_.int64AsString)
            out[N(layout::kInt64Value)] = std::to_string(node.int64Value);
        else
            out[N(layout::kInt64Value)] = node.int64Value;
        out[N(layout::kGuidValue)] = GuidToString(node.guidValue);
        out[json_keys::kBinaryValue] = HexEncode(node.binaryValue);
        out[layout::kNodeExtension] = Extension(node.extension);
        J children = J::array();
        for (const auto& child : node.children) children.push_back(Node(child));
        out[layout::kNodeChildren.name] = std::move(children);
        if (options_.omitDefaults) {
            // The extension in out has already been trimmed by Extension, while the one in
            // defaultNode_ is complete, so this call cannot match them; the check below removes an
            // extension that was trimmed to nothing.
            OmitDefaults(out, defaultNode_);
            // An extension with every field left out is the default record.
            if (out[layout::kNodeExtension].empty()) out.erase(layout::kNodeExtension);
        }
        return out;
    }

private:
    static std::string N(layout::NodeField f) { return std::string(json_keys::Node(f)); }
    static std::string E(layout::ExtensionField f) { return std::string(json_keys::Extension(f)); }

    // Erases from out each field whose JSON value equals the default's. The loop runs over
    // defaults, so erasing does not disturb its iterator. The written form is what counts: -0.0 is
    // the string "-0.0" and so never equals a default of 0.0, which keeps its sign from being
    // lost.
    static void OmitDefaults(J& out, const J& defaults) {
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const auto at = out.find(it.key());
            if (at != out.end() && *at == it.value()) out.erase(at);
        }
    }

    JsonOptions options_;
    // Both default documents are filled only under omitDefaults and stay null otherwise.
    J defaultNode_;
    J defaultExtension_;
};

template <class J>
J ExtensionToJsonT(const DataBinExtention& ext) {
    return Writer<J>(JsonOptions()).Extension(ext);
}

template <class J>
J TreeToJsonT(const DataAttribute& node) {
    return Writer<J>(JsonOptions()).Node(node);
}

// ---------------------------------------------------------------- reading

std::string EscapePointerToken(std::string_view key) {
    // Escapes a key for a JSON pointer, where '/' separates tokens and '~' starts an escape:
    // "a/b~c" becomes "a~1b~0c". One pass over the characters keeps the '~' of a fresh "~1" from
    // being escaped again.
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

const char* TypeWord(const auto& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a boolean";
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a string";
    if (j.is_array()) return "an array";
    return "an object";
}

// Checks a document against the form of a tree and fills the records in place. The first error
// throws, so a record may be left half filled; callers therefore pass a local one. TreeSax derives
// from this class to use the same setters, limits and messages on parser events.
template <class J>
class Reader {
public:
    // forBlock: refuse what a block cannot carry (see TreeFromJsonText);
    // narrow, if given, receives the narrow string fields read.
    explicit Reader(bool forBlock = false, std::vector<NarrowField>* narrow = nullptr)
        : forBlock_(forBlock), narrow_(narrow) {}

    // depth is the node's own level, 1 for the root. Fields missing from j keep the value node
    // already has, which is how omitted defaults come back when the caller passes a fresh node.
    void Node(const J& j, DataAttribute& node, unsigned depth) {
        Enter(depth + 1);  // every node carries an extension record one level down
        RequireObject(j, "a node object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const J& v = it.value();
            // Opened before the value is looked at, so that an error below, including an unknown
            // field, is located at this key.
            Scope scope(*this, key);
            if (const auto set = NodeField(key))
                set(*this, v, node);
            else if (key == layout::kNodeExtension)
                Extension(v, node.extension, depth + 1);
            else if (key == layout::kNodeChildren.name) {
                RequireArray(v);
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

    void Extension(const J& j, DataBinExtention& ext, unsigned depth) {
        Enter(depth);
        RequireObject(j, "an extension object");
        // Both keys are looked for before either is read, so the conflict is reported whatever
        // their order. The scope puts the error at "stringList", where TreeSax::key puts it too.
        if (j.contains(layout::kExtensionBinBlocks.name) && j.contains(json_keys::kStringList)) {
            Scope scope(*this, json_keys::kStringList);
            Fail(kBlocksOrList);
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const J& v = it.value();
            Scope scope(*this, key);
            if (const auto set = ExtensionField(key))
                set(*this, v, ext);
            else if (key == layout::kExtensionBinBlocks.name) {
                RequireArray(v);
                ext.binBlocks.resize(v.size());
                for (size_t i = 0; i < v.size(); ++i) {
                    Scope item(*this, i);
                    ext.binBlocks[i] = Bytes(v[i]);
                }
            } else if (key == json_keys::kStringList) {
                StringList(v, ext);
            } else if (key == layout::kExtensionSubExtensions.name) {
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

protected:
    // The fields that hold one value, as opposed to the extension record and
    // the arrays of records and blocks; nullptr for any other key.
    using NodeSetter = void (*)(Reader&, const J&, DataAttribute&);
    using ExtensionSetter = void (*)(Reader&, const J&, DataBinExtention&);

    // Finds the setter for a node's field. Node calls it at once; TreeSax stores it in the frame
    // and calls it when the value arrives, so a check added to a setter applies to both ways of
    // reading. The lambdas capture nothing, which lets them be plain function pointers in a
    // constant table.
    static NodeSetter NodeField(std::string_view key) {
        using R = Reader;
        using N = DataAttribute;
        static constexpr std::pair<std::string_view, NodeSetter> kFields[] = {
            {json_keys::Node(layout::kGuid), [](R& r, const J& v, N& n) { n.guid = r.Guid(v); }},
            {json_keys::Node(layout::kName), [](R& r, const J& v, N& n) { n.name = r.String(v); }},
            {json_keys::Node(layout::kType), [](R& r, const J& v, N& n) { n.type = r.Type(v); }},
            {json_keys::Node(layout::kFlag), [](R& r, const J& v, N& n) { n.flag = r.Bool(v); }},
            {json_keys::Node(layout::kByteValue),
             [](R& r, const J& v, N& n) { n.byteValue = r.template Integer<uint8_t>(v); }},
            {json_keys::Node(layout::kBoolValue), [](R& r, const J& v, N& n) { n.boolValue = r.Bool(v); }},
            {json_keys::Node(layout::kUintValue),
             [](R& r, const J& v, N& n) { n.uintValue = r.template Integer<uint32_t>(v); }},
            {json_keys::Node(layout::kUlongValue),
             [](R& r, const J& v, N& n) { n.ulongValue = r.template Integer<uint32_t>(v); }},
            {json_keys::Node(layout::kIntValue),
             [](R& r, const J& v, N& n) { n.intValue = r.template Integer<int32_t>(v); }},
            {json_keys::Node(layout::kDoubleValue), [](R& r, const J& v, N& n) { n.doubleValue = r.Double(v); }},
            {json_keys::Node(layout::kStringValue), [](R& r, const J& v, N& n) { n.stringValue = r.String(v); }},
            {json_keys::Node(layout::kFloatValue), [](R& r, const J& v, N& n) { n.floatValue = r.Float(v); }},
            {json_keys::Node(layout::kInt64Value),
             [](R& r, const J& v, N& n) { n.int64Value = r.template Integer<int64_t>(v); }},
            {json_keys::Node(layout::kGuidValue), [](R& r, const J& v, N& n) { n.guidValue = r.Guid(v); }},
            {json_keys::kBinaryValue, [](R& r, const J& v, N& n) { n.binaryValue = r.BinaryValue(v); }},
        };
        for (const auto& [name, set] : kFields)
            if (name == key) return set;
        return nullptr;
    }

    static ExtensionSetter ExtensionField(std::string_view key) {
        using R = Reader;
        using E = DataBinExtention;
        static constexpr std::pair<std::string_view, ExtensionSetter> kFields[] = {
            {json_keys::Extension(layout::kExtGuid), [](R& r, const J& v, E& e) { e.guid = r.Guid(v); }},
            {json_keys::Extension(layout::kExtDisplayName),
             [](R& r, const J& v, E& e) { e.displayName = r.String(v); }},
            {json_keys::Extension(layout::kExtName), [](R& r, const J& v, E& e) { e.name = r.String(v); }},
            {json_keys::Extension(layout::kExtType),
             [](R& r, const J& v, E& e) { e.extType = r.template Integer<uint32_t>(v); }},
        };
        for (const auto& [name, set] : kFields)
            if (name == key) return set;
        return nullptr;
    }

    // Keeps location_ at the JSON pointer of the value being read.
    class Scope {
    public:
        // The length is noted before anything is appended, so the destructor can cut the pointer
        // back exactly. Scopes must end in reverse order of their opening, as block scopes do.
        Scope(Reader& r, std::string_view key) : r_(r), size_(r.location_.size()) {
            r.location_ += '/';
            r.location_ += EscapePointerToken(key);
        }
        Scope(Reader& r, size_t index) : r_(r), size_(r.location_.size()) {
            r.location_ += '/';
            r.location_ += std::to_string(index);
        }
        ~Scope() { r_.location_.resize(size_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Reader& r_;
        size_t size_;
    };

    // The exception gets its own copy of location_ before unwinding starts, so the scopes that
    // then shorten location_ do not affect it.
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
    // Returns a reference into j, valid only while that value lives unchanged.
    const std::string& Text(const J& j, const char* what) const {
        if (!j.is_string()) Fail(std::string("expected ") + what + ", found " + TypeWord(j));
        return j.template get_ref<const std::string&>();
    }

    GUID Guid(const J& j) const {
        const auto guid = TryGuidFromString(Text(j, "a GUID string"));
        if (!guid) Fail("malformed GUID (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
        return *guid;
    }

    std::vector<unsigned char> Bytes(const J& j) const {
        auto bytes = TryHexDecode(Text(j, "a hex string"));
        if (!bytes) Fail("malformed hex string (expected an even number of hex digits)");
        return std::move(*bytes);
    }

    CString String(const J& j) {
        CString text = AnyString(j);
        if (forBlock_ && std::u16string_view(text).find(u'\0') != std::u16string::npos)
            Fail("a string holding U+0000 (a block keeps a string only up to its first NUL)");
        return text;
    }

    std::vector<unsigned char> BinaryValue(const J& j) const {
        // The hex is decoded even when the value is going to be refused, so malformed hex is
        // reported as such and "" passes in either mode.
        auto bytes = Bytes(j);
        if (forBlock_ && !bytes.empty()) Fail("a block does not carry binaryValue; only \"\" can be written");
        return bytes;
    }

    CString AnyString(const J& j) {
        // A string field has three forms: a plain string, an object with "utf16" and an object
        // with "narrow". The narrow one is told apart first because the loop below would refuse
        // its keys.
        if (j.is_object() && j.contains(json_keys::kNarrow)) return Narrow(j);
        if (j.is_object()) {
            // Unknown keys are refused before the missing one is noticed: {"utf8": "41"} is
            // reported at "utf8", and only {} gets the message that "utf16" is needed.
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != json_keys::kUtf16) {
                    Scope scope(*this, it.key());
                    Fail("unknown field \"" + it.key() + "\" (a string object has only \"utf16\")");
                }
            if (!j.contains("utf16")) Fail("a string object needs \"utf16\"");
            Scope scope(*this, json_keys::kUtf16);
            const std::string& hex = Text(j.at(json_keys::kUtf16), "a hex string");
            // An even count of digits is not enough: "004100" would decode to three bytes, and the
            // last would be dropped by the halving below.
            if (hex.size() % 4 != 0) Fail("malformed UTF-16 hex (expected four hex digits a code unit)");
            const auto bytes = TryHexDecode(hex);
            if (!bytes) Fail("malformed UTF-16 hex (expected four hex digits a code unit)");
            std::u16string units(bytes->size() / 2, u'\0');
            // The high byte comes first, so "D83D" gives the bytes D8 and 3D and then the unit
            // 0xD83D. Surrogates are not checked for pairing, since unpaired ones are what this
            // form exists to carry.
            for (size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(((*bytes)[2 * i] << 8) | (*bytes)[2 * i + 1]);
            return CString(std::move(units));
        }
        auto units = TryUtf8ToUtf16(Text(j, "a string"));
        if (!units) Fail("invalid UTF-8 in string");
        return CString(std::move(*units));
    }

    static constexpr const char* kBlocksOrList = "an extension has either \"binBlocks\" or \"stringList\", not both";

    // An item's string value list written as its strings: the one block that
    // encodes them.
    void StringList(const J& v, DataBinExtention& ext) {
        RequireArray(v);
        std::vector<CString> list(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            Scope item(*this, i);
            list[i] = String(v[i]);
        }
        auto blob = EncodeStringList(list);
        if (!blob) Fail("the string list cannot be encoded (too long)");
        // Replaces the whole list of blocks, so the record ends up with exactly one.
        ext.binBlocks = {std::move(*blob)};
    }

    // A narrow string field as a host wrote it: the text it reads as here.
    CString Narrow(const J& j) {
        // Checks every member before anything is recorded. "text" only has to be a string: its
        // content is not compared with the bytes, which alone decide what is read.
        for (auto it = j.begin(); it != j.end(); ++it) {
            Scope scope(*this, it.key());
            if (it.key() == json_keys::kNarrow)
                continue;
            else if (it.key() == json_keys::kNarrowFlag) {
                if (Integer<uint8_t>(it.value()) == 1) Fail("flag 1 is the UTF-16 form, not narrow text");
            } else if (it.key() == json_keys::kNarrowText)
                Text(it.value(), "a string");
            else
                Fail("unknown field \"" + it.key() + "\" (a narrow string has \"narrow\", \"flag\" and \"text\")");
        }
        // Called while location_ still names the string field itself. The scope on the next line
        // adds "/narrow", which would end up in the path that Keep records.
        if (narrow_) Keep(j);
        Scope scope(*this, json_keys::kNarrow);
        const auto bytes = Bytes(j.at(json_keys::kNarrow));
        CString text;
        Mira3DAppAttribute::DecodeNarrowString(bytes.data(), bytes.size(), text);
        text.MakeReverse();
        return text;
    }

    // The field as the host wrote it (flag, length, payload), for its block.
    void Keep(const J& j) {
        const auto payload = TryHexDecode(j.at(json_keys::kNarrow).template get_ref<const std::string&>());
        if (!payload) return;  // refused below
        // The length field below has four bytes, so a longer payload could not be described.
        if (payload->size() > UINT32_MAX) Fail("narrow text too long");
        const auto flag =
            j.contains(json_keys::kNarrowFlag) ? Integer<uint8_t>(j.at(json_keys::kNarrowFlag)) : uint8_t{0};
        // Lays out flag, length with its low byte first, then payload. With no "flag" and the hex
        // "616263" the field is 00, 03 00 00 00, 61 62 63.
        std::vector<unsigned char> field{flag};
        const auto size = static_cast<uint32_t>(payload->size());
        for (int i = 0; i < 4; ++i) field.push_back(static_cast<unsigned char>(size >> (8 * i)));
        field.insert(field.end(), payload->begin(), payload->end());
        narrow_->push_back({FieldPath(location_), std::move(field)});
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
        // nlohmann's parser stores a number without a minus sign as unsigned, and
        // is_number_integer is true for those as well, so this test must come first. Otherwise
        // values above the int64_t maximum would be read as signed.
        if (j.is_number_unsigned()) {
            const auto v = j.template get<uint64_t>();
            if (v > static_cast<uint64_t>(hi)) Fail("number out of range (expected " + range() + ")");
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.template get<int64_t>();
            // Negative values reach this branch, and so do positive ones from a document built in
            // code. The test v > 0 guards the cast: -5 as uint64_t is huge and would fail the
            // upper bound of a signed T. For an unsigned T, lo is 0 and -5 is refused by the first
            // half.
            if (v < static_cast<int64_t>(lo) || (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(hi)))
                Fail("number out of range (expected " + range() + ")");
            return static_cast<T>(v);
        }
        // Whole values in floating form, such as 1.0 or 1e3, are refused too. An integer beyond 64
        // bits also lands here, because nlohmann parses it as a float.
        if (j.is_number_float()) Fail("expected " + range() + ", found a number that is not one");
        if (j.is_string()) {
            // The decimal string form that readers without 64-bit integers use.
            const std::string& text = j.template get_ref<const std::string&>();
            T v{};
            // from_chars takes neither leading blanks nor a plus sign, and end must reach the end
            // of the text, so "12x" is refused. For a uint8_t "300" gives the range message, while
            // other bad text falls through to the general one.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return v;
            if (error == std::errc::result_out_of_range) Fail("number out of range (expected " + range() + ")");
        }
        Fail("expected " + range() + ", found " + TypeWord(j));
    }

    int32_t Type(const J& j) const {
        // A string is looked up only as a kind word; it does not go on to the decimal strings that
        // Integer accepts.
        if (j.is_string()) {
            const auto kind = Mira3D::DATA::KindFromWord(j.template get_ref<const std::string&>());
            if (!kind) Fail("unknown kind word \"" + j.template get<std::string>() + "\"");
            return *kind;
        }
        return Integer<int32_t>(j);
    }

    // The string forms shared by doubles and floats; nullopt for other text.
    template <class Bits>
    std::optional<Bits> SpecialBits(const std::string& text, Bits quietNaN, Bits negZero, Bits inf) const {
        // Works in bit patterns, so that a NaN payload is never handled as a floating value on the
        // way. For float, minus infinity is 0x7f800000 | 0x80000000 = 0xff800000.
        if (text == "NaN") return quietNaN;
        if (text == "-0.0") return negZero;
        if (text == "Infinity") return inf;
        if (text == "-Infinity") return static_cast<Bits>(inf | negZero);
        constexpr size_t digits = sizeof(Bits) * 2;
        // The hex must have the full width: ten characters with the prefix for a float, eighteen
        // for a double. "0x7fc00001" decodes to 7f c0 00 01 and is put together high byte first.
        // Any pattern is taken, finite values included.
        if (text.size() == digits + 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            const auto bytes = TryHexDecode(std::string_view(text).substr(2));
            if (bytes) {
                Bits bits = 0;
                for (unsigned char b : *bytes) bits = static_cast<Bits>((bits << 8) | b);
                return bits;
            }
        }
        return std::nullopt;
    }

    double Double(const J& j) const {
        // Integers are taken as well and converted, so 3 and 3.0 read alike.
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
            // Narrowing turns a finite double such as 1e39 into infinity, which would silently
            // change the value; a double that is already infinite is let through.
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

    // Reader moves this through Scope. TreeSax sets it by hand, because its position has to
    // outlast a single call.
    std::string location_;
    bool forBlock_;
    // Borrowed from the caller, and null when the narrow bytes are not wanted.
    std::vector<NarrowField>* narrow_;
};

// Builds aside so that node is untouched when the read throws. This does not cover narrow, which
// is appended to as fields are read and may hold some after a failure.
template <class J>
void TreeFromJsonT(const J& json, DataAttribute& node, bool forBlock, std::vector<NarrowField>* narrow) {
    DataAttribute built;
    Reader<J>(forBlock, narrow).Node(json, built, 1);
    node = std::move(built);
}

[[noreturn]] void ThrowParseError(const nlohmann::json::exception& e) {
    std::string message = e.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (const auto tag = message.find("] "); tag != std::string::npos) message.erase(0, tag + 2);
    // Only a parse_error carries a byte position. Others, such as the out_of_range error for a
    // number too large for a double, are passed on with the message alone.
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
        // nlohmann counts the offending character from 1.
        const std::size_t offset = parse->byte > 0 ? parse->byte - 1 : 0;
        throw JsonError("", "byte " + std::to_string(offset) + ": " + message);
    }
    throw JsonError("", message);
}

// nlohmann's lexer takes a NUL byte for the end of the text and would ignore
// whatever follows it; no JSON text holds one (a string writes it \u0000).
// offset: where text begins in the whole.
void RefuseNulByte(std::string_view text, uint64_t offset = 0) {
    if (const auto at = text.find('\0'); at != std::string_view::npos)
        throw JsonError("", "byte " + std::to_string(offset + at) + ": a NUL byte, which JSON text may not hold");
}

[[noreturn]] void ThrowTooDeep() {
    throw JsonError("", "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

// A first reading: bounds the nesting, so that what reads the text next never
// meets more than kMaxJsonDepth levels, and (when asked) counts the elements
// of every array, in the order the arrays open.
class Survey : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Survey(std::vector<std::size_t>* lengths = nullptr) : lengths_(lengths) {}

    bool null() override { return Element(); }
    bool boolean(bool) override { return Element(); }
    bool number_integer(number_integer_t) override { return Element(); }
    bool number_unsigned(number_unsigned_t) override { return Element(); }
    bool number_float(number_float_t, const string_t&) override { return Element(); }
    bool string(string_t&) override { return Element(); }
    bool binary(binary_t&) override { return Element(); }
    bool start_object(std::size_t) override { return Open(kObject); }
    // A key is not an element, so it counts towards nothing; the value after it is reported by its
    // own event.
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override {
        if (!lengths_) return Open(kObject);  // only the depth matters
        // The new array is counted in its parent before it becomes the innermost one. open_ holds
        // an index rather than a pointer because lengths_ may move as it grows. For [[1,2],[3]]
        // the counts end as 2, 2, 1: the outer array, then the inner ones in opening order.
        Element();
        lengths_->push_back(0);
        open_.push_back(lengths_->size() - 1);
        return Check();
    }
    bool end_array() override { return Close(); }
    // Syntax errors leave as an exception and the other handlers return true, so the callers need
    // not look at the result of sax_parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        ThrowParseError(e);
    }

private:
    static constexpr std::size_t kObject = static_cast<std::size_t>(-1);

    bool Element() {
        // Counts only what lies directly in an array. Inside an object the top entry is kObject,
        // so its members are passed over.
        if (lengths_ && !open_.empty() && open_.back() != kObject) ++(*lengths_)[open_.back()];
        return true;
    }
    bool Open(std::size_t what) {
        Element();
        open_.push_back(what);
        return Check();
    }
    bool Check() const {
        // Open pushes before it calls this, so the size includes the level just opened: exactly
        // kMaxJsonDepth levels pass and one more is refused.
        if (open_.size() > static_cast<std::size_t>(kMaxJsonDepth)) ThrowTooDeep();
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    std::vector<std::size_t>* lengths_;
    std::vector<std::size_t> open_;  // an array's index in lengths_, or kObject
};

// Builds the tree straight from the parser's events, without a document in
// between: the document of a large tree takes many times the tree's memory.
// Every value that is not a record or a list of them is gathered into a small
// document and given to the field's setter, so that the checks and messages
// are those of Reader.
class TreeSax : public Reader<nlohmann::json>, public nlohmann::json_sax<nlohmann::json> {
    using J = nlohmann::json;

public:
    // lengths: the element counts from Survey, so that every list is sized
    // once, exactly, rather than grown to as much as twice its size.
    TreeSax(DataAttribute& root, const std::vector<std::size_t>& lengths, bool forBlock,
            std::vector<NarrowField>* narrow)
        : Reader(forBlock, narrow), root_(root), lengths_(lengths) {}

    bool null() override { return Scalar(J(nullptr)); }
    bool boolean(bool v) override { return Scalar(J(v)); }
    bool number_integer(number_integer_t v) override { return Scalar(J(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Scalar(J(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Scalar(J(v)); }
    bool string(string_t& v) override { return Scalar(J(std::move(v))); }
    bool binary(binary_t&) override { return Scalar(J()); }  // not in JSON text
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool key(string_t& k) override;
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        ThrowParseError(e);
    }

private:
    // What an open brace or bracket stands for. Node and Extension are records, the next four are
    // their lists, Value gathers an object given to a field or a string list, and Skip passes over
    // structure whose content no message needs.
    enum class Kind { Node, Extension, Children, SubExtensions, BinBlocks, StringList, Value, Skip };
    // What the value after a record's key goes to.
    enum class Slot { Field, Extension, Children, SubExtensions, BinBlocks, StringList };

    // State of one open level. node and ext point into the tree being built; they stay valid
    // because a list grows only while its own frame is on top, when none of its elements has a
    // frame.
    struct Frame {
        Kind kind;
        unsigned depth = 0;    // Reader's depth of the record (or of the list's owner)
        std::size_t base = 0;  // location_ size of the frame's own value
        DataAttribute* node = nullptr;
        DataBinExtention* ext = nullptr;
        Slot slot = Slot::Field;  // records: the slot of the last key
        NodeSetter nodeSet = nullptr;
        ExtensionSetter extSet = nullptr;
        std::size_t index = 0;   // lists: the next element
        J value{};               // Value: the object gathered so far
        std::string member{};    // Value: its last key
        int open = 0;            // Skip: levels still open
        bool intoList = false;   // Value: an element of a string list, not a field
        bool sawBlocks = false;  // Extension: "binBlocks" read
        bool sawList = false;    // Extension: "stringList" read
    };

    // The reference is good only until the next push or pop on frames_, so nothing may use it
    // after one.
    Frame& Top() { return frames_.back(); }

    void At(std::size_t base, std::string_view key) {
        // Cutting back to the frame's base drops whatever the previous key or element left behind,
        // so nothing has to be undone when a value ends.
        location_.resize(base);
        location_ += '/';
        location_ += EscapePointerToken(key);
    }
    void AtNextElement(Frame& list) {
        location_.resize(list.base);
        location_ += '/';
        location_ += std::to_string(list.index++);
    }

    // A value that has no frame of its own: a field's value, a hex block, or
    // a value where a record or a list should be.
    void Give(Frame& f, const J& v) {
        // At most one setter is set, since key clears both and then fills the one that suits the
        // record.
        if (f.nodeSet) return f.nodeSet(*this, v, *f.node);
        if (f.extSet) return f.extSet(*this, v, *f.ext);
        Fail("internal: no setter");
    }

    bool Scalar(J v) {
        if (frames_.empty()) {
            // The whole document is a scalar here, so RequireObject throws and Top is not reached
            // with an empty stack. The 2 matches what Reader::Node checks for a root at depth 1.
            Enter(2);
            RequireObject(v, "a node object");
        }
        Frame& f = Top();
        switch (f.kind) {
            case Kind::Node:
            case Kind::Extension:
                if (f.slot == Slot::Field)
                    Give(f, v);
                else if (f.slot == Slot::Extension)
                    RequireObject(v, "an extension object");
                else
                    RequireArray(v);  // the three lists
                break;
            case Kind::Children:
                AtNextElement(f);
                // f.depth is the owner's level: the child would be one deeper and its extension
                // two. The depth is checked before the type, as in Reader::Node, so the same error
                // wins; v is a scalar, so RequireObject then throws.
                Enter(f.depth + 2);
                RequireObject(v, "a node object");
                break;
            case Kind::SubExtensions:
                AtNextElement(f);
                Enter(f.depth + 1);
                RequireObject(v, "an extension object");
                break;
            case Kind::BinBlocks:
                AtNextElement(f);
                f.ext->binBlocks.push_back(Bytes(v));
                break;
            case Kind::StringList:
                // Only gathered here; the check of the elements waits until Close passes the whole
                // list to StringList.
                f.value.push_back(std::move(v));
                break;
            case Kind::Value:
                // A repeated member replaces the earlier one, as it does in a parsed document.
                f.value[f.member] = std::move(v);
                break;
            case Kind::Skip:
                break;
        }
        return true;
    }

    bool Open(bool object) {
        if (++jsonDepth_ > kMaxJsonDepth) ThrowTooDeep();
        // Counts every array, also those skipped or about to be refused, because Survey recorded
        // them all in opening order and Length uses this number as the index. Counting only the
        // lists of records would give later arrays the wrong sizes.
        if (!object) ++arrays_;
        if (frames_.empty()) {
            Enter(2);
            if (!object) RequireObject(J::array(), "a node object");
            frames_.push_back({.kind = Kind::Node, .depth = 1, .node = &root_});
            return true;
        }
        Frame& f = Top();
        // An empty value of the same type stands in for the structure whose content has not
        // arrived, so that the type checks give the messages a document would get.
        const J empty = object ? J::object() : J::array();
        switch (f.kind) {
            case Kind::Node:
            case Kind::Extension:
                return OpenInRecord(f, object, empty);
            case Kind::Children: {
                AtNextElement(f);
                Enter(f.depth + 2);
                RequireObject(empty, "a node object");
                // Built in place at the end of the list, so a finished child needs no copy or move
                // when its frame closes.
                DataAttribute& child = f.node->children.emplace_back();
                frames_.push_back({.kind = Kind::Node, .depth = f.depth + 1, .base = location_.size(), .node = &child});
                return true;
            }
            case Kind::SubExtensions: {
                AtNextElement(f);
                Enter(f.depth + 1);
                RequireObject(empty, "an extension object");
                DataBinExtention& sub = f.ext->subExtensions.emplace_back();
                frames_.push_back(
                    {.kind = Kind::Extension, .depth = f.depth + 1, .base = location_.size(), .ext = &sub});
                return true;
            }
            case Kind::BinBlocks:
                AtNextElement(f);
                Bytes(empty);  // refuses it
                break;
            case Kind::StringList:
                // Its elements are strings or string objects; they are read
                // as a whole when the list closes, as a document would be.
                f.value.push_back(empty);
                // The empty value just added is a placeholder. For an object, Close swaps in the
                // gathered one; for an array it stays [] and is refused when the list is read,
                // with its index in the location.
                if (object)
                    frames_.push_back({.kind = Kind::Value, .value = J::object(), .intoList = true});
                else
                    frames_.push_back({.kind = Kind::Skip, .open = 1});
                return true;
            case Kind::Value:
                // Only a string object is read, and it holds no structure:
                // what is inside is not needed for the message.
                f.value[f.member] = empty;
                frames_.push_back({.kind = Kind::Skip, .open = 1});
                return true;
            case Kind::Skip:
                ++f.open;
                return true;
        }
        return true;
    }

    bool OpenInRecord(Frame& f, bool object, const J& empty) {
        // key has left location_ at this value's pointer, so its length is the base of the new
        // frame.
        const std::size_t at = location_.size();
        switch (f.slot) {
            case Slot::Field:
                if (!object) Give(f, empty);  // no field takes an array
                // The frame takes over the target and the setter, because the object can be given
                // to the field only when Close has all its members.
                frames_.push_back({.kind = Kind::Value,
                                   .base = at,
                                   .node = f.node,
                                   .ext = f.ext,
                                   .nodeSet = f.nodeSet,
                                   .extSet = f.extSet,
                                   .value = J::object()});
                return true;
            case Slot::Extension:
                Enter(f.depth + 1);
                RequireObject(empty, "an extension object");
                // A repeated key starts from a fresh record, since the last value of a key counts
                // in a document. The lists below are cleared for the same reason.
                f.node->extension = {};
                frames_.push_back(
                    {.kind = Kind::Extension, .depth = f.depth + 1, .base = at, .ext = &f.node->extension});
                return true;
            case Slot::Children:
                RequireArray(empty);
                f.node->children.clear();
                // The count only sets the capacity; the elements are added one by one as they
                // open.
                f.node->children.reserve(Length());
                frames_.push_back({.kind = Kind::Children, .depth = f.depth, .base = at, .node = f.node});
                return true;
            case Slot::SubExtensions:
                RequireArray(empty);
                f.ext->subExtensions.clear();
                f.ext->subExtensions.reserve(Length());
                frames_.push_back({.kind = Kind::SubExtensions, .depth = f.depth, .base = at, .ext = f.ext});
                return true;
            case Slot::BinBlocks:
                RequireArray(empty);
                f.ext->binBlocks.clear();
                f.ext->binBlocks.reserve(Length());
                frames_.push_back({.kind = Kind::BinBlocks, .base = at, .ext = f.ext});
                return true;
            case Slot::StringList:
                RequireArray(empty);
                // Has no clear of its own, as StringList replaces the blocks when the list closes.
                frames_.push_back({.kind = Kind::StringList, .base = at, .ext = f.ext, .value = J::array()});
                return true;
        }
        return true;
    }

    bool Close() {
        --jsonDepth_;
        Frame& f = Top();
        // Only the outermost skipped level goes on to the pop. For [[1]] as a member of a string
        // object, open goes 1, 2, then 1 with an early return, then 0.
        if (f.kind == Kind::Skip && --f.open > 0) return true;
        if (f.kind == Kind::Value && f.intoList) {
            // The object is moved out before the pop destroys the frame it lives in; Top then
            // names the string list, whose last element is the placeholder that Open left.
            J element = std::move(f.value);
            frames_.pop_back();
            Top().value.back() = std::move(element);
            return true;
        }
        if (f.kind == Kind::StringList) {
            // StringList adds element indexes to location_, so it must start at the list's own
            // pointer.
            location_.resize(f.base);
            StringList(f.value, *f.ext);
        }
        if (f.kind == Kind::Value) {
            // The setter sees the gathered object as if it came from a document, with location_ at
            // the field. This is where an object given to a number field is refused.
            location_.resize(f.base);
            Give(f, f.value);
        }
        // Records and their other lists were filled in place, so closing them takes no more than
        // this.
        frames_.pop_back();
        return true;
    }

    // The element count of the array just opened.
    std::size_t Length() const { return arrays_ <= lengths_.size() ? lengths_[arrays_ - 1] : 0; }

    DataAttribute& root_;
    // Refers to the caller's counts, which must outlive this object.
    const std::vector<std::size_t>& lengths_;
    std::vector<Frame> frames_;
    int jsonDepth_ = 0;
    std::size_t arrays_ = 0;  // arrays opened so far
};

bool TreeSax::key(string_t& k) {
    Frame& f = Top();
    // Members of a gathered object are not checked here and location_ stays put; unknown ones are
    // found when the setter reads the object.
    if (f.kind == Kind::Value) {
        f.member = std::move(k);
        return true;
    }
    if (f.kind == Kind::Skip) return true;
    At(f.base, k);
    // A key starts with no setter and the plain slot, so nothing of the previous field carries
    // over to this one.
    f.nodeSet = nullptr;
    f.extSet = nullptr;
    f.slot = Slot::Field;
    if (f.kind == Kind::Node) {
        f.nodeSet = NodeField(k);
        if (f.nodeSet) return true;
        if (k == layout::kNodeExtension)
            f.slot = Slot::Extension;
        else if (k == layout::kNodeChildren.name)
            f.slot = Slot::Children;
        else
            Fail("unknown field \"" + k + "\"");
    } else {
        f.extSet = ExtensionField(k);
        if (f.extSet) return true;
        if (k == layout::kExtensionBinBlocks.name || k == json_keys::kStringList) {
            const bool list = k == json_keys::kStringList;
            // Whichever of the two keys comes second is refused: after "stringList", a "binBlocks"
            // finds sawList set. The location is moved to "stringList" in both orders, to agree
            // with Reader::Extension. Repeating the same key is not a conflict.
            if (list ? f.sawBlocks : f.sawList) {
                At(f.base, json_keys::kStringList);
                Fail(kBlocksOrList);
            }
            (list ? f.sawList : f.sawBlocks) = true;
            f.slot = list ? Slot::StringList : Slot::BinBlocks;
        } else if (k == layout::kExtensionSubExtensions.name)
            f.slot = Slot::SubExtensions;
        else
            Fail("unknown field \"" + k + "\"");
    }
    return true;
}

}  // namespace

nlohmann::json TreeToJson(const DataAttribute& node) { return TreeToJsonT<nlohmann::json>(node); }
nlohmann::ordered_json TreeToOrderedJson(const DataAttribute& node) {
    return TreeToJsonT<nlohmann::ordered_json>(node);
}
nlohmann::ordered_json TreeToOrderedJson(const DataAttribute& node, const JsonOptions& options) {
    return Writer<nlohmann::ordered_json>(options).Node(node);
}
nlohmann::json ExtensionToJson(const DataBinExtention& ext) { return ExtensionToJsonT<nlohmann::json>(ext); }

void TreeFromJson(const nlohmann::json& json, DataAttribute& node, bool forBlock, std::vector<NarrowField>* narrow) {
    TreeFromJsonT(json, node, forBlock, narrow);
}
// ordered_json is a type of its own, so Reader is instantiated for it rather than the document
// being converted.
void TreeFromJson(const nlohmann::ordered_json& json, DataAttribute& node, bool forBlock,
                  std::vector<NarrowField>* narrow) {
    TreeFromJsonT(json, node, forBlock, narrow);
}

void TreeFromJsonText(std::string_view text, DataAttribute& node, bool forBlock, std::vector<NarrowField>* narrow) {
    // Has to come before the parser, which would stop at a NUL byte. The Survey pass then runs
    // over the whole text before any field is read, so a syntax error at the end is reported ahead
    // of a wrong field at the start.
    RefuseNulByte(text);
    std::vector<std::size_t> lengths;
    Survey survey(&lengths);
    nlohmann::json::sax_parse(text.begin(), text.end(), &survey);
    DataAttribute built;
    TreeSax sax(built, lengths, forBlock, narrow);
    nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
    node = std::move(built);
}

namespace {

// A source as a stream for the parser; a NUL byte is refused where it is met.
class SourceBuffer : public std::streambuf {
public:
    // The piece is 64 KiB and is the only part of the text held here at a time.
    explicit SourceBuffer(TextSource& source) : source_(source), piece_(1 << 16) {}

private:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const size_t n = source_.Read(piece_.data(), piece_.size());
        if (n == 0) return traits_type::eof();
        // Done before setg hands the piece to the parser. offset_ still counts only the earlier
        // pieces, so the error gives the position in the whole text.
        RefuseNulByte(std::string_view(piece_.data(), n), offset_);
        offset_ += n;
        setg(piece_.data(), piece_.data(), piece_.data() + n);
        // to_int_type maps the byte 0xFF to 255; a plain conversion of a signed char would give -1
        // and look like the end.
        return traits_type::to_int_type(piece_[0]);
    }

    TextSource& source_;
    std::vector<char> piece_;
    uint64_t offset_ = 0;
};

// Makes one pass from where the source stands. The byte offsets start at 0 with each new buffer,
// so the caller must rewind first for them to be right.
template <class Sax>
void ParseSource(TextSource& source, Sax& sax) {
    SourceBuffer buffer(source);
    std::istream in(&buffer);
    nlohmann::json::sax_parse(in, &sax);
}

}  // namespace

void RefuseNulBytes(TextSource& text) {
    // Reads from the current position to the end and does not rewind, so a caller that goes on to
    // read the text must do that itself.
    std::vector<char> piece(1 << 16);
    uint64_t offset = 0;
    for (size_t n; (n = text.Read(piece.data(), piece.size())) > 0; offset += n)
        RefuseNulByte(std::string_view(piece.data(), n), offset);
}

void TreeFromJsonSource(TextSource& text, DataAttribute& node, bool forBlock, std::vector<NarrowField>* narrow) {
    std::vector<std::size_t> lengths;
    Survey survey(&lengths);
    // Rewinding before the first pass as well makes the result independent of how far the source
    // has been read already.
    text.Rewind();
    ParseSource(text, survey);
    DataAttribute built;
    TreeSax sax(built, lengths, forBlock, narrow);
    text.Rewind();
    ParseSource(text, sax);
    node = std::move(built);
}

std::string FieldPath(std::string_view pointer) {
    // Turns a JSON pointer into the path style of the block reader: "/children/0/extension/name"
    // becomes "root.children[0].extension.name", and an empty pointer gives "root". Escapes such
    // as "~1" are left as they stand.
    std::string path = "root";
    size_t at = 0;
    while (at < pointer.size()) {
        // at stands on a slash, so the search starts one past it. At the last token find gives
        // npos, and min turns that into the end of the pointer, which ends the loop.
        const size_t next = std::min(pointer.find('/', at + 1), pointer.size());
        const std::string_view token = pointer.substr(at + 1, next - at - 1);
        // A token made only of digits is taken for an array index; no field of a tree has such a
        // name.
        const bool index = !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
        if (index) {
            path += '[';
            path += token;
            path += ']';
        } else {
            path += '.';
            path += token;
        }
        at = next;
    }
    return path;
}

void ExtensionFromJson(const nlohmann::json& json, DataBinExtention& ext) {
    DataBinExtention built;
    // The record stands alone at level 1, where one inside a root node would be at level 2. The
    // default Reader accepts strings holding U+0000 and does not keep narrow bytes.
    Reader<nlohmann::json>().Extension(json, built, 1);
    ext = std::move(built);
}

nlohmann::json ParseJson(std::string_view text) {
    RefuseNulByte(text);
    // A parser callback could bound the depth in one pass, but nlohmann then
    // rescans the enclosing array at the end of every element.
    Survey depth;
    nlohmann::json::sax_parse(text.begin(), text.end(), &depth);
    // The first pass has already thrown for bad syntax and excessive depth; the catch turns any
    // nlohmann exception that parse itself raises into a JsonError too.
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        ThrowParseError(e);
    }
}

}  // namespace attrtools
