#include "panelsim/web/api_error.h"

#include <nlohmann/json.hpp>

namespace panelsim::serve {

std::string ApiError::body() const {
  // A message may quote what the client sent, which need not be UTF-8: replaced, never thrown.
  return nlohmann::json{{"error", message_}, {"field", field_}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
}

}  // namespace panelsim::serve
