#include "AttrBlock.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Narrow string fields read in the user's code set unless --ansi-codepage says otherwise.
    std::setlocale(LC_CTYPE, "");
    return attrtools::ToolMain(argc, argv, [](const std::vector<std::string>& args, attrtools::Streams& streams) {
        attrblock::Streams own{streams};
        return attrblock::Run(args, own);
    });
}
