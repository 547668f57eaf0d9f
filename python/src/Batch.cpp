// Many blocks or files read, or turned into rows, on C++ threads: one call
// gives the GIL up once for the whole batch, where a read per call would give
// it up and take it back for every block.
#include "Batch.h"

#include "Blocks.h"
#include "Rows.h"

#include <TreeRows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mira3d_attr {

namespace {

// Items parsed on jobs threads of their own while the calling thread, which
// holds the GIL, makes the Python object of each in input order as soon as
// it is ready: making the objects overlaps with parsing the items behind.
// The calling thread gives the GIL up only to wait for an item. A thread
// that cannot be made leaves its share to the others; with none, the calling
// thread parses each item itself.
template <class Parse, class Emit>
void Pipeline(size_t count, size_t jobs, const Parse& parse, const Emit& emit) {
    std::vector<std::atomic<bool>> ready(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&] {
        for (size_t i;
             !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            parse(i);
            ready[i].store(true, std::memory_order_release);
            ready[i].notify_one();
        }
    };
    std::vector<std::thread> threads;
    struct Join {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        ~Join() {
            stop = true;  // an exception in emit: the workers stop after their item
            py::gil_scoped_release release;
            for (auto& t : threads) t.join();
        }
    } join{threads, stop};
    for (size_t t = 0; t < std::min(jobs, count); ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (threads.empty()) {
            parse(i);
        } else if (!ready[i].load(std::memory_order_acquire)) {
            py::gil_scoped_release release;
            ready[i].wait(false, std::memory_order_acquire);
        }
        emit(i);
    }
}

size_t JobsFromPy(const py::object& jobs) {
    if (!PyLong_Check(jobs.ptr()) || PyBool_Check(jobs.ptr())) throw py::type_error("jobs must be int");
    const long long n = PyLong_AsLongLong(jobs.ptr());
    if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("jobs out of range");
    }
    if (n < 0) throw py::value_error("jobs is 0 (one a processor) or more");
    if (n == 0) return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<size_t>(std::min<long long>(n, 1024));
}

// A block of the batch: a bytes object is read where it lies (the batch holds
// a reference to it), any other buffer is copied while the GIL is held.
struct Input {
    py::object object;
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::vector<unsigned char> copy;
};

std::vector<Input> Inputs(const py::iterable& blocks) {
    std::vector<Input> inputs;
    if (PySequence_Check(blocks.ptr()))
        inputs.reserve(static_cast<size_t>(std::max<Py_ssize_t>(0, PyObject_Length(blocks.ptr()))));
    PyErr_Clear();
    for (auto block : blocks) {
        Input& in = inputs.emplace_back();
        in.object = py::reinterpret_borrow<py::object>(block);
        if (PyBytes_Check(block.ptr())) {
            in.data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(block.ptr()));
            in.size = static_cast<size_t>(PyBytes_GET_SIZE(block.ptr()));
        } else {
            CopyBuffer(block, in.copy, "a block");
            in.data = in.copy.data();
            in.size = in.copy.size();
        }
    }
    return inputs;
}

// A file as its path's bytes (for the C library) and the object to name it.
struct Path {
    py::object name;
    std::string bytes;
};

std::vector<Path> Paths(const py::iterable& paths) {
    std::vector<Path> list;
    const py::object fsencode = py::module_::import("os").attr("fsencode");
    const py::object fspath = py::module_::import("os").attr("fspath");
    for (auto path : paths) {
        const py::object name = fspath(path);  // TypeError for what is no path
        list.push_back({name, fsencode(name).cast<std::string>()});
    }
    return list;
}

// The largest block the format can hold; a longer file is not read whole.
constexpr uint64_t kLargestBlock = uint64_t{1} << 32;

// What reading one file gave: its bytes, or the errno that stopped it.
struct FileRead {
    std::vector<unsigned char> bytes;
    int error = 0;
    bool tooLarge = false;
};

FileRead ReadFile(const std::string& path) {
    FileRead r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r.error = errno;
        return r;
    }
    unsigned char chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        if (n == 0) {
            if (std::ferror(f)) r.error = errno ? errno : EIO;
            break;
        }
        if (r.bytes.size() + n > kLargestBlock) {
            r.tooLarge = true;
            break;
        }
        r.bytes.insert(r.bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return r;
}

py::object OsError(int error, const py::object& path) {
    return py::reinterpret_borrow<py::object>(PyExc_OSError)(error, std::strerror(error), path);
}

// One item of a batch read without the GIL: the tree, or why there is none.
struct Outcome {
    TreePtr tree;
    BlockRead read;
    size_t size = 0;
    int error = 0;
    bool tooLarge = false;
};

py::object OutcomeError(const Outcome& o, const py::object& name, bool allowTrailing) {
    if (o.error == ENOMEM && !o.tooLarge && name.is_none())
        return py::reinterpret_borrow<py::object>(PyExc_MemoryError)();
    if (o.error) return OsError(o.error, name);
    if (o.tooLarge) return BlockError(kLargestBlock, "", "the file is larger than a block can be (4 GiB)");
    return ReadError(o.read, o.size, allowTrailing);
}

// Reads item i into its outcome; the same for blocks and files.
template <class Bytes>
void ReadOne(Outcome& o, const Bytes& bytes) {
    o.tree = std::make_shared<Tree>();
    o.size = bytes.size;
    o.read = ReadBlockInto(bytes.data, bytes.size, o.tree->node);
}

struct View {
    const unsigned char* data;
    size_t size;
};

// Rows of one block without the GIL: the items' rows, or the read's outcome.
struct RowsOutcome {
    Outcome read;
    TreeRows rows;
};

// Runs work for an item on a worker thread in the item's locale; memory
// running out fails that item alone.
template <class Work>
void OnWorker(NarrowDecoding loc, Outcome& o, const Work& work) {
    ThreadDecoding scope(loc);
    try {
        work();
    } catch (const std::bad_alloc&) {
        o.tree.reset();
        o.error = ENOMEM;
    } catch (const std::exception&) {  // nothing may leave a thread
        o.tree.reset();
        o.error = EIO;
    }
}

// The trees of count items, fill(i, outcome) reading item i without the GIL;
// names[i] names a file in its OSError.
template <class Fill>
py::list ReadAll(size_t count, size_t jobs, NarrowDecoding loc, const std::vector<py::object>& names,
                 bool allowTrailing, const Fill& fill) {
    std::vector<Outcome> outcomes(count);
    py::list out(count);
    Pipeline(
        count, jobs, [&](size_t i) { OnWorker(loc, outcomes[i], [&] { fill(i, outcomes[i]); }); },
        [&](size_t i) {
            Outcome& o = outcomes[i];
            py::object error = OutcomeError(o, names[i], allowTrailing);
            if (!error.is_none()) {
                PyList_SET_ITEM(out.ptr(), i, error.release().ptr());
                return;
            }
            DataAttribute* root = &o.tree->node;
            PyList_SET_ITEM(out.ptr(), i, NodeObject(Node{Ref::Root(std::move(o.tree), root, RefKind::Node)}));
        });
    return out;
}

void FillFromFile(const Path& path, Outcome& o) {
    FileRead file = ReadFile(path.bytes);
    o.error = file.error;
    o.tooLarge = file.tooLarge;
    if (!o.error && !o.tooLarge) ReadOne(o, View{file.bytes.data(), file.bytes.size()});
}

template <class Fill>
py::list RowsOf(size_t count, size_t jobs, NarrowDecoding loc, const std::vector<py::object>& names,
                const std::vector<py::object>& files, bool allowTrailing, bool typed, const Fill& fill) {
    std::vector<RowsOutcome> outcomes(count);
    py::list out(count);
    Pipeline(
        count, jobs,
        [&](size_t i) {
            RowsOutcome& o = outcomes[i];
            OnWorker(loc, o.read, [&] {
                fill(i, o.read);
                if (o.read.tree && o.read.read.whole) o.rows = MakeRows(o.read.tree->node);
            });
        },
        [&](size_t i) {
            RowsOutcome& o = outcomes[i];
            py::object error = OutcomeError(o.read, names[i], allowTrailing);
            py::object item = error.is_none() ? py::object(RowsToPy(o.rows, files[i], typed)) : error;
            PyList_SET_ITEM(out.ptr(), i, item.release().ptr());
            o = RowsOutcome();  // each tree given back once its rows are made
        });
    return out;
}

void BindBatchReads(py::module_& m) {
    m.def(
        "read_many",
        [](const py::iterable& blocks, const py::object& jobs, const py::object& codepage, bool allowTrailing) {
            const size_t n = JobsFromPy(jobs);
            std::vector<Input> inputs = Inputs(blocks);
            const NarrowDecoding loc = DecodingFor(codepage);
            const std::vector<py::object> names(inputs.size(), py::none());
            return ReadAll(inputs.size(), n, loc, names, allowTrailing, [&](size_t i, Outcome& o) {
                ReadOne(o, View{inputs[i].data, inputs[i].size});
            });
        },
        py::arg("blocks"), py::kw_only(), py::arg("jobs") = 1, py::arg("codepage") = py::none(),
        py::arg("allow_trailing") = false,
        R"(The trees of many blocks, read on jobs C++ threads (0: one a processor) with the GIL released
once for the batch. The list is in the order of the blocks; a block that does not read gives its
BlockError in its place (not raised), so one damaged block costs only its own item.

    >>> good = ma.save(ma.build_from_pairs({"A.x": "1"}))
    >>> [type(t).__name__ for t in ma.read_many([good, good[:9], good], jobs=2)]
    ['Node', 'BlockError', 'Node']
)");
    m.def(
        "read_files",
        [](const py::iterable& paths, const py::object& jobs, const py::object& codepage, bool allowTrailing) {
            const size_t n = JobsFromPy(jobs);
            const std::vector<Path> list = Paths(paths);
            const NarrowDecoding loc = DecodingFor(codepage);
            std::vector<py::object> names;
            for (const auto& p : list) names.push_back(p.name);
            return ReadAll(list.size(), n, loc, names, allowTrailing,
                           [&](size_t i, Outcome& o) { FillFromFile(list[i], o); });
        },
        py::arg("paths"), py::kw_only(), py::arg("jobs") = 1, py::arg("codepage") = py::none(),
        py::arg("allow_trailing") = false,
        R"(The trees of many block files, each read and parsed on jobs C++ threads (0: one a processor).
In the order of the paths; a file that cannot be read gives its OSError (FileNotFoundError, ...,
with the filename) in its place, a damaged one its BlockError, neither raised.

    >>> import os, tempfile; d = tempfile.mkdtemp(); p = os.path.join(d, "a.blk")
    >>> with open(p, "wb") as f: _ = f.write(ma.save(ma.build_from_pairs({"A.x": "1"})))
    >>> [type(t).__name__ for t in ma.read_files([p, os.path.join(d, "none.blk")])]
    ['Node', 'FileNotFoundError']
)");
}

void BindBatchRows(py::module_& m) {
    m.def(
        "rows_many",
        [](const py::iterable& blocks, const py::object& files, const py::object& jobs, bool typed,
           const py::object& codepage, bool allowTrailing) {
            const size_t n = JobsFromPy(jobs);
            std::vector<Input> inputs = Inputs(blocks);
            std::vector<py::object> fileNames;
            if (files.is_none()) {
                fileNames.assign(inputs.size(), py::str(""));
            } else {
                for (auto f : files) {
                    if (!PyUnicode_Check(f.ptr())) throw py::type_error("files must be str");
                    fileNames.push_back(py::reinterpret_borrow<py::object>(f));
                }
                if (fileNames.size() != inputs.size()) throw py::value_error("one file name a block");
            }
            const NarrowDecoding loc = DecodingFor(codepage);
            std::vector<py::object> names(inputs.size(), py::none());
            return RowsOf(inputs.size(), n, loc, names, fileNames, allowTrailing, typed, [&](size_t i, Outcome& o) {
                ReadOne(o, View{inputs[i].data, inputs[i].size});
            });
        },
        py::arg("blocks"), py::kw_only(), py::arg("files") = py::none(), py::arg("jobs") = 1, py::arg("typed") = false,
        py::arg("codepage") = py::none(), py::arg("allow_trailing") = false,
        R"(Node.rows of many blocks, made on jobs C++ threads: a list of rows a block, in the order of the
blocks, or the block's BlockError in its place. files names the blocks in the rows.

    >>> good = ma.save(ma.build_from_pairs({"A.x": "1"}))
    >>> ma.rows_many([good, b"x"], files=["a", "b"])[0]
    [Row(file='a', table='A', name='x', kind='string', value='1', info='ext=1')]
)");
    m.def(
        "rows_files",
        [](const py::iterable& paths, const py::object& jobs, bool typed, const py::object& codepage,
           bool allowTrailing) {
            const size_t n = JobsFromPy(jobs);
            const std::vector<Path> list = Paths(paths);
            const NarrowDecoding loc = DecodingFor(codepage);
            std::vector<py::object> names, files;
            for (const auto& p : list) {
                names.push_back(p.name);
                files.push_back(py::str(p.name));
            }
            return RowsOf(list.size(), n, loc, names, files, allowTrailing, typed,
                          [&](size_t i, Outcome& o) { FillFromFile(list[i], o); });
        },
        py::arg("paths"), py::kw_only(), py::arg("jobs") = 1, py::arg("typed") = false,
        py::arg("codepage") = py::none(), py::arg("allow_trailing") = false,
        R"(Node.rows of many block files (the file column their path), made on jobs C++ threads: a list of
rows a file, in the order of the paths, or the file's OSError or BlockError in its place.

    >>> import os, tempfile; p = os.path.join(tempfile.mkdtemp(), "a.blk")
    >>> with open(p, "wb") as f: _ = f.write(ma.save(ma.build_from_pairs({"A.x": "1"})))
    >>> ma.rows_files([p])[0][0].value
    '1'
)");
}

}  // namespace

void BindBatch(py::module_& m) {
    BindBatchReads(m);
    BindBatchRows(m);
}

}  // namespace mira3d_attr
