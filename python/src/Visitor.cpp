// The tree by dotted paths, as the visitor reads it, and the walk.
#include "Visitor.h"

#include "Views.h"

#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace mira3d_attr {

namespace {

using Mira3DAppAttribute::CAttributeVisitor;

// SeekToTableFullPath's rules; the visitor does not hand out its node.
DataAttribute* Seek(DataAttribute& root, const CString& path) {
    // An empty path is the node itself, whatever its type; otherwise FindItem is asked for a
    // table, and null means there is none.
    return path.IsEmpty() ? &root : Mira3DAppAttribute::FindItem(root, path, K::kNodeTable);
}

// Builds the item apart from the tree, so an exception raised here leaves the caller's tree as it
// was.
DataAttribute MakeItem(const CString& name, py::handle value, int32_t kind, bool flag, const Extension* ext) {
    DataAttribute item;
    item.type = kind;
    item.name = name;
    item.flag = flag;
    SetPayload(item, kind, value);
    CreateNewGuid(item.guid);
    // The attached extension goes into subExtensions, a default one when ext is null. It is a copy
    // taken before the list changes, so the item keeps its own even if ext views the node that Set
    // is about to replace.
    item.extension.subExtensions.push_back(ext ? CopyTree(ext->get()) : DataBinExtention());
    return item;
}

// Reads one item by one of two routes: string, double, int and bool go through CAttributeVisitor,
// while other kinds, and no kind (-1), go through Seek and a scan of the table's children. Both
// raise KeyError for a missing table or item, which is what lets the bound get fall back to a
// default.
py::object Get(const Node& node, const py::object& tablePath, const py::object& itemName, const py::object& kindArg) {
    const CString path = StringFromPy(tablePath, "table_path");
    const CString item = StringFromPy(itemName, "item");
    const int32_t kind = kindArg.is_none() ? -1 : KindFromPy(kindArg);
    DataBinExtention ext;
    // The argument only supplies a type and a starting value: visited(0.0) makes value a double,
    // which GetTableItem then fills. The kind is one of the four in the switch below, so not the
    // -1 of no kind when KindWord looks it up.
    const auto visited = [&](auto value) -> py::object {
        CAttributeVisitor visitor;
        visitor.Init(node.get());
        if (!visitor.SeekToTableFullPath(path)) throw py::key_error("no table \"" + path.ToUtf8() + "\"");
        if (!visitor.GetTableItem(item, value, ext))
            throw py::key_error("no " + std::string(*Mira3D::DATA::KindWord(kind)) + " item \"" + item.ToUtf8() +
                                "\" in table \"" + path.ToUtf8() + "\"");
        // Decided per type at compile time: strings go through ToPy, numbers and bools through
        // pybind11's own cast.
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
    // Stored order decides among duplicates. Subtables are skipped even when their name matches,
    // so a table "Flange" does not hide a later item "Flange".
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
    // Compares names alone, so a subtable "Rating" gives way to an item "Rating" too. Only the
    // first match is replaced; later duplicates stay.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return ReplaceNode(list, i, std::move(item));
    InsertNode(list, list.size(), std::move(item));
}

// Depth first, in stored order, without the root; safe while the tree changes.
class Walk {
public:
    Walk() = default;  // the empty value, see EmptyValue
    // root.at() refuses an unmade Node here, so a walk with made_ set starts from a real record.
    // The root gets a level but no name, which keeps it out of both the results and the paths.
    explicit Walk(const Node& root) : made_(true) {
        levels_.push_back({std::make_unique<Ref>(root.at().owner(), &root.get(), RefKind::Node), 0});
    }
    // Move only, as each level owns its Ref; pybind11 moves the Walk that Node.walk returns into
    // its Python object.
    Walk(Walk&&) = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    static void* operator new(size_t size) { return EmptyValue<Walk>(size); }

    // Each call does just enough to find one node: it drops finished levels, takes the next child
    // of the deepest one left, and queues that child's own children for the following call. For a
    // table A holding x it gives "A", then "A.x", then stops.
    py::tuple Next() {
        // An exhausted walk stops; one that Node.walk never made is refused.
        if (!made_) RaiseUnmade("Walk has no __init__: walks come from Node.walk()");
        while (!levels_.empty()) {
            Level& top = levels_.back();
            auto& children = top.ref->node().children;
            if (top.next >= children.size()) {
                levels_.pop_back();
                // names_ has one entry fewer than levels_, since the root has none; when the
                // root's own level goes, names_ is already empty.
                if (!names_.empty()) names_.pop_back();
                continue;
            }
            // The position is an index, advanced before the child is returned, and the list is
            // read afresh on each call. A list that reallocates between calls therefore does not
            // invalidate it, and nodes appended to an unfinished level are still visited.
            DataAttribute& child = children[top.next++];
            std::u16string path;
            // Names are joined without escaping: an item "a.b" in table A gives "A.a.b", the same
            // text as three nested names.
            for (const auto& n : names_) {
                path += n;
                path += u'.';
            }
            path += std::u16string_view(child.name);
            Node view = NodeView(*top.ref, child);
            // The path and the view have to be ready by now: push_back may reallocate levels_ and
            // leave top dangling, and names_ must not hold the child's name while its own path is
            // built. A child without children gets no level, so those added to it after this call
            // are not walked.
            if (!child.children.empty()) {
                levels_.push_back({std::make_unique<Ref>(top.ref->owner(), &child, RefKind::Node), 0});
                names_.emplace_back(std::u16string_view(child.name));
            }
            return py::make_tuple(ToPy(CString(std::move(path))), std::move(view));
        }
        // levels_ stays empty from here on, so further calls stop again.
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

void BindWalk(py::module_& m) {
    py::class_<Walk> walk(m, "Walk", R"(Iterator of (dotted path, node), as Node.walk gives.

    >>> next(ma.build_from_pairs({"A.x": "1"}).walk())[0]
    'A'
)");
    // Hands back the same Python object, so a for loop over a half-used walk goes on from where it
    // stood.
    walk.def("__iter__", [](py::object self) { return self; });
    walk.def("__next__", &Walk::Next);
    auto node = ClassOf<Node>(m, "Node");
    node.def(
        "walk", [](const Node& n) { return Walk(n); },
        R"(Every node below this one, depth first, as (dotted path, node).

    >>> [p for p, n in ma.build_from_pairs({"A.x": "1"}).walk()]
    ['A', 'A.x']
)");
}

void BindPaths(py::module_& m) {
    auto node = ClassOf<Node>(m, "Node");
    node.def(
        "seek",
        [](const Node& n, const py::object& path) -> py::object {
            DataAttribute* at = Seek(n.get(), StringFromPy(path, "path"));
            if (!at) return py::none();
            // The new view takes its owner from n's Ref, as the table found lies in the same tree.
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
                // A view into whole, which must outlive it. "Pipe.Flange.Rating" splits at index
                // 11 into "Pipe.Flange" and "Rating"; "Rating" alone gives an empty table path,
                // and "Pipe." an empty item name.
                const std::u16string_view text(whole);
                const size_t dot = text.rfind(u'.');
                table = ToPy(CString(dot == std::u16string_view::npos ? std::u16string_view() : text.substr(0, dot)));
                name = ToPy(CString(dot == std::u16string_view::npos ? text : text.substr(dot + 1)));
            }
            // Compared by identity, so default=None counts as a default. The marker is allocated
            // once and never freed, so no destructor releases a Python object after the
            // interpreter has gone.
            if (fallback.is(*noDefault)) return Get(n, table, name, kind);
            try {
                return Get(n, table, name, kind);
            } catch (const py::key_error&) {
                // Other errors, such as the TypeError of an unmade Node, still reach the caller.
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
    // None for the extension arrives as a null pointer, for which MakeItem attaches a default one.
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
}

}  // namespace

// m must already hold Node, since both functions look it up by name through ClassOf, which raises
// if it is absent.
void BindVisitor(py::module_& m) {
    BindWalk(m);
    BindPaths(m);
}

}  // namespace mira3d_attr
