// Stand-in for the panel's interface tool: records the state of a CAN interface (bit rate, triple
// sampling, up or down) in <root>/run/<dev>.link. Taking an interface down also ends its
// receiver (candump2), which watches that state.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "can/can_link.h"
#include "can/command_log.h"

using can_standin::LinkState;

namespace {

// Upper limit in bits per second, the most that classic CAN allows; the usage text in configure()
// repeats the number, so change both together.
constexpr long kMaxBitrate = 1000000;

void usage(const char* problem) {
  fprintf(stderr,
          "ip: %s\n"
          "usage: ip link set [dev] DEV type can [bitrate N] [triple-sampling on|off]\n"
          "       ip link set [dev] DEV up|down\n"
          "       ip link show [dev] DEV\n",
          problem);
}

// Writes *bitrate only on success. "500000" is accepted, "500k" fails because parsing stops at the
// k, and an empty string fails because no digit was consumed.
bool parse_bitrate(const char* text, int32_t* bitrate) {
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  // A number too large for long comes back as LONG_MAX and fails the range check, which also keeps
  // the cast to int32_t lossless.
  if (end == text || *end != '\0' || value < 1 || value > kMaxBitrate) return false;
  *bitrate = static_cast<int32_t>(value);
  return true;
}

// perror() reads errno, so nothing may run between the failing call and the message.
bool save(const std::string& dev, const LinkState& state) {
  if (!can_standin::make_state_dirs() || !can_standin::save_link(dev, state)) {
    perror("ip: saving the interface state");
    return false;
  }
  return true;
}

// Edits a loaded copy and saves it once at the end, so an error in any pair leaves the stored
// state untouched and settings not named keep their values.
int configure(const std::string& dev, char** args, int count) {
  LinkState state = can_standin::load_link(dev);
  if (count == 0) return usage("'type can' needs at least one setting"), 1;
  // Arguments are taken as name and value pairs; when a name is repeated, the last value wins.
  for (int i = 0; i < count; i += 2) {
    if (i + 1 >= count) return usage((std::string("no value after ") + args[i]).c_str()), 1;
    if (strcmp(args[i], "bitrate") == 0) {
      if (!parse_bitrate(args[i + 1], &state.bitrate)) {
        return usage("bitrate must be a whole number from 1 to 1000000"), 1;
      }
    } else if (strcmp(args[i], "triple-sampling") == 0 &&
               (strcmp(args[i + 1], "on") == 0 || strcmp(args[i + 1], "off") == 0)) {
      state.triple_sampling = strcmp(args[i + 1], "on") == 0;
    } else {
      return usage((std::string("unknown setting ") + args[i] + " " + args[i + 1]).c_str()), 1;
    }
  }
  if (state.up) {
    fprintf(stderr, "ip: %s is up: take it down before changing its settings\n", dev.c_str());
    return 1;
  }
  return save(dev, state) ? 0 : 1;
}

// A bit rate of 0 means none has been set, which blocks only going up; taking the interface down
// works regardless.
int set_up(const std::string& dev, bool up) {
  LinkState state = can_standin::load_link(dev);
  if (up && state.bitrate == 0) {
    fprintf(stderr, "ip: %s has no bit rate: set one with 'type can bitrate N'\n", dev.c_str());
    return 1;
  }
  state.up = up;
  return save(dev, state) ? 0 : 1;
}

int show(const std::string& dev) {
  const LinkState state = can_standin::load_link(dev);
  printf("%s: state %s bitrate %ld triple-sampling %s\n", dev.c_str(), state.up ? "UP" : "DOWN",
         static_cast<long>(state.bitrate), state.triple_sampling ? "on" : "off");
  return 0;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], "link") != 0) return usage("expected 'link set' or 'link show'"), 1;
  const bool is_set = strcmp(argv[2], "set") == 0;
  if (!is_set && strcmp(argv[2], "show") != 0) return usage("expected 'link set' or 'link show'"), 1;
  int next = 3;
  if (strcmp(argv[next], "dev") == 0) ++next;
  // The bound matters for "ip link set dev", where skipping the keyword moves next to 4, equal to
  // argc.
  if (next >= argc || !can_standin::valid_device_name(argv[next])) {
    return usage("DEV must be 1 to 15 lower-case letters and digits"), 1;
  }
  const std::string dev = argv[next++];
  char** rest = argv + next;
  const int count = argc - next;

  if (!is_set) return count == 0 ? show(dev) : (usage("'link show' takes only DEV"), 1);
  if (count == 1 && strcmp(rest[0], "up") == 0) return set_up(dev, true);
  if (count == 1 && strcmp(rest[0], "down") == 0) return set_up(dev, false);
  // For "ip link set can0 type can bitrate 500000", count is 4 here and configure() receives the
  // last 2 arguments.
  if (count >= 2 && strcmp(rest[0], "type") == 0 && strcmp(rest[1], "can") == 0) {
    return configure(dev, rest + 2, count - 2);
  }
  return usage("expected 'up', 'down' or 'type can ...' after DEV"), 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  can_standin::log_command("ip", argc, argv, status);
  return status;
}
