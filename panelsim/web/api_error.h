#ifndef PANELSIM_WEB_API_ERROR_H
#define PANELSIM_WEB_API_ERROR_H

// An API request that cannot be answered: its status and the one error form,
// {"error": "message", "field": "name-or-empty"}.

#include <stdexcept>
#include <string>

namespace panelsim::serve {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message, std::string field = "")
      : std::runtime_error(message), status_(status), message_(message), field_(std::move(field)) {}
  int status() const { return status_; }
  // The whole message; what() ends at a NUL that the message may quote.
  const std::string& message() const { return message_; }
  const std::string& field() const { return field_; }
  // The body: {"error": ..., "field": ...}.
  std::string body() const;

 private:
  int status_;
  std::string message_;
  std::string field_;
};

}  // namespace panelsim::serve

#endif
