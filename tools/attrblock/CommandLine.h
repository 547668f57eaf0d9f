#pragma once

// What the commands' command lines share: the options that name inputs, an
// output and a GUID seed, and the sections of their manuals.

#include "Batch.h"

#include <attrtools/ToolFrame.h>

#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace attrblock {

// The inputs of a command that reads many blocks; file receives the name of a
// single one. No input at all is a usage error.
void AddBatch(CLI::App& app, BatchOptions& batch, std::string* file);
// --guid-seed N: a decimal number from 0 to 2^64-1.
void AddGuidSeed(CLI::App& app, std::optional<uint64_t>& seed, const char* help);
// -o OUT.
void AddOutput(CLI::App& app, std::string& output);

// The notes of the commands that read many blocks.
extern const attrtools::ManualSection kManyBlocksNotes;
// How every command takes its files, and the statuses it exits with.
extern const attrtools::ManualSection kFilesNotes;
extern const char* const kExitStatusText;

// A UTF-8 argument as UTF-16; ToolError with status, naming where, when it
// is not UTF-8.
CString Utf16Arg(std::string_view utf8, const std::string& where, int status);

// A command's manual as the footer of its --help.
void SetManual(CLI::App& command, const attrtools::Manual& manual);

}  // namespace attrblock
