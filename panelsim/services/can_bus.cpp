/*
 * Connects a session to the CAN tools through state kept under the device root. Construction reads
 * the injected frames, marks the session in the environment and stores the frames for the tools to
 * find. The tools log their commands, and at shutdown that log, cut down to this session, tells
 * which frames were sent and whether the interface has to be taken down.
 */
#include "panelsim/services/can_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "can/can_frame.h"
#include "can/can_link.h"
#include "can/exchange_store.h"
#include "can/command_log.h"
#include "panelsim/core/input_excerpt.h"
#include "panelsim/services/text_lines.h"

#ifndef PANELSIM_DEVICE_ROOT
#error "the CAN service is built for one device root"
#endif

namespace panelsim {

namespace {

constexpr char kDevice[] = "can0";  // the one interface the device functions use
constexpr int kReceiverStopMs = 1000;
// A frame is at most 26 characters; comment lines may be longer, a dump of a long session large.
constexpr TextLimits kInjectionFileLimits{4096, size_t{64} << 20};

std::string tools_dir() { return device_root() + "/bin/cantools"; }

std::string trim(const std::string& text) {
  // The early return keeps npos out of the arithmetic below. For " 12 \r\n" the first kept index
  // is 1 and the last is 2, so two characters are taken.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}


// The whole line must match, so the same command with further arguments does not count.
bool is_up(const std::string& line) { return line == std::string("ip link set ") + kDevice + " up"; }

}  // namespace

// Parses the text and formats it again, so that a frame has one spelling in the reports however it
// was typed. An empty result means failure, and only then is `problem` set.
std::string normal_frame(const std::string& text, std::string* problem) {
  can_standin::CanFrame frame;
  if (const char* why = can_standin::parse_frame(text.c_str(), &frame)) {
    *problem = why;
    return "";
  }
  char out[can_standin::kFrameTextCapacity];
  can_standin::format_frame(frame, out, sizeof out);
  return out;
}

std::string device_root() { return PANELSIM_DEVICE_ROOT; }

// Each argument is tried as a frame first and as a file second, so a file whose name parses as a
// frame is not opened. The frames keep the order of the arguments and of the lines in a file.
std::vector<InjectedFrame> read_can_injections(const std::vector<std::string>& arguments) {
  std::vector<InjectedFrame> frames;
  for (const std::string& argument : arguments) {
    std::string problem;
    const std::string frame = normal_frame(argument, &problem);
    if (!frame.empty()) {
      frames.push_back({frame, "command line"});
      continue;
    }
    std::vector<std::string> lines;
    // Tested here so that a mistyped frame is reported with the parser's reason, not just as a
    // file that cannot be read.
    if (::access(argument.c_str(), F_OK) != 0) {
      throw std::invalid_argument("--can-inject: " + input_excerpt(argument) + " is neither a frame (" +
                                  problem + ") nor a file");
    }
    try {
      lines = read_text_lines(argument, kInjectionFileLimits);
    } catch (const std::runtime_error& error) {
      // Rethrown as invalid_argument, the type that the other bad inputs here give.
      throw std::invalid_argument(std::string("--can-inject: ") + error.what());
    }
    // Counted from 1, so that an origin such as "frames.txt:3" names the line as an editor shows
    // it. Blank and comment lines count too.
    for (size_t number = 1; number <= lines.size(); ++number) {
      const std::string text = trim(lines[number - 1]);
      if (text.empty() || text[0] == '#') continue;
      const std::string origin = argument + ":" + std::to_string(number);
      const std::string normalised = normal_frame(text, &problem);
      if (normalised.empty()) {
        throw std::invalid_argument("--can-inject: " + origin + ": " + input_excerpt(text) + ": " + problem);
      }
      frames.push_back({normalised, origin});
    }
  }
  return frames;
}

// The injections are read before the body runs, so a bad argument throws before the environment or
// the device root is changed.
CanBusService::CanBusService(const ServiceContext& context)
    : context_(context), injected_(read_can_injections(context.can_inject)) {
  // The tools that the macros start inherit the variable and log this session's name with their
  // commands, which tells them from the commands of other programs on the same root.
  session_ = std::to_string(::getpid());
  ::setenv(can_standin::kSessionVariable, session_.c_str(), 1);
  // The log may already hold commands from earlier sessions; reading starts from this position
  // later.
  first_command_ = can_standin::command_log_size();
  if (!can_standin::make_state_dirs()) {
    throw std::runtime_error("cannot make the device root " + device_root());
  }
  // A missing tool gives a warning and not an error, since a project may not use CAN at all. The
  // first one found missing ends the loop, so the message appears once.
  for (const char* tool : {"ip", "candump2", "cansend2"}) {
    if (::access((tools_dir() + "/" + tool).c_str(), X_OK) != 0) {
      context_.console << "can: " << tools_dir() << "/" << tool
                       << " is missing: build the target can_standins for the CAN functions\n";
      break;
    }
  }
  for (const InjectedFrame& frame : injected_) {
    can_standin::CanFrame parsed;
    // The result needs no check: the text came out of normal_frame(), which had already parsed it.
    can_standin::parse_frame(frame.text.c_str(), &parsed);
    if (!can_standin::store_frame(can_standin::exchange_path(kDevice, false),
                                  can_standin::exchange_path(kDevice, true), parsed)) {
      throw std::runtime_error("--can-inject: cannot store " + frame.text + " under " +
                               device_root() + "/tmp");
    }
  }
  if (!injected_.empty()) {
    context_.console << "can: " << injected_.size() << " frame"
                     << (injected_.size() == 1 ? "" : "s") << " from another node stored for "
                     << kDevice << "\n";
  }
}

// The start position leaves out what was logged before this session, and the session name leaves
// out what other programs logged meanwhile. Both are needed on a shared root.
std::vector<can_standin::LoggedCommand> CanBusService::session_commands() const {
  std::vector<can_standin::LoggedCommand> commands = can_standin::read_commands(first_command_);
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [&](const can_standin::LoggedCommand& command) {
                                  return command.session != session_;
                                }),
                 commands.end());
  return commands;
}

std::vector<std::string> CanBusService::sent_frames() const {
  const std::string head = std::string("cansend2 ") + kDevice + " ";
  std::vector<std::string> frames;
  for (const can_standin::LoggedCommand& command : session_commands()) {
    // rfind() from position 0 is a test for a prefix: only sends on this interface pass.
    if (command.line.rfind(head, 0) != 0) continue;
    const std::string given = trim(command.line.substr(head.size()));
    std::string problem;
    const std::string frame = normal_frame(given, &problem);
    // Text that does not parse is listed as it was given, so that a malformed send still appears
    // in the report.
    frames.push_back((frame.empty() ? given : frame) +
                     (command.status == 0 ? "" : " (not acknowledged)"));
  }
  return frames;
}

void CanBusService::on_shutdown(std::ostream& report) {
  // A second call reports nothing and leaves the interface alone.
  if (shut_down_) return;
  shut_down_ = true;
  for (const InjectedFrame& frame : injected_) {
    report << "can: injected " << frame.text << " (" << frame.origin << ")\n";
  }
  for (const std::string& frame : sent_frames()) report << "can: sent " << frame << "\n";

  // Take the interface down only when this session's macros brought it up: another program may
  // be using the same device root.
  bool brought_up = false;
  for (const can_standin::LoggedCommand& command : session_commands()) {
    brought_up = brought_up || is_up(command.line);
  }
  can_standin::LinkState link = can_standin::load_link(kDevice);
  // The link may be down already, for instance when a macro took it down itself.
  if (!brought_up || !link.up) return;
  link.up = false;  // what "ip link set can0 down" records; the receiver watches it
  if (!can_standin::save_link(kDevice, link)) {
    report << "can: could not take " << kDevice << " down\n";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiverStopMs);
  struct stat pid_file;
  // The pid file stands for a running receiver. It is polled every 10 ms for at most
  // kReceiverStopMs, so a receiver that hangs delays the shutdown by about a second.
  while (::stat(can_standin::pid_path(kDevice).c_str(), &pid_file) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Looked up once more, because the loop also ends at the deadline and does not tell which
  // condition ended it.
  const bool stopped = ::stat(can_standin::pid_path(kDevice).c_str(), &pid_file) != 0;
  report << "can: " << kDevice << " taken down"
         << (stopped ? ", receiver stopped" : ", the receiver has not stopped yet") << "\n";
}

}  // namespace panelsim
