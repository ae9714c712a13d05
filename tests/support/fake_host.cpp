#include "fake_host.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {
namespace {

FakeHost* current = nullptr;

const std::map<std::string, size_t>& record_sizes() {
  static const std::map<std::string, size_t> sizes = {
      {MACRO_CMD_LOAD_REG_INFO, sizeof(LoadRegInfoParam)},
      {MACRO_CMD_GET_MEM, sizeof(MemParam)},
      {MACRO_CMD_SET_MEM, sizeof(MemParam)},
      {MACRO_CMD_BYTE_ORDER, sizeof(ByteOrderParam)},
      {MACRO_CMD_CALL_MACRO, sizeof(CallMacroParam)},
      {MACRO_CMD_DELAY, sizeof(DelayParam)},
      {MACRO_CMD_OUTPORT, sizeof(OutportParam)},
      {MACRO_CMD_INPORT, sizeof(InportParam)},
      {MACRO_CMD_SET_COM_PARAM, sizeof(SetComParamParam)},
      {MACRO_CMD_DEBUG, sizeof(DebugParam)},
      {MACRO_CMD_OPEN_SOCKET, sizeof(OpenSocketParam)},
      {MACRO_CMD_ACCEPT_SOCKET, sizeof(AcceptSocketParam)},
      {MACRO_CMD_SEND_SOCKET, sizeof(SendSocketParam)},
      {MACRO_CMD_RECV_SOCKET, sizeof(RecvSocketParam)},
      {MACRO_CMD_CLOSE_SOCKET, sizeof(CloseSocketParam)},
      {MACRO_CMD_SQL_CMD, sizeof(SqlCmdParam)},
      {MACRO_CMD_SQL_CMD_EX, sizeof(SqlCmdParam)},
      {MACRO_CMD_SQL_SELECT, sizeof(SqlSelectParam)},
      {MACRO_CMD_SQL_SELECT_EX, sizeof(SqlSelectParam)},
      {MACRO_CMD_SQL_FREE, sizeof(SqlFreeParam)},
      {MACRO_CMD_UTF16_STRLEN, sizeof(Utf16StrlenParam)},
      {MACRO_CMD_UTF8_TO_UTF16, sizeof(TextConvertParam)},
      {MACRO_CMD_UTF16_TO_UTF8, sizeof(TextConvertParam)},
      {MACRO_CMD_UTF16_TO_GB, sizeof(TextConvertParam)},
      {MACRO_CMD_GB_TO_UTF16, sizeof(TextConvertParam)},
      {MACRO_CMD_LOAD_SYS_INFO, sizeof(LoadSysInfoParam)},
      {MACRO_CMD_CREATE_CANVAS, sizeof(CreateCanvasParam)},
      {MACRO_CMD_FREE_CANVAS, sizeof(FreeCanvasParam)},
      {MACRO_CMD_DRAW_LINE, sizeof(DrawLineParam)},
      {MACRO_CMD_DRAW_POLYGON, sizeof(DrawPolygonParam)},
      {MACRO_CMD_LOAD_ARC_PT, sizeof(LoadArcPtParam)},
      {MACRO_CMD_RENDER, sizeof(RenderParam)},
      {MACRO_CMD_DRAW_PIE, sizeof(DrawPieParam)},
  };
  return sizes;
}

}  // namespace

size_t record_size(const std::string& command) {
  const auto it = record_sizes().find(command);
  return it == record_sizes().end() ? 0 : it->second;
}

FakeHost::FakeHost() : previous_(current) { current = this; }

FakeHost::~FakeHost() { current = previous_; }

void FakeHost::respond(const std::string& command, Responder responder) {
  responders_[command] = std::move(responder);
}

void FakeHost::queue(const std::string& command, Answer answer) {
  queued_[command].push_back(answer);
}

std::vector<std::string> FakeHost::commands() const {
  std::vector<std::string> names;
  for (const Request& r : requests_) names.push_back(r.command);
  return names;
}

size_t FakeHost::count(const std::string& command) const {
  size_t n = 0;
  for (const Request& r : requests_) n += r.command == command ? 1 : 0;
  return n;
}

int FakeHost::Call(const char* command, void* params, int32_t* err) {
  FakeHost* self = current;
  if (self == nullptr) {
    std::fprintf(stderr, "FakeHost: request \"%s\" with no fake installed\n", command);
    std::abort();
  }
  Request request;
  request.command = command;
  request.params = params;
  request.err = err;
  const size_t size = record_size(command);
  const auto* bytes = static_cast<const uint8_t*>(params);
  if (bytes != nullptr) request.record.assign(bytes, bytes + size);
  self->requests_.push_back(request);

  Answer answer = self->default_answer;
  auto queued = self->queued_.find(request.command);
  if (queued != self->queued_.end() && !queued->second.empty()) {
    answer = queued->second.front();
    queued->second.pop_front();
  } else if (auto responder = self->responders_.find(request.command);
             responder != self->responders_.end()) {
    answer = responder->second(request, params);
  }
  if (answer.error) *err = *answer.error;
  return answer.result;
}

}  // namespace test_support
