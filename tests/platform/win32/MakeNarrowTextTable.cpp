// Reads the narrow text table on standard input and writes it with each
// case's result as this build decodes it (scripts/narrow-text-table.sh).
#include "NarrowTextCases.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string table((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << narrowtext::Regenerate(table);
    return std::cout.good() ? 0 : 1;
}
