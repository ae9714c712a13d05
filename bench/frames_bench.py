#!/usr/bin/env python3
"""Frames and the live screen: what a drawing run costs with its PNG frames and under serve.

    bench/frames_bench.py [BUILD_DIR] [--baseline OTHER_BUILD_DIR]

BUILD_DIR (default build/native) is a native build: its panelsim and the demo's plug-ins. With
--baseline, each figure is measured for both builds, their runs interleaved in the same run.
Each figure is the median of interleaved repetitions, in CPU time (user + system) of the process,
so that a busy machine moves it less than wall time; the load is printed with them.

  - one chainplot1 run (with its pathview run) with frames against one with --no-frames;
  - page faults of a drawing run: 1000 runs in one session against 1, per run;
  - pathview every 1 ms: serve's CPU per run against `run --for --virtual-time`'s (frames on).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "examples", "demo", "demo.toml")
REPETITIONS = 15


def child_usage(command):
    """CPU seconds and minor page faults of one run of `command`."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"frames_bench: {' '.join(command)} ended with status {status >> 8}")
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt


def drawing_run(build, out, *extra):
    return [os.path.join(build, "bin", "panelsim"), "run", DEMO, "chainplot1", "--plugin-dir",
            os.path.join(build, "plugins"), "--output", out, *extra]


def pathview_project(folder):
    """The demo with pathview every 1 ms instead of every second, its output in `folder`."""
    text = open(DEMO).read().replace('period_ms = 1000 }', 'period_ms = 1 }', 1)
    text = re.sub(r'^dir = ".*"', f'dir = "{folder}/out"', text, flags=re.M)
    path = os.path.join(folder, "pathview_1ms.toml")
    open(path, "w").write(text)
    return path


def cpu_of(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def serve_per_run(build, project, seconds):
    """CPU seconds a pathview run costs under serve (wall clock, no client asking for the screen)."""
    server = subprocess.Popen([os.path.join(build, "bin", "panelsim"), "serve", project, "--port", "0",
                               "--plugin-dir", os.path.join(build, "plugins")],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = server.stdout.readline().strip()
    base, token = url.split("/?token=")

    def runs():
        request = urllib.request.Request(base + "/api/summary", headers={"X-Panel-Token": token})
        import json
        return json.loads(urllib.request.urlopen(request, timeout=10).read())["runs"]

    time.sleep(0.3)  # past the start
    runs0, cpu0 = runs(), cpu_of(server.pid)
    time.sleep(seconds)
    runs1, cpu1 = runs(), cpu_of(server.pid)
    server.terminate()
    server.communicate(timeout=10)
    return (cpu1 - cpu0) / max(runs1 - runs0, 1)


def run_for_per_run(build, project):
    command = [os.path.join(build, "bin", "panelsim"), "run", project, "--for", "2s", "--virtual-time",
               "--plugin-dir", os.path.join(build, "plugins")]
    cpu, _ = child_usage(command)
    return cpu / 2000  # pathview every 1 ms for 2 s


def main():
    arguments = sys.argv[1:]
    baseline = None
    if "--baseline" in arguments:
        at = arguments.index("--baseline")
        baseline = arguments[at + 1]
        del arguments[at:at + 2]
    build = os.path.abspath(arguments[0] if arguments else os.path.join(ROOT, "build", "native"))
    builds = [("this build", build)] + ([("baseline", os.path.abspath(baseline))] if baseline else [])
    for _, tree in builds:
        if not os.access(os.path.join(tree, "bin", "panelsim"), os.X_OK):
            sys.exit(f"frames_bench: no panelsim in {tree}/bin: build it first (cmake --build --preset native)")
    print("load:", open("/proc/loadavg").read().split()[:3], "on", os.cpu_count(), "cores")
    with tempfile.TemporaryDirectory() as folder:
        samples = {}
        for _ in range(REPETITIONS):
            for label, tree in builds:
                out = os.path.join(folder, label.replace(" ", "_"))
                for key, extra in (("frames", ()), ("no frames", ("--no-frames",)),
                                   ("1000 runs", ("--no-frames", "--repeat", "1000"))):
                    samples.setdefault((label, key), []).append(child_usage(drawing_run(tree, out, *extra)))
        project = pathview_project(folder)
        for label, tree in builds:
            samples[(label, "run --for")] = [(run_for_per_run(tree, project), 0) for _ in range(5)]
        for _ in range(3):
            for label, tree in builds:
                samples.setdefault((label, "serve"), []).append((serve_per_run(tree, project, 1.5), 0))

    def cpu(label, key):
        return statistics.median(s[0] for s in samples[(label, key)])

    def faults(label, key):
        return statistics.median(s[1] for s in samples[(label, key)])

    for label, _ in builds:
        with_frames, without = cpu(label, "frames"), cpu(label, "no frames")
        print(f"figure: chainplot1 run with frames vs --no-frames ({label}): {with_frames * 1e3:.2f} ms vs "
              f"{without * 1e3:.2f} ms CPU ({with_frames / without:.2f}x; target at most 1.2x)")
        per_run = (faults(label, "1000 runs") - faults(label, "no frames")) / 999
        print(f"figure: page faults per chainplot1 run, 1000 runs in a session ({label}): {per_run:.1f} "
              f"(target under 50)")
        serve, run_for = cpu(label, "serve"), cpu(label, "run --for")
        print(f"figure: pathview every 1 ms, serve vs run --for --virtual-time ({label}): {serve * 1e6:.0f} us vs "
              f"{run_for * 1e6:.0f} us CPU a run ({serve / run_for:.2f}x; target at most 1.5x)")


if __name__ == "__main__":
    main()
