#include "AttrBlock.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Narrow string fields read in the user's code set unless --ansi-codepage says otherwise.
    std::setlocale(LC_CTYPE, "");
    const attrtools::Terminals terminals = attrtools::SetUpStandardStreams();
    attrblock::Streams streams{{std::cin, std::cout, std::cerr, terminals.out, terminals.err}};
    const int status = attrblock::Run(attrtools::CommandLineArguments(argc, argv), streams);
    std::cout.flush();
    return status;
}
