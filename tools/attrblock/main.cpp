#include "AttrBlock.h"
#include "FileLayer.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    attrblock::Streams streams{std::cin, std::cout, std::cerr, attrblock::SetUpStandardStreams()};
    const int status = attrblock::Run(attrblock::CommandLineArguments(argc, argv), streams);
    std::cout.flush();
    return status;
}
