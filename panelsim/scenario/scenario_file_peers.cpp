#include "panelsim/scenario/scenario_file_parts.h"

namespace panelsim::scenario::file_parts {

Peer read_peer(const TomlReader& r, const toml::node& node) {
  const toml::table& t = r.table(node, "a peer");
  r.only_keys(t, "[[case.peer]]", {"kind", "port", "script"});
  Peer peer;
  peer.pos = pos(node);
  const toml::node& kind =
      r.required(t, node, "kind", "a peer", "one of tcp-listen, tcp-connect, serial, can");
  peer.kind = r.choice<PeerKind>(kind, "kind",
                                 {{"tcp-listen", PeerKind::kTcpListen},
                                  {"tcp-connect", PeerKind::kTcpConnect},
                                  {"serial", PeerKind::kSerial},
                                  {"can", PeerKind::kCan}});
  const std::string name = kind.as_string()->get();
  if (const toml::node* port = t.get("port")) {
    if (peer.kind == PeerKind::kCan) r.fail(*port, "a CAN peer takes no port");
    peer.port = static_cast<int>(r.integer(*port, "port", peer.kind == PeerKind::kSerial ? 0 : 1, 65535));
  } else if (peer.kind != PeerKind::kCan) {
    r.fail(node, "a " + name + " peer needs 'port'");
  }
  const bool can = peer.kind == PeerKind::kCan;
  if (const toml::node* script = t.get("script")) {
    for (const toml::node& item : r.array(*script, "script")) {
      const toml::table& s = r.table(item, "script items");
      if (can) {
        r.only_keys(s, "a CAN script step", {"when", "send"});
      } else {
        r.only_keys(s, "a script step", {"when", "when_hex", "send", "send_hex", "close"});
      }
      PeerStep step;
      step.pos = pos(item);
      if (const toml::node* n = s.get("when")) step.when = r.string(*n, "when");
      if (const toml::node* n = s.get("when_hex")) step.when = hex_bytes(r, *n, "when_hex");
      if (const toml::node* n = s.get("send")) step.send = r.string(*n, "send");
      if (const toml::node* n = s.get("send_hex")) step.send = hex_bytes(r, *n, "send_hex");
      if (const toml::node* n = s.get("close")) step.close = r.boolean(*n, "close");
      if (s.get("when") && s.get("when_hex")) r.fail(item, "a step takes 'when' or 'when_hex', not both");
      if (s.get("send") && s.get("send_hex")) r.fail(item, "a step takes 'send' or 'send_hex', not both");
      if (can && step.send.empty()) r.fail(item, "a CAN step needs 'send', the frame to put on the bus");
      peer.steps.push_back(std::move(step));
    }
  }
  return peer;
}

}  // namespace panelsim::scenario::file_parts
