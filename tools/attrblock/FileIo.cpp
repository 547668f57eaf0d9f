/*
 * Reads a command's inputs under a byte limit, turns a block into its tree and carries the
 * command's output to a file or to standard output. A named input goes through InputFile, which
 * rewords the file layer's failures as ToolErrors, while standard input has its own loop in
 * ReadInput. Output gathers small writes for an OutputFile, whose Commit has to come last, or the
 * target keeps its old content. Apart from that, a table of temporary file names is shared by the
 * threads that own such files and the handler of ending signals.
 */
#include "FileIo.h"

#include "BlockReport.h"
#include "FileLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <istream>
#include <ostream>

namespace attrblock {

namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

namespace {

// The names RemovedOnSignal keeps: plain atomics, which a signal handler may
// read. A name is freed by its owner only while no handler runs: once one
// has begun, the process is ending and the name is left to it.
using NameChar = std::filesystem::path::value_type;
constexpr size_t kTemporarySlots = 4096;
// A fixed array, so the handler can walk it without allocating or locking. Null marks a free slot.
std::atomic<NameChar*> temporaries[kTemporarySlots];
std::atomic<bool> ending{false};

}  // namespace

// slot_ starts as kTemporarySlots, one past the last index, and keeps that value when the table is
// full: the file is then not tracked and the destructor has nothing to do.
RemovedOnSignal::RemovedOnSignal(const std::filesystem::path& path) : slot_(kTemporarySlots) {
    HandleEndingSignals();
    const auto& text = path.native();
    auto* name = new NameChar[text.size() + 1];
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    for (size_t i = 0; i < kTemporarySlots; ++i) {
        NameChar* expected = nullptr;
        // The name is complete before the exchange publishes it, and the exchange lets just one
        // thread win a free slot. A failed try overwrites expected, which is why it is set to null
        // anew each round.
        if (temporaries[i].compare_exchange_strong(expected, name)) {
            slot_ = i;
            return;
        }
    }
    delete[] name;
}

RemovedOnSignal::~RemovedOnSignal() {
    if (slot_ == kTemporarySlots) return;
    NameChar* name = temporaries[slot_].exchange(nullptr);
    if (!ending) delete[] name;
}

void RemoveTemporaries(void (*remove)(const NameChar* name)) {
    // Set before the slots are read. A destructor that empties a slot after this loop has loaded
    // it then finds ending true and leaves the name allocated, so remove is not handed freed
    // memory.
    ending = true;
    for (auto& slot : temporaries)
        if (const NameChar* name = slot.load()) remove(name);
}

std::string DisplayName(const std::string& file) { return file == "-" ? "<stdin>" : file; }

void InputTooLong(const std::string& file, uint64_t limit) {
    throw ToolError(kExitBadData,
                    DisplayName(file) + ": input longer than " + std::to_string(limit) + " bytes (see --max-input)");
}

namespace {

// What attrblock calls a failure of the file layer.
[[noreturn]] void InputFailed(const std::string& file, uint64_t limit, const attrtools::InputError& e) {
    switch (e.fault) {
        case attrtools::InputFault::kTooLong:
            InputTooLong(file, limit);
        case attrtools::InputFault::kSystem:
            throw ToolError(kExitUsage, DisplayName(file) + ": " + e.step + ": " + e.what());
        case attrtools::InputFault::kDirectory:
            throw ToolError(kExitUsage, DisplayName(file) + ": cannot read: is a directory");
        case attrtools::InputFault::kPipe:
        case attrtools::InputFault::kDevice:
        case attrtools::InputFault::kOtherKind:
            break;
    }
    // Not asked for: any kind but a directory is read.
    throw ToolError(kExitUsage, DisplayName(file) + ": cannot read: not a regular file");
}

}  // namespace

// The try covers the opening of file_ in the initializer list. The handler uses the parameters,
// since the members must no longer be touched there.
InputFile::InputFile(const std::string& file, uint64_t limit) try
    : name_(file), limit_(limit), file_(attrtools::PathFromUtf8(file), {limit}) {
} catch (const attrtools::InputError& e) {
    InputFailed(file, limit, e);
}

size_t InputFile::Read(char* to, size_t size) {
    try {
        return file_.Read(to, size);
    } catch (const attrtools::InputError& e) {
        InputFailed(name_, limit_, e);
    }
}

void InputFile::Rewind() {
    try {
        file_.Rewind();
    } catch (const attrtools::InputError& e) {
        InputFailed(name_, limit_, e);
    }
}

Bytes InputFile::Rest() {
    try {
        return attrtools::ReadRest(file_);
    } catch (const attrtools::InputError& e) {
        InputFailed(name_, limit_, e);
    }
}

std::unique_ptr<InputFile> OpenInputFile(const std::string& file, uint64_t limit) {
    return std::make_unique<InputFile>(file, limit);
}

InputFileBuffer::int_type InputFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const size_t n = file_->Read(buffer_.data(), buffer_.size());
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return n ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize InputFileBuffer::xsgetn(char* to, std::streamsize count) {
    if (count <= 0) return 0;
    if (const std::streamsize held = egptr() - gptr(); held > 0) {
        const std::streamsize n = std::min(held, count);
        std::copy(gptr(), gptr() + n, to);
        gbump(static_cast<int>(n));
        return n;
    }
    return static_cast<std::streamsize>(file_->Read(to, static_cast<size_t>(count)));
}

Bytes ReadFileInput(const std::string& file, uint64_t limit) { return InputFile(file, limit).Rest(); }

Bytes ReadInput(const std::string& file, Streams& streams) {
    const uint64_t limit = streams.maxInput;
    if (file != "-") return ReadFileInput(file, limit);
    Bytes data;
    char buffer[65536];
    // A short last piece makes read fail but still leaves a count: 70000 bytes come as 65536, then
    // as 4464 with the stream failed, and the next round counts 0 and ends.
    while (streams.in.read(buffer, sizeof buffer) || streams.in.gcount() > 0) {
        const auto n = static_cast<size_t>(streams.in.gcount());
        // data never grows past limit, so the subtraction cannot wrap, as adding n to the size
        // could.
        if (n > limit - data.size()) InputTooLong(file, limit);
        data.insert(data.end(), buffer, buffer + n);
    }
    if (streams.in.bad()) throw ToolError(kExitUsage, "<stdin>: cannot read");
    return data;
}

Output::Output(const std::string& path, Streams& streams, OutputMode mode) : streams_(streams) {
    if (!path.empty() && path != "-") file_ = OpenOutputFile(path, mode);
}

// Defined here because FileIo.h only declares OutputFile, and unique_ptr needs the whole type to
// destroy it.
Output::~Output() = default;

// Standard output failed: the system's reason when it left one.
[[noreturn]] void StandardOutputFailed() {
    // Taken first, before building the message can change errno.
    const int error = errno;
    throw OutputError(std::string("<stdout>: cannot write") +
                      (error ? ": " + attrtools::SystemMessage(static_cast<unsigned long>(error)) : std::string()));
}

void Output::Write(std::string_view data) {
    if (!file_) {
        // A failed write ends the run at once, not after all the work.
        errno = 0;
        streams_.out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!streams_.out) StandardOutputFailed();
        return;
    }
    // Flushing first keeps the bytes in order. With 60000 held and 6000 to come, 66000 is over
    // 65536, so the 60000 go out and the 6000 are held.
    if (buffer_.size() + data.size() > kBufferSize) Flush();
    // Nothing is held now: a large piece goes out without a copy.
    if (data.size() >= kBufferSize)
        file_->Write(data);
    else
        buffer_.append(data);
}

void Output::Flush() {
    file_->Write(buffer_);
    buffer_.clear();
}

void Output::Commit() {
    if (!file_) {
        errno = 0;
        streams_.out.flush();
        if (!streams_.out) StandardOutputFailed();
        return;
    }
    Flush();
    file_->Commit();
}

void WriteOutput(const std::string& path, std::string_view data, Streams& streams, OutputMode mode) {
    Output output(path, streams, mode);
    output.Write(data);
    output.Commit();
}

Mira3D::DATA::DataAttribute LoadTree(const Bytes& block, const std::string& file, uint64_t& consumed,
                                     Mira3DAppAttribute::BlockReadObserver* observer) {
    Mira3D::DATA::DataAttribute tree;
    const Inspection inspection = InspectBlock(block, tree, observer);
    // Set before the throw, so the caller has the count for a damaged block too.
    consumed = inspection.consumed;
    if (!inspection.whole)
        throw ToolError(kExitBadData, DisplayName(file) + ": " + DamageText(block, inspection.failure));
    return tree;
}

void RefuseTerminal(const std::string& output, const Streams& streams, const char* command) {
    if ((output.empty() || output == "-") && streams.outIsTerminal)
        throw ToolError(kExitUsage,
                        std::string(command) + ": standard output is a terminal; give -o OUT or pipe the block");
}

void WarnTrailing(const Bytes& block, uint64_t consumed, const std::string& file, Streams& streams) {
    // A block of 120 bytes whose root record took 100 is reported as 20 bytes from byte 100.
    if (consumed < block.size())
        Report(streams.err, DisplayName(file) + ": warning: " + std::to_string(block.size() - consumed) +
                                " bytes behind the root record (from byte " + std::to_string(consumed) + ")");
}

}  // namespace attrblock
