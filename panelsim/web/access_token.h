#ifndef PANELSIM_WEB_ACCESS_TOKEN_H
#define PANELSIM_WEB_ACCESS_TOKEN_H

// The token that every API request must carry: 32 hex digits from the kernel's random source,
// new at every start, so that another local user or a web page in the browser that does not know
// the printed URL cannot drive the session.

#include <string>

namespace panelsim::serve {

// Throws std::runtime_error when the kernel gives no random bytes.
std::string make_access_token();
// In time that does not depend on where the texts differ.
bool same_token(const std::string& given, const std::string& token);

}  // namespace panelsim::serve

#endif
