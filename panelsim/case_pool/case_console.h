#ifndef PANELSIM_CASE_POOL_CASE_CONSOLE_H
#define PANELSIM_CASE_POOL_CASE_CONSOLE_H

// The session's console in a case's process. It goes on to the process's output as it is
// written, where the runner keeps its head and tail and the whole of it in the case's output.txt,
// so that the process holds no more of it than a buffer, whatever the macro prints. The "Debug"
// lines, which the expectations compare, are kept beside it up to kKeptDebugBytes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace panelsim::scenario {

constexpr size_t kKeptDebugBytes = size_t{1} << 20;

class CaseConsole : public std::ostream {
 public:
  // Writes to the descriptor `fd`, which it does not own.
  explicit CaseConsole(int fd);
  ~CaseConsole() override;
  CaseConsole(const CaseConsole&) = delete;
  CaseConsole& operator=(const CaseConsole&) = delete;

  // The "Debug" lines written so far, without their "debug " prefix; past kKeptDebugBytes a last
  // line says how many more there were.
  std::vector<std::string> debug_lines();

 private:
  class Passage : public std::streambuf {
   public:
    explicit Passage(int fd);
    std::vector<std::string> debug_lines() const;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

   private:
    void pass_on(const char* bytes, size_t count);
    void note_lines(const char* bytes, size_t count);
    void end_line();

    int fd_;
    char buffer_[8192];
    std::string line_;           // the line being written, while it may be a debug line
    bool line_is_other_ = false; // the line being written is not a debug line
    std::vector<std::string> debug_;
    size_t debug_bytes_ = 0;
    uint64_t debug_not_kept_ = 0;
  };
  Passage passage_;
};

}  // namespace panelsim::scenario

#endif
