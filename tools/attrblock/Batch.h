#pragma once

#include "AttrBlock.h"
#include "TreeRows.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Many inputs in one process: the work of each on a pool of threads, the
// results written in input order.
namespace attrblock {

class Output;

struct BatchOptions {
    std::vector<std::string> files;
    bool recursive = false;     // directories: every regular file below, by name
    std::string filesFrom;      // a list of names, one a line ("-": standard input)
    bool nulSeparated = false;  // the list's names end with NUL, not a line end
    // Of the files a walk finds, those whose name (the last segment) matches
    // an include glob, when any is given, and no exclude glob.
    std::vector<std::string> include, exclude;
    unsigned jobs = 0;  // 0: one thread a core
    // One input given and no list or directory walk: the single-file form.
    bool Single() const { return files.size() == 1 && !recursive && filesFrom.empty(); }
};

// What the work on one input gives; out and err are written in input order.
struct ItemResult {
    std::string out;
    std::string err;
    int status = kExitOk;  // kExitBadData: damaged, kExitUsage: unreadable
    // For takers that want the items rather than text (rows --sqlite).
    std::vector<attrtools::ItemRow> rows;
    uint64_t bytes = 0;
    // The rows past those in out or rows when they would not fit a result (a
    // large block's): made by the taker in turn, each handed to emit as it
    // comes. Empty when there are none.
    std::function<void(const std::function<void(const attrtools::ItemRow&)>& emit)> moreRows;
};

// The inputs named by options: files as given, directories walked when
// recursive (sorted by name), then the names of the list.
std::vector<std::string> CollectInputs(const BatchOptions& options, Streams& streams);

struct BatchRun {
    // The next input and the number it has in messages (a line number, say),
    // or false at the end. Called under a lock.
    std::function<bool(std::string& input, size_t& number)> next;
    // The work on one input; called on many threads at once.
    std::function<ItemResult(size_t index, size_t number, const std::string& input)> work;
    // Takes each result in input order (out to the output, err to standard
    // error, say), one at a time, on whichever thread holds the next result.
    std::function<void(size_t index, ItemResult& result)> take;
    // After the last take, before the summary (commits the output, say).
    std::function<void()> finish;
    size_t total = 0;  // for the progress bar's ETA; 0 when unknown
    // take writes its out to the terminal the progress line is drawn on:
    // the line is cleared before every result, else only before an error.
    bool outOnTerminal = true;
    unsigned jobs = 0;
    const char* unit = "blocks";
};

// Sets run.next and run.total to hand out inputs in turn (inputs must
// outlive the run).
void FromList(BatchRun& run, const std::vector<std::string>& inputs);

// Runs the batch, then (with summary) writes "N ok, N damaged[, N
// unreadable]" on standard error; returns the worst status of any input.
// What work, take or next throws (OutputError, say) stops the run: what is
// running finishes, nothing after the failed input is taken, and the first
// failure in input order is thrown again, with no summary.
int RunBatch(BatchRun& run, Streams& streams, bool summary);

// Runs a single-input command on a private pair of streams (nothing read from
// standard input), catching its errors into the result; an OutputError
// passes through.
ItemResult Isolated(const std::function<int(Streams&)>& command, const Streams& streams);

// A command that reads one block or many, each input the same way.
struct EachInput {
    // The work on one input, run Isolated: its output text goes to out, kept
    // only when it succeeds; what it writes on own's streams, and its
    // failure, make the rest of the input's result.
    std::function<int(const std::string& file, Streams& own, std::string& out)> work;
    // Many inputs: each result marked as one of them (tagged with its file, say).
    std::function<void(const std::string& file, ItemResult& result)> tag;
    // Writes an input's result.out to the output (as it is, by default).
    std::function<void(Output& out, const std::string& text)> write;
    // Many inputs: the text before the first result, and whether a summary
    // line of ok and damaged blocks follows the last.
    std::string_view head;
    bool summary = true;
};

// Runs each input of batch through each, the results in input order to
// output. A single input (batch.Single(), unless alone is false) is a batch
// of one without head or summary, whose output is written only when it
// succeeds; else the output holds what the inputs gave, failed ones aside.
int RunEach(const BatchOptions& batch, const std::string& output, Streams& streams, const EachInput& each,
            bool alone = true);

}  // namespace attrblock
