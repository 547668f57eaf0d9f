#include "Hostsim.h"

#include <iostream>

int main(int argc, char** argv) { return hostsim::Run(argc, argv, std::cout, std::cerr); }
