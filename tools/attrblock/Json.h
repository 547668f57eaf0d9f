#pragma once

// to-json and from-json: the tree of a block as JSON, and the block of a
// JSON tree; one block or many (JSON lines).

#include "Batch.h"
#include "FileIo.h"
#include "TreeJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Appends the compact JSON text of a block's tree to out, narrow string
// fields as written ({"narrow": hex, "flag": N, "text": ...}); ToolError as
// LoadTree.
void AppendBlockJson(const Bytes& block, const std::string& file, uint64_t& consumed,
                     const attrtools::JsonOptions& form, std::string& out);
// JSON text parsed, and a block's bytes from a JSON tree; failures are
// ToolErrors naming source and the JSON location.
nlohmann::json ParseJsonText(std::string_view text, const std::string& source);
// narrow: the JSON may hold narrow string fields, to be put back as written.
// With a seed, nodes with the null GUID get the identities of SeedGuids.
Bytes BlockFromJson(const nlohmann::json& json, const std::string& source, bool narrow,
                    std::optional<uint64_t> seed = {}, uint64_t stream = 0);

}  // namespace attrblock
