#pragma once

#include "AttrBlock.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace attrblock {

struct ViewOptions {
    std::string file, other;         // as given: a block, and the one to compare it with
    std::vector<std::string> files;  // one block, or the two of a comparison
    std::string output;
    bool ignoreGuids = false;
    bool ignoreExtensions = false;
};

// view's options and manual.
void ViewArguments(CLI::App& app, ViewOptions& options);
// view: one self-contained HTML page showing a block's tree beside its bytes,
// or two blocks side by side with what diff finds between them.
int View(const ViewOptions& options, Streams& streams);

// The text the page's script, style and frame are made of (ViewPage.cpp,
// generated from view/ at build time).
extern const char* const kViewPageHtml;
extern const char* const kViewPageCss;
extern const char* const kViewPageJs;

}  // namespace attrblock
