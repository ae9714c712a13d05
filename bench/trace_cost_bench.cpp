// What the request trace costs: a macro that makes 100 000 and 1 000 000 "_GetWord" requests,
// run as a passing `panelsim test` case (trace kept in memory) and by `panelsim run` (no trace,
// and with --trace FILE). Each figure is the CPU time (user + system) of the whole panelsim
// process and its children, the median of interleaved repetitions; a request's cost is the
// difference to the same run with no requests, divided by the requests. With a second panelsim
// (the landed main) on the command line, its figures are measured in the same repetitions.
//
//   trace_cost_bench [BASELINE_PANELSIM]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 5;
constexpr int kThousands[] = {0, 100, 1000};  // requests, in thousands of "_GetWord"

struct Setup {
  fs::path dir;
  fs::path project;
  fs::path scenarios(int thousands) const { return dir / ("reads" + std::to_string(thousands) + ".scenarios.toml"); }
};

Setup write_setup() {
  Setup s;
  s.dir = fs::temp_directory_path() / ("trace_cost_bench." + std::to_string(::getpid()));
  fs::create_directories(s.dir);
  s.project = s.dir / "reader.toml";
  std::ofstream(s.project) << "[project]\nname = \"reader\"\nplugin_dir = \"" BENCH_PLUGIN_DIR "\"\n"
                           << "[panel]\nwidth = 64\nheight = 48\n[[area]]\nname = \"LW\"\nelements = 64\n"
                           << "[macros.bench_reader]\nid = \"" READER_ID "\"\n"
                           << "[macros.bench_reader.variables]\n\"1\" = { area = \"LW\", first = 0, length = 2 }\n";
  for (const int thousands : kThousands) {
    std::ofstream(s.scenarios(thousands))
        << "project = \"" << s.project.string() << "\"\n\n[[case]]\nname = \"reads\"\n"
        << "run = { macro = \"bench_reader\" }\ngiven = { registers = [\"LW:0=" << thousands << ",7\"] }\n"
        << "expect = { result = 0 }\n";
  }
  return s;
}

// The CPU seconds of `args` run to its end (its output to /dev/null); exits on a failure.
double cpu_seconds(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    std::fprintf(stderr, "trace_cost_bench: failed (status %d):%s\n", status, line.c_str());
    std::exit(1);
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Panelsim {
  std::string name;  // as the folders call it
  std::string path;
  // Per size of kThousands: the CPU seconds of each repetition, then their medians.
  std::vector<double> tests[3], runs[3], traces[3];
  double test[3] = {}, run[3] = {}, traced[3] = {};
  uint64_t case_trace_bytes = 0;  // what the passing 1M-request case wrote
};

// One repetition of every figure of `p`. Traced runs stop at 100k: the landed main writes a
// line per request, 200 MB at 1M.
void measure_once(Panelsim& p, const Setup& s) {
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(kThousands[k]);
    const fs::path out = s.dir / ("out-" + p.name + "-" + n);
    const std::vector<std::string> run = {p.path, "run", s.project.string(), "bench_reader", "--no-frames",
                                          "--output", (s.dir / "run").string(), "--set", "LW:0=" + n + ",7"};
    p.tests[k].push_back(cpu_seconds({p.path, "test", s.scenarios(kThousands[k]).string(), "--output", out.string()}));
    p.runs[k].push_back(cpu_seconds(run));
    if (k == 2) continue;
    std::vector<std::string> traced = run;
    for (const char* a : {"--trace", "", "--trace-cap", "0"}) traced.push_back(a);
    traced[traced.size() - 3] = (s.dir / "run.jsonl").string();
    p.traces[k].push_back(cpu_seconds(traced));
  }
}

void settle(Panelsim& p, const Setup& s) {
  for (int k = 0; k < 3; ++k) {
    p.test[k] = median(p.tests[k]);
    p.run[k] = median(p.runs[k]);
    if (!p.traces[k].empty()) p.traced[k] = median(p.traces[k]);
  }
  for (const auto& entry : fs::recursive_directory_iterator(s.dir / ("out-" + p.name + "-1000"))) {
    if (entry.path().filename() == "trace.jsonl") p.case_trace_bytes += entry.file_size();
  }
}

// Nanoseconds per request of `seconds` at k against none.
double per_request_ns(const double (&seconds)[3], int k) {
  return (seconds[k] - seconds[0]) / (kThousands[k] * 1000.0) * 1e9;
}

void print(const Panelsim& p, const char* suffix) {
  for (const int k : {1, 2}) {
    const double test = per_request_ns(p.test, k), run = per_request_ns(p.run, k);
    std::printf("figure: a _GetWord (2 requests) under test vs under run, %dk calls%s: %.1f ns vs %.1f ns (%.2fx; target at most 2x)\n",
                kThousands[k], suffix, test, run, test / run);
  }
  std::printf("figure: trace written by a passing 1M-request case%s: %.2f MiB (target at most 1 MiB)\n", suffix,
              p.case_trace_bytes / 1048576.0);
  std::printf("figure: a _GetWord under run --trace FILE vs untraced, 100k calls%s: %.1f ns vs %.1f ns (%.1fx)\n",
              suffix, per_request_ns(p.traced, 1), per_request_ns(p.run, 1),
              per_request_ns(p.traced, 1) / per_request_ns(p.run, 1));
}

}  // namespace

int main(int argc, char** argv) {
  const Setup setup = write_setup();
  std::vector<Panelsim> panelsims(argc > 1 ? 2 : 1);
  panelsims[0].name = "this";
  panelsims[0].path = PANELSIM_BINARY;
  if (argc > 1) {
    panelsims[1].name = "baseline";
    panelsims[1].path = argv[1];
  }
  // Interleaved: each repetition runs every binary, so that both see the same machine.
  for (int rep = 0; rep < kRepetitions; ++rep) {
    for (Panelsim& p : panelsims) measure_once(p, setup);
  }
  for (Panelsim& p : panelsims) settle(p, setup);
  print(panelsims[0], "");
  if (panelsims.size() > 1) {
    print(panelsims[1], " (baseline)");
    std::printf("figure: 1M-request case under test vs baseline: %.3f s vs %.3f s (%.2fx)\n", panelsims[0].test[2],
                panelsims[1].test[2], panelsims[0].test[2] / panelsims[1].test[2]);
    std::printf("figure: run --trace FILE 100k vs baseline: %.3f s vs %.3f s (%.2fx)\n", panelsims[0].traced[1],
                panelsims[1].traced[1], panelsims[0].traced[1] / panelsims[1].traced[1]);
  }
  std::error_code ignored;
  fs::remove_all(setup.dir, ignored);
  return 0;
}
