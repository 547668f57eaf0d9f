#include "AttrBlock.h"
#include "FileLayer.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Narrow string fields read in the user's code set unless --ansi-codepage says otherwise.
    std::setlocale(LC_CTYPE, "");
    const bool outIsTerminal = attrblock::SetUpStandardStreams();
    attrblock::Streams streams{{std::cin, std::cout, std::cerr, outIsTerminal, attrblock::StandardErrorIsTerminal()}};
    const int status = attrblock::Run(attrblock::CommandLineArguments(argc, argv), streams);
    std::cout.flush();
    return status;
}
