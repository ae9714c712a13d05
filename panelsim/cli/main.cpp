#include <iostream>

#include "panelsim/cli/cli.h"

int main(int argc, char** argv) { return panelsim::run_cli(argc, argv, std::cout, std::cerr); }
