#!/usr/bin/env python3
"""Paired wall-clock timing of two commands: runs A and B alternately N times (A, B, B, A, ...,
so that neither always goes first) and prints each one's minimum and median and the ratios B/A.

  bench/paired_timing.py [-n N] [--cpu] [--cd DIR] -- A ... -- B ...

Wall time by default; --cpu times each command's CPU time (user + system, from wait4), which a
busy machine disturbs less.

Output goes to /dev/null; a command that exits non-zero stops the run (the figures of a failing
command measure nothing)."""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(command, cwd, cpu):
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"paired_timing: {' '.join(command)} exited {child.returncode}")
    return usage.ru_utime + usage.ru_stime if cpu else elapsed


def main():
    argv = sys.argv[1:]
    if argv.count("--") != 2:
        sys.exit(__doc__)
    first = argv.index("--")
    second = argv.index("--", first + 1)
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=50)
    parser.add_argument("--cd", default=os.getcwd())
    parser.add_argument("--cpu", action="store_true",
                        help="time the commands' CPU time (user + system) instead of wall time: "
                             "steadier on a busy machine")
    options = parser.parse_args(argv[:first])
    a, b = argv[first + 1:second], argv[second + 1:]
    if not a or not b:
        sys.exit(__doc__)
    times = {"A": [], "B": []}
    for _ in range(2):  # warm-up: page cache, dynamic loader cache
        run(a, options.cd, options.cpu)
        run(b, options.cd, options.cpu)
    for i in range(options.n):
        order = (("A", a), ("B", b)) if i % 2 == 0 else (("B", b), ("A", a))
        for name, command in order:
            times[name].append(run(command, options.cd, options.cpu))
    print("CPU time (user + system)" if options.cpu else "wall time")
    for name, command in (("A", a), ("B", b)):
        t = times[name]
        print(f"{name}: min {min(t) * 1e3:.2f} ms, median {statistics.median(t) * 1e3:.2f} ms  ({' '.join(command)})")
    print(f"B/A: min {min(times['B']) / min(times['A']):.2f}, "
          f"median {statistics.median(times['B']) / statistics.median(times['A']):.2f} ({options.n} pairs)")


if __name__ == "__main__":
    main()
