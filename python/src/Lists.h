#pragma once

#include "Views.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// What Children and SubExtensions share with Python's lists: slices, index,
// count and in, over the records of a vector, and the methods bound alike.
namespace mira3d_attr {

// The positions a slice selects from a list of size items, in its order.
inline std::vector<size_t> SliceIndices(const py::slice& slice, size_t size) {
    py::ssize_t start = 0, stop = 0, step = 0, length = 0;
    if (!slice.compute(static_cast<py::ssize_t>(size), &start, &stop, &step, &length)) throw py::error_already_set();
    std::vector<size_t> at;
    for (py::ssize_t k = 0; k < length; ++k) at.push_back(static_cast<size_t>(start + k * step));
    return at;
}

// list[i] or list[slice] (a Python list of views).
template <class T, class Make>
py::object GetItem(std::vector<T>& list, py::handle i, const Make& make) {
    if (PySlice_Check(i.ptr())) {
        py::list views;
        for (size_t at : SliceIndices(py::reinterpret_borrow<py::slice>(i), list.size())) views.append(make(list[at]));
        return views;
    }
    return py::cast(make(list[Index(i, list.size())]));
}

// del list[i] or del list[slice], through erase(position).
template <class T>
void DelItem(std::vector<T>& list, py::handle i, const std::function<void(size_t)>& erase) {
    if (!PySlice_Check(i.ptr())) return erase(Index(i, list.size()));
    std::vector<size_t> at = SliceIndices(py::reinterpret_borrow<py::slice>(i), list.size());
    std::sort(at.begin(), at.end());
    for (auto it = at.rbegin(); it != at.rend(); ++it) erase(*it);
}

// Where the first record equal to value lies between start and stop (as
// list.index takes them), or npos; a value of another type equals none.
template <class T, class View>
size_t Find(const std::vector<T>& list, py::handle value, py::ssize_t start, py::ssize_t stop) {
    if (!py::isinstance<View>(value)) return static_cast<size_t>(-1);
    const T& wanted = value.cast<const View&>().get();
    const auto n = static_cast<py::ssize_t>(list.size());
    const auto clamp = [n](py::ssize_t k) { return k < 0 ? std::max<py::ssize_t>(0, k + n) : std::min(k, n); };
    for (py::ssize_t k = clamp(start); k < clamp(stop); ++k)
        if (SameTree(list[static_cast<size_t>(k)], wanted)) return static_cast<size_t>(k);
    return static_cast<size_t>(-1);
}

template <class T, class View>
size_t Count(const std::vector<T>& list, py::handle value) {
    if (!py::isinstance<View>(value)) return 0;
    const T& wanted = value.cast<const View&>().get();
    return static_cast<size_t>(
        std::count_if(list.begin(), list.end(), [&](const T& r) { return SameTree(r, wanted); }));
}

// index, count and __contains__ of a bound list whose get() is the vector.
template <class Cls, class View>
void BindSearch(Cls& cls, const char* indexDoc) {
    using Self = typename Cls::type;
    cls.def(
        "index",
        [](const Self& s, const py::object& value, py::ssize_t start, py::ssize_t stop) {
            const size_t at =
                Find<typename std::decay_t<decltype(s.get())>::value_type, View>(s.get(), value, start, stop);
            if (at == static_cast<size_t>(-1)) throw py::value_error("not in the list");
            return at;
        },
        py::arg("value"), py::arg("start") = 0, py::arg("stop") = PY_SSIZE_T_MAX, indexDoc);
    cls.def(
        "count",
        [](const Self& s, const py::object& value) {
            return Count<typename std::decay_t<decltype(s.get())>::value_type, View>(s.get(), value);
        },
        "How many records equal value (==, whole trees).\n\n    >>> ma.Node().children.count(ma.Node())\n    0\n");
    cls.def("__contains__", [](const Self& s, const py::object& value) {
        return Find<typename std::decay_t<decltype(s.get())>::value_type, View>(s.get(), value, 0, PY_SSIZE_T_MAX) !=
               static_cast<size_t>(-1);
    });
}

// How a bound list makes views of its records, and its edits, which move the
// views with the records.
struct NodeList {
    using View = Node;
    static Node ViewOf(const Ref& in, DataAttribute& n) { return NodeView(in, n); }
    static void Insert(std::vector<DataAttribute>& l, size_t i, DataAttribute n) { InsertNode(l, i, std::move(n)); }
    static void Erase(std::vector<DataAttribute>& l, size_t i) { EraseNode(l, i); }
    static void Replace(std::vector<DataAttribute>& l, size_t i, DataAttribute n) { ReplaceNode(l, i, std::move(n)); }
    static void Clear(std::vector<DataAttribute>& l) { ClearNodes(l); }
};
struct ExtensionList {
    using View = Extension;
    static Extension ViewOf(const Ref& in, DataBinExtention& e) { return ExtensionView(in, e); }
    static void Insert(std::vector<DataBinExtention>& l, size_t i, DataBinExtention e) {
        InsertExtension(l, i, std::move(e));
    }
    static void Erase(std::vector<DataBinExtention>& l, size_t i) { EraseExtension(l, i); }
    static void Replace(std::vector<DataBinExtention>& l, size_t i, DataBinExtention e) {
        ReplaceExtension(l, i, std::move(e));
    }
    static void Clear(std::vector<DataBinExtention>& l) { ClearExtensions(l); }
};

// len, [i], del, search and iteration of a bound list whose get() is the
// vector; copies go in.
template <class Self, class Ops>
void BindListSequence(py::class_<Self>& cls, const char* indexDoc) {
    using View = typename Ops::View;
    cls.def("__len__", [](const Self& s) { return s.get().size(); });
    cls.def(
        "__getitem__",
        [](const Self& s, const py::object& i) {
            return GetItem(s.get(), i, [&](auto& record) { return Ops::ViewOf(s.at(), record); });
        },
        py::arg("index"));
    cls.def("__setitem__", [](const Self& s, const py::object& i, const View& v) {
        auto& list = s.get();
        const size_t at = Index(i, list.size());
        Ops::Replace(list, at, CopyTree(v.get()));
    });
    cls.def("__delitem__", [](const Self& s, const py::object& i) {
        auto& list = s.get();
        DelItem(list, i, [&](size_t at) { Ops::Erase(list, at); });
    });
    BindSearch<py::class_<Self>, View>(cls, indexDoc);
    cls.def("__iter__", [](const Self& s) {
        py::list views;
        for (auto& record : s.get()) views.append(Ops::ViewOf(s.at(), record));
        return py::iter(views);
    });
}

// The docstrings of a list's edits, and the name of the argument that
// append and insert take.
struct ListEditDocs {
    const char* item;
    const char* pop;
    const char* append;
    const char* insert;
    const char* clear;
};

// pop, append, insert and clear of a bound list.
template <class Self, class Ops>
void BindListEdits(py::class_<Self>& cls, const ListEditDocs& docs) {
    using View = typename Ops::View;
    cls.def(
        "pop",
        [](const Self& s, const py::object& i) {
            auto& list = s.get();
            const size_t at = Index(i, list.size());
            View taken = Ops::ViewOf(s.at(), list[at]);
            Ops::Erase(list, at);  // moves the record into a tree of its own
            return taken;
        },
        py::arg("index") = -1, docs.pop);
    cls.def(
        "append",
        [](const Self& s, const View& v) {
            auto& list = s.get();
            Ops::Insert(list, list.size(), CopyTree(v.get()));
        },
        py::arg(docs.item), docs.append);
    cls.def(
        "insert",
        [](const Self& s, const py::object& i, const View& v) {
            auto& list = s.get();
            Ops::Insert(list, Index(i, list.size(), true), CopyTree(v.get()));
        },
        py::arg("index"), py::arg(docs.item), docs.insert);
    cls.def(
        "clear", [](const Self& s) { Ops::Clear(s.get()); }, docs.clear);
}

}  // namespace mira3d_attr
