#include "AttrBlock.h"

#include <unistd.h>

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Narrow string fields read in the user's code set unless --ansi-codepage says otherwise.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    attrblock::Streams streams{std::cin, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
    const int status = attrblock::Run(args, streams);
    std::cout.flush();
    return status;
}
