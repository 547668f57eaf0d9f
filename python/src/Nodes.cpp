// Node and its Children.
#include "Nodes.h"

#include "Blocks.h"
#include "Json.h"
#include "Lists.h"
#include "Rows.h"

#include <JsonCodec.h>

#include <bit>
#include <string>

namespace mira3d_attr {

namespace {

// Name and value go through Python's own repr, so strings come out quoted and escaped: an int node
// named x holding 5 ends in 'x' = 5>. The child count covers direct children only and is left out
// at zero.
std::string Repr(const DataAttribute& n) {
    std::string text = "<Node " + Mira3D::DATA::KindText(n.type) + " " + py::repr(ToPy(n.name)).cast<std::string>();
    // The range test needs the payload kinds to stay contiguous from kItemByte to kItemBinary.
    // Kinds outside it, such as tables, print no value.
    if (n.type >= K::kItemByte && n.type <= K::kItemBinary) text += " = " + py::repr(ValueToPy(n)).cast<std::string>();
    if (!n.children.empty()) text += ", " + std::to_string(n.children.size()) + " children";
    return text + ">";
}

// A new node, its record fields and its payloads.
void BindNodeFields(py::class_<Node>& node) {
    node.def(py::init([](const py::object& kind, const py::object& name, const py::object& value, bool flag) {
                 DataAttribute n;
                 // The kind is set before the value because SetPayload below is told n.type.
                 n.type = KindFromPy(kind);
                 n.name = StringFromPy(name, "name");
                 n.flag = flag;
                 // None means no value was given: SetPayload is skipped and the record keeps its
                 // default payload.
                 if (!value.is_none()) SetPayload(n, n.type, value);
                 // NewTree moves the record into a Tree of its own and returns a root reference,
                 // which stays out of the registry because no list edit moves a root.
                 return Node{NewTree(std::move(n))};
             }),
             py::arg("kind") = py::int_(0), py::arg("name") = py::str(""), py::arg("value") = py::none(),
             py::arg("flag") = false,
             R"(A new node of its own tree; value goes into the kind's payload field.

    >>> ma.Node(ma.Kind.string, "Rating", "PN16").stringValue
    'PN16'
)");
    // The setters here take a const Node& and still write: Node is a handle, and get() yields the
    // record inside the tree, so a change shows through every other view of that record.
    node.def_property(
        "guid", [](const Node& n) { return GuidToPy(n.get().guid); },
        [](const Node& n, const py::object& v) { n.get().guid = GuidFromPy(v); }, "Identity (uuid.UUID).");
    node.def_property(
        "name", [](const Node& n) { return ToPy(n.get().name); },
        [](const Node& n, const py::object& v) { n.get().name = StringFromPy(v, "name"); }, "Name (str).");
    // Setting the type writes the type alone and converts nothing. An int node holding 5 that
    // becomes a double keeps intValue 5, while value now reads doubleValue.
    node.def_property(
        "type", [](const Node& n) { return KindToPy(n.get().type); },
        [](const Node& n, const py::object& v) { n.get().type = KindFromPy(v); },
        "Kind (Kind, or int for a kind without a word).");
    node.def_property(
        "flag", [](const Node& n) { return n.get().flag; }, [](const Node& n, bool v) { n.get().flag = v; }, "Flag.");
// ValueToPy picks the field by kind, so the getter copies its one field into a fresh record marked
// with the matching kind. That way intValue can be read on a string node as well. The setter
// likewise passes the fixed kind, not the node's own type.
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
    // The bits are copied without any float conversion: 1.0 reads as 1065353216 (0x3F800000), and
    // writing that number gives 1.0 back.
    node.def_property(
        "floatBits", [](const Node& n) { return std::bit_cast<uint32_t>(n.get().floatValue); },
        [](const Node& n, const py::object& bits) {
            n.get().floatValue = std::bit_cast<float>(IntegerFromPy<uint32_t>(bits, "floatBits"));
        },
        "floatValue as its 32 bits (keeps a signalling NaN, which a Python float would quieten).");
    // Both directions follow the type the node has at the moment of the call, so the same property
    // may read a different field after type is set.
    node.def_property(
        "value", [](const Node& n) { return ValueToPy(n.get()); },
        [](const Node& n, const py::object& v) { SetPayload(n.get(), n.get().type, v); },
        R"(The payload of the node's own kind (None for roots and tables).

    >>> n = ma.Node(ma.Kind.double, "p", 2.5); n.value = 3; n.doubleValue
    3.0
)");
    // The copy is complete before AssignExtension destroys the old content, so a node can be given
    // its own extension or one of its subExtensions. The extension record stays in place and
    // existing views of it see the new content; views of the old subExtensions move to trees of
    // their own.
    node.def_property(
        "extension", [](const Node& n) { return ExtensionView(n.at(), n.get().extension); },
        [](const Node& n, const Extension& e) { AssignExtension(n.get().extension, CopyTree(e.get())); },
        "The node's own extension (a live view; assigning copies).");
}

// The node as a whole: its children, copies, comparison and other forms.
void BindNodeForms(py::class_<Node>& node) {
    // The list is reached through its node: the reference targets the node record, not the vector.
    // It is registered, so it follows the node when an edit moves it, and it shares ownership, so
    // the list outlives the Node object it came from.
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
    // A shallow copy is deep too, since children are held by value and two nodes cannot share
    // them.
    node.def("__copy__", [](const Node& n) { return Node{NewTree(CopyTree(n.get()))}; });
    // The memo is ignored because the records hold no Python objects that could be shared with the
    // rest of the copied structure.
    node.def("__deepcopy__", [](const Node& n, py::handle) { return Node{NewTree(CopyTree(n.get()))}; });
    node.def("__reduce__", &ReduceNode, R"(Pickles the node as a tree of its own, through its block.

    >>> import pickle; t = ma.build_from_pairs({"A.x": "1"}); pickle.loads(pickle.dumps(t)) == t
    True
)");
    // pybind11 tries overloads in the order they were defined, so the Node comparison must precede
    // the catch-all below, which would otherwise answer False for two equal nodes.
    node.def("__eq__", [](const Node& a, const Node& b) { return SameTree(a.get(), b.get()); });
    node.def("__eq__", [](const Node&, const py::object&) { return false; });
    // Equality goes by content and the content can change, so nodes are unhashable: they cannot be
    // dict keys or set members.
    node.attr("__hash__") = py::none();
    node.def("__repr__", [](const Node& n) { return Repr(n.get()); });
    BindJson(node);
    node.def(
        "rows",
        [](const Node& n, const py::object& file, bool typed) {
            // RowsToPy puts this object into each row as it is, so its type is checked here.
            if (!PyUnicode_Check(file.ptr())) throw py::type_error("file must be str");
            // The rows point into n's tree, which n keeps alive until both steps are done.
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
}

constexpr const char* kChildrenIndexDoc = R"(Position of the first child equal to node (==, whole trees) from start
to stop; ValueError when there is none.

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}); t.children.index(t.children[1])
    1
)";

// The texts are matched by position: after the word for an item come pop, append, insert and
// clear. A swapped pair would still compile and document the wrong method.
constexpr ListEditDocs kChildrenEditDocs = {
    "node",
    R"(Removes the child at index (the last by default) and returns it, a tree of its own.

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}); t.children.pop().name, len(t.children)
    ('B', 1)
)",
    R"(Appends a copy of node.

    >>> t = ma.Node(ma.Kind.table, "T"); t.children.append(ma.Node(ma.Kind.int, "x", 5)); t.children[0].value
    5
)",
    R"(Inserts a copy of node before index.

    >>> t = ma.build_from_pairs({"A.x": "1"}); t.children.insert(0, ma.Node(ma.Kind.table, "Z"))
    >>> [n.name for n in t.children]
    ['Z', 'A']
)",
    R"(Removes every child.

    >>> t = ma.build_from_pairs({"A.x": "1"}); t.children.clear(); len(t.children)
    0
)",
};

// Children as Python's lists, and extend and repr besides.
void BindChildrenList(py::class_<Children>& children) {
    BindListSequence<Children, NodeList>(children, kChildrenIndexDoc);
    BindListEdits<Children, NodeList>(children, kChildrenEditDocs);
    children.def(
        "extend",
        [](const Children& c, const py::iterable& nodes) {
            // All copies are made before the list is touched. A bad item halfway leaves the list
            // unchanged, and extending a list with itself ends: two children become four.
            Tree held;  // drops the copies made so far without recursing should one fail
            auto& copies = held.node.children;
            for (auto n : nodes) copies.push_back(CopyTree(NodeOf(n.ptr(), "extend").get()));
            for (auto& copy : copies) {
                auto& list = c.get();
                // Growing the vector may move its records; InsertNode, unlike a plain push_back,
                // points the live references at their new addresses.
                InsertNode(list, list.size(), std::move(copy));
            }
        },
        py::arg("nodes"), R"(Appends copies of the nodes.

    >>> t = ma.Node(); t.children.extend([ma.Node(ma.Kind.table, "A"), ma.Node(ma.Kind.table, "B")])
    >>> len(t.children)
    2
)");
    children.def("__repr__", [](const Children& c) { return "<Children of " + Repr(c.at().node()) + ">"; });
}

}  // namespace

// Only names and docstrings are registered here. pybind11 writes type names into a signature when
// a method is defined, and a class not yet registered would show up under its C++ name.
void DeclareViews(py::module_& m) {
    py::class_<Extension>(m, "Extension", R"(An extension record: a view into its tree, or a record of its own.

    >>> e = ma.Extension(name="Note", binBlocks=[b"\x01"])
    >>> e.binBlocks
    [b'\x01']
)");
    py::class_<Node>(m, "Node", R"(A node of an attribute tree: a view into its tree, or a tree of its own.

    >>> n = ma.Node(ma.Kind.int64, "Count", 2**40)
    >>> n.value, n.type
    (1099511627776, <Kind.int64: 1008>)
)");
    // The lookup finds Node only once the class_ above has registered it; earlier it would give
    // null.
    NodeTypeInfo() = py::detail::get_type_info(typeid(Node));
    py::class_<Children>(m, "Children", R"(The live list of a node's children (copies go in).

    >>> t = ma.build_from_pairs({"A.x": "1", "B.y": "2"}).children
    >>> len(t), t[-1].name, [n.name for n in t]
    (2, 'B', ['A', 'B'])
    >>> t[0] = ma.Node(ma.Kind.table, "C"); del t[1]; [n.name for n in t]
    ['C']
)");
    py::class_<SubExtensions>(m, "SubExtensions", R"(The live list of an extension's subExtensions.

    >>> s = ma.Node().extension.subExtensions; s.append(ma.Extension(name="E"))
    >>> len(s), s[0].name, [e.name for e in s]
    (1, 'E', ['E'])
    >>> s[0] = ma.Extension(name="F"); del s[0]; len(s)
    0
)");
}

void BindNodes(py::module_& m) {
    // The class is looked up, not declared again: pybind11 refuses to register the same C++ type
    // twice.
    auto node = ClassOf<Node>(m, "Node");
    BindNodeFields(node);
    BindNodeForms(node);
    auto children = ClassOf<Children>(m, "Children");
    BindChildrenList(children);
}

}  // namespace mira3d_attr
