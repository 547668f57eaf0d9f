// The mira3d_attr extension module: attribute blocks and trees for Python.
#include "Convert.h"
#include "TreeRefs.h"

#include <Encoding.h>
#include <TreeJson.h>
#include <TreeRows.h>

#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/BlockMemory.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <locale.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace mira3d_attr {

namespace {

using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
namespace K = Mira3D::DATA;

// ---------------------------------------------------------------- views

// An object that Cls.__new__ made without __init__ has no value; the first
// method called on it gets pybind11 to allocate one with the class's operator
// new and hands that storage over unconstructed. The bound structs therefore
// allocate through EmptyValue, which constructs their empty value there: it
// owns nothing, so a constructor may run over it and pybind11 may free it
// without its destructor, and every accessor refuses it with TypeError.
template <class T>
void* EmptyValue(size_t size) {
    return ::new (::operator new(size)) T();
}

[[noreturn]] void RaiseUnmade(const char* message) { throw py::type_error(message); }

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

Node NodeView(const Ref& in, DataAttribute& node) {
    return Node{std::make_unique<Ref>(in.owner(), &node, RefKind::Node)};
}
Extension ExtensionView(const Ref& in, DataBinExtention& ext) {
    return Extension{std::make_unique<Ref>(in.owner(), &ext, RefKind::Extension)};
}

size_t Index(py::ssize_t index, size_t size, bool insert = false) {
    const auto n = static_cast<py::ssize_t>(size);
    if (index < 0) index += n;
    if (insert) return static_cast<size_t>(index < 0 ? 0 : (index > n ? n : index));
    if (index < 0 || index >= n) throw py::index_error("index out of range");
    return static_cast<size_t>(index);
}

// ---------------------------------------------------------------- errors

py::object& BlockErrorType() {
    static auto* type = new py::object;
    return *type;
}

[[noreturn]] void RaiseBlockError(uint64_t offset, const std::string& path, const std::string& reason) {
    // The text of attrblock check; a deeply nested path keeps its ends.
    std::string shown = path.empty() ? "root" : path;
    if (shown.size() > 160) shown = shown.substr(0, 60) + "..." + shown.substr(shown.size() - 80);
    const std::string message = "byte " + std::to_string(offset) + ": " + shown + ": " + reason;
    py::object error = BlockErrorType()(message, offset, path, reason);
    PyErr_SetObject(BlockErrorType().ptr(), error.ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------- code pages

// A locale given by name; locales are made once per name and kept:
// newlocale reads files.
locale_t LocaleNamed(const std::string& name) {
    static auto* cache = new std::map<std::string, locale_t>;
    if (const auto it = cache->find(name); it != cache->end()) return it->second;
    const locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loc)
        RaiseLookupError("locale \"" + name + "\" is not installed (localedef makes it; LOCPATH finds it elsewhere)");
    cache->emplace(name, loc);
    return loc;
}

// The calling thread's code page setting for one read: a number converts
// through its code set, as the library does, never through a locale.
class ThreadCodePage {
public:
    explicit ThreadCodePage(uint32_t page)
        : before_(Mira3DAppAttribute::GetThreadAnsiCodePage()), ok_(Mira3DAppAttribute::SetThreadAnsiCodePage(page)) {}
    ~ThreadCodePage() { Mira3DAppAttribute::SetThreadAnsiCodePage(before_); }
    ThreadCodePage(const ThreadCodePage&) = delete;
    ThreadCodePage& operator=(const ThreadCodePage&) = delete;
    bool ok() const { return ok_; }

private:
    uint32_t before_;
    bool ok_;
};

uint32_t CodePageNumber(py::handle codepage) {
    const long long number = PyLong_AsLongLong(codepage.ptr());
    if (number == -1 && PyErr_Occurred()) PyErr_Clear();
    if (number <= 0 || number > 0xFFFFFFFFLL || !Mira3DAppAttribute::CodeSetOfCodePage(static_cast<uint32_t>(number)))
        RaiseLookupError("code page " + py::str(codepage).cast<std::string>() + " cannot be read on this system");
    return static_cast<uint32_t>(number);
}

// The calling thread's LC_CTYPE, which the reader uses for narrow text.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t loc) : previous_(loc ? uselocale(loc) : static_cast<locale_t>(0)) {}
    ~ThreadLocale() {
        if (previous_) uselocale(previous_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

// ---------------------------------------------------------------- blocks

// A block that is not a bytes object is copied, while the GIL is held, into
// one buffer per thread: another thread may change a bytearray during the read.
std::vector<unsigned char>& ThreadBuffer() {
    thread_local std::vector<unsigned char> buffer;
    return buffer;
}

// A large block does not stay with the thread.
void ReleaseLargeBuffer(std::vector<unsigned char>& buffer) {
    if (buffer.capacity() > (size_t{1} << 20)) std::vector<unsigned char>().swap(buffer);
}

// The Python object of a Node, made without pybind11's lookups of the type
// by name (they cost a good part of reading a small block): the instance
// is allocated, given its value and holder and registered as pybind11's own
// cast would do.
py::detail::type_info*& NodeTypeInfo() {
    static py::detail::type_info* info = nullptr;
    return info;
}

PyObject* NodeObject(Node&& node) {
    py::detail::type_info* info = NodeTypeInfo();
    PyObject* self = info->type->tp_alloc(info->type, 0);
    if (!self) throw py::error_already_set();
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    inst->allocate_layout();
    auto v_h = inst->get_value_and_holder(info);
    try {
        v_h.value_ptr() = new Node(std::move(node));
    } catch (...) {
        Py_DECREF(self);
        throw;
    }
    inst->owned = true;
    py::detail::register_instance(inst, v_h.value_ptr(), info);
    v_h.set_instance_registered();
    new (std::addressof(v_h.holder<std::unique_ptr<Node>>())) std::unique_ptr<Node>(v_h.value_ptr<Node>());
    v_h.set_holder_constructed();
    return self;
}

// The Node of a Python object; a subclass's instance goes through pybind11.
const Node& NodeOf(PyObject* object, const char* function) {
    if (Py_TYPE(object) == NodeTypeInfo()->type) {
        auto* inst = reinterpret_cast<py::detail::instance*>(object);
        if (void* value = inst->get_value_and_holder(NodeTypeInfo()).value_ptr()) return *static_cast<Node*>(value);
    }
    if (!py::isinstance<Node>(object))
        throw py::type_error(std::string(function) + "() takes a Node, not " + Py_TYPE(object)->tp_name);
    auto* inst = reinterpret_cast<py::detail::instance*>(object);
    if (!inst->get_value_and_holder(NodeTypeInfo()).value_ptr())
        throw py::type_error(std::string(function) + "() got a Node that Node.__init__ never made");
    return py::handle(object).cast<const Node&>();
}

PyObject* Read(PyObject* data, const py::object& codepage, bool allowTrailing) {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    std::vector<unsigned char>* copied = nullptr;
    if (PyBytes_Check(data)) {
        // Immutable, and the caller's reference keeps it alive while the
        // GIL is released: read where it lies.
        bytes = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(data));
        size = static_cast<size_t>(PyBytes_GET_SIZE(data));
    } else {
        Py_buffer view;
        if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
        copied = &ThreadBuffer();
        const auto* start = static_cast<const unsigned char*>(view.buf);
        try {
            copied->assign(start, start + view.len);
        } catch (...) {
            PyBuffer_Release(&view);
            throw;
        }
        PyBuffer_Release(&view);
        bytes = copied->data();
        size = copied->size();
    }
    uint32_t page = 0;
    locale_t loc = static_cast<locale_t>(0);
    if (PyLong_Check(codepage.ptr()))
        page = CodePageNumber(codepage);
    else if (PyUnicode_Check(codepage.ptr()))
        loc = LocaleNamed(codepage.cast<std::string>());
    else if (!codepage.is_none())
        throw py::type_error("codepage is a code page number or a locale name");
    const ThreadCodePage setting(page);
    if (!setting.ok()) RaiseLookupError("code page " + std::to_string(page) + " cannot be read on this system");
    // Read straight into the tree the Node will own.
    auto tree = std::make_shared<Tree>();
    Mira3DAppAttribute::BlockReadFailure failure;
    uint64_t consumed = 0;
    bool whole = false;
    {
        py::gil_scoped_release release;
        ThreadLocale scope(loc);
        // Tracking field paths costs a good part of a small read: only a
        // block that fails is read again to name the place.
        whole = Mira3DAppAttribute::InspectAttributeBlock(bytes, size, tree->node, nullptr, nullptr, &consumed);
        if (!whole) {
            DataAttribute again;
            Mira3DAppAttribute::InspectAttributeBlock(bytes, size, again, nullptr, &failure, &consumed);
        }
    }
    if (copied) ReleaseLargeBuffer(*copied);
    if (!whole)
        RaiseBlockError(failure.offset, failure.path, failure.reason.empty() ? "damaged block" : failure.reason);
    if (consumed < size && !allowTrailing)
        RaiseBlockError(consumed, "", std::to_string(size - consumed) + " bytes behind the root record");
    DataAttribute* root = &tree->node;
    return NodeObject(Node{Ref::Root(std::move(tree), root, RefKind::Node)});
}

// The block is written straight into the bytes object that save returns.
PyObject* Save(const Node& node) {
    PyObject* out = nullptr;
    const auto memory = [](void* context, size_t bytes) -> unsigned char* {
        auto& object = *static_cast<PyObject**>(context);
        object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes));
        return object ? reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(object)) : nullptr;
    };
    if (Mira3DAppAttribute::SaveAttributeInto(node.get(), memory, &out)) return out;
    if (!out && PyErr_Occurred()) throw py::error_already_set();
    Py_XDECREF(out);
    throw py::value_error("the tree cannot be written as a block (nested too deep or beyond 4 GiB)");
}

// read and save called as plain CPython functions: the general dispatcher of
// pybind11 costs as much as reading a small block.
PyObject* Fail() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

PyObject* FastRead(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        PyObject* block = nargs > 0 ? args[0] : nullptr;
        py::object codepage = py::none();
        bool allowTrailing = false;
        if (nargs != 1 && !(nargs == 0 && kwnames))
            throw py::type_error("read() takes one block and the keywords codepage and allow_trailing");
        const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            const std::string name = py::handle(PyTuple_GET_ITEM(kwnames, k)).cast<std::string>();
            const py::handle value = args[nargs + k];
            if (name == "codepage")
                codepage = py::reinterpret_borrow<py::object>(value);
            else if (name == "allow_trailing")
                allowTrailing = PyObject_IsTrue(value.ptr()) == 1;
            else if (name == "block" && nargs == 0 && !block)
                block = value.ptr();
            else
                throw py::type_error("read() got an unexpected keyword argument '" + name + "'");
        }
        if (!block) throw py::type_error("read() needs the block");
        return Read(block, codepage, allowTrailing);
    } catch (...) {
        return Fail();
    }
}

PyObject* FastSave(PyObject*, PyObject* tree) {
    try {
        return Save(NodeOf(tree, "save"));
    } catch (...) {
        return Fail();
    }
}

// Read and save of the same blocks without Python in the loop: the C++ figure
// the bench compares with, every block saved into one reused vector. With
// keep, every block goes into a vector of its own, all kept to the end of the
// pass as a Python list keeps the bytes of save: the heap then grows by the
// blocks and gives the memory back afterwards, as it does under Python.
double CppRoundTrip(const std::vector<py::bytes>& blocks, int repeat, bool keep) {
    std::vector<std::vector<unsigned char>> copies;
    for (const auto& b : blocks) {
        const std::string_view text = b;
        copies.emplace_back(text.begin(), text.end());
    }
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> out;
    for (int r = 0; r < repeat; ++r) {
        std::vector<std::vector<unsigned char>> kept;
        if (keep) kept.reserve(copies.size());
        for (const auto& block : copies) {
            DataAttribute tree;
            out.clear();
            if (!CAttributeBuilder::ReadAttributeFromBuffer(block, tree) ||
                !CAttributeBuilder::SaveAttributeToBuffer(keep ? kept.emplace_back() : out, tree))
                throw std::runtime_error("a bench block does not round-trip");
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    return value.cast<double>();
}

float FloatFromPy(py::handle value) {
    const double d = DoubleFromPy(value);
    const auto f = static_cast<float>(d);
    if (std::isinf(f) && std::isfinite(d)) throw py::value_error("value out of range for a float");
    return f;
}

std::vector<unsigned char> BytesFromPy(py::handle value) {
    if (!PyBytes_Check(value.ptr()) && !PyByteArray_Check(value.ptr()) && !PyMemoryView_Check(value.ptr()))
        throw py::type_error("a bytes value must be bytes-like");
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
    const auto* p = static_cast<const unsigned char*>(info.ptr);
    return std::vector<unsigned char>(p, p + info.size * info.itemsize);
}

py::object ValueToPy(const DataAttribute& n) {
    switch (n.type) {
        case K::kItemByte:
            return py::int_(n.byteValue);
        case K::kItemBool:
            return py::bool_(n.boolValue);
        case K::kItemUInt:
            return py::int_(n.uintValue);
        case K::kItemULong:
            return py::int_(n.ulongValue);
        case K::kItemInt:
            return py::int_(n.intValue);
        case K::kItemDouble:
            return py::float_(n.doubleValue);
        case K::kItemString:
            return ToPy(n.stringValue);
        case K::kItemFloat:
            return py::float_(static_cast<double>(n.floatValue));
        case K::kItemInt64:
            return py::int_(n.int64Value);
        case K::kItemGuid:
            return GuidToPy(n.guidValue);
        case K::kItemBinary:
            return py::bytes(reinterpret_cast<const char*>(n.binaryValue.data()), n.binaryValue.size());
        default:
            return py::none();
    }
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

// ---------------------------------------------------------------- trees

// Levels along the deepest path below the extensions given with their levels.
size_t ExtensionDepth(std::vector<std::pair<const DataBinExtention*, size_t>> exts) {
    size_t deepest = 0;
    while (!exts.empty()) {
        auto [e, d] = exts.back();
        exts.pop_back();
        deepest = std::max(deepest, d);
        for (const auto& s : e->subExtensions) exts.emplace_back(&s, d + 1);
    }
    return deepest;
}

// Node and extension levels along the deepest path, counted without recursion.
size_t TreeDepth(const DataAttribute& root) {
    size_t deepest = 0;
    std::vector<std::pair<const DataBinExtention*, size_t>> exts;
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

void RequireDepth(size_t depth, size_t most) {
    if (depth > most)
        throw py::value_error("nested deeper than " + std::to_string(most) + " node and extension levels");
}

void RequireJsonDepth(const DataAttribute& root) { RequireDepth(TreeDepth(root), attrtools::kMaxTreeDepth); }

// The extension as it stands in its node's JSON form, in that field order.
py::object ExtensionToDict(const Extension& e) {
    // Checked before the copy, which may be as deep as the record.
    RequireDepth(ExtensionDepth({{&e.get(), 2}}), attrtools::kMaxTreeDepth);
    DataAttribute holder;
    holder.extension = e.get();
    return JsonToPy(attrtools::TreeToOrderedJson(holder)["extension"]);
}

[[noreturn]] void RaiseJsonError(const attrtools::JsonError& e) {
    throw py::value_error((e.location.empty() ? std::string() : "at " + e.location + ": ") + e.what());
}

Node NodeFromDict(py::handle dict) {
    DataAttribute tree;
    try {
        attrtools::TreeFromJson(JsonFromPy(dict), tree);
    } catch (const attrtools::JsonError& e) {
        RaiseJsonError(e);
    }
    return Node{NewTree(std::move(tree))};
}

Extension ExtensionFromDict(py::handle dict) {
    DataBinExtention ext;
    try {
        attrtools::ExtensionFromJson(JsonFromPy(dict), ext);
    } catch (const attrtools::JsonError& e) {
        RaiseJsonError(e);
    }
    return Extension{NewExtensionTree(std::move(ext))};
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

py::list Rows(const Node& node, const std::string& file) {
    py::list rows;
    attrtools::ForEachItemRow(node.get(), [&](const attrtools::ItemRow& row) {
        rows.append(py::make_tuple(file, row.table, row.name, row.kind, row.value, row.info));
    });
    return rows;
}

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

PYBIND11_MODULE(mira3d_attr, m) {
    m.doc() = R"(Attribute blocks and trees.

    >>> import mira3d_attr as ma
    >>> tree = ma.build_from_pairs({"Pipe.DN": "100"})
    >>> ma.read(ma.save(tree)) == tree
    True
)";
    InitKinds(m);

    py::exec(R"(
class BlockError(ValueError):
    """A block that does not read whole: offset (byte), path (field) and reason.

    >>> try:
    ...     ma.read(ma.save(ma.Node())[:20])
    ... except ma.BlockError as e:
    ...     print(e.offset, e.path, e.reason, sep=" | ")
    16 | root.name | needed 5 bytes, 4 remain
    """
    def __init__(self, message, offset, path, reason):
        super().__init__(message)
        self.offset = offset
        self.path = path
        self.reason = reason
)",
             m.attr("__dict__"));
    m.attr("BlockError").attr("__module__") = m.attr("__name__");
    BlockErrorType() = m.attr("BlockError");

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
        [](const Node& n, uint32_t bits) { n.get().floatValue = std::bit_cast<float>(bits); },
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
    node.def("__eq__", [](const Node& a, const Node& b) { return SameTree(a.get(), b.get()); });
    node.def("__eq__", [](const Node&, const py::object&) { return false; });
    node.attr("__hash__") = py::none();
    node.def("__repr__", [](const Node& n) { return Repr(n.get()); });
    node.def(
        "to_dict",
        [](const Node& n) {
            RequireJsonDepth(n.get());
            return JsonToPy(attrtools::TreeToOrderedJson(n.get()));
        },
        R"(The tree as attrblock's JSON form (field names, order and encodings), lossless; json.dumps of it
reads as the same JSON as `attrblock to-json` writes.

    >>> d = ma.Node(ma.Kind.double, "x", -0.0).to_dict(); d["type"], d["doubleValue"]
    (1005, '-0.0')
)");
    node.def(
        "to_json",
        [](const Node& n, const py::object& indent) {
            RequireJsonDepth(n.get());
            return attrtools::TreeToOrderedJson(n.get()).dump(indent.is_none() ? -1 : indent.cast<int>());
        },
        py::arg("indent") = 2,
        R"(The JSON text, byte for byte as `attrblock to-json` writes it (without the final newline);
indent=None for one line.

    >>> ma.Node(ma.Kind.int, "x", 5).to_json(indent=None)[:48]
    '{"guid":"{00000000-0000-0000-0000-000000000000}"'
)");
    node.def_static("from_dict", &NodeFromDict, py::arg("tree"),
                    R"(A tree from the JSON form (as to_dict or attrblock to-json give). ValueError names the field.

    >>> ma.Node.from_dict({"type": "table", "name": "T"}).type
    <Kind.table: 1>
)");
    node.def(
        "walk", [](const Node& n) { return Walk(n); },
        R"(Every node below this one, depth first, as (dotted path, node).

    >>> [p for p, n in ma.build_from_pairs({"A.x": "1"}).walk()]
    ['A', 'A.x']
)");
    node.def("rows", &Rows, py::arg("file") = "",
             R"(One tuple per item: (file, table path, name, kind word, value text, info), as attrblock rows.

    >>> ma.build_from_pairs({"A.x": "1"}).rows("a.blk")
    [('a.blk', 'A', 'x', 'string', '1', 'ext=1')]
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
    node.def("get", &Get, py::arg("table_path"), py::arg("item"), py::arg("kind") = py::none(),
             R"(The value of the first item of that name in the table. With kind string, double, int or bool
the visitor's GetTableItem reads it (a table only, never the root); without a kind the first item of
any kind, also below the root. KeyError when there is none.

    >>> ma.build_from_pairs({"Pipe.DN": "100"}).get("Pipe", "DN")
    '100'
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
    children.def("__getitem__", [](const Children& c, py::ssize_t i) {
        auto& list = c.get();
        return NodeView(c.at(), list[Index(i, list.size())]);
    });
    children.def("__setitem__", [](const Children& c, py::ssize_t i, const Node& n) {
        auto& list = c.get();
        const size_t at = Index(i, list.size());
        ReplaceNode(list, at, CopyTree(n.get()));
    });
    children.def("__delitem__", [](const Children& c, py::ssize_t i) {
        auto& list = c.get();
        EraseNode(list, Index(i, list.size()));
    });
    children.def(
        "pop",
        [](const Children& c, py::ssize_t i) {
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
        [](const Children& c, py::ssize_t i, const Node& n) {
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
            for (auto n : nodes) copies.push_back(CopyTree(n.cast<const Node&>().get()));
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
    ext.def(py::init([](const py::object& name, const py::object& displayName, uint32_t extType, const py::object& guid,
                        const py::object& blocks) {
                DataBinExtention e;
                e.name = StringFromPy(name, "name");
                e.displayName = StringFromPy(displayName, "displayName");
                e.extType = extType;
                if (!guid.is_none()) e.guid = GuidFromPy(guid);
                if (!blocks.is_none())
                    for (auto b : blocks) e.binBlocks.push_back(BytesFromPy(b));
                return Extension{NewExtensionTree(std::move(e))};
            }),
            py::arg("name") = py::str(""), py::arg("displayName") = py::str(""), py::arg("extType") = 0,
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
        [](const Extension& e, uint32_t v) { e.get().extType = v; });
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
    subs.def("__getitem__", [](const SubExtensions& s, py::ssize_t i) {
        auto& list = s.get();
        return ExtensionView(s.at(), list[Index(i, list.size())]);
    });
    subs.def("__setitem__", [](const SubExtensions& s, py::ssize_t i, const Extension& e) {
        auto& list = s.get();
        ReplaceExtension(list, Index(i, list.size()), CopyTree(e.get()));
    });
    subs.def("__delitem__", [](const SubExtensions& s, py::ssize_t i) {
        auto& list = s.get();
        EraseExtension(list, Index(i, list.size()));
    });
    subs.def(
        "pop",
        [](const SubExtensions& s, py::ssize_t i) {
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
        [](const SubExtensions& s, py::ssize_t i, const Extension& e) {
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
    // The first lines give inspect.signature the arguments.
    static PyMethodDef fast[] = {
        {"read", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&FastRead)), METH_FASTCALL | METH_KEYWORDS,
         R"(read(block, *, codepage=None, allow_trailing=False)
--

The tree of an attribute block. BlockError (offset, path, reason) when it does not read whole,
or when bytes lie behind the root record and allow_trailing is false. codepage (a Windows code
page number such as 936, decoded as Windows does, or a locale name such as "zh_CN.GBK") decodes
narrow text fields; by default the thread's LC_CTYPE. The GIL is released while reading.

    >>> block = ma.save(ma.build_from_pairs({"Pipe.DN": "100"}))
    >>> ma.read(block, codepage=65001).get("Pipe", "DN")
    '100'
)"},
        {"save", &FastSave, METH_O, R"(save(tree, /)
--

The attribute block of a tree.

    >>> block = ma.save(ma.Node(ma.Kind.root, "AB")); len(block), block[:16] == bytes(16)
    (135, True)
)"},
    };
    for (auto& def : fast)
        m.attr(def.ml_name) =
            py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, nullptr, m.attr("__name__").ptr()));
    m.def("build_from_pairs", &BuildFromPairs, py::arg("pairs"), py::arg("flag") = false,
          R"(A tree of string items from (dotted path, value) pairs (SimpleBuildingAttribute): tables shared
by name, one item per pair, paths of fewer than two segments skipped. ValueError when empty.

    >>> ma.build_from_pairs([("A.x", "1"), ("B.y", "2"), ("A.z", "3")]).get("A", "z")
    '3'
)");
    m.def("_cpp_round_trip", &CppRoundTrip, py::arg("blocks"), py::arg("repeat") = 1, py::arg("keep") = false,
          "Seconds the library takes to read and save the blocks repeat times (for the bench); keep saves\n"
          "each block into a vector of its own, all kept until the pass ends.");
}
