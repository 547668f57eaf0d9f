#pragma once

// to-json and from-json: the tree of a block as JSON, and the block of a
// JSON tree; one block or many (JSON lines).

#include "Batch.h"
#include "FileIo.h"
#include "JsonCodec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace attrblock {

struct ToJsonOptions {
    std::string file;
    std::string output;
    BatchOptions batch;
    bool jsonl = false;
    bool compact = false;
    attrtools::JsonOptions form;
};
struct FromJsonOptions {
    std::string file;
    std::string output;
    bool jsonl = false;
    unsigned jobs = 0;
    std::optional<uint64_t> guidSeed;
};

// The options and manuals of to-json and from-json.
void ToJsonArguments(CLI::App& app, ToJsonOptions& options);
void FromJsonArguments(CLI::App& app, FromJsonOptions& options);

// to-json: a tree, or one JSON line a block of many.
int ToJson(const ToJsonOptions& options, Streams& streams);
// from-json: the block of a JSON tree, or with --jsonl one file a line into
// a directory, a bad line reported and the others still written.
int FromJson(const FromJsonOptions& options, Streams& streams);

}  // namespace attrblock
