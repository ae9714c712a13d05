#!/usr/bin/env python3
"""The figures of docs/serve.md on what no client can hold of `panelsim serve`.

    bench/serve_bounds.py BUILD_DIR              the page beside 24 idle and 8 trickling
                                                 connections; SIGTERM with them open, and behind a
                                                 macro that spins with requests waiting
    bench/serve_bounds.py BUILD_DIR --gave-up    also: requests that waited 30 s behind a 40 s run,
                                                 and what of them was carried out (about 45 s)
    bench/serve_bounds.py BUILD_DIR --remakes N  the resident size of a session made anew N times
                                                 in a trigger chain that never settles

BUILD_DIR is a native build (build/native): its panelsim and its test plug-ins.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start(panelsim, arguments, console=None):
    server = subprocess.Popen([panelsim, "serve", *arguments, "--port", "0"], stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    console = console if console is not None else []
    threading.Thread(target=lambda: console.extend(server.stdout), daemon=True).start()
    base, token = url.split("/?token=")
    return server, base, token, int(base.rsplit(":", 1)[1])


def api(base, token, path, body=None):
    request = urllib.request.Request(base + path, headers={"X-Panel-Token": token},
                                     data=None if body is None else json.dumps(body).encode())
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            data = answer.read()
            return answer.status, json.loads(data) if "json" in answer.headers.get("Content-Type", "") else data
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


def trickle(port, stop):
    """A request's head, a byte every 100 ms, until the server closes the connection."""
    connection = socket.create_connection(("127.0.0.1", port))
    head = b"GET /api/summary HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 100000
    for at in range(len(head)):
        if stop.is_set():
            break
        try:
            connection.send(head[at:at + 1])
        except OSError:
            break
        time.sleep(0.1)
    connection.close()


def ended_in_ms(server):
    start = time.monotonic()
    server.terminate()
    server.wait()
    return (time.monotonic() - start) * 1000


def misbehaving_project(folder, plugins, mode, timeout_s):
    """test_misbehaver in `mode` (6: spins, 9: waits a second at a time, for ever), started by bit 0 of W 3."""
    path = os.path.join(folder, f"mode{mode}.toml")
    with open(path, "w") as project:
        project.write(f"""[project]
name = "misbehave"
plugin_dir = "{plugins}"
[run]
timeout = {timeout_s}
[[area]]
name = "W"
elements = 16
[[init]]
area = "W"
first = 0
values = [{mode}]
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{{ on = "rising", at = "W:3", bit = 0 }}]
[macros.test_misbehaver.variables]
"mode" = {{ area = "W", first = 0, length = 1 }}
"count" = {{ area = "W", first = 1, length = 1 }}
""")
    return path


def page_beside_idle_and_trickling(panelsim, plugins):
    server, base, token, port = start(panelsim, [os.path.join(ROOT, "examples/demo/demo.toml"), "--plugin-dir", plugins])
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(24)]
    stop = threading.Event()
    tricklers = [threading.Thread(target=trickle, args=(port, stop)) for _ in range(8)]
    for t in tricklers:
        t.start()
    time.sleep(0.5)  # every trickler has sent its first bytes
    slowest = 0.0
    for path in ["/", "/app.js", "/app.css", "/api/state", "/api/summary", "/api/screen.png"]:
        start_time = time.monotonic()
        status, _ = api(base, token, path)
        took = (time.monotonic() - start_time) * 1000
        slowest = max(slowest, took)
        print(f"  GET {path:16} {status} in {took:.1f} ms")
    print(f"the page beside 24 idle and 8 trickling connections: the slowest answer {slowest:.1f} ms")
    print(f"SIGTERM with them open: serve ended in {ended_in_ms(server):.0f} ms, status {server.returncode}")
    stop.set()
    for t in tricklers:
        t.join()
    for connection in idle:
        connection.close()


def sigterm_behind_a_spinning_macro(panelsim, plugins, folder):
    server, base, token, port = start(panelsim, [misbehaving_project(folder, plugins, 6, 60)])
    threading.Thread(target=api, args=(base, token, "/api/registers", {"set": "W:3=1"}), daemon=True).start()
    time.sleep(0.5)  # the macro spins
    answers = []
    waiting = [threading.Thread(target=lambda a=a: answers.append(api(base, token, *a)))
               for a in [("/api/state",), ("/api/summary",), ("/api/macros/test_misbehaver/run", {})]]
    for t in waiting:
        t.start()
    stop = threading.Event()
    trickler = threading.Thread(target=trickle, args=(port, stop))
    trickler.start()
    time.sleep(0.5)  # the requests are queued, the trickler has sent its first bytes
    took = ended_in_ms(server)
    for t in waiting:
        t.join()
    print(f"SIGTERM behind a spinning macro, 3 requests waiting and a client trickling: serve ended in {took:.0f} ms")
    for status, body in answers:
        print(f"  a waiting request: {status} {body}")
    stop.set()
    trickler.join()


def requests_that_gave_up(panelsim, plugins, folder):
    server, base, token, _ = start(panelsim, [misbehaving_project(folder, plugins, 9, 40)])
    threading.Thread(target=api, args=(base, token, "/api/registers", {"set": "W:3=1"}), daemon=True).start()
    time.sleep(0.5)  # the 40 s run has started
    start_time = time.monotonic()
    answers = {}
    requests = {"the write W:2=77": ("/api/registers", {"set": "W:2=77"}),
                "the run by hand": ("/api/macros/test_misbehaver/run", {})}
    threads = [threading.Thread(target=lambda k=k, a=a: answers.__setitem__(k, api(base, token, *a)))
               for k, a in requests.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"during a 40 s run, after {time.monotonic() - start_time:.1f} s:")
    for what, answer in answers.items():
        print(f"  {what}: {answer[0]} {answer[1]}")
    while time.monotonic() - start_time < 45:
        time.sleep(0.5)
    value = api(base, token, "/api/registers?area=W&index=2")[1]["values"][0]["value"]
    by_hand = [run for run in api(base, token, "/api/state")[1]["runs"] if run["cause"] == "by hand"]
    print(f"  after the run: W:2 = {value}, runs by hand: {len(by_hand)}")
    ended_in_ms(server)


def remade_session_memory(panelsim, plugins, folder, remakes):
    path = os.path.join(folder, "chain.toml")
    with open(path, "w") as project:  # each run changes W 1, which starts it again: it never settles
        project.write(f"""[project]
name = "chain"
plugin_dir = "{plugins}"
[[area]]
name = "W"
elements = 16
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{{ on = "start" }}, {{ on = "change", at = "W:1" }}]
[macros.test_misbehaver.variables]
"mode" = {{ area = "W", first = 0, length = 1 }}
"count" = {{ area = "W", first = 1, length = 1 }}
""")
    console = []
    server, _, _, _ = start(panelsim, [path], console)
    step = max(1, remakes // 10)
    next_report = step
    while next_report <= remakes:
        made = sum("made anew" in line for line in console)
        if made >= next_report:
            with open(f"/proc/{server.pid}/status") as status:
                rss = next(line.split()[1] for line in status if line.startswith("VmRSS"))
            print(f"  after {made:6} remakes: resident {int(rss) / 1024:.2f} MB")
            next_report += step
        time.sleep(0.2)
    ended_in_ms(server)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    panelsim = os.path.join(build, "bin/panelsim")
    plugins = os.path.join(build, "test-plugins")
    with tempfile.TemporaryDirectory() as folder:
        if "--remakes" in sys.argv:
            remade_session_memory(panelsim, plugins, folder, int(sys.argv[sys.argv.index("--remakes") + 1]))
            return
        page_beside_idle_and_trickling(panelsim, plugins)
        sigterm_behind_a_spinning_macro(panelsim, plugins, folder)
        if "--gave-up" in sys.argv:
            requests_that_gave_up(panelsim, plugins, folder)


if __name__ == "__main__":
    main()
