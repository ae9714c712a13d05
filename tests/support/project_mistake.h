#ifndef TESTS_SUPPORT_PROJECT_MISTAKE_H
#define TESTS_SUPPORT_PROJECT_MISTAKE_H

// What a project-file check says about a mistake: the message of the ProjectError that `read`
// throws, "" when it accepts the file.

#include <string>

#include "panelsim/project/project_error.h"

namespace test_support {

template <typename Read>
std::string project_mistake(Read&& read) {
  try {
    read();
  } catch (const panelsim::ProjectError& error) {
    return error.what();
  }
  return "";
}

}  // namespace test_support

#endif
