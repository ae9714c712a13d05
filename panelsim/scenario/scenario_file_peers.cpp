/*
 * Reads the peers of a case that speak bytes or CAN frames, and tells them apart from Modbus
 * devices. is_modbus_peer looks at the kind alone, so that a caller can choose the reader.
 * read_peer settles the kind first, because it decides whether a port, changes or answers are
 * allowed and which keys a script step may have. The first script and the script of each change go
 * through the same read_script, which hands each step to read_timing once its answer is known.
 * 'answers' comes last, as its check needs the steps of all those scripts.
 */
#include "panelsim/scenario/scenario_file_parts.h"

#include "panelsim/text/input_excerpt.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim::scenario::file_parts {
namespace {

// Both limits fit an int, so the casts after the range checks lose nothing.
constexpr int64_t kLongestWaitMs = 600000;
constexpr int64_t kMostAnswers = 1000000;

// How a byte step's answer goes out: delay_ms, garbage_hex, split_at and gap_ms.
void read_timing(const TomlReader& r, const toml::table& s, PeerStep* step) {
  if (const toml::node* n = s.get("delay_ms")) step->delay_ms = static_cast<int>(r.integer(*n, "delay_ms", 0, kLongestWaitMs));
  if (const toml::node* n = s.get("garbage_hex")) {
    step->garbage = hex_bytes(r, *n, "garbage_hex");
    if (step->garbage.empty()) r.fail(*n, "garbage_hex is empty");
  }
  if (const toml::node* n = s.get("split_at")) {
    const toml::array& list = r.array(*n, "split_at");
    if (list.empty()) r.fail(*n, "split_at is empty");
    for (const toml::node& at : list) {
      // One more than the offset before, or 1 for the first, so the offsets strictly rise and no
      // piece is empty. With [3, 3] the second needs at least 4 and is refused.
      const int64_t lowest = step->split_at.empty() ? 1 : static_cast<int64_t>(step->split_at.back()) + 1;
      if (!at.is_integer()) r.fail(at, "split_at holds byte offsets into the answer, integers");
      const int64_t offset = at.as_integer()->get();
      // A split needs a byte on each side: an answer of 8 bytes takes 1 to 7. A step that sends
      // nothing has size 0, so every offset is refused.
      if (offset < 1 || offset >= static_cast<int64_t>(step->send.size())) {
        r.fail(at, "split_at = " + std::to_string(offset) + " does not fall inside the answer of " +
                       std::to_string(step->send.size()) + " bytes (1 to " +
                       std::to_string(step->send.size() > 0 ? step->send.size() - 1 : 0) + ")");
      }
      if (offset < lowest) {
        r.fail(at, "split_at = " + std::to_string(offset) + " comes after " + std::to_string(lowest - 1) +
                       ": the offsets go up");
      }
      step->split_at.push_back(static_cast<size_t>(offset));
    }
  }
  if (const toml::node* n = s.get("gap_ms")) {
    step->gap_ms = static_cast<int>(r.integer(*n, "gap_ms", 0, kLongestWaitMs));
    // Looks at the offsets gathered above, so it has to come after 'split_at' is read.
    if (step->split_at.empty()) r.fail(*n, "gap_ms is the time between the pieces of 'split_at', and the step has none");
  }
}

constexpr const char* kPeerKinds = "one of tcp-listen, tcp-connect, serial, can, modbus";

std::vector<PeerStep> read_script(const TomlReader& r, const toml::node& script, bool can) {
  std::vector<PeerStep> steps;
  for (const toml::node& item : r.array(script, "script")) {
    const toml::table& s = r.table(item, "script items");
    if (can) {
      // The timing keys and 'close' are refused for CAN, so read_timing finds nothing to set on
      // such a step.
      r.only_keys(s, "a CAN script step", {"when", "send"});
    } else {
      r.only_keys(s, "a script step",
                  {"when", "when_hex", "send", "send_hex", "garbage_hex", "delay_ms", "split_at", "gap_ms", "close"});
    }
    PeerStep step;
    step.pos = pos(item);
    if (const toml::node* n = s.get("when")) step.when = r.string(*n, "when");
    if (const toml::node* n = s.get("when_hex")) {
      step.when_hex_text = r.string(*n, "when_hex");
      std::string error;
      // The pattern is parsed while the file is read, so a mistake in it is reported at its place.
      // The text as written is kept beside the parsed form.
      step.when_hex = parse_hex_pattern(step.when_hex_text, &error);
      if (!step.when_hex) r.fail(*n, "when_hex = " + input_excerpt(step.when_hex_text) + ": " + error);
    }
    if (const toml::node* n = s.get("send")) step.send = r.string(*n, "send");
    // Text and hex answers end up in the same field, so later code need not know which was used. A
    // step with both is refused below, so the overwriting here does not matter.
    if (const toml::node* n = s.get("send_hex")) step.send = hex_bytes(r, *n, "send_hex");
    if (const toml::node* n = s.get("close")) step.close = r.boolean(*n, "close");
    if (s.get("when") && s.get("when_hex")) r.fail(item, "a step takes 'when' or 'when_hex', not both");
    if (s.get("send") && s.get("send_hex")) r.fail(item, "a step takes 'send' or 'send_hex', not both");
    // A byte step may go without an answer, for instance to do no more than close.
    if (can && step.send.empty()) r.fail(item, "a CAN step needs 'send', the frame to put on the bus");
    // Must follow the reading of 'send' and 'send_hex', because split_at is checked against the
    // length of the answer.
    read_timing(r, s, &step);
    steps.push_back(std::move(step));
  }
  return steps;
}

// { at_ms = 1000, script = [...] }: from that time of the case on, the peer plays that script.
PeerScriptChange read_script_change(const TomlReader& r, const toml::node& item) {
  const toml::table& t = r.table(item, "changes items");
  // Tested before only_keys so that 'written', which a Modbus peer's change does take, gets an
  // explanation instead of being reported as an unknown key.
  if (const toml::node* written = t.get("written")) {
    r.fail(*written, "a byte peer reacts to what it receives with its script's 'when' and 'delay_ms'; "
                     "its changes happen at a session time, 'at_ms'");
  }
  r.only_keys(t, "a change of a byte peer", {"at_ms", "script"});
  PeerScriptChange change;
  change.pos = pos(item);
  const toml::node* at = t.get("at_ms");
  if (at == nullptr) r.fail(item, "a change of a byte peer happens at a session time: it needs 'at_ms'");
  change.at_ms = r.integer(*at, "at_ms", 0, triggers::kLongestDurationMs);
  const toml::node* script = t.get("script");
  if (script == nullptr) r.fail(item, "a change of a byte peer needs 'script', what the peer plays from then on");
  // Passing false is right for every caller, as read_peer refuses changes on a CAN peer before it
  // gets here.
  change.steps = read_script(r, *script, false);
  return change;
}

}  // namespace

bool is_modbus_peer(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "a peer");
  const toml::node& kind = r.required(t, node, "kind", "a peer", kPeerKinds);
  // 4 is the position of "modbus" in this list, counted from 0, so adding or moving a kind before
  // it means changing the number too.
  return r.name(kind, "kind", {"tcp-listen", "tcp-connect", "serial", "can", "modbus"}) == 4;
}

Peer read_peer(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "a peer");
  r.only_keys(t, "[[case.peer]]", {"kind", "port", "answers", "script", "changes"});
  Peer peer;
  peer.pos = pos(node);
  const toml::node& kind =
      r.required(t, node, "kind", "a peer", kPeerKinds);
  peer.kind = r.choice<PeerKind>(kind, "kind",
                                 {{"tcp-listen", PeerKind::kTcpListen},
                                  {"tcp-connect", PeerKind::kTcpConnect},
                                  {"serial", PeerKind::kSerial},
                                  {"can", PeerKind::kCan}});
  // Relies on r.choice above having accepted the node as one of the names, so it is known to be a
  // string.
  const std::string name = kind.as_string()->get();
  if (const toml::node* port = t.get("port")) {
    if (peer.kind == PeerKind::kCan) r.fail(*port, "a CAN peer takes no port");
    // A serial peer may have port 0, while the TCP kinds start at 1.
    peer.port = static_cast<int>(r.integer(*port, "port", peer.kind == PeerKind::kSerial ? 0 : 1, 65535));
  } else if (peer.kind != PeerKind::kCan) {
    r.fail(node, "a " + name + " peer needs 'port'");
  }
  const bool can = peer.kind == PeerKind::kCan;
  if (const toml::node* script = t.get("script")) peer.steps = read_script(r, *script, can);
  if (const toml::node* changes = t.get("changes")) {
    if (can) r.fail(*changes, "a CAN peer takes no 'changes': its frames answer the macro's");
    // Starts below the lowest at_ms, so a first change at 0 passes. Equal times pass as well; only
    // a step back in time is refused.
    int64_t last = -1;
    for (const toml::node& item : r.array(*changes, "changes")) {
      PeerScriptChange change = read_script_change(r, item);
      if (change.at_ms < last) r.fail(item, "the changes come in the order of their times (at_ms)");
      last = change.at_ms;
      peer.changes.push_back(std::move(change));
    }
  }
  if (const toml::node* answers = t.get("answers")) {
    if (can) r.fail(*answers, "a CAN peer takes no 'answers'");
    peer.answers = static_cast<int>(r.integer(*answers, "answers", 1, kMostAnswers));
    if (peer.steps.empty()) r.fail(*answers, "a peer with 'answers' needs a script to answer with");
    // Gathers the steps of the first script and of every change, since a change's script is
    // repeated in the same way. The pointers stay valid because neither list grows after this.
    std::vector<const PeerStep*> all;
    for (const PeerStep& step : peer.steps) all.push_back(&step);
    for (const PeerScriptChange& change : peer.changes) {
      for (const PeerStep& step : change.steps) all.push_back(&step);
    }
    for (const PeerStep* step_of_any : all) {
      const PeerStep& step = *step_of_any;
      if (!step.waits()) {
        r.fail(*answers, "a peer with 'answers' plays its script again and again, so each step must wait for "
                         "'when' or 'when_hex'; the step at " + step.pos.str() + " does not");
      }
    }
  }
  return peer;
}

}  // namespace panelsim::scenario::file_parts
