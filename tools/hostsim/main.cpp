/*
 * Sets up the standard streams, then passes them and the arguments to hostsim::Run, whose result
 * becomes the exit status.
 */
#include "Hostsim.h"

#include <iostream>

int main(int argc, char** argv) {
    const attrtools::Terminals terminals = attrtools::SetUpStandardStreams();
    attrtools::Streams streams{std::cin, std::cout, std::cerr, terminals.out, terminals.err};
    return hostsim::Run(attrtools::CommandLineArguments(argc, argv), streams);
}
