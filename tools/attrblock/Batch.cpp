#include "Batch.h"

#include "FileIo.h"
#include "FileLayer.h"

#include <Mira3DAppAttribute/AnsiCodePage.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace attrblock {

namespace {

namespace fs = std::filesystem;

// Every regular file below dir (symlinks to files included, to directories
// not followed), sorted by name. One folder is open at a time: each is read
// whole and closed before the next, so the depth of the tree never meets the
// limit on open descriptors. A folder that cannot be listed, and a name whose
// type cannot be told, are inputs too: reading them fails, so each is
// reported and counted as unreadable while the walk goes on.
// Whether name matches glob: "*" any run of characters, "?" any one, "[...]"
// one of a set ("[a-z]", "[!0-9]" for none of them), anything else itself.
// Characters are bytes. Linear in practice: on a mismatch only the last "*"
// takes one more character.
bool GlobMatch(std::string_view glob, std::string_view name) {
    size_t g = 0, n = 0, starG = std::string_view::npos, starN = 0;
    const auto one = [&](size_t& at, char c) {
        if (glob[at] == '?') return ++at, true;
        if (glob[at] == '[') {
            size_t end = at + 1;
            const bool negate = end < glob.size() && (glob[end] == '!' || glob[end] == '^');
            if (negate) ++end;
            bool found = false;
            size_t i = end;
            for (; i < glob.size() && (glob[i] != ']' || i == end); ++i) {
                if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
                    found |= c >= glob[i] && c <= glob[i + 2];
                    i += 2;
                } else {
                    found |= c == glob[i];
                }
            }
            if (i < glob.size()) {  // a closed set
                at = i + 1;
                return found != negate;
            }
        }
        return glob[at++] == c;  // a lone "[" is itself
    };
    while (n < name.size()) {
        if (g < glob.size() && glob[g] == '*') {
            starG = ++g;
            starN = n;
            continue;
        }
        size_t next = g;
        if (g < glob.size() && one(next, name[n])) {
            g = next;
            ++n;
        } else if (starG != std::string_view::npos) {
            g = starG;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

bool Chosen(const BatchOptions& options, const fs::path& path) {
    const std::u8string base = path.filename().u8string();
    const std::string_view name(reinterpret_cast<const char*>(base.data()), base.size());
    const auto matches = [&](const std::string& glob) { return GlobMatch(glob, name); };
    if (!options.include.empty() && std::none_of(options.include.begin(), options.include.end(), matches)) return false;
    return std::none_of(options.exclude.begin(), options.exclude.end(), matches);
}

void Walk(const std::string& dir, const BatchOptions& options, std::vector<std::string>& out) {
    std::vector<std::string> found;
    std::vector<fs::path> folders{attrtools::PathFromUtf8(dir)};
    // Names as given on every platform: UTF-8, "/" between the parts.
    const auto name = [](const fs::path& path) {
        const std::u8string text = path.generic_u8string();
        return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    };
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::vector<fs::path> below;
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const fs::file_status own = it->symlink_status(typeError);
            if (!typeError && fs::is_directory(own)) {
                below.push_back(it->path());
                continue;
            }
            const fs::file_status led = typeError ? own : it->status(typeError);
            if ((typeError || fs::is_regular_file(led)) && Chosen(options, it->path()))
                found.push_back(name(it->path()));
        }
        if (ec) {
            found.push_back(name(folder));
            continue;
        }
        folders.insert(folders.end(), below.begin(), below.end());
    }
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// The names of a list, one a line (a CR before the LF dropped) or, with nul,
// each ended by NUL as find -print0 writes them; empty names are skipped.
void ReadList(const std::string& list, bool nul, Streams& streams, std::vector<std::string>& out) {
    const Bytes bytes = ReadInput(list, streams);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const char end = nul ? '\0' : '\n';
    while (!text.empty()) {
        size_t at = text.find(end);
        if (at == std::string_view::npos) at = text.size();
        std::string_view line = text.substr(0, at);
        text.remove_prefix(std::min(text.size(), at + 1));
        if (!nul && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.emplace_back(line);
    }
}

// Count, rate and time left on a terminal, redrawn at most five times a
// second and only once the work has run for a second.
class Progress {
public:
    Progress(std::ostream& err, bool on, size_t total, const char* unit)
        : err_(err), on_(on), total_(total), unit_(unit), start_(Clock::now()), last_(start_) {}

    void Update(size_t done) {
        if (!on_) return;
        const auto now = Clock::now();
        // last_ starts equal to start_, so the one-second test alone decides when the first line
        // appears.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = static_cast<double>(done) / seconds;
        char line[160];
        if (total_ > 0 && rate > 0) {
            // done must not exceed total_, or the unsigned difference wraps. With 50 of 200 done
            // in 10 s the rate is 5/s and 30 s are left, shown as 0:30.
            const auto left = static_cast<long long>(static_cast<double>(total_ - done) / rate);
            std::snprintf(line, sizeof line, "\r%zu/%zu %s, %.0f/s, ETA %lld:%02lld ", done, total_, unit_, rate,
                          left / 60, left % 60);
        } else {
            std::snprintf(line, sizeof line, "\r%zu %s, %.0f/s ", done, unit_, rate);
        }
        err_ << line << std::flush;
        shown_ = true;
    }
    // Erases the line before other text goes to the terminal. shown_ stays false when progress is
    // off, so no escape codes reach a redirected stream.
    void Clear() {
        if (shown_) err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool on_;
    size_t total_;
    const char* unit_;
    Clock::time_point start_, last_;
    bool shown_ = false;
};

}  // namespace

std::vector<std::string> CollectInputs(const BatchOptions& options, Streams& streams) {
    std::vector<std::string> inputs;
    for (const auto& file : options.files) {
        std::error_code ec;
        if (options.recursive && file != "-" && fs::is_directory(attrtools::PathFromUtf8(file), ec))
            Walk(file, options, inputs);
        else
            inputs.push_back(file);
    }
    if (!options.filesFrom.empty()) ReadList(options.filesFrom, options.nulSeparated, streams, inputs);
    const auto stdinUses = std::count(inputs.begin(), inputs.end(), std::string("-")) + (options.filesFrom == "-");
    if (stdinUses > 1) throw ToolError(kExitUsage, "standard input (-) can be read once only");
    return inputs;
}

void FromList(BatchRun& run, const std::vector<std::string>& inputs) {
    // The position lives in the closure and needs no lock of its own because RunBatch calls next
    // under its mutex. Numbers start at 0.
    run.next = [&inputs, at = size_t{0}](std::string& input, size_t& number) mutable {
        if (at == inputs.size()) return false;
        number = at;
        input = inputs[at++];
        return true;
    };
    run.total = inputs.size();
}

ItemResult Isolated(const std::function<int(Streams&)>& command, const Streams& streams) {
    std::ostringstream out, err;
    ItemResult result;
    Streams own{streams.in, out, err, false, false, streams.maxInput, streams.codePage};
    std::exception_ptr runs;  // an OutputError: the run's, not this input's
    result.status = attrtools::ReportingFailures(kToolName, err, [&] {
        try {
            // Checked when the run began: a known code page.
            Mira3DAppAttribute::SetThreadAnsiCodePage(streams.codePage);
            return command(own);
        } catch (const OutputError&) {
            runs = std::current_exception();
            return int{kExitUsage};
        }
    });
    if (runs) std::rethrow_exception(runs);
    result.out = std::move(out).str();
    result.err = std::move(err).str();
    return result;
}

namespace {

// Tallies each result and keeps the worst status; the summary line at the end.
class Tally {
public:
    void Add(int status) {
        status = std::clamp(status, 0, 2);
        ++counts_[status];
        worst_ = std::max(worst_, status);
    }
    int Finish(Streams& streams, bool summary) const {
        if (!summary) return worst_;
        std::string line = std::to_string(counts_[0]) + " ok, " + std::to_string(counts_[1]) + " damaged";
        if (counts_[2]) line += ", " + std::to_string(counts_[2]) + " unreadable";
        Report(streams.err, line);
        return worst_;
    }

private:
    size_t counts_[3] = {0, 0, 0};
    int worst_ = kExitOk;
};

ItemResult Work(BatchRun& run, size_t index, size_t number, const std::string& input) {
    try {
        return run.work(index, number, input);
    } catch (const std::bad_alloc&) {
        ItemResult result;
        std::ostringstream err;
        Report(err, "out of memory");
        result.err = std::move(err).str();
        result.status = kExitBadData;
        return result;
    }
}

// The workers of a run: each hands itself the next input, works on it and,
// when the result due next is there, takes the results in turn.
class Pool {
public:
    Pool(BatchRun& run, Streams& streams, unsigned jobs)
        : run_(run),
          window_(4 * size_t{jobs} + 8),
          slots_(window_),
          progress_(streams.err, streams.errIsTerminal, run.total, run.unit) {}

    // Lets the workers begin once every thread is made.
    void Start() {
        {
            std::lock_guard guard(lock_);
            started_ = true;
        }
        wake_.notify_all();
    }

    void Worker() {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [&] { return started_; });
        for (;;) {
            if (!taking_ && slots_[written_ % window_]) {
                Take(guard);
                continue;
            }
            if (!ended_ && issued_ < written_ + window_) {
                WorkOnNext(guard);
                continue;
            }
            if (ended_ && written_ == issued_) {
                Notify();
                return;
            }
            ++sleeping_;
            wake_.wait(guard);
            --sleeping_;
        }
    }

    // After every worker has returned: the first failure, else the status.
    int Finish(Streams& streams, bool summary) {
        progress_.Clear();
        if (workFailure_) std::rethrow_exception(workFailure_);
        if (takeFailure_) std::rethrow_exception(takeFailure_);
        if (failure_) std::rethrow_exception(failure_);
        // The summary says what was written: it comes once the output is.
        if (run_.finish) run_.finish();
        return tally_.Finish(streams, summary);
    }

private:
    void Notify() {
        if (sleeping_) wake_.notify_all();
    }

    // The next input, worked on without the lock; its result into its slot.
    void WorkOnNext(std::unique_lock<std::mutex>& guard) {
        std::string input;
        size_t number = 0;
        try {
            if (!run_.next(input, number)) {
                ended_ = true;
                wake_.notify_all();
                return;
            }
        } catch (...) {
            failure_ = std::current_exception();
            ended_ = true;
            wake_.notify_all();
            return;
        }
        const size_t index = issued_++;
        guard.unlock();
        ItemResult result;
        std::exception_ptr thrown;
        try {
            result = Work(run_, index, number, input);
        } catch (...) {
            thrown = std::current_exception();
        }
        guard.lock();
        if (thrown) {
            // The first in input order; nothing new is handed out.
            if (index < stopAt_) {
                stopAt_ = index;
                workFailure_ = thrown;
            }
            ended_ = true;
        }
        slots_[index % window_] = std::move(result);
    }

    // The results in turn, from the one that is due, while they are there.
    // No thread of its own: handing each result over to one costs two thread
    // switches per input and a core that the work could use. One job is the
    // calling thread alone.
    void Take(std::unique_lock<std::mutex>& guard) {
        taking_ = true;
        while (slots_[written_ % window_]) {
            ItemResult result = std::move(*slots_[written_ % window_]);
            slots_[written_ % window_].reset();
            const size_t index = written_;
            const bool taken = !takeFailure_ && index < stopAt_;
            guard.unlock();
            std::exception_ptr thrown;
            if (taken) {
                try {
                    if (run_.outOnTerminal || !result.err.empty()) progress_.Clear();
                    run_.take(index, result);
                } catch (...) {
                    thrown = std::current_exception();
                }
            }
            tally_.Add(result.status);
            progress_.Update(index + 1);
            guard.lock();
            ++written_;
            if (thrown) {
                // Stop handing out work; what is running finishes.
                if (!takeFailure_) takeFailure_ = thrown;
                ended_ = true;
            }
            Notify();
        }
        taking_ = false;
    }

    BatchRun& run_;
    // Results wait for their turn; a worker gets ahead of the taker by this
    // many inputs at most, so memory stays bounded whatever the count.
    const size_t window_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::optional<ItemResult>> slots_;
    size_t issued_ = 0, written_ = 0;
    unsigned sleeping_ = 0;
    bool started_ = false, ended_ = false, taking_ = false;
    std::exception_ptr failure_, takeFailure_, workFailure_;
    // Results from here on are not taken: the work on this input failed.
    size_t stopAt_ = SIZE_MAX;
    Progress progress_;
    Tally tally_;
};

}  // namespace

int RunBatch(BatchRun& run, Streams& streams, bool summary) {
    const unsigned jobs = run.jobs ? run.jobs : UsableProcessors();
    Pool pool(run, streams, jobs);
    // The threads the system gives (a process or address space limit may
    // refuse some): the run goes on with those, said once.
    std::vector<std::thread> threads;
    threads.reserve(jobs - 1);
    for (unsigned i = 1; i < jobs; ++i) {
        try {
            threads.emplace_back([&pool] { pool.Worker(); });
        } catch (const std::system_error& e) {
            Report(streams.err, "warning: " + std::to_string(jobs - 1 - threads.size()) + " of " +
                                    std::to_string(jobs) + " threads could not be made (" + e.code().message() +
                                    "); running on " + std::to_string(threads.size() + 1));
            break;
        }
    }
    pool.Start();
    pool.Worker();
    for (auto& thread : threads) thread.join();
    return pool.Finish(streams, summary);
}

namespace {

ItemResult RunOne(const EachInput& each, const std::string& file, const Streams& streams) {
    std::string text;
    ItemResult result = Isolated([&](Streams& own) { return each.work(file, own, text); }, streams);
    if (result.status != kExitOk) return result;
    if (result.out.empty())
        result.out = std::move(text);  // a tree's JSON, say: no copy
    else
        result.out += text;
    return result;
}

}  // namespace

int RunEach(const BatchOptions& batch, const std::string& output, Streams& streams, const EachInput& each, bool alone) {
    const auto write = [&](Output& out, const std::string& text) {
        if (each.write)
            each.write(out, text);
        else
            out.Write(text);
    };
    if (alone && batch.Single()) {
        ItemResult result = RunOne(each, batch.files.front(), streams);
        if (result.status == kExitOk) {
            Output out(output, streams);
            write(out, result.out);
            out.Commit();
        }
        streams.err << result.err;
        return result.status;
    }
    const std::vector<std::string> inputs = CollectInputs(batch, streams);
    if (inputs.empty()) throw ToolError(kExitUsage, "no input files");
    Output out(output, streams);
    out.Write(each.head);
    BatchRun run;
    FromList(run, inputs);
    run.work = [&](size_t, size_t, const std::string& file) {
        ItemResult result = RunOne(each, file, streams);
        if (each.tag) each.tag(file, result);
        return result;
    };
    run.take = [&](size_t, ItemResult& result) {
        write(out, result.out);
        streams.err << result.err;
    };
    run.jobs = batch.jobs;
    run.outOnTerminal = (output.empty() || output == "-") && streams.outIsTerminal;
    run.finish = [&] { out.Commit(); };
    return RunBatch(run, streams, each.summary && !batch.Single());
}

}  // namespace attrblock
