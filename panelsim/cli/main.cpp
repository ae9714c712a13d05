#include <exception>
#include <iostream>

#include "panelsim/cli/cli.h"
#include "panelsim/io/can_bus.h"

int main(int argc, char** argv) {
  try {
    panelsim::settle_device_root();  // the installed panelsim's own root; none for a build tree's
  } catch (const std::exception& error) {
    std::cerr << "panelsim: " << error.what() << "\n";
    return 2;
  }
  return panelsim::run_cli(argc, argv, std::cout, std::cerr);
}
