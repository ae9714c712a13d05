// The size of a recording: a session that polls 16 holding registers of a Modbus device 10 times
// a second (the device served in this process, on loopback), recorded by `panelsim run --for
// --record`: 10 minutes on virtual time (the polls follow it), and 10 s on the wall clock, whose
// size times 60 checks the first. Prints `figure:` lines.
//   record_size_bench PANELSIM EXAMPLE_PLUGIN_DIR
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "panelsim/modbus_slave/modbus_slave.h"

namespace {

using Slave = panelsim::scenario::ModbusSlave;

// What one recording came to: the size and line count of its file, and the wall time of the whole
// command, start-up of the child process included.
struct Recorded {
  uint64_t bytes = 0;
  uint64_t lines = 0;
  double took_s = 0;
};

Recorded record(const std::string& panelsim, const std::filesystem::path& project, const std::string& duration,
                bool virtual_time) {
  // The duration is part of the name, so "10m" and "10s" give session-10m.jsonl and
  // session-10s.jsonl in one folder and neither overwrites the other.
  const std::filesystem::path file = project.parent_path() / ("session-" + duration + ".jsonl");
  const std::string command = "'" + panelsim + "' run '" + project.string() + "' --for " + duration +
                              (virtual_time ? " --virtual-time" : "") + " --record '" + file.string() +
                              "' --output '" + (project.parent_path() / "out").string() + "' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  // system() returns once the command has ended, so the file is no longer being written when it is
  // measured below.
  const int status = std::system(command.c_str());
  Recorded r;
  r.took_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::cerr << "record_size_bench: " << command << " failed (" << status << ")\n";
    std::exit(1);
  }
  r.bytes = std::filesystem::file_size(file);
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) ++r.lines;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: record_size_bench PANELSIM EXAMPLE_PLUGIN_DIR\n";
    return 2;
  }
  Slave slave(Slave::Transport::kTcp, 1);
  // Nothing changes the registers after this, so each poll reads the same sixteen values of 1234.
  slave.set(Slave::Table::kHolding, 0, std::vector<uint16_t>(16, 1234));
  // Has to come before the project is written, because the text needs the port.
  slave.start();
  // The process id keeps two benchmarks that run at once out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("record-size-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path project = dir / "polled.toml";
  // poll_ms = 100 gives the 10 polls a second that the printed figures count on. The stream is a
  // temporary, so the file is closed before the first run reads it.
  std::ofstream(project) << "[project]\nname = \"polled\"\nplugin_dir = \"" << argv[2] << "\"\n"
                         << "[modbus.plc]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " << slave.port()
                         << "\npoll_ms = 100\n"
                         << "[[area]]\nname = \"LW\"\nelements = 16\n"
                         << "[[area]]\nname = \"HR\"\nelements = 16\nmodbus = { device = \"plc\", table = \"holding\", first = 0 }\n"
                         << "[macros.ticker]\nid = \"ce8cdfaf97c94f61a98b04238ac47687\"\n"
                         << "triggers = [{ on = \"change\", at = \"HR:0-15\" }]\n"
                         << "[macros.ticker.variables]\n\"1\" = { area = \"LW\", first = 8, length = 1 }\n";

  // 600 s at 10 polls a second make 6000 polls, the divisor for the bytes a poll below.
  const Recorded minutes = record(argv[1], project, "10m", true);
  const Recorded seconds = record(argv[1], project, "10s", false);
  std::printf("figure: recording of 10 min at 10 polls/s of 16 registers (virtual time): %llu bytes (%.2f MiB), "
              "%llu lines, %.0f bytes a poll; recorded in %.2f s\n",
              static_cast<unsigned long long>(minutes.bytes), minutes.bytes / 1048576.0,
              static_cast<unsigned long long>(minutes.lines), static_cast<double>(minutes.bytes) / 6000.0,
              minutes.took_s);
  // Ten seconds times 60 make the ten minutes of the first run; whatever a recording holds once
  // per session is therefore counted 60 times here.
  std::printf("figure: the same for 10 s on the wall clock: %llu bytes, %llu lines; x60: %.2f MiB\n",
              static_cast<unsigned long long>(seconds.bytes), static_cast<unsigned long long>(seconds.lines),
              seconds.bytes * 60 / 1048576.0);
  std::filesystem::remove_all(dir);
  return 0;
}
