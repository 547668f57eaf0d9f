// Extension and its SubExtensions.
#include "Nodes.h"

#include "Blocks.h"
#include "Json.h"
#include "Lists.h"

#include <string>
#include <vector>

namespace mira3d_attr {

namespace {

// A new record and its fields.
void BindExtensionFields(py::class_<Extension>& ext) {
    ext.def(py::init([](const py::object& name, const py::object& displayName, const py::object& extType,
                        const py::object& guid, const py::object& blocks) {
                // The record is filled as a local value and moved into a tree only at the end, so
                // a conversion that throws leaves no half-made Extension.
                DataBinExtention e;
                e.name = StringFromPy(name, "name");
                e.displayName = StringFromPy(displayName, "displayName");
                // The accepted range is 0 to 4294967295: -1 and 4294967296 raise ValueError, while
                // True raises TypeError because bool is refused as an int.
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
    // The setters take a const Extension because it is only a view: get() still hands out the
    // mutable record, so an assignment changes the tree the view looks into. The new value is
    // converted first, and a failed conversion keeps the old one.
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
            // All blocks are converted before the record is touched, so a bad third item leaves
            // the old blocks in place. Iterating can also run Python code that changes the tree,
            // which is why e.get() is called only after the loop.
            std::vector<std::vector<unsigned char>> list;
            for (auto b : blocks) list.push_back(BytesFromPy(b));
            e.get().binBlocks = std::move(list);
        },
        "The byte blocks, as a list of bytes (a copy; assign a list to change them).");
    ext.def_property_readonly(
        "subExtensions",
        [](const Extension& e) {
            // The list view gets the same owner as this record and the record's address, so edits
            // through it reach this tree and not a copy.
            return SubExtensions{std::make_unique<Ref>(e.at().owner(), &e.get(), RefKind::Extension)};
        },
        "The live list of nested extensions.");
}

// Copies, pickling, comparison, the JSON form and repr.
void BindExtensionForms(py::class_<Extension>& ext) {
    ext.def(
        "copy", [](const Extension& e) { return Extension{NewExtensionTree(CopyTree(e.get()))}; },
        R"(A deep copy as a record of its own.

    >>> n = ma.Node(); e = n.extension.copy(); e.name = "E"; n.extension.name
    ''
)");
    ext.def(
        "__reduce__",
        [](const Extension& e) {
            // Pickle stores the function by its name in the core module and calls it with the dict
            // on loading, so renaming it breaks existing pickles. A record nested too deep for the
            // JSON form raises ValueError here.
            return py::make_tuple(CoreModule().attr("_extension_from_dict"), py::make_tuple(ExtensionToDict(e)));
        },
        R"(Pickles the record as one of its own, through its JSON form.

    >>> import pickle; e = ma.Extension("N", binBlocks=[b"\x01"]); pickle.loads(pickle.dumps(e)) == e
    True
)");
    ext.def("__eq__", [](const Extension& a, const Extension& b) { return SameTree(a.get(), b.get()); });
    // pybind11 tries overloads in the order they were bound. This one accepts any object, so it
    // must come second; bound first, it would make every comparison False.
    ext.def("__eq__", [](const Extension&, const py::object&) { return false; });
    // Records compare by content and can change, so a content hash could go stale inside a set or
    // dict. None makes hash() raise TypeError.
    ext.attr("__hash__") = py::none();
    ext.def("to_dict", &ExtensionToDict, R"(The record as the "extension" field of attrblock's JSON form.

    >>> list(ma.Extension("N").to_dict())
    ['guid', 'displayName', 'name', 'extType', 'binBlocks', 'subExtensions']
)");
    ext.def_static("from_dict", &ExtensionFromDict, py::arg("extension"), R"(A record from its JSON form.

    >>> ma.Extension.from_dict({"name": "N", "binBlocks": ["0102"]}).binBlocks
    [b'\x01\x02']
)");
    // A name may hold lone surrogates, which have no UTF-8 form. Python's repr writes them as
    // escapes, so the cast to std::string works, and it quotes the name as well.
    ext.def("__repr__",
            [](const Extension& e) { return "<Extension " + py::repr(ToPy(e.get().name)).cast<std::string>() + ">"; });
}

constexpr const char* kSubExtensionsIndexDoc = R"(Position of the first record equal to extension from start to stop;
ValueError when there is none.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s.index(ma.Extension("E"))
    0
)";

// The strings fill ListEditDocs by position: item, pop, append, insert, clear. All have the same
// type, so a swap would compile unnoticed. The first is also the keyword name of the argument, as
// in append(extension=e).
constexpr ListEditDocs kSubExtensionsEditDocs = {
    "extension",
    R"(Removes the record at index (the last by default) and returns it.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s.pop().name, len(s)
    ('E', 0)
)",
    R"(Appends a copy of the record.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("E")); s[0].name
    'E'
)",
    R"(Inserts a copy of the record before index.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension("B")); s.insert(0, ma.Extension("A"))
    >>> [e.name for e in s]
    ['A', 'B']
)",
    R"(Removes every record.

    >>> s = ma.Extension().subExtensions; s.append(ma.Extension()); s.clear(); len(s)
    0
)",
};

// SubExtensions as Python's lists.
void BindSubExtensionsList(py::class_<SubExtensions>& subs) {
    // ExtensionList supplies the edits that keep existing views with their records. Item
    // assignment, append and insert store copies, while pop returns a view of the very record it
    // removed.
    BindListSequence<SubExtensions, ExtensionList>(subs, kSubExtensionsIndexDoc);
    BindListEdits<SubExtensions, ExtensionList>(subs, kSubExtensionsEditDocs);
}

}  // namespace

void BindExtensions(py::module_& m) {
    auto ext = ClassOf<Extension>(m, "Extension");
    BindExtensionFields(ext);
    BindExtensionForms(ext);
    // SubExtensions may be registered after the property that returns it, since pybind11 looks up
    // the class of a returned value at call time.
    auto subs = ClassOf<SubExtensions>(m, "SubExtensions");
    BindSubExtensionsList(subs);
}

}  // namespace mira3d_attr
