#include "Hostsim.h"

#include <iostream>
#include <string>
#include <vector>

#include "simhost/ModuleLoader.h"

int main(int argc, char** argv) {
    simhost::UseBinaryStandardStreams();
    std::vector<std::string> arguments = simhost::Utf8Arguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    attrtools::Streams streams{std::cin, std::cout, std::cerr};
    return hostsim::Run(arguments, streams);
}
