// The mira3d_attr extension module: attribute blocks and trees for Python.
#include "Batch.h"
#include "Blocks.h"
#include "Convert.h"
#include "Json.h"
#include "Lists.h"
#include "Rows.h"
#include "TreeRefs.h"
#include "Views.h"

#include <Encoding.h>
#include <TreeJson.h>
#include <TreeRows.h>

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/DottedPath.h>
#include <Mira3DAppAttribute/Version.h>

#include <pybind11/stl.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace mira3d_attr {

namespace {

using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;

// ---------------------------------------------------------------- values

template <class T>
T IntegerFromPy(py::handle value, const char* kind) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(std::string("a ") + kind + " value must be int");
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max())))
        throw py::value_error(std::string("value out of range for a ") + kind + " (" +
                              std::to_string(std::numeric_limits<T>::min()) + " to " +
                              std::to_string(std::numeric_limits<T>::max()) + ")");
    return static_cast<T>(v);
}

bool BoolFromPy(py::handle value) {
    if (!PyBool_Check(value.ptr())) throw py::type_error("a bool value must be bool");
    return value.ptr() == Py_True;
}

double DoubleFromPy(py::handle value) {
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
        throw py::type_error("a double value must be float or int");
    const double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error("value out of range for a double");
    }
    return d;
}

float FloatFromPy(py::handle value) {
    const double d = DoubleFromPy(value);
    const auto f = static_cast<float>(d);
    if (std::isinf(f) && std::isfinite(d)) throw py::value_error("value out of range for a float");
    return f;
}

std::vector<unsigned char> BytesFromPy(py::handle value) {
    std::vector<unsigned char> bytes;
    CopyBuffer(value, bytes, "a bytes value");
    return bytes;
}

// The payload field of kind gets value; the node's type is left to the caller.
void SetPayload(DataAttribute& n, int32_t kind, py::handle value) {
    switch (kind) {
        case K::kItemByte:
            n.byteValue = IntegerFromPy<uint8_t>(value, "byte");
            break;
        case K::kItemBool:
            n.boolValue = BoolFromPy(value);
            break;
        case K::kItemUInt:
            n.uintValue = IntegerFromPy<uint32_t>(value, "uint");
            break;
        case K::kItemULong:
            n.ulongValue = IntegerFromPy<uint32_t>(value, "ulong");
            break;
        case K::kItemInt:
            n.intValue = IntegerFromPy<int32_t>(value, "int");
            break;
        case K::kItemDouble:
            n.doubleValue = DoubleFromPy(value);
            break;
        case K::kItemString:
            n.stringValue = StringFromPy(value, "a string value");
            break;
        case K::kItemFloat:
            n.floatValue = FloatFromPy(value);
            break;
        case K::kItemInt64:
            n.int64Value = IntegerFromPy<int64_t>(value, "int64");
            break;
        case K::kItemGuid:
            n.guidValue = GuidFromPy(value);
            break;
        case K::kItemBinary:
            n.binaryValue = BytesFromPy(value);
            break;
        default:
            if (!value.is_none()) throw py::value_error("a node of this kind has no value");
    }
}

// The kind a Python value makes when none is given: what the builder makes.
int32_t InferKind(py::handle value) {
    if (PyBool_Check(value.ptr())) return K::kItemBool;
    if (PyLong_Check(value.ptr())) return K::kItemInt;
    if (PyFloat_Check(value.ptr())) return K::kItemDouble;
    if (PyUnicode_Check(value.ptr())) return K::kItemString;
    throw py::type_error("give a kind for a value of type " + std::string(Py_TYPE(value.ptr())->tp_name));
}

// SeekToTableFullPath's rules; the visitor does not hand out its node.
DataAttribute* Seek(DataAttribute& root, const CString& path) {
    return path.IsEmpty() ? &root : Mira3DAppAttribute::FindItem(root, path, K::kNodeTable);
}

DataAttribute MakeItem(const CString& name, py::handle value, int32_t kind, bool flag, const Extension* ext) {
    DataAttribute item;
    item.type = kind;
    item.name = name;
    item.flag = flag;
    SetPayload(item, kind, value);
    CreateNewGuid(item.guid);
    item.extension.subExtensions.push_back(ext ? CopyTree(ext->get()) : DataBinExtention());
    return item;
}

py::object Get(const Node& node, const py::object& tablePath, const py::object& itemName, const py::object& kindArg) {
    const CString path = StringFromPy(tablePath, "table_path");
    const CString item = StringFromPy(itemName, "item");
    const int32_t kind = kindArg.is_none() ? -1 : KindFromPy(kindArg);
    DataBinExtention ext;
    const auto visited = [&](auto value) -> py::object {
        CAttributeVisitor visitor;
        visitor.Init(node.get());
        if (!visitor.SeekToTableFullPath(path)) throw py::key_error("no table \"" + path.ToUtf8() + "\"");
        if (!visitor.GetTableItem(item, value, ext))
            throw py::key_error("no " + std::string(*Mira3D::DATA::KindWord(kind)) + " item \"" + item.ToUtf8() +
                                "\" in table \"" + path.ToUtf8() + "\"");
        if constexpr (std::is_same_v<decltype(value), CString>)
            return ToPy(value);
        else
            return py::cast(value);
    };
    switch (kind) {
        case K::kItemString:
            return visited(CString());
        case K::kItemDouble:
            return visited(0.0);
        case K::kItemInt:
            return visited(int32_t{0});
        case K::kItemBool:
            return visited(false);
        default:
            break;
    }
    DataAttribute* table = Seek(node.get(), path);
    if (!table) throw py::key_error("no table \"" + path.ToUtf8() + "\"");
    for (const auto& c : table->children)
        if (c.type != K::kNodeRoot && c.type != K::kNodeTable && (kind < 0 || c.type == kind) && c.name == item)
            return ValueToPy(c);
    throw py::key_error("no item \"" + item.ToUtf8() + "\" in table \"" + path.ToUtf8() + "\"");
}

void Set(const Node& node, const py::object& tablePath, const py::object& itemName, const py::object& value,
         const py::object& kindArg, bool flag, const Extension* ext) {
    const CString path = StringFromPy(tablePath, "table_path");
    const CString name = StringFromPy(itemName, "item");
    const int32_t kind = kindArg.is_none() ? InferKind(value) : KindFromPy(kindArg);
    if (kind == K::kNodeRoot || kind == K::kNodeTable) throw py::value_error("set makes items, not tables");
    DataAttribute item = MakeItem(name, value, kind, flag, ext);
    DataAttribute* table = Seek(node.get(), path);
    if (!table) {
        ReleaseTree(item);  // its extension may be deep
        throw py::key_error("no table \"" + path.ToUtf8() + "\"");
    }
    auto& list = table->children;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return ReplaceNode(list, i, std::move(item));
    InsertNode(list, list.size(), std::move(item));
}

// Depth first, in stored order, without the root; safe while the tree changes.
class Walk {
public:
    Walk() = default;  // the empty value, see EmptyValue
    explicit Walk(const Node& root) : made_(true) {
        levels_.push_back({std::make_unique<Ref>(root.at().owner(), &root.get(), RefKind::Node), 0});
    }
    Walk(Walk&&) = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    static void* operator new(size_t size) { return EmptyValue<Walk>(size); }

    py::tuple Next() {
        // An exhausted walk stops; one that Node.walk never made is refused.
        if (!made_) RaiseUnmade("Walk has no __init__: walks come from Node.walk()");
        while (!levels_.empty()) {
            Level& top = levels_.back();
            auto& children = top.ref->node().children;
            if (top.next >= children.size()) {
                levels_.pop_back();
                if (!names_.empty()) names_.pop_back();
                continue;
            }
            DataAttribute& child = children[top.next++];
            std::u16string path;
            for (const auto& n : names_) {
                path += n;
                path += u'.';
            }
            path += std::u16string_view(child.name);
            Node view = NodeView(*top.ref, child);
            if (!child.children.empty()) {
                levels_.push_back({std::make_unique<Ref>(top.ref->owner(), &child, RefKind::Node), 0});
                names_.emplace_back(std::u16string_view(child.name));
            }
            return py::make_tuple(ToPy(CString(std::move(path))), std::move(view));
        }
        throw py::stop_iteration();
    }

private:
    struct Level {
        std::unique_ptr<Ref> ref;
        size_t next;
    };
    std::vector<Level> levels_;
    std::vector<std::u16string> names_;
    bool made_ = false;
};

// ---------------------------------------------------------------- builder

// The builder is held by pointer: its own default state allocates.
struct Builder {
    std::unique_ptr<CAttributeBuilder> made;
    static void* operator new(size_t size) { return EmptyValue<Builder>(size); }
    CAttributeBuilder& get() const {
        if (!made) RaiseUnmade("Builder.__init__() was not called");
        return *made;
    }
};

void Check(bool ok, const char* message) {
    if (!ok) throw py::value_error(message);
}

// An extension nested deeper than a block may hold could never be saved:
// refused when it is attached, not at the save.
const DataBinExtention& Attached(const Extension* ext) {
    static const DataBinExtention none;
    if (!ext) return none;
    RequireDepth(ExtensionDepth({{&ext->get(), 1}}), Mira3DAppAttribute::CDataBlockExt::kMaxNestingDepth);
    return ext->get();
}

void BuilderSetItem(Builder& b, const py::object& name, const py::object& value, const py::object& kindArg, bool flag,
                    const Extension* ext) {
    const CString n = StringFromPy(name, "name");
    const int32_t kind = kindArg.is_none() ? InferKind(value) : KindFromPy(kindArg);
    const DataBinExtention& attached = Attached(ext);
    bool ok = false;
    switch (kind) {
        case K::kItemBool:
            ok = b.get().SetTableItem(n, BoolFromPy(value), flag, attached);
            break;
        case K::kItemInt:
            ok = b.get().SetTableItem(n, IntegerFromPy<int32_t>(value, "int"), flag, attached);
            break;
        case K::kItemDouble:
            ok = b.get().SetTableItem(n, DoubleFromPy(value), flag, attached);
            break;
        case K::kItemString:
            ok = b.get().SetTableItem(n, StringFromPy(value, "a string value"), flag, attached);
            break;
        default:
            throw py::value_error(
                "the builder makes bool, int, double and string items; make other kinds with Node(kind, ...)");
    }
    Check(ok, "set_item: open a table first (items can be set once the root has a child)");
}

Node BuildFromPairs(const py::object& pairs, bool flag) {
    std::vector<std::pair<CString, CString>> list;
    const py::object items = PyDict_Check(pairs.ptr()) ? pairs.attr("items")() : pairs;
    for (auto pair : items) {
        const auto t = py::reinterpret_borrow<py::sequence>(pair);
        if (t.size() != 2) throw py::value_error("each pair is (path, value)");
        list.emplace_back(StringFromPy(t[0], "a path"), StringFromPy(t[1], "a value"));
    }
    if (list.empty()) throw py::value_error("build_from_pairs: no pairs given");
    DataAttribute root;
    CAttributeBuilder::SimpleBuildingAttribute(root, std::move(list), flag);
    return Node{NewTree(std::move(root))};
}

// ---------------------------------------------------------------- binding helpers

template <class Cls, class Get, class SetFn>
void Field(Cls& cls, const char* name, Get get, SetFn set, const char* doc) {
    cls.def_property(name, get, set, doc);
}

std::string Repr(const DataAttribute& n) {
    std::string text = "<Node " + Mira3D::DATA::KindText(n.type) + " " + py::repr(ToPy(n.name)).cast<std::string>();
    if (n.type >= K::kItemByte && n.type <= K::kItemBinary) text += " = " + py::repr(ValueToPy(n)).cast<std::string>();
    if (!n.children.empty()) text += ", " + std::to_string(n.children.size()) + " children";
    return text + ">";
}

}  // namespace

}  // namespace mira3d_attr

using namespace mira3d_attr;

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled part of mira3d_attr; import mira3d_attr.";
    m.attr("__version__") = MIRA3D_VERSION_STRING;
    InitKinds(m);

    BindBlockError(m);

    py::class_<Extension> ext(m, "Extension", R"(An extension record: a view into its tree, or a record of its own.

    >>> e = ma.Extension(name="Note", binBlocks=[b"\x01"])
    >>> e.binBlocks
    [b'\x01']
)");
    py::class_<Node> node(m, "Node", R"(A node of an attribute tree: a view into its tree, or a tree of its own.

    >>> n = ma.Node(ma.Kind.int64, "Count", 2**40)
    >>> n.value, n.type
    (1099511627776, <Kind.int64: 1008>)
)");
    NodeTypeInfo() = py::detail::get_type_info(typeid(Node));
    py::class_<Children> children(m, "Children", R"(The live list of a node's children (copies go in).

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}).children
    >>> len(t), t[-1].name, [n.name for n in t]
    (2, 'B', ['A', 'B'])
    >>> t[0] = ma.Node(ma.Kind.table, "C"); del t[1]; [n.name for n in t]
    ['C']
)");
    py::class_<SubExtensions> subs(m, "SubExtensions", R"(The live list of an extension's subExtensions.

    >>> s = ma.Node().extension.subExtensions; s.append(ma.Extension(name="E"))
    >>> len(s), s[0].name, [e.name for e in s]
    (1, 'E', ['E'])
    >>> s[0] = ma.Extension(name="F"); del s[0]; len(s)
    0
)");
    py::class_<Walk> walk(m, "Walk", R"(Iterator of (dotted path, node), as Node.walk gives.

    >>> next(ma.build_from_pairs({"A.x": "1"}).walk())[0]
    'A'
)");
    py::class_<Builder> builder(m, "Builder", R"(Builds a tree table by table.

    >>> b = ma.Builder(); b.begin(); b.begin_table("Pipe")
    >>> b.set_item("DN", 100); b.end_table()
    >>> b.end().children[0].children[0].value
    100
)");

    // ---------------------------------------------------------------- Node
    node.def(py::init([](const py::object& kind, const py::object& name, const py::object& value, bool flag) {
                 DataAttribute n;
                 n.type = KindFromPy(kind);
                 n.name = StringFromPy(name, "name");
                 n.flag = flag;
                 if (!value.is_none()) SetPayload(n, n.type, value);
                 return Node{NewTree(std::move(n))};
             }),
             py::arg("kind") = py::int_(0), py::arg("name") = py::str(""), py::arg("value") = py::none(),
             py::arg("flag") = false,
             R"(A new node of its own tree; value goes into the kind's payload field.

    >>> ma.Node(ma.Kind.string, "Rating", "PN16").stringValue
    'PN16'
)");
    node.def_property(
        "guid", [](const Node& n) { return GuidToPy(n.get().guid); },
        [](const Node& n, const py::object& v) { n.get().guid = GuidFromPy(v); }, "Identity (uuid.UUID).");
    node.def_property(
        "name", [](const Node& n) { return ToPy(n.get().name); },
        [](const Node& n, const py::object& v) { n.get().name = StringFromPy(v, "name"); }, "Name (str).");
    node.def_property(
        "type", [](const Node& n) { return KindToPy(n.get().type); },
        [](const Node& n, const py::object& v) { n.get().type = KindFromPy(v); },
        "Kind (Kind, or int for a kind without a word).");
    node.def_property(
        "flag", [](const Node& n) { return n.get().flag; }, [](const Node& n, bool v) { n.get().flag = v; }, "Flag.");
#define MIRA3D_PAYLOAD(field, kind)                \
    node.def_property(                             \
        #field,                                    \
        [](const Node& n) {                        \
            DataAttribute probe = DataAttribute(); \
            probe.type = kind;                     \
            probe.field = n.get().field;           \
            return ValueToPy(probe);               \
        },                                         \
        [](const Node& n, const py::object& v) { SetPayload(n.get(), kind, v); }, "Payload of Kind " #kind ".")
    MIRA3D_PAYLOAD(byteValue, K::kItemByte);
    MIRA3D_PAYLOAD(boolValue, K::kItemBool);
    MIRA3D_PAYLOAD(uintValue, K::kItemUInt);
    MIRA3D_PAYLOAD(ulongValue, K::kItemULong);
    MIRA3D_PAYLOAD(intValue, K::kItemInt);
    MIRA3D_PAYLOAD(doubleValue, K::kItemDouble);
    MIRA3D_PAYLOAD(stringValue, K::kItemString);
    MIRA3D_PAYLOAD(floatValue, K::kItemFloat);
    MIRA3D_PAYLOAD(int64Value, K::kItemInt64);
    MIRA3D_PAYLOAD(guidValue, K::kItemGuid);
    MIRA3D_PAYLOAD(binaryValue, K::kItemBinary);
#undef MIRA3D_PAYLOAD
    node.def_property(
        "floatBits", [](const Node& n) { return std::bit_cast<uint32_t>(n.get().floatValue); },
        [](const Node& n, const py::object& bits) {
            n.get().floatValue = std::bit_cast<float>(IntegerFromPy<uint32_t>(bits, "floatBits"));
        },
        "floatValue as its 32 bits (keeps a signalling NaN, which a Python float would quieten).");
    node.def_property(
        "value", [](const Node& n) { return ValueToPy(n.get()); },
        [](const Node& n, const py::object& v) { SetPayload(n.get(), n.get().type, v); },
        R"(The payload of the node's own kind (None for roots and tables).

    >>> n = ma.Node(ma.Kind.double, "p", 2.5); n.value = 3; n.doubleValue
    3.0
)");
    node.def_property(
        "extension", [](const Node& n) { return ExtensionView(n.at(), n.get().extension); },
        [](const Node& n, const Extension& e) { AssignExtension(n.get().extension, CopyTree(e.get())); },
        "The node's own extension (a live view; assigning copies).");
    node.def_property_readonly(
        "children",
        [](const Node& n) { return Children{std::make_unique<Ref>(n.at().owner(), &n.get(), RefKind::Node)}; },
        R"(The live list of children: len, [i], del, append, insert, extend, pop, clear.

    >>> t = ma.Node(ma.Kind.table, "T"); t.children.append(ma.Node(ma.Kind.int, "x", 5))
    >>> t.children[0].value
    5
)");
    node.def(
        "copy", [](const Node& n) { return Node{NewTree(CopyTree(n.get()))}; },
        R"(A deep copy as a tree of its own (GUIDs kept).

    >>> t = ma.build_from_pairs({"A.x": "1"}); c = t.copy(); c.name = "other"
    >>> c.guid == t.guid, t.name
    (True, '')
)");
    node.def("__copy__", [](const Node& n) { return Node{NewTree(CopyTree(n.get()))}; });
    node.def("__deepcopy__", [](const Node& n, py::handle) { return Node{NewTree(CopyTree(n.get()))}; });
    node.def("__reduce__", &ReduceNode, R"(Pickles the node as a tree of its own, through its block.

    >>> import pickle; t = ma.build_from_pairs({"A.x": "1"}); pickle.loads(pickle.dumps(t)) == t
    True
)");
    node.def("__eq__", [](const Node& a, const Node& b) { return SameTree(a.get(), b.get()); });
    node.def("__eq__", [](const Node&, const py::object&) { return false; });
    node.attr("__hash__") = py::none();
    node.def("__repr__", [](const Node& n) { return Repr(n.get()); });
    BindJson(node);
    node.def(
        "walk", [](const Node& n) { return Walk(n); },
        R"(Every node below this one, depth first, as (dotted path, node).

    >>> [p for p, n in ma.build_from_pairs({"A.x": "1"}).walk()]
    ['A', 'A.x']
)");
    node.def(
        "rows",
        [](const Node& n, const py::object& file, bool typed) {
            if (!PyUnicode_Check(file.ptr())) throw py::type_error("file must be str");
            return RowsToPy(MakeRows(n.get()), file, typed);
        },
        py::arg("file") = "", py::arg("typed") = false,
        R"(One Row per item: (file, table path, name, kind word, value text, info), as attrblock rows;
typed=True gives the value as its Python value (int, float, bool, str, uuid.UUID, bytes).

    >>> ma.build_from_pairs({"A.x": "1"}).rows("a.blk")
    [Row(file='a.blk', table='A', name='x', kind='string', value='1', info='ext=1')]
    >>> t = ma.build_from_pairs({"A.x": "1"}); t.set("A", "n", 5); t.rows(typed=True)[1].value
    5
)");
    node.def(
        "seek",
        [](const Node& n, const py::object& path) -> py::object {
            DataAttribute* at = Seek(n.get(), StringFromPy(path, "path"));
            if (!at) return py::none();
            return py::cast(NodeView(n.at(), *at));
        },
        py::arg("path"),
        R"(The table at the dotted path below this node (first match per name), or None; "" is this node.

    >>> ma.build_from_pairs({"A.B.x": "1"}).seek("A.B").name
    'B'
)");
    // "No default given": None is a default like any other.
    static auto* noDefault = new py::object(py::module_::import("builtins").attr("object")());
    node.def(
        "get",
        [](const Node& n, const py::object& path, const py::object& item, const py::object& kind,
           const py::object& fallback) -> py::object {
            py::object table = path;
            py::object name = item;
            if (item.is_none()) {
                // One dotted path: the table's path, then the item's name.
                const CString whole = StringFromPy(path, "path");
                const std::u16string_view text(whole);
                const size_t dot = text.rfind(u'.');
                table = ToPy(CString(dot == std::u16string_view::npos ? std::u16string_view() : text.substr(0, dot)));
                name = ToPy(CString(dot == std::u16string_view::npos ? text : text.substr(dot + 1)));
            }
            if (fallback.is(*noDefault)) return Get(n, table, name, kind);
            try {
                return Get(n, table, name, kind);
            } catch (const py::key_error&) {
                return fallback;
            }
        },
        py::arg("path"), py::arg("item") = py::none(), py::arg("kind") = py::none(), py::kw_only(),
        py::arg("default") = *noDefault,
        R"(The value of the first item of that name in the table: get("Pipe.Flange.Rating") with one dotted
path (the last segment the item, the rest the table's path), or get("Pipe.Flange", "Rating") with
the item apart (for names holding a dot). With kind string, double, int or bool the visitor's
GetTableItem reads it (a table only, never the root); without a kind the first item of any kind, also
below the root. KeyError when there is none, unless a default is given.

    >>> t = ma.build_from_pairs({"Pipe.DN": "100", "Pipe.Flange.Rating": "PN16"})
    >>> t.get("Pipe.Flange.Rating"), t.get("Pipe", "DN"), t.get("Pipe.PN", default=None)
    ('PN16', '100', None)
)");
    node.def(
        "set",
        [](const Node& n, const py::object& path, const py::object& item, const py::object& value,
           const py::object& kind, bool flag, const Extension* e) { Set(n, path, item, value, kind, flag, e); },
        py::arg("table_path"), py::arg("item"), py::arg("value"), py::arg("kind") = py::none(), py::arg("flag") = false,
        py::arg("extension") = nullptr,
        R"(Sets an item in the table as the builder does: the first child of that name (of any kind) is
replaced in its place, else the item is appended. The item gets a new GUID and the extension (or a
default one) as its attached extension.

    >>> t = ma.build_from_pairs({"Pipe.DN": "100"}); t.set("Pipe", "PN", 16); t.get("Pipe", "PN")
    16
)");

    // ---------------------------------------------------------------- Children
    children.def("__len__", [](const Children& c) { return c.get().size(); });
    children.def(
        "__getitem__",
        [](const Children& c, const py::object& i) {
            return GetItem(c.get(), i, [&](DataAttribute& n) { return NodeView(c.at(), n); });
        },
        py::arg("index"));
    children.def("__setitem__", [](const Children& c, const py::object& i, const Node& n) {
        auto& list = c.get();
        const size_t at = Index(i, list.size());
        ReplaceNode(list, at, CopyTree(n.get()));
    });
    children.def("__delitem__", [](const Children& c, const py::object& i) {
        auto& list = c.get();
        DelItem(list, i, [&](size_t at) { EraseNode(list, at); });
    });
    BindSearch<decltype(children), Node>(children,
                                         R"(Position of the first child equal to node (==, whole trees) from start
to stop; ValueError when there is none.

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}); t.children.index(t.children[1])
    1
)");
    children.def(
        "pop",
        [](const Children& c, const py::object& i) {
            auto& list = c.get();
            const size_t at = Index(i, list.size());
            Node taken = NodeView(c.at(), list[at]);
            EraseNode(list, at);  // moves the node into a tree of its own
            return taken;
        },
        py::arg("index") = -1, R"(Removes the child at index (the last by default) and returns it, a tree of its own.

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}); t.children.pop().name, len(t.children)
    ('B', 1)
)");
    children.def(
        "append",
        [](const Children& c, const Node& n) {
            auto& list = c.get();
            InsertNode(list, list.size(), CopyTree(n.get()));
        },
        py::arg("node"), R"(Appends a copy of node.

    >>> t = ma.Node(ma.Kind.table, "T"); t.children.append(ma.Node(ma.Kind.int, "x", 5)); t.children[0].value
    5
)");
    children.def(
        "insert",
        [](const Children& c, const py::object& i, const Node& n) {
            auto& list = c.get();
            InsertNode(list, Index(i, list.size(), true), CopyTree(n.get()));
        },
        py::arg("index"), py::arg("node"), R"(Inserts a copy of node before index.

    >>> t = ma.build_from_pairs({"A.x": "1"}); t.children.insert(0, ma.Node(ma.Kind.table, "Z"))
    >>> [n.name for n in t.children]
    ['Z', 'A']
)");
    children.def(
        "extend",
        [](const Children& c, const py::iterable& nodes) {
            Tree held;  // drops the copies made so far without recursing should one fail
            auto& copies = held.node.children;
            for (auto n : nodes) copies.push_back(CopyTree(NodeOf(n.ptr(), "extend").get()));
            for (auto& copy : copies) {
                auto& list = c.get();
                InsertNode(list, list.size(), std::move(copy));
            }
        },
        py::arg("nodes"), R"(Appends copies of the nodes.

    >>> t = ma.Node(); t.children.extend([ma.Node(ma.Kind.table, "A"), ma.Node(ma.Kind.table, "B")])
    >>> len(t.children)
    2
)");
    children.def(
        "clear", [](const Children& c) { ClearNodes(c.get()); }, R"(Removes every child.

    >>> t = ma.build_from_pairs({"A.x": "1"}); t.children.clear(); len(t.children)
    0
)");
    children.def("__iter__", [](const Children& c) {
        py::list views;
        for (auto& n : c.get()) views.append(NodeView(c.at(), n));
        return py::iter(views);
    });
    children.def("__repr__", [](const Children& c) { return "<Children of " + Repr(c.at().node()) + ">"; });

    // ---------------------------------------------------------------- Extension
    ext.def(py::init([](const py::object& name, const py::object& displayName, const py::object& extType,
                        const py::object& guid, const py::object& blocks) {
                DataBinExtention e;
                e.name = StringFromPy(name, "name");
                e.displayName = StringFromPy(displayName, "displayName");
                e.extType = IntegerFromPy<uint32_t>(extType, "extType");
                if (!guid.is_none()) e.guid = GuidFromPy(guid);
                if (!blocks.is_none())
                    for (auto b : blocks) e.binBlocks.push_back(BytesFromPy(b));
                return Extension{NewExtensionTree(std::move(e))};
            }),
            py::arg("name") = py::str(""), py::arg("displayName") = py::str(""), py::arg("extType") = py::int_(0),
            py::arg("guid") = py::none(), py::arg("binBlocks") = py::none(),
            R"(A new extension record of its own (null GUID unless given).

    >>> ma.Extension("Note", extType=2, guid="{00000000-0000-0000-0000-000000000001}").guid.int
    1
)");
    ext.def_property(
        "guid", [](const Extension& e) { return GuidToPy(e.get().guid); },
        [](const Extension& e, const py::object& v) { e.get().guid = GuidFromPy(v); }, "Identity (uuid.UUID).");
    ext.def_property(
        "displayName", [](const Extension& e) { return ToPy(e.get().displayName); },
        [](const Extension& e, const py::object& v) { e.get().displayName = StringFromPy(v, "displayName"); });
    ext.def_property(
        "name", [](const Extension& e) { return ToPy(e.get().name); },
        [](const Extension& e, const py::object& v) { e.get().name = StringFromPy(v, "name"); });
    ext.def_property(
        "extType", [](const Extension& e) { return e.get().extType; },
        [](const Extension& e, const py::object& v) { e.get().extType = IntegerFromPy<uint32_t>(v, "extType"); });
    ext.def_property(
        "binBlocks",
        [](const Extension& e) {
            py::list blocks;
            for (const auto& b : e.get().binBlocks)
                blocks.append(py::bytes(reinterpret_cast<const char*>(b.data()), b.size()));
            return blocks;
        },
        [](const Extension& e, const py::iterable& blocks) {
            std::vector<std::vector<unsigned char>> list;
            for (auto b : blocks) list.push_back(BytesFromPy(b));
            e.get().binBlocks = std::move(list);
        },
        "The byte blocks, as a list of bytes (a copy; assign a list to change them).");
    ext.def_property_readonly(
        "subExtensions",
        [](const Extension& e) {
            return SubExtensions{std::make_unique<Ref>(e.at().owner(), &e.get(), RefKind::Extension)};
        },
        "The live list of nested extensions.");
    ext.def(
        "copy", [](const Extension& e) { return Extension{NewExtensionTree(CopyTree(e.get()))}; },
        R"(A deep copy as a record of its own.

    >>> n = ma.Node(); e = n.extension.copy(); e.name = "E"; n.extension.name
    ''
)");
    ext.def(
        "__reduce__",
        [](const Extension& e) {
            return py::make_tuple(CoreModule().attr("_extension_from_dict"), py::make_tuple(ExtensionToDict(e)));
        },
        R"(Pickles the record as one of its own, through its JSON form.

    >>> import pickle; e = ma.Extension("N", binBlocks=[b"\x01"]); pickle.loads(pickle.dumps(e)) == e
    True
)");
    ext.def("__eq__", [](const Extension& a, const Extension& b) { return SameTree(a.get(), b.get()); });
    ext.def("__eq__", [](const Extension&, const py::object&) { return false; });
    ext.attr("__hash__") = py::none();
    ext.def("to_dict", &ExtensionToDict, R"(The record as the "extension" field of attrblock's JSON form.

    >>> list(ma.Extension("N").to_dict())
    ['guid', 'displayName', 'name', 'extType', 'binBlocks', 'subExtensions']
)");
    ext.def_static("from_dict", &ExtensionFromDict, py::arg("extension"), R"(A record from its JSON form.

    >>> ma.Extension.from_dict({"name": "N", "binBlocks": ["0102"]}).binBlocks
    [b'\x01\x02']
)");
    ext.def("__repr__",
            [](const Extension& e) { return "<Extension " + py::repr(ToPy(e.get().name)).cast<std::string>() + ">"; });

    subs.def("__len__", [](const SubExtensions& s) { return s.get().size(); });
    subs.def(
        "__getitem__",
        [](const SubExtensions& s, const py::object& i) {
            return GetItem(s.get(), i, [&](DataBinExtention& e) { return ExtensionView(s.at(), e); });
        },
        py::arg("index"));
    subs.def("__setitem__", [](const SubExtensions& s, const py::object& i, const Extension& e) {
        auto& list = s.get();
        ReplaceExtension(list, Index(i, list.size()), CopyTree(e.get()));
    });
    subs.def("__delitem__", [](const SubExtensions& s, const py::object& i) {
        auto& list = s.get();
        DelItem(list, i, [&](size_t at) { EraseExtension(list, at); });
    });
    BindSearch<decltype(subs), Extension>(subs, R"(Position of the first record equal to extension from start to stop;
ValueError when there is none.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s.index(ma.Extension("E"))
    0
)");
    subs.def(
        "pop",
        [](const SubExtensions& s, const py::object& i) {
            auto& list = s.get();
            const size_t at = Index(i, list.size());
            Extension taken = ExtensionView(s.at(), list[at]);
            EraseExtension(list, at);
            return taken;
        },
        py::arg("index") = -1, R"(Removes the record at index (the last by default) and returns it.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s.pop().name, len(s)
    ('E', 0)
)");
    subs.def(
        "append",
        [](const SubExtensions& s, const Extension& e) {
            auto& list = s.get();
            InsertExtension(list, list.size(), CopyTree(e.get()));
        },
        py::arg("extension"), R"(Appends a copy of the record.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s[0].name
    'E'
)");
    subs.def(
        "insert",
        [](const SubExtensions& s, const py::object& i, const Extension& e) {
            auto& list = s.get();
            InsertExtension(list, Index(i, list.size(), true), CopyTree(e.get()));
        },
        py::arg("index"), py::arg("extension"), R"(Inserts a copy of the record before index.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("B")); s.insert(0, ma.Extension("A"))
    >>> [e.name for e in s]
    ['A', 'B']
)");
    subs.def(
        "clear", [](const SubExtensions& s) { ClearExtensions(s.get()); }, R"(Removes every record.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension()); s.clear(); len(s)
    0
)");
    subs.def("__iter__", [](const SubExtensions& s) {
        py::list views;
        for (auto& e : s.get()) views.append(ExtensionView(s.at(), e));
        return py::iter(views);
    });

    walk.def("__iter__", [](py::object self) { return self; });
    walk.def("__next__", &Walk::Next);

    // ---------------------------------------------------------------- Builder
    builder.def(py::init([] { return Builder{std::make_unique<CAttributeBuilder>()}; }),
                R"(A builder with no tree yet; begin() starts one.

    >>> b = ma.Builder(); b.begin(); b.end().type
    <Kind.root: 0>
)");
    builder.def(
        "begin", [](Builder& b) { b.get().Begin(); }, R"(Starts a new tree (a root with a new GUID).

    >>> b = ma.Builder(); b.begin(); b.end().guid.int != 0
    True
)");
    builder.def(
        "begin_table",
        [](Builder& b, const py::object& name) {
            Check(b.get().BeginTable(StringFromPy(name, "name")), "begin_table: call begin() first");
        },
        py::arg("name"), R"(Appends a table to the current node and enters it.

    >>> b = ma.Builder(); b.begin(); b.begin_table("Pipe"); b.begin_table("Flange")
    >>> b.end().seek("Pipe.Flange").name
    'Flange'
)");
    builder.def(
        "end_table", [](Builder& b) { Check(b.get().EndTable(), "end_table: no table is open"); },
        R"(Returns to the parent of the current table.

    >>> b = ma.Builder(); b.begin(); b.begin_table("A"); b.end_table(); b.begin_table("B")
    >>> [n.name for n in b.end().children]
    ['A', 'B']
)");
    builder.def(
        "set_item",
        [](Builder& b, const py::object& name, const py::object& value, const py::object& kind, bool flag,
           const Extension* e) { BuilderSetItem(b, name, value, kind, flag, e); },
        py::arg("name"), py::arg("value"), py::arg("kind") = py::none(), py::arg("flag") = false,
        py::arg("extension") = nullptr,
        R"(Sets an item in the current node (SetTableItem): bool, int (32-bit), double or string, from the
value's type unless kind says. The first child of that name is replaced in place.

    >>> b = ma.Builder(); b.begin(); b.begin_table("Pipe")
    >>> b.set_item("DN", 100); b.set_item("Ratio", 2, kind=ma.Kind.double)
    >>> [(n.name, n.value) for n in b.end().children[0].children]
    [('DN', 100), ('Ratio', 2.0)]
)");
    builder.def(
        "set_list_item",
        [](Builder& b, const py::object& name, const py::object& value, const py::iterable& values, bool flag,
           const Extension* e) {
            std::vector<CString> list;
            for (auto v : values) list.push_back(StringFromPy(v, "a list value"));
            const DataBinExtention& attached = Attached(e);
            Check(b.get().SetTableListItem(StringFromPy(name, "name"), StringFromPy(value, "value"), list, flag,
                                           attached),
                  "set_list_item: open a table first, or the list is too large");
        },
        py::arg("name"), py::arg("value"), py::arg("values"), py::arg("flag") = false, py::arg("extension") = nullptr,
        R"(A string item with its string value list (SetTableListItem).

    >>> b = ma.Builder(); b.begin(); b.begin_table("Pipe")
    >>> b.set_list_item("PN", "16", ["10", "16", "25"])
    >>> b.end().rows()[0][1:]
    ('Pipe', 'PN', 'string', '16', 'ext=1,list')
)");
    builder.def(
        "end",
        [](Builder& b) {
            DataAttribute root;
            b.get().End(root);
            return Node{NewTree(std::move(root))};
        },
        R"(The tree built so far, as a tree of its own; building may go on.

    >>> b = ma.Builder(); b.begin(); b.begin_table("A"); first = b.end(); b.end_table(); b.begin_table("B")
    >>> len(first.children), len(b.end().children)
    (1, 2)
)");

    // ---------------------------------------------------------------- functions
    BindBlockFunctions(m);
    BindRows(m);
    BindBatch(m);
    m.def("build_from_pairs", &BuildFromPairs, py::arg("pairs"), py::arg("flag") = false,
          R"(A tree of string items from (dotted path, value) pairs (SimpleBuildingAttribute): tables shared
by name, one item per pair, paths of fewer than two segments skipped. ValueError when empty.

    >>> ma.build_from_pairs([("A.x", "1"), ("B.y", "2"), ("A.z", "3")]).get("A", "z")
    '3'
)");
}
