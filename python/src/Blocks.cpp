// Blocks in and out: read, save, BlockError, code pages, pickling.
#include "Blocks.h"

#include "Dict.h"
#include "Json.h"

#include <JsonCodec.h>

#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/BlockMemory.h>

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <map>
#include <string>

namespace mira3d_attr {

py::object& CoreModule() {
    static auto* core = new py::object;
    return *core;
}

// ---------------------------------------------------------------- errors

py::object& BlockErrorType() {
    static auto* type = new py::object;
    return *type;
}

py::object BlockError(uint64_t offset, const std::string& path, const std::string& reason) {
    // The text of attrblock check; a deeply nested path keeps its ends.
    std::string shown = path.empty() ? "root" : path;
    if (shown.size() > 160) shown = shown.substr(0, 60) + "..." + shown.substr(shown.size() - 80);
    const std::string message = "byte " + std::to_string(offset) + ": " + shown + ": " + reason;
    return BlockErrorType()(message, offset, path, reason);
}

[[noreturn]] void RaiseBlockError(uint64_t offset, const std::string& path, const std::string& reason) {
    py::object error = BlockError(offset, path, reason);
    PyErr_SetObject(BlockErrorType().ptr(), error.ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------- code pages

NarrowDecoding DecodingFor(py::handle codepage) {
    NarrowDecoding decoding;
    if (codepage.is_none()) return decoding;
    if (PyLong_Check(codepage.ptr())) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(codepage.ptr(), &overflow);
        if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow != 0 || number <= 0 || number > 0xFFFFFFFFLL ||
            !Mira3DAppAttribute::CodeSetOfCodePage(static_cast<uint32_t>(number)))
            RaiseLookupError("code page " + py::repr(codepage).cast<std::string>() + " cannot be read on this system");
        decoding.codePage = static_cast<uint32_t>(number);
        return decoding;
    }
    if (!PyUnicode_Check(codepage.ptr())) throw py::type_error("codepage is a code page number or a locale name");
    // Locales are made once per name and kept: newlocale reads files.
    const auto name = codepage.cast<std::string>();
    static auto* cache = new std::map<std::string, locale_t>;
    if (const auto it = cache->find(name); it != cache->end()) {
        decoding.locale = it->second;
        return decoding;
    }
    const locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loc)
        RaiseLookupError("locale \"" + name + "\" is not installed (localedef makes it; LOCPATH finds it elsewhere)");
    cache->emplace(name, loc);
    decoding.locale = loc;
    return decoding;
}

ThreadDecoding::ThreadDecoding(const NarrowDecoding& decoding)
    : codePageBefore_(Mira3DAppAttribute::GetThreadAnsiCodePage()),
      localeBefore_(decoding.locale ? uselocale(decoding.locale) : static_cast<locale_t>(0)) {
    // A code page the library accepted once it accepts again.
    if (decoding.codePage) Mira3DAppAttribute::SetThreadAnsiCodePage(decoding.codePage);
    pageSet_ = decoding.codePage != 0;
}

ThreadDecoding::~ThreadDecoding() {
    // Only what was set is put back: setting a page checks it with iconv.
    if (pageSet_) Mira3DAppAttribute::SetThreadAnsiCodePage(codePageBefore_);
    if (localeBefore_) uselocale(localeBefore_);
}

// ---------------------------------------------------------------- blocks

namespace {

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

}  // namespace

py::detail::type_info*& NodeTypeInfo() {
    static py::detail::type_info* info = nullptr;
    return info;
}

// The Python object of a Node, made without pybind11's lookups of the type
// by name (they cost a good part of reading a small block): the instance
// is allocated, given its value and holder and registered as pybind11's own
// cast would do.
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

BlockRead ReadBlockInto(const unsigned char* bytes, size_t size, DataAttribute& tree) {
    BlockRead r;
    // Tracking field paths costs a good part of a small read: only a block
    // that fails is read again to name the place.
    r.whole = Mira3DAppAttribute::InspectAttributeBlock(bytes, size, tree, nullptr, nullptr, &r.consumed);
    if (!r.whole) {
        DataAttribute again;
        Mira3DAppAttribute::InspectAttributeBlock(bytes, size, again, nullptr, &r.failure, &r.consumed);
    }
    return r;
}

py::object ReadError(const BlockRead& r, size_t size, bool allowTrailing) {
    if (!r.whole)
        return BlockError(r.failure.offset, r.failure.path,
                          r.failure.reason.empty() ? "damaged block" : r.failure.reason);
    if (r.consumed < size && !allowTrailing)
        return BlockError(r.consumed, "", std::to_string(size - r.consumed) + " bytes behind the root record");
    return py::none();
}

namespace {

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
        copied = &ThreadBuffer();
        CopyBuffer(data, *copied, "a block");
        bytes = copied->data();
        size = copied->size();
    }
    const NarrowDecoding decoding = DecodingFor(codepage);
    // Read straight into the tree the Node will own.
    auto tree = std::make_shared<Tree>();
    BlockRead r;
    if (size >= kReleaseGilFrom) {
        py::gil_scoped_release release;
        ThreadDecoding scope(decoding);
        r = ReadBlockInto(bytes, size, tree->node);
    } else {
        ThreadDecoding scope(decoding);
        r = ReadBlockInto(bytes, size, tree->node);
    }
    if (copied) ReleaseLargeBuffer(*copied);
    if (const py::object error = ReadError(r, size, allowTrailing); !error.is_none()) {
        PyErr_SetObject(BlockErrorType().ptr(), error.ptr());
        throw py::error_already_set();
    }
    DataAttribute* root = &tree->node;
    return NodeObject(Node{Ref::Root(std::move(tree), root, RefKind::Node)});
}

}  // namespace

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

namespace {

// Whether a node below root holds a binaryValue, which a block does not carry.
bool HoldsBinaryValue(const DataAttribute& root) {
    std::vector<const DataAttribute*> nodes{&root};
    while (!nodes.empty()) {
        const DataAttribute* n = nodes.back();
        nodes.pop_back();
        if (!n->binaryValue.empty()) return true;
        for (const auto& c : n->children) nodes.push_back(&c);
    }
    return false;
}

py::object& ReadFunction() {
    static auto* read = new py::object;
    return *read;
}

}  // namespace

// A node crosses a process boundary as its block, read back by read(); one
// holding a binaryValue as its JSON form, so that nothing is lost.
py::tuple ReduceNode(const Node& node) {
    if (HoldsBinaryValue(node.get())) {
        RequireJsonDepth(node.get());
        return py::make_tuple(CoreModule().attr("_node_from_dict"), py::make_tuple(TreeToDict(node.get())));
    }
    return py::make_tuple(ReadFunction(), py::make_tuple(py::reinterpret_steal<py::object>(Save(node))));
}

namespace {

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

// read and save called as plain CPython functions: the general dispatcher of
// pybind11 costs as much as reading a small block.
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
            else if (name == "allow_trailing") {
                const int truth = PyObject_IsTrue(value.ptr());
                if (truth < 0) throw py::error_already_set();
                allowTrailing = truth == 1;
            } else if (name == "block" && nargs == 0 && !block)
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

}  // namespace

void BindBlockError(py::module_& m) {
    CoreModule() = m;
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

    def __reduce__(self):
        # The default would call __init__ with the message alone.
        return (type(self), (self.args[0], self.offset, self.path, self.reason), self.__dict__)
)",
             m.attr("__dict__"));
    m.attr("BlockError").attr("__module__") = m.attr("__name__");
    // What pickle finds by name (a static method of a bound class it cannot).
    py::exec(R"(
def _node_from_dict(tree):
    return Node.from_dict(tree)

def _extension_from_dict(extension):
    return Extension.from_dict(extension)
)",
             m.attr("__dict__"));
    BlockErrorType() = m.attr("BlockError");
}

void BindBlockFunctions(py::module_& m) {
    // The first lines give inspect.signature the arguments.
    static PyMethodDef fast[] = {
        {"read", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&FastRead)), METH_FASTCALL | METH_KEYWORDS,
         R"(read(block, *, codepage=None, allow_trailing=False)
--

The tree of an attribute block. BlockError (offset, path, reason) when it does not read whole,
or when bytes lie behind the root record and allow_trailing is false. codepage (a Windows code
page number such as 936, decoded as Windows does, or a locale name such as "zh_CN.GBK") decodes
narrow text fields; by default the thread's LC_CTYPE. A block of 64 KiB or more is read with the GIL released.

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
    ReadFunction() = m.attr("read");
}

}  // namespace mira3d_attr
