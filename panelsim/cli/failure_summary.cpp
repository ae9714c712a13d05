/*
 * Prints failed requests under up to three headings, unexpected, injected and allowed, and then
 * explains each code that occurred once. RequestFailures has already grouped and counted them;
 * print_kind picks the groups of one kind and print_group writes a line for each. The last two
 * headings appear only when such rules were given, and then also name the rules that met no
 * request.
 */
#include "panelsim/cli/failure_summary.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/trace.h"

namespace panelsim {
namespace {

// "  GetMem        code 3  kUnknownVariable     2x  first: paircopy, request 4 of run 1, ..."
void print_group(std::ostream& out, const FailureGroup& group) {
  // A negative command has no name in the catalog, so the text kept with the group is quoted
  // instead.
  const std::string command =
      group.command < 0 ? Trace::quote(group.command_text) : std::string(command_name(group.command));
  const char* name = error_code_name(group.code);
  // A long quoted command is cut to fit by snprintf; the macro and the subject go straight to the
  // stream and stay whole.
  char head[160];
  std::snprintf(head, sizeof head, "  %-12s code %-3d %-19s %6llux", command.c_str(), group.code,
                name != nullptr ? name : "", static_cast<unsigned long long>(group.count));
  out << head << "  first: " << (group.macro.empty() ? "(no macro)" : group.macro) << ", request "
      << group.request << " of run " << group.run;
  if (!group.subject.empty()) out << ", " << group.subject;
  out << "\n";
}

void print_kind(std::ostream& out, const RequestFailures& failures, FailureKind kind) {
  for (const FailureGroup& group : failures.groups()) {
    if (group.kind == kind) print_group(out, group);
  }
}

// "the codes:" and each code of the lines above once, lowest first, with its cause.
void print_causes(std::ostream& out, const RequestFailures& failures) {
  // Collects from all kinds: a code that failed both unexpectedly and by injection is explained
  // once.
  std::vector<int32_t> codes;
  for (const FailureGroup& group : failures.groups()) {
    if (std::find(codes.begin(), codes.end(), group.code) == codes.end()) codes.push_back(group.code);
  }
  if (codes.empty()) return;
  std::sort(codes.begin(), codes.end());
  out << "the codes:\n";
  for (const int32_t code : codes) out << "  " << error_code_text(code) << "\n";
}

}  // namespace

void print_failures(std::ostream& out, const RequestFailures& failures, const FaultInjection& faults) {
  const uint64_t unexpected = failures.count(FailureKind::kUnexpected);
  out << "failed requests: ";
  if (unexpected == 0) {
    out << "none\n";
  } else {
    out << unexpected << "\n";
    print_kind(out, failures, FailureKind::kUnexpected);
  }
  if (!faults.rules().empty()) {
    out << "injected faults: " << failures.count(FailureKind::kInjected) << "\n";
    print_kind(out, failures, FailureKind::kInjected);
    // Goes by index because fired() counts per position in rules().
    for (size_t i = 0; i < faults.rules().size(); ++i) {
      if (faults.fired(i) == 0) {
        out << "  --fail " << FaultInjection::text(faults.rules()[i]) << " never fired\n";
      }
    }
  }
  if (!failures.allowed().empty()) {
    out << "allowed failures: " << failures.count(FailureKind::kAllowed) << "\n";
    print_kind(out, failures, FailureKind::kAllowed);
    for (const CommandCode& allowed : failures.allowed()) {
      // Command and code must both match, so two allowed codes of one command are judged
      // separately.
      bool seen = false;
      for (const FailureGroup& group : failures.groups()) {
        seen = seen || (group.kind == FailureKind::kAllowed && group.command == allowed.command &&
                        group.code == allowed.code);
      }
      if (!seen) out << "  --allow-failure " << command_code_text(allowed) << " never matched\n";
    }
  }
  print_causes(out, failures);
}

}  // namespace panelsim
