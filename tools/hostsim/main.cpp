#include "Hostsim.h"

#include <iostream>

#include "host/ModuleLoader.h"

int main(int argc, char** argv) {
    simhost::UseBinaryStandardStreams();
    return hostsim::Run(argc, argv, std::cout, std::cerr);
}
