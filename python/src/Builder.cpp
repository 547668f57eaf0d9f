// Trees built table by table, and from dotted pairs.
#include "Builder.h"

#include "Json.h"
#include "Views.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>

#include <pybind11/stl.h>

#include <memory>
#include <utility>
#include <vector>

namespace mira3d_attr {

namespace {

using Mira3DAppAttribute::CAttributeBuilder;

// The builder is held by pointer: its own default state allocates.
struct Builder {
    // Null on a Builder whose Python __init__ has not run, for example one made with
    // Builder.__new__ alone. The factory given to py::init in BindBuilderTables is what fills it.
    std::unique_ptr<CAttributeBuilder> made;
    static void* operator new(size_t size) { return EmptyValue<Builder>(size); }
    // The bound methods reach the builder through this check, so an object without its __init__
    // raises a Python error instead of dereferencing null.
    CAttributeBuilder& get() const {
        if (!made) RaiseUnmade("Builder.__init__() was not called");
        return *made;
    }
};

// Turns the false that CAttributeBuilder returns for a refused step into a ValueError. The message
// names the Python method and the likely missing call, since the bool itself carries no reason.
void Check(bool ok, const char* message) {
    if (!ok) throw py::value_error(message);
}

// An extension nested deeper than a block may hold could never be saved:
// refused when it is attached, not at the save.
const DataBinExtention& Attached(const Extension* ext) {
    // The function returns a reference, so "no extension" needs an object that outlives the call.
    // With an extension given, the reference points into the caller's Extension, which the Python
    // argument keeps alive until the bound call returns.
    static const DataBinExtention none;
    if (!ext) return none;
    // The extension itself counts as level 1, and those nested in it add to that.
    RequireDepth(ExtensionDepth({{&ext->get(), 1}}), Mira3DAppAttribute::CDataBlockExt::kMaxNestingDepth);
    return ext->get();
}

// Name, kind, extension and value are all converted before SetTableItem runs, so a conversion that
// throws leaves the tree as it was.
void BuilderSetItem(Builder& b, const py::object& name, const py::object& value, const py::object& kindArg, bool flag,
                    const Extension* ext) {
    const CString n = StringFromPy(name, "name");
    // An explicit kind wins over the type of the value, but the value must still convert to it: 2
    // with kind double is stored as 2.0, while True with kind double is a TypeError from
    // DoubleFromPy. Without a kind, an int is read as 32-bit whatever its size.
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
        // Reached by an explicit kind outside the four above. A value whose type suggests no kind,
        // such as bytes, has already failed in InferKind with a TypeError.
        default:
            throw py::value_error(
                "the builder makes bool, int, double and string items; make other kinds with Node(kind, ...)");
    }
    Check(ok, "set_item: open a table first (items can be set once the root has a child)");
}

// Copies all pairs into C++ strings first and builds the tree in one call afterwards, so an
// invalid pair anywhere in the input means no tree is made.
Node BuildFromPairs(const py::object& pairs, bool flag) {
    std::vector<std::pair<CString, CString>> list;
    // Iterating a dict gives only its keys, so its items are taken. Anything else is iterated as
    // it stands, which lets a list hold the same path twice.
    const py::object items = PyDict_Check(pairs.ptr()) ? pairs.attr("items")() : pairs;
    for (auto pair : items) {
        const auto t = py::reinterpret_borrow<py::sequence>(pair);
        if (t.size() != 2) throw py::value_error("each pair is (path, value)");
        list.emplace_back(StringFromPy(t[0], "a path"), StringFromPy(t[1], "a value"));
    }
    // Counts pairs, not usable paths: a single pair with the one-segment path "x" passes this
    // check.
    if (list.empty()) throw py::value_error("build_from_pairs: no pairs given");
    DataAttribute root;
    CAttributeBuilder::SimpleBuildingAttribute(root, std::move(list), flag);
    return Node{NewTree(std::move(root))};
}

// A new builder, its tree and its tables.
void BindBuilderTables(py::class_<Builder>& builder) {
    // The factory returns a Builder by value, and pybind11 moves it into the Python object. The
    // unique_ptr makes the type move-only, so two Python objects cannot share one
    // CAttributeBuilder.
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
            // The name is converted before BeginTable is called, so a name that is not a str, or
            // that holds U+0000, opens no table. The current node is kept inside
            // CAttributeBuilder, not here.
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
}

void BindBuilderItems(py::class_<Builder>& builder) {
    // The extension default of nullptr shows as None in Python, and None passed by a caller
    // arrives as a null pointer, which Attached turns into the empty extension.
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
            // The iterable is read to its end before the builder is touched, so a generator that
            // raises halfway, or an entry that is not a str, changes nothing in the tree. A plain
            // str is iterated by character: "16" gives the entries "1" and "6".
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
            // Each call fills a fresh local root and moves it into a new tree, so the returned
            // Node shares no DataAttribute object with an earlier result.
            DataAttribute root;
            b.get().End(root);
            return Node{NewTree(std::move(root))};
        },
        R"(The tree built so far, as a tree of its own; building may go on.

    >>> b = ma.Builder(); b.begin(); b.begin_table("A"); first = b.end(); b.end_table(); b.begin_table("B")
    >>> len(first.children), len(b.end().children)
    (1, 2)
)");
}

}  // namespace

// Methods are added to the one class object by two helpers, so a new method belongs in either of
// them. build_from_pairs stands apart: it needs no Builder instance and keeps no state between
// calls.
void BindBuilder(py::module_& m) {
    py::class_<Builder> builder(m, "Builder", R"(Builds a tree table by table.

    >>> b = ma.Builder(); b.begin(); b.begin_table("Pipe")
    >>> b.set_item("DN", 100); b.end_table()
    >>> b.end().children[0].children[0].value
    100
)");
    BindBuilderTables(builder);
    BindBuilderItems(builder);
    m.def("build_from_pairs", &BuildFromPairs, py::arg("pairs"), py::arg("flag") = false,
          R"(A tree of string items from (dotted path, value) pairs (SimpleBuildingAttribute): tables shared
by name, one item per pair, paths of fewer than two segments skipped. ValueError when empty.

    >>> ma.build_from_pairs([("A.x", "1"), ("B.y", "2"), ("A.z", "3")]).get("A", "z")
    '3'
)");
}

}  // namespace mira3d_attr
