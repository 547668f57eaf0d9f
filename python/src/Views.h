#pragma once

#include "Convert.h"
#include "TreeRefs.h"

#include <memory>
#include <string>
#include <vector>

// The bound views of records in a tree, shared by the files that bind them.
namespace mira3d_attr {

// An object that Cls.__new__ made without __init__ has no value; the first
// method called on it gets pybind11 to allocate one with the class's operator
// new and hands that storage over unconstructed. The bound structs therefore
// allocate through EmptyValue, which constructs their empty value there: it
// owns nothing, so a constructor may run over it and pybind11 may free it
// without its destructor, and every accessor refuses it with TypeError.
template <class T>
inline void* EmptyValue(size_t size) {
    return ::new (::operator new(size)) T();
}

[[noreturn]] inline void RaiseUnmade(const char* message) { throw py::type_error(message); }

// A view of a record of a tree through its Ref; Self names the empty value's
// refusal in kUnmade.
template <class Self>
struct RefView {
    std::unique_ptr<Ref> ref;
    static void* operator new(size_t size) { return EmptyValue<Self>(size); }
    const Ref& at() const {
        if (!ref) RaiseUnmade(Self::kUnmade);
        return *ref;
    }
};
struct Node : RefView<Node> {
    static constexpr const char* kUnmade = "Node.__init__() was not called";
    DataAttribute& get() const { return at().node(); }
};
struct Children : RefView<Children> {
    static constexpr const char* kUnmade = "Children has no __init__: the list comes from Node.children";
    std::vector<DataAttribute>& get() const { return at().node().children; }
};
struct Extension : RefView<Extension> {
    static constexpr const char* kUnmade = "Extension.__init__() was not called";
    DataBinExtention& get() const { return at().extension(); }
};
struct SubExtensions : RefView<SubExtensions> {
    static constexpr const char* kUnmade = "SubExtensions has no __init__: the list comes from Extension.subExtensions";
    std::vector<DataBinExtention>& get() const { return at().extension().subExtensions; }
};

// A class that DeclareViews or an earlier Bind function made, to bind more of.
template <class T>
py::class_<T> ClassOf(py::module_& m, const char* name) {
    return py::class_<T>(py::object(m.attr(name)));
}

inline Node NodeView(const Ref& in, DataAttribute& node) {
    return Node{std::make_unique<Ref>(in.owner(), &node, RefKind::Node)};
}
inline Extension ExtensionView(const Ref& in, DataBinExtention& ext) {
    return Extension{std::make_unique<Ref>(in.owner(), &ext, RefKind::Extension)};
}

// A list index as Python's lists take it: any object with __index__; one
// beyond Py_ssize_t is out of range (IndexError), or clamped for an insert.
inline size_t Index(py::handle object, size_t size, bool insert = false) {
    if (!PyIndex_Check(object.ptr()))
        throw py::type_error(std::string("indices must be integers, not ") + Py_TYPE(object.ptr())->tp_name);
    py::ssize_t index = PyNumber_AsSsize_t(object.ptr(), insert ? nullptr : PyExc_IndexError);
    if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
    const auto n = static_cast<py::ssize_t>(size);
    if (index < 0) index += n;
    if (insert) return static_cast<size_t>(index < 0 ? 0 : (index > n ? n : index));
    if (index < 0 || index >= n) throw py::index_error("index out of range");
    return static_cast<size_t>(index);
}

}  // namespace mira3d_attr
