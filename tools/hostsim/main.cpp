#include "Hostsim.h"

int main(int argc, char** argv) { return attrtools::ToolMain(argc, argv, hostsim::Run); }
