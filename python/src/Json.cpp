// The JSON text of a tree as attrblock to-json writes it, and back.
#include "Json.h"

#include "Dict.h"

#include <JsonCodec.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mira3d_attr {

namespace {

// Takes real bools only: 1, 0 or None raises TypeError with the option's name instead of being
// read by truthiness.
bool Flag(const py::object& value, const char* name) {
    if (!PyBool_Check(value.ptr())) throw py::type_error(std::string(name) + " must be bool");
    return value.ptr() == Py_True;
}

}  // namespace

// Levels along the deepest path below the extensions given with their levels.
size_t ExtensionDepth(std::vector<std::pair<const DataBinExtention*, size_t>> exts) {
    // Walks an explicit stack, so depth costs heap and not call stack. The start levels come from
    // the caller: an extension given with level 2 that holds one nested extension yields 3, and an
    // empty list yields 0.
    size_t deepest = 0;
    while (!exts.empty()) {
        // The pair is copied out before pop_back, which destroys the stored one.
        auto [e, d] = exts.back();
        exts.pop_back();
        deepest = std::max(deepest, d);
        for (const auto& s : e->subExtensions) exts.emplace_back(&s, d + 1);
    }
    return deepest;
}

// Node and extension levels along the deepest path, counted without recursion.
static size_t TreeDepth(const DataAttribute& root) {
    size_t deepest = 0;
    std::vector<std::pair<const DataBinExtention*, size_t>> exts;
    // The root is level 1, and a node's extension and its children each lie one level below it. A
    // lone node thus has depth 2 through its extension, and a node with one child has depth 3.
    std::vector<std::pair<const DataAttribute*, size_t>> nodes{{&root, 1}};
    while (!nodes.empty()) {
        auto [n, d] = nodes.back();
        nodes.pop_back();
        deepest = std::max(deepest, d);
        exts.emplace_back(&n->extension, d + 1);
        for (const auto& c : n->children) nodes.emplace_back(&c, d + 1);
    }
    return std::max(deepest, ExtensionDepth(std::move(exts)));
}

// The limit itself is allowed; only a depth beyond it raises.
void RequireDepth(size_t depth, size_t most) {
    if (depth > most)
        throw py::value_error("nested deeper than " + std::to_string(most) + " node and extension levels");
}

// Has to run before TreeToDict or WriteTree, since it measures without recursion what they then
// walk.
void RequireJsonDepth(const DataAttribute& root) { RequireDepth(TreeDepth(root), attrtools::kMaxTreeDepth); }

// The extension as it stands in its node's JSON form, in that field order.
py::object ExtensionToDict(const Extension& e) {
    // Checked before the copy, which may be as deep as the record.
    RequireDepth(ExtensionDepth({{&e.get(), 2}}), attrtools::kMaxTreeDepth);
    // The start level of 2 counts the node an extension would hang from as level 1, so a record
    // alone meets the same limit as inside a tree.
    return ExtensionToPyDict(e.get());
}

[[noreturn]] static void RaiseJsonError(const attrtools::JsonError& e) {
    // With a location the message reads like "at /name: ..."; without one the error text stands
    // alone.
    throw py::value_error((e.location.empty() ? std::string() : "at " + e.location + ": ") + e.what());
}

// The JSON pointer of the first string that holds U+0000 (the JSON form may
// spell one as {"utf16": "0000"}), or empty: a block would cut it short.
static std::string NulStringAt(const DataAttribute* root, const DataBinExtention* rootExt) {
    const auto holds = [](const CString& text) {
        return std::u16string_view(text).find(u'\0') != std::u16string::npos;
    };
    std::vector<std::pair<const DataAttribute*, std::string>> nodes;
    std::vector<std::pair<const DataBinExtention*, std::string>> exts;
    if (root) nodes.emplace_back(root, "");
    if (rootExt) exts.emplace_back(rootExt, "");
    // Extensions are only collected until the node stack is empty, so a hit in a node's own
    // strings is reported before one in an extension. Both stacks are popped from the back: with
    // U+0000 in the names of children 0 and 1, the result is "/children/1/name".
    while (!nodes.empty() || !exts.empty()) {
        if (!nodes.empty()) {
            // The path is moved out before the entry is popped, as it is still needed to build the
            // paths of the extension and children.
            auto [n, at] = std::move(nodes.back());
            nodes.pop_back();
            if (holds(n->name)) return at + "/name";
            if (holds(n->stringValue)) return at + "/stringValue";
            exts.emplace_back(&n->extension, at + "/extension");
            for (size_t i = 0; i < n->children.size(); ++i)
                nodes.emplace_back(&n->children[i], at + "/children/" + std::to_string(i));
        } else {
            auto [e, at] = std::move(exts.back());
            exts.pop_back();
            if (holds(e->name)) return at + "/name";
            if (holds(e->displayName)) return at + "/displayName";
            for (size_t i = 0; i < e->subExtensions.size(); ++i)
                exts.emplace_back(&e->subExtensions[i], at + "/subExtensions/" + std::to_string(i));
        }
    }
    // Empty can only mean that nothing was found, because each hit ends in a field name, even at
    // the root.
    return {};
}

// Either pointer may be null, which leaves that half of the search out.
void RequireNoNul(const DataAttribute* root, const DataBinExtention* ext) {
    const std::string at = NulStringAt(root, ext);
    if (!at.empty()) throw py::value_error("at " + at + ": a string holding U+0000, which a block cannot keep");
}

static Node NodeFromDict(py::handle dict) {
    auto tree = std::make_unique<Tree>();  // released without recursing, however deep
    try {
        // Only JsonError is turned into a ValueError with a location; an exception of another
        // type, such as a Python error, passes through unchanged.
        tree->node = std::move(attrtools::ReadTreeDocument(JsonFromPy(dict)).tree);
    } catch (const attrtools::JsonError& e) {
        RaiseJsonError(e);
    }
    // Checked while the local Tree still owns the data, so a rejected tree never becomes a Node.
    RequireNoNul(&tree->node, nullptr);
    return Node{NewTree(std::move(tree->node))};
}

Extension ExtensionFromDict(py::handle dict) {
    // The extension is parked in the node of a Tree whose other fields go unused, so an error
    // thrown further down still releases it through Tree.
    auto tree = std::make_unique<Tree>();
    try {
        tree->node.extension = attrtools::ReadExtensionDocument(JsonFromPy(dict));
    } catch (const attrtools::JsonError& e) {
        RaiseJsonError(e);
    }
    RequireNoNul(nullptr, &tree->node.extension);
    return Extension{NewExtensionTree(std::move(tree->node.extension))};
}

namespace {

// to_dict and from_dict.
void BindDictForm(py::class_<Node>& node) {
    node.def(
        "to_dict",
        [](const Node& n) {
            // Must come first, as TreeToDict recurses without a limit of its own.
            RequireJsonDepth(n.get());
            return TreeToDict(n.get());
        },
        R"(The tree as attrblock's JSON form (field names, order and encodings), lossless; json.dumps of it
reads as the same JSON as `attrblock to-json` writes.

    >>> d = ma.Node(ma.Kind.double, "x", -0.0).to_dict(); d["type"], d["doubleValue"]
    (1005, '-0.0')
)");
    node.def_static("from_dict", &NodeFromDict, py::arg("tree"),
                    R"(A tree from the JSON form (as to_dict or attrblock to-json give). ValueError names the field.

    >>> ma.Node.from_dict({"type": "table", "name": "T"}).type
    <Kind.table: 1>
)");
}

// The text of to_json.
py::str JsonText(const Node& n, const py::object& indent, const py::object& compact, const py::object& kindWords,
                 const py::object& int64AsString, const py::object& stringLists, const py::object& omitDefaults) {
    attrtools::JsonOptions options;
    options.kindWords = Flag(kindWords, "kind_words");
    options.int64AsString = Flag(int64AsString, "int64_as_string");
    options.stringLists = Flag(stringLists, "string_lists");
    options.omitDefaults = Flag(omitDefaults, "omit_defaults");
    // compact=True wins over indent, whose value is then not even checked, and options.indent
    // keeps its default. With indent=None the compact argument is not looked at.
    if (!indent.is_none() && !Flag(compact, "compact")) {
        if (!PyLong_Check(indent.ptr()) || PyBool_Check(indent.ptr()))
            throw py::type_error("indent must be int or None");
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(indent.ptr(), &overflow);
        // An int too large for long long sets overflow without raising a Python error, so it has
        // to be tested here. 1000 passes and 1001 raises, while -5 passes and is raised to -1
        // below.
        if (overflow || v > 1000) throw py::value_error("indent is at most 1000 spaces");
        // As nlohmann's dump: a negative width is compact, 0 puts newlines without indentation.
        options.indent = static_cast<int>(std::max(v, -1LL));
    }
    // The options are checked first, so a wrong argument is reported before the tree is walked.
    RequireJsonDepth(n.get());
    // With the GIL held, as save: another thread could change the tree meanwhile.
    std::string text;
    attrtools::WriteTree(n.get(), options, text);
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// to_json and from_json.
void BindTextForm(py::class_<Node>& node) {
    // Only indent may be given by position, as in to_json(4); the other options need their names.
    node.def("to_json", &JsonText, py::arg("indent") = 2, py::kw_only(), py::arg("compact") = false,
             py::arg("kind_words") = false, py::arg("int64_as_string") = false, py::arg("string_lists") = false,
             py::arg("omit_defaults") = false,
             R"(The JSON text, byte for byte as `attrblock to-json` writes it with the same options (without the
final newline): compact (or indent=None) one line; kind_words "type" as its word; int64_as_string
int64Value as a decimal string; string_lists a string value list as "stringList"; omit_defaults
fields at their default left out. Node.from_json reads every variant back to the same tree.

    >>> ma.Node(ma.Kind.int, "x", 5).to_json(compact=True, kind_words=True, omit_defaults=True)
    '{"name":"x","type":"int","intValue":5}'
)");
    node.def_static(
        "from_json",
        [](const py::object& text) {
            std::string_view view;
            if (PyUnicode_Check(text.ptr())) {
                Py_ssize_t size = 0;
                // The UTF-8 buffer belongs to the str object and is not copied, so view is valid
                // only while text lives, which covers this call. A str with a lone surrogate
                // cannot be encoded and raises here.
                const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
                if (!utf8) throw py::error_already_set();
                view = std::string_view(utf8, static_cast<size_t>(size));
            } else if (PyBytes_Check(text.ptr())) {
                // The size is passed along, so a zero byte inside the bytes object does not end
                // the text early.
                view =
                    std::string_view(PyBytes_AS_STRING(text.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(text.ptr())));
            } else {
                throw py::type_error("from_json takes str or bytes");
            }
            auto tree = std::make_unique<Tree>();
            try {
                tree->node = std::move(attrtools::ReadTree(view).tree);
            } catch (const attrtools::JsonError& e) {
                RaiseJsonError(e);
            }
            // JSON text can spell U+0000 as an escape, so parsed text needs the same check as a
            // dict.
            RequireNoNul(&tree->node, nullptr);
            return Node{NewTree(std::move(tree->node))};
        },
        py::arg("text"), R"(A tree from JSON text (str or UTF-8 bytes) as to_json or attrblock to-json write it, any
variant. ValueError names the field (its JSON pointer) or the byte of a syntax error.

    >>> t = ma.build_from_pairs({"A.x": "1"}); ma.Node.from_json(t.to_json(kind_words=True)) == t
    True
)");
}

}  // namespace

void BindJson(py::class_<Node>& node) {
    BindDictForm(node);
    BindTextForm(node);
}

}  // namespace mira3d_attr
