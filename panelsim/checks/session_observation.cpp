/*
 * Copies the state of a finished simulator into one Observation, so that checks need not touch the
 * simulator itself. Counters, registers and failures are read directly, while each I/O service is
 * asked for its record only if the session has it.
 */
#include "panelsim/checks/session_observation.h"

#include <utility>

#include "panelsim/checks/golden.h"
#include "panelsim/data/database.h"
#include "panelsim/io/buzzer.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/io/ports.h"
#include "panelsim/io/sockets.h"

namespace panelsim::scenario {

Observation observe_session(const Simulator& simulator, std::vector<std::string> debug, bool with_screen) {
  Observation seen;
  seen.areas = simulator.registers().areas();
  for (int i = 0; i < kCommandCount; ++i) seen.counts[i] = simulator.dispatcher().count(i);
  seen.unknown_commands = simulator.dispatcher().unknown_count();
  for (const FailureGroup& group : simulator.failures().groups()) {
    // The initializers are positional and must follow the field order of FailedRequests. A
    // negative command has no catalog entry, so its recorded text serves as the name. A kind that
    // is neither unexpected nor allowed leaves both flags false.
    seen.failures.push_back(FailedRequests{
        group.command >= 0 ? command_name(group.command) : group.command_text, group.code, group.count,
        group.kind == FailureKind::kUnexpected, group.kind == FailureKind::kAllowed,
        group.macro + ", run " + std::to_string(group.run) + ", request " + std::to_string(group.request) +
            (group.subject.empty() ? "" : " (" + group.subject + ")")});
  }
  // A service that is not found leaves its field empty, which checks cannot tell from a service
  // that did nothing.
  if (const auto* can = simulator.find_service<CanBusService>()) seen.can_sent = can->sent_frames();
  if (const auto* buzzer = simulator.find_service<BuzzerService>()) seen.buzzer = buzzer->requests();
  if (const auto* ports = simulator.find_service<PortService>()) seen.port_sent = ports->sent();
  if (const auto* sockets = simulator.find_service<SocketService>()) seen.socket_sent = sockets->sent_by_port();
  if (const auto* database = simulator.find_service<DatabaseService>()) seen.database = database->path();
  // Otherwise screen stays null, so a reader must have asked for it.
  if (with_screen) seen.screen = screen_copy(simulator.screen());
  seen.debug = std::move(debug);
  return seen;
}

}  // namespace panelsim::scenario
