// The tests' scripted Modbus device as a program, for the browser test (a Python script): a TCP
// slave on 127.0.0.1 at a port the system picks, driven by lines on stdin, each answered by one
// line on stdout.
//
//   started: port N            (at once)
//   set ADDRESS VALUE...       holding registers from ADDRESS        -> ok
//   stop                       switched off (refuses, as a gone device)  -> ok
//   start                      on again, at the same port             -> ok
//   end of stdin               ends the program

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "panelsim/modbus_slave/modbus_slave.h"

using panelsim::scenario::ModbusSlave;

int main() {
  ModbusSlave slave(ModbusSlave::Transport::kTcp, 1);
  slave.set(ModbusSlave::Table::kHolding, 0, std::vector<uint16_t>(32, 0));
  slave.start();
  std::cout << "started: port " << slave.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "set") {
        int address = 0;
        words >> address;
        std::vector<uint16_t> values;
        for (unsigned value = 0; words >> value;) values.push_back(static_cast<uint16_t>(value));
        slave.set(ModbusSlave::Table::kHolding, address, values);
      } else if (command == "stop") {
        slave.stop();
      } else if (command == "start") {
        slave.start(slave.port());
      } else {
        std::cout << "error: unknown command \"" << command << "\" (set, stop, start)" << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "error: " << error.what() << std::endl;
    }
  }
  return 0;
}
