#include "Hostsim.h"

#include <iostream>
#include <string>
#include <vector>

#include "simhost/ModuleLoader.h"

int main(int argc, char** argv) {
    simhost::UseBinaryStandardStreams();
    const std::vector<std::string> arguments = simhost::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    return hostsim::Run(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr);
}
