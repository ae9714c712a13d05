#ifndef PANELSIM_CLI_H
#define PANELSIM_CLI_H

// The command line:
//   panelsim run PROJECT MACRO [--set AREA:INDEX=VALUE[,VALUE...]]... [--repeat N] [--arg N]
//                [--frames DIR | --no-frames] [--trace FILE] [--output DIR] [--plugin-dir DIR]
//                [--fail COMMAND:CODE[@N]]... [--allow-failure COMMAND:CODE]... [--dump FILE]
//                [--show AREA:FIRST-LAST]... [--timeout SECONDS] [--max-requests N]
//                [--trace-cap SIZE] [--virtual-time] [--can-inject FRAME|FILE]...
//   panelsim test SCENARIOS [--junit FILE] [--filter PATTERN] [-j N] [--update-golden]
//                 [--plugin-dir DIR] [--output DIR] [--fail-fast]
//   panelsim mutate SCENARIOS --build-dir BUILD [--macro NAME] [-j N] [--output DIR]
//   panelsim new-macro NAME [--sub] [--macros-dir DIR]
// Returns the process exit code, one of session/exit_status.h; for test: 0 every case passed,
// 1 a case failed, 2 bad usage or a bad scenario file.

#include <ostream>

namespace panelsim {

int run_cli(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace panelsim

#endif
