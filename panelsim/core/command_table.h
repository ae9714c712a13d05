#ifndef PANELSIM_COMMAND_TABLE_H
#define PANELSIM_COMMAND_TABLE_H

// The dispatcher's table from command name to handler. Every service registers its commands here.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace panelsim {

// One request as a handler sees it. Everything it points to belongs to the calling plug-in and
// is valid only while the handler runs.
struct Request {
  const char* command;   // one of the names of macro_runtime/commands.h
  void* params;          // the command's record, laid out as in the macro_runtime/*_records.h headers
  int32_t* err;          // the calling plug-in's error word
  const char* macro_id;  // the macro whose code sent the request
};

// Serves one request and returns the HostCall answer. On failure a handler stores a code of
// error_codes.h into *request.err; on success it leaves the error word alone.
using Handler = std::function<int(const Request& request)>;

// A plain function with its context, for the hottest commands: the dispatcher calls it without
// the std::function indirection. It must not throw.
struct DirectHandler {
  int (*function)(void* context, const Request& request) = nullptr;
  void* context = nullptr;
};

class CommandTable {
 public:
  void add(const std::string& command, Handler handler) {
    handlers_[command] = std::move(handler);
    direct_.erase(command);
  }
  void add_direct(const std::string& command, DirectHandler direct) {
    handlers_[command] = [direct](const Request& request) { return direct.function(direct.context, request); };
    direct_[command] = direct;
  }
  // Returns nullptr for a command nobody serves.
  const Handler* find(const std::string& command) const {
    const auto it = handlers_.find(command);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  // Returns nullptr unless the command's handler was added with add_direct.
  const DirectHandler* find_direct(const std::string& command) const {
    const auto it = direct_.find(command);
    return it == direct_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, Handler> handlers_;
  std::unordered_map<std::string, DirectHandler> direct_;
};

}  // namespace panelsim

#endif
