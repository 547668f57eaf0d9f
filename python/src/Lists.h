#pragma once

#include "Views.h"

#include <algorithm>
#include <functional>
#include <vector>

// What Children and SubExtensions share with Python's lists: slices, index,
// count and in, over the records of a vector.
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

}  // namespace mira3d_attr
