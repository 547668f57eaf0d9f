/*
 * Reads files for the scenario loader and decides which block files a scenario may name. Both main
 * functions return an empty string on success and otherwise a reason that the caller puts into its
 * own message. A block file goes through ResolveBlockFile first, and the path found there is then
 * given to ReadWholeFile.
 */
#include "InputFile.h"

#include <attrtools/FileInput.h>

#include <algorithm>

namespace hostsim {

namespace fs = std::filesystem;

std::string TooLarge(uint64_t limit) { return "it is larger than " + std::to_string(limit) + " bytes"; }

std::string ReadWholeFile(const fs::path& path, uint64_t limit, bool regularOnly, std::vector<unsigned char>& out) {
    try {
        // An InputError becomes text below; other exceptions, such as std::bad_alloc, pass through
        // to the caller. out is assigned once the rest of the file has been read.
        attrtools::InputFile file(path, {limit, regularOnly});
        out = attrtools::ReadRest(file);
        return {};
    } catch (const attrtools::InputError& e) {
        switch (e.fault) {
            case attrtools::InputFault::kSystem:
                return e.what();
            case attrtools::InputFault::kDirectory:
                return "it is a directory";
            case attrtools::InputFault::kPipe:
                return "it is a pipe, not a regular file";
            case attrtools::InputFault::kDevice:
                return "it is a device, not a regular file";
            case attrtools::InputFault::kOtherKind:
                return "it is not a regular file";
            case attrtools::InputFault::kTooLong:
                break;
        }
        return TooLarge(limit);
    }
}

std::string ResolveBlockFile(const std::string& name, const fs::path& base, bool outsideAllowed, fs::path& resolved) {
    const fs::path given = PathFromUtf8(name);
    resolved = given;
    // Nothing is checked on disk here; a missing file shows up when it is read.
    if (outsideAllowed) {
        resolved = given.is_absolute() ? given : base / given;
        return {};
    }
    // Rooted, not only absolute: on Windows "\\x" and "C:x" leave the folder too.
    if (given.has_root_path()) return "an absolute path is not allowed (--allow-outside-paths allows it)";
    std::error_code error;
    const fs::path folder = fs::canonical(base.empty() ? fs::path(".") : base, error);
    if (error) return "cannot resolve the scenario's folder: " + error.message();
    // Set before the file is looked up, so that the caller can name the path when that fails.
    resolved = base / given;
    const fs::path target = fs::canonical(folder / given, error);
    if (error) return error.message();
    // Component by component: "/a/bc" does not lie in "/a/b".
    if (std::mismatch(folder.begin(), folder.end(), target.begin(), target.end()).first != folder.end())
        return "it resolves to " + Utf8Path(target) +
               ", outside the scenario's folder (--allow-outside-paths allows it)";
    resolved = target;
    return {};
}

}  // namespace hostsim
