#!/usr/bin/env python3
"""The live view's values, clock, layout, formats and trends in a real browser, and its figures:
starts `panelsim serve` on loopback (port 0), the tests' Modbus device as a program of its own
(port 0) and headless chromium through chromedriver, as page_test.py does. Every process it
starts is ended on leaving, also on failure.

  live_a_test.py --panelsim BIN --plugin-dir DIR --test-plugin-dir DIR --modbus-slave BIN
                 --source-dir SRC --work DIR
                 [--compare-with OTHER_PANELSIM]

--compare-with measures another build's panelsim (its plug-ins beside it, ../plugins) for the
write-to-page figure in the same run, so that the two figures are taken under the same load.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
import traceback
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402
from page_test import Server, browser_errors, element_row, wait_live, add_watch, write_to_page_script  # noqa: E402

POLL_MS = 100
TIMEOUT_MS = 100


class ModbusDevice:
    """The tests' scripted Modbus device (modbus_slave_tool.cpp): holding registers 0-31."""

    def __init__(self, program):
        self.program = program

    def __enter__(self):
        self.process = subprocess.Popen([self.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        first = self.process.stdout.readline()
        match = re.match(r"^started: port (\d+)$", first.strip())
        if not match:
            raise AssertionError(f"the Modbus device did not start: {first!r}")
        self.port = int(match.group(1))
        return self

    def say(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError(f"the Modbus device answered {answer!r} to {line!r}")

    def __exit__(self, *exc):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=3)
        except (OSError, subprocess.TimeoutExpired):
            webdriver.end_process_group(self.process)
        return False


def write_project(ctx, name, text):
    path = os.path.join(ctx.work, f"{name}.toml")
    with open(path, "w") as out:
        out.write(text)
    return path


def device_project(ctx, port):
    """Holding registers 0-7 of the device as HR, read every POLL_MS."""
    return write_project(ctx, "device", f"""
[project]
name = "device"
[panel]
width = 64
height = 48
[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = {port}
timeout_ms = {TIMEOUT_MS}
poll_ms = {POLL_MS}
[[area]]
name = "HR"
elements = 8
modbus = {{ device = "plc", table = "holding", first = 0 }}
""")


def idle_project(ctx):
    """No macros, no triggers: nothing ever happens but the clock."""
    return write_project(ctx, "idle", """
[project]
name = "idle"
[panel]
width = 64
height = 48
[[area]]
name = "W"
elements = 8
[[area]]
name = "B"
elements = 8
word_order = "big"
float_order = "big"
""")


def demo_every_50ms(ctx):
    """The demo with pathview every 50 ms instead of every second."""
    with open(os.path.join(ctx.source_dir, "examples/demo/demo.toml")) as source:
        text = source.read()
    fast = text.replace("period_ms = 1000", "period_ms = 50")
    assert fast != text, "the demo has no pathview every 1000 ms any more"
    fast = re.sub(r'(?m)^dir = .*$', f'dir = "{ctx.work}/demo-50ms-out"', fast)
    return write_project(ctx, "demo-50ms", fast)


def laptop_screenshot(ctx, browser, name, scroll_to=None):
    """The window at 1366x768, as docs/serve.md shows the views (scrolled to an element's top),
    then back to the test's size."""
    browser.resize(1366, 768)
    browser.run_async("const done = arguments[arguments.length - 1];"
                      "if (arguments[0]) document.querySelector(arguments[0]).scrollIntoView();"
                      "requestAnimationFrame(() => requestAnimationFrame(() => done()));", scroll_to)
    browser.screenshot(os.path.join(ctx.screens, name))
    browser.resize(1400, 1000)


def top_bar(browser, name):
    return browser.run(f"return document.querySelector('#summary dd[data-figure=\"{name}\"]').textContent;")


# ---- quality ----

def a_stopped_device_is_marked_stale_within_a_poll_and_fresh_again(ctx, browser, server, device):
    wait_live(browser, server)
    add_watch(browser, "HR", 0, 2)
    row = element_row("HR", 0)
    browser.wait_for(f"return document.querySelector(\"{row}\").dataset.quality === 'fresh' &&"
                     f" document.querySelector(\"{row} td.quality\").textContent === 'device';",
                     what="HR 0 read from the device")
    device.say("stop")
    stopped = time.monotonic()
    title = browser.wait_for(f"const row = document.querySelector(\"{row}\");"
                             "return row.dataset.quality === 'stale' && row.querySelector('td.quality').title;",
                             timeout=3, what="HR 0 marked stale")
    took = time.monotonic() - stopped
    # One poll after the stop, and that poll's wait for the gone device, with room for the page.
    assert took <= (POLL_MS + TIMEOUT_MS) / 1000 + 0.4, f"marked stale {took:.2f} s after the stop"
    assert "code 80" in title and "not answering" in title, title
    grey = browser.run(f"return getComputedStyle(document.querySelector(\"{row} td.formatted\")).color;")
    assert grey == "rgb(154, 161, 171)", f"a stale value is not greyed: {grey}"
    # Its age follows the session's clock.
    browser.wait_for(f"return /^stale [1-9] s$/.test(document.querySelector(\"{row} td.quality\").textContent);",
                     timeout=3, what="the stale value's age counting")
    browser.type(row + " input.edit", "5" + webdriver.ENTER)
    refusal = browser.wait_for(f"return document.querySelector(\"{row} span.edit-error\").textContent;",
                               what="the failed write's message")
    assert "kModbusNoConnection" in refusal, refusal
    laptop_screenshot(ctx, browser, "live-stale.png")

    device.say("set 0 42")
    device.say("start")
    browser.wait_for(f"const row = document.querySelector(\"{row}\");"
                     "return row.dataset.quality === 'fresh' && row.dataset.value === '42' &&"
                     " row.querySelector('span.edit-error').textContent === '';",
                     timeout=3, what="HR 0 fresh again, 42, its write's message gone")
    assert not browser_errors(browser, (r"status of 502",))


# ---- the clock and the counters ----

def the_clock_runs_when_nothing_happens(ctx, browser, server):
    wait_live(browser, server)
    shown = []
    for _ in range(3):
        shown.append(browser.wait_for("const t = document.querySelector('#summary dd[data-figure=\"time_ms\"]')"
                                      ".textContent; return t !== arguments[0] && t;",
                                      shown[-1] if shown else "", timeout=2, what="the top bar's time moving on"))
    seconds = [float(text.split()[0]) for text in shown]
    assert seconds == sorted(seconds) and seconds[-1] - seconds[0] >= 0.9, shown
    api_ms = browser.run_async("""
      const done = arguments[arguments.length - 1];
      fetch('/api/summary', {headers: {'X-Panel-Token': new URLSearchParams(location.search).get('token')}})
        .then((r) => r.json()).then((s) => done(s.time_ms));""")
    shown_ms = float(top_bar(browser, "time_ms").split()[0]) * 1000
    assert 0 <= api_ms - shown_ms <= 1100, f"the top bar says {shown_ms} ms, the server {api_ms} ms"


def the_counters_agree_with_the_screen(ctx, browser, server):
    """Runs by hand that draw, one right after the other: the top bar counts each at once (not at
    the next summary, at most one a second), and its frames are the screen's frame number."""
    wait_live(browser, server)
    browser.click("#macros tr[data-macro='chainplot1'] button.run-macro")
    browser.wait_for("const frames = document.querySelector('#summary dd[data-figure=\"frames\"]').textContent;"
                     "return frames !== '0' && document.querySelector('#screen').dataset.frame === frames &&"
                     " document.querySelector('#screen-frame').textContent === `frame ${frames}`;",
                     timeout=2, what="the top bar's frames and the screen's agreeing")
    # Another run that draws (pathview's own periodic runs may come too).
    runs = int(top_bar(browser, "runs"))
    browser.click("#macros tr[data-macro='pathview'] button.run-macro")
    browser.wait_for("return Number(document.querySelector('#summary dd[data-figure=\"runs\"]').textContent) >= arguments[0]"
                     " && document.querySelector('#screen').dataset.frame ==="
                     " document.querySelector('#summary dd[data-figure=\"frames\"]').textContent;",
                     str(runs + 1), timeout=0.9, what="the run counted at once, the frames agreeing")


def a_failed_run_is_counted_at_once(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "W", 0, 1)
    browser.type(element_row("W", 0) + " input.edit", "1" + webdriver.ENTER)  # test_misbehaver crashes
    browser.wait_for("return document.querySelector('#summary dd[data-figure=\"failed_runs\"]').textContent === '1';",
                     timeout=0.9, what="the failed run in the top bar")
    browser.wait_for("return document.querySelector('#screen').dataset.frame ==="
                     " document.querySelector('#summary dd[data-figure=\"frames\"]').textContent;",
                     what="the frames agreeing after the crash")


# ---- the clock under --virtual-time, with the trend and the frame strip ----

NEXT_COUNTERS = """
  // The next `count` counters events, each with the top bar's time once the page has shown it:
  // a stream of the test's own beside the page's, so that the wait is for the events themselves.
  const [count, done] = [arguments[0], arguments[arguments.length - 1]];
  const token = new URLSearchParams(location.search).get('token');
  const stream = new EventSource(`/api/events?token=${token}`);
  const seen = [];
  stream.addEventListener('counters', (event) => {
    const time = JSON.parse(event.data).time_ms;
    // The page's own stream gets the same event at about the same time: two frames for it to show.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      seen.push([time, document.querySelector('#summary dd[data-figure="time_ms"]').textContent]);
      if (seen.length === count) { stream.close(); done(seen); }
    }));
  });
"""


def shown_ms(text):
    return round(float(text.split()[0]) * 1000)


def the_top_bar_clock_stands_when_paused_and_moves_by_the_step(ctx, browser, server):
    """--virtual-time: paused, the once-a-second counters keep the top bar's time where it stood;
    a step moves it by the step at once, the trend and the frame strip following the step's run."""
    wait_live(browser, server)
    add_watch(browser, "LW", 700, 1)
    browser.click(element_row("LW", 700) + " button.trend-toggle")
    browser.wait_for("return Trends.series().length === 1 && Trends.series()[0].points.length > 0;", what="the trend loaded")
    browser.run("const s = document.querySelector('#frames-macro'); s.value = 'pathview';"
                "s.dispatchEvent(new Event('change'));")
    browser.click("#clock-pause")
    browser.wait_for("return document.querySelector('#clock').dataset.paused === 'true';", what="the clock paused")
    paused = shown_ms(browser.wait_for("return document.querySelector('#clock-time').textContent.replace('paused at ', '');",
                                       what="the paused time"))
    # The top bar holds the clock controls and their reading now: the page still fits a laptop's.
    browser.resize(1366, 768)
    browser.wait_for("return innerWidth === 1366;", what="the window at 1366 wide")
    browser.run_async("requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));")
    clipped = browser.run(CLIPPED, True)
    browser.resize(1400, 1000)
    assert not clipped, f"paused, at 1366x768: {clipped}"
    # The counters of the next two seconds (a stream opened after the pause took).
    seen = browser.run_async(NEXT_COUNTERS, 2, timeout=5)
    assert [t for t, _ in seen] == [paused, paused], f"counters while paused at {paused} ms: {seen}"
    assert [shown_ms(text) for _, text in seen] == [paused, paused], f"the top bar while paused: {seen}"

    # A write while paused is a point of the trend at the paused time, drawn.
    points = int(browser.run("return document.querySelector('#trend-canvas').dataset.points || 0;"))
    server_write(server, "LW:700=321")
    browser.wait_for("return Number(document.querySelector('#trend-canvas').dataset.points) > arguments[0];", points,
                     what="the paused write drawn")
    last = browser.run("const s = Trends.series()[0]; return s.points[s.points.length - 1];")
    assert last == [paused, 321], f"the trend's last point {last}, paused at {paused} ms"

    # A step of 1000 ms: the top bar reads the step's end at once, pathview's run in it drew a
    # frame that the screen, the top bar and the strip agree on, and the trend holds its point.
    strip = browser.run("return document.querySelectorAll('#frame-strip li.frame').length;")
    browser.type("#clock-step-ms", "1000")
    browser.click("#clock-step")
    browser.wait_for("return document.querySelector('#summary dd[data-figure=\"time_ms\"]').textContent === arguments[0];",
                     f"{(paused + 1000) / 1000:.3f} s", timeout=0.5, what="the top bar moved by the step")
    browser.wait_for(
        "const frames = document.querySelector('#summary dd[data-figure=\"frames\"]').textContent;"
        "const last = document.querySelector('#frame-strip li.frame:last-child');"
        "return document.querySelector('#screen').dataset.frame === frames && last &&"
        " last.dataset.frame === frames && frames;", what="the step's frame on the screen and in the strip")
    assert browser.run("return document.querySelectorAll('#frame-strip li.frame').length;") >= strip, "the strip shrank"
    seen = browser.run_async(NEXT_COUNTERS, 2, timeout=5)
    assert [shown_ms(text) for _, text in seen] == [paused + 1000] * 2, f"after the step: {seen}"
    assert browser.run("const s = Trends.series()[0]; return s.points.some((p) => p[0] === arguments[0] && p[1] === 321);",
                       paused), "the trend lost the paused write"
    laptop_screenshot(ctx, browser, "live-paused.png")
    browser.click("#clock-pause")  # runs on: the next case is not paused
    assert not browser_errors(browser)


# ---- layout ----

CLIPPED = """
  // Every visible element of every panel (the top bar's too) whose box reaches past its panel,
  // or past the window; the screen wholly within the window. What a box that scrolls holds may
  // reach past it (it scrolls to it): the box itself is checked, and that it scrolls only where
  // it is meant to (the frame strip and the screens scroll sideways, nothing else).
  const out = [];
  const scrolls = (node) => node !== document.body && /auto|scroll|hidden/.test(getComputedStyle(node).overflowX);
  const sideways = new Set(['frame-strip', 'frame-view', 'screen-box']);
  for (const panel of document.querySelectorAll('#top, main section')) {
    if (panel.hidden || panel.closest('[hidden]')) continue;
    const box = panel.getBoundingClientRect();
    const name = panel.id;
    for (const node of panel.querySelectorAll('*')) {
      const r = node.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      let inside = node.parentElement;
      while (inside !== panel && !scrolls(inside)) inside = inside.parentElement;
      if (inside !== panel) continue;  // within a box that scrolls: shown by scrolling it
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5) out.push(`${name}: ${node.tagName}#${node.id}.${node.className} ${r.left}-${r.right} of ${box.left}-${box.right}`);
    }
    if (box.right > innerWidth + 0.5) out.push(`${name} past the window: ${box.right} > ${innerWidth}`);
    for (const node of [panel, ...panel.querySelectorAll('*')]) {
      if (scrolls(node) && !sideways.has(node.id) && node.scrollWidth > node.clientWidth + 1) out.push(`${name}: ${node.tagName}#${node.id}.${node.className} scrolls sideways: ${node.scrollWidth} > ${node.clientWidth}`);
    }
  }
  const screen = document.getElementById('screen').getBoundingClientRect();
  const whole = arguments[0];  // side by side: the screen within the window's height too
  if ((whole && screen.bottom > innerHeight + 0.5) || screen.right > innerWidth + 0.5) out.push(`the screen ${screen.right}x${screen.bottom} past ${innerWidth}x${innerHeight}`);
  if (document.documentElement.scrollWidth > innerWidth) out.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${innerWidth}`);
  return out;
"""


def the_layout_fits_the_window(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "LW", 800, 1)
    add_watch(browser, "LW", 700, 6)
    row = element_row("LW", 800)
    browser.type(row + " input.edit", "70000" + webdriver.ENTER)  # a long message beside the field
    browser.wait_for(f"return document.querySelector(\"{row} span.edit-error\").textContent;", what="the refusal")
    browser.click(element_row("LW", 700) + " button.trend-toggle")
    browser.wait_for("return !document.querySelector('#trend-panel').hidden;", what="the trend shown")
    # The views below, filled: a frame of the history full size (800 wide) and a refused fault
    # rule's long message (no rule is added: the next cases' runs must not fail).
    browser.run("const s = document.querySelector('#frames-macro'); s.value = 'chainplot1';"
                "s.dispatchEvent(new Event('change'));")
    browser.click("#frame-strip li.frame:last-child button")
    browser.wait_for("const img = document.querySelector('#frame-view img');"
                     "return img.complete && img.naturalWidth === 800;", what="a kept frame full size")
    browser.type("#fault-rule", "GetMem")
    browser.click("#fault-add")
    browser.wait_for("return document.querySelector('#fault-error').textContent;", what="the refused rule's message")
    for width, height in ((1366, 768), (1920, 1080), (1400, 1000)):
        browser.resize(width, height)
        browser.wait_for("return innerWidth === arguments[0];", browser.run("return innerWidth;"))
        time.sleep(0.1)  # the layout after the resize: two animation frames
        clipped = browser.run(CLIPPED, True)
        shown = browser.run("const img = document.querySelector('#screen'); const top = (id) =>"
                            " document.getElementById(id).getBoundingClientRect().top;"
                            "return [img.clientWidth, img.clientHeight, top('watch-panel') === top('screen-panel')];")
        assert not clipped, f"at {width}x{height}: {clipped}"
        assert shown[2], f"at {width}x{height} the watch is not beside the screen"
        assert abs(shown[0] / shown[1] - 800 / 600) < 0.01, f"the screen's shape changed: {shown}"
        browser.run("scrollTo(0, 0);")  # the screen and the watch, as a user opens the page
        browser.screenshot(os.path.join(ctx.screens, f"live-{width}x{height}.png"))
    browser.resize(1366, 768)
    browser.run("scrollTo(0, 0);")  # the frame's click scrolled down: the buttons not under the top bar
    # Pixel-exact on demand: 1:1 and 2x, the screen scrolling within its column.
    for scale, size in (("1", 800), ("2", 1600)):
        browser.click(f"button.scale[data-scale='{scale}']")
        shown = browser.wait_for("const img = document.querySelector('#screen');"
                                 "return img.clientWidth === arguments[0] && [img.clientWidth, img.clientHeight];",
                                 size, what=f"the screen at {scale}x")
        assert shown == [size, size * 3 // 4], shown
        assert f"scale={scale}" in browser.run("return location.search;")
        box = browser.run("const b = document.getElementById('screen-box').getBoundingClientRect();"
                          "const p = document.getElementById('screen-panel').getBoundingClientRect();"
                          "return b.right <= p.right + 0.5;")
        assert box, "the screen's box reaches past its column"
    browser.click("button.scale[data-scale='fit']")
    # A narrow window stacks the columns.
    browser.resize(900, 900)
    time.sleep(0.1)
    stacked = browser.run("const r = (id) => document.getElementById(id).getBoundingClientRect();"
                          "return [r('watch-panel').top >= r('screen-panel').bottom,"
                          " document.documentElement.scrollWidth <= innerWidth];")
    clipped = browser.run(CLIPPED, False)  # stacked: the screen may reach below the fold
    browser.resize(1400, 1000)
    assert stacked == [True, True], f"[stacked, no sideways scroll] at 900 wide: {stacked}"
    assert not clipped, f"at 900x900: {clipped}"
    assert not browser_errors(browser, (r"status of 400",))


# ---- formats ----

FORMAT_CASES = [
    # format, element (value, bytes as stored), area (element_size, float_order), next element, text
    ("unsigned", (0xFFFE, "FEFF"), (2, "little"), None, "65534"),
    ("signed", (0xFFFE, "FEFF"), (2, "little"), None, "-2"),
    ("signed", (0x80000000, "00000080"), (4, "little"), None, "-2147483648"),
    ("signed", (0x7F, "7F"), (1, "little"), None, "127"),
    ("hex", (0x2A, "2A00"), (2, "little"), None, "0x002A"),
    ("bits", (0x8003, "0380"), (2, "little"), None, "1000 0000 0000 0011"),
    ("bcd", (0x1234, "3412"), (2, "little"), None, "1234"),
    ("bcd", (0x0009, "0900"), (2, "little"), None, "9"),
    ("bcd", (0x12A4, "A412"), (2, "little"), None, "not BCD (0x12A4)"),
    ("ascii", (0x4241, "4142"), (2, "little"), None, "AB"),       # the low byte first, as stored
    ("ascii", (0x4241, "4241"), (2, "big"), None, "BA"),
    ("ascii", (0x0041, "4100"), (2, "little"), None, "A\u00b7"),  # a NUL is no character
    ("float", (0x3FC00000, "0000C03F"), (4, "little"), None, "1.5"),
    ("float.big", (0, "3FC00000"), (4, "little"), None, "1.5"),
    ("float.word-swapped", (0, "C03F0000"), (4, "little"), None, "1.5"),
    ("float", (0, "0000"), (2, "little"), (0, "C03F"), "1.5"),     # two words: this one's bytes, then the next's
    ("float", (0, "3FC0"), (2, "big"), (0, "0000"), "1.5"),
    ("float.word-swapped", (0, "C03F"), (2, "little"), (0, "0000"), "1.5"),
    ("float", (0, "0000"), (2, "little"), None, ""),               # the last word has no pair
    ("float", (0, "0000C07F"), (4, "little"), None, ""),           # NaN
    ("float", (0x40490FDB, "DB0F4940"), (4, "little"), None, "3.141593"),
]


def formats_show_each_value_as_chosen(ctx, browser, server):
    wait_live(browser, server)
    got = browser.run("""
      return arguments[0].map(([name, [value, bytes], [size, order], next]) => {
        const element = {value, bytes};
        if (size === 4) element.float = null;
        if (size === 4 && name === 'float') {
          element.float = Formats.float(bytes.match(/../g).map((b) => parseInt(b, 16)), order);
        }
        return Formats.show(name, element, {element_size: size, float_order: order},
                            next && {value: next[0], bytes: next[1]});
      });""", [list(case[:4]) for case in FORMAT_CASES])
    wrong = [(case[:4], case[4], text) for case, text in zip(FORMAT_CASES, got) if text != case[4]]
    assert not wrong, "\n".join(f"{c}: wanted {w!r}, got {g!r}" for c, w, g in wrong)

    # In the page: an area of big-endian words, its text and its float across two rows, chosen
    # per watch and kept over a reload.
    add_watch(browser, "B", 0, 2)
    api_write(browser, "B:0=0x4142")
    api_write(browser, "B:1=0x4344")
    browser.wait_for(f"return document.querySelector(\"{element_row('B', 1)}\").dataset.value === String(0x4344);",
                     what="B 0-1 written")
    browser.run("const select = document.querySelector(\".watch[data-area='B'] select.format\");"
                "select.value = 'ascii'; select.dispatchEvent(new Event('change'));")
    texts = browser.run("return [...document.querySelectorAll(\".watch[data-area='B'] td.formatted\")]"
                        ".map((cell) => cell.textContent);")
    assert texts == ["AB", "CD"], texts
    api_write(browser, "B:0=0x3FC0")
    api_write(browser, "B:1=0")
    browser.run("const select = document.querySelector(\".watch[data-area='B'] select.format\");"
                "select.value = 'float'; select.dispatchEvent(new Event('change'));")
    browser.wait_for("const cells = [...document.querySelectorAll(\".watch[data-area='B'] td.formatted\")];"
                     "return cells[0].textContent === '1.5' && cells[1].textContent === '';",
                     what="B 0-1 as one float, 1.5")
    url = browser.run("return location.search;")
    assert "watch=B%3A0%3A2%3Afloat" in url, url
    browser.open(server.url.split("?")[0] + url)
    browser.wait_for("const cell = document.querySelector(\".watch[data-area='B'] td.formatted\");"
                     "return cell && cell.textContent === '1.5' &&"
                     " document.querySelector(\".watch[data-area='B'] select.format\").value === 'float';",
                     what="the float format after a reload")
    laptop_screenshot(ctx, browser, "live-formats.png")
    assert not browser_errors(browser)


def api_write(browser, text):
    status = browser.run_async("""
      const done = arguments[arguments.length - 1];
      fetch('/api/registers', {method: 'POST', headers: {'X-Panel-Token':
        new URLSearchParams(location.search).get('token'), 'Content-Type': 'application/json'},
        body: JSON.stringify({set: arguments[0]})}).then((r) => done(r.status));""", text)
    assert status == 200, f"{text}: {status}"


# ---- trends ----

def a_trend_of_lw700_draws_the_points_written(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "LW", 700, 2)
    for value in (11, 22, 33):  # paircopy copies LW 704 to LW 700
        api_write(browser, f"LW:704={value}")
    browser.wait_for(f"return document.querySelector(\"{element_row('LW', 700)}\").dataset.value === '33';",
                     what="LW 700 at 33")
    # Opened after the writes: the points come from the server's history.
    browser.click(element_row("LW", 700) + " button.trend-toggle")
    points = browser.wait_for("const s = Trends.series()[0]; return s && s.points.length >= 4 && s.points;",
                              what="LW 700's history in the trend")
    assert [p[1] for p in points][-3:] == [11, 22, 33], points
    api_write(browser, "LW:704=44")  # and live from the events
    points = browser.wait_for("const s = Trends.series()[0]; return s.points[s.points.length - 1][1] === 44 &&"
                              " s.points;", what="the new point in the trend")
    times = [p[0] for p in points]
    assert times == sorted(times), points
    browser.run("document.querySelector('#trend-span').value = '10000';"
                "document.querySelector('#trend-span').dispatchEvent(new Event('change'));")
    drawn = browser.wait_for("return Number(document.querySelector('#trend-canvas').dataset.points) >= 4 &&"
                             " Number(document.querySelector('#trend-canvas').dataset.points);", what="the points drawn")
    assert drawn >= 4, drawn
    blue = browser.run("""
      const canvas = document.querySelector('#trend-canvas');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let blue = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] < 40 && data[i + 2] > 180 && data[i + 3] > 200) ++blue;
      return blue;""")
    assert blue > 50, f"{blue} pixels of LW 700's colour on the chart"
    # The value under the cursor: at the chart's right edge, the newest, once the clock passed it.
    browser.wait_for("const s = Trends.series()[0]; return Number(document.querySelector("
                     "'#summary dd[data-figure=\"time_ms\"]').textContent.split(' ')[0]) * 1000 >"
                     " s.points[s.points.length - 1][0] + 200;", timeout=3, what="the clock past the last point")
    browser.run("""
      const canvas = document.querySelector('#trend-canvas');
      const r = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new MouseEvent('mousemove', {clientX: r.right - 10, clientY: r.top + 20}));""")
    readout = browser.wait_for("const text = document.querySelector('#trend-readout').textContent;"
                               "return text.startsWith('at ') && text;", what="the values under the cursor")
    assert readout.endswith("LW 700 = 44"), readout
    csv = browser.run("return Trends.csv();").splitlines()
    assert csv[0] == "time_ms,LW 700 unsigned", csv
    assert [line.split(",")[1] for line in csv[1:]][-4:] == ["11", "22", "33", "44"], csv
    # Several series, each on its own scale: LW 701 (0 throughout) beside it.
    browser.click(element_row("LW", 701) + " button.trend-toggle")
    browser.wait_for("return Trends.series().length === 2 && document.querySelectorAll('#trend-legend li').length === 2;",
                     what="two series")
    url = browser.run("return location.search;")
    assert "trend=LW%3A700%3Aunsigned&trend=LW%3A701%3Aunsigned" in url, url
    # A reload brings both back, their buttons pressed, LW 700's history from the server.
    browser.open(server.url.split("?")[0] + url)
    browser.wait_for("const s = Trends.series(); return s.length === 2 && s[0].points.length >= 5 &&"
                     " document.querySelectorAll(\"button.trend-toggle[aria-pressed='true']\").length === 2;",
                     what="the trends after a reload")
    laptop_screenshot(ctx, browser, "live-trend.png", "#trend-panel")
    assert not browser_errors(browser)


# ---- figures ----

WRITE_TO_PAGE = write_to_page_script(201, 240)
# The same in a page of another build, whose cell has the older name.
WRITE_TO_PAGE_OLDER = write_to_page_script(201, 240, cell="td.dec")


def write_to_page_delays(browser, server, script):
    wait_live(browser, server)
    add_watch(browser, "LW", 700, 6)
    delays = browser.run_async(script, timeout=30)
    assert isinstance(delays, list), delays
    return delays


def figure_of(delays):
    return (f"median {statistics.median(delays):.1f} ms over {len(delays)} writes "
            f"(min {min(delays):.1f}, max {max(delays):.1f})")


def a_written_value_reaches_the_page_quickly(ctx, browser, server):
    delays = write_to_page_delays(browser, server, WRITE_TO_PAGE)
    ctx.figure(f"register write to the page, this build: {figure_of(delays)}")
    ctx.write_median = statistics.median(delays)
    assert ctx.write_median <= 16, f"median {ctx.write_median:.1f} ms"


def page_cpu_seconds(browser):
    """utime + stime of the browser's processes (chromedriver's session, less chromedriver)."""
    total = 0
    ticks = os.sysconf("SC_CLK_TCK")
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == browser.driver.pid:
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == browser.driver.pid:  # the session id: chromedriver started it
            total += (int(fields[11]) + int(fields[12])) / ticks
    return total


FRAMES_SHOWN = """
  const done = arguments[arguments.length - 1];
  const img = document.querySelector('#screen');
  const loads = [];
  const count = () => loads.push([performance.now(), Number(img.dataset.frame)]);
  img.addEventListener('load', count);
  setTimeout(() => { img.removeEventListener('load', count); done(loads); }, 3000);
"""


def frames_and_cpu(browser):
    """The frames the page shows in 3 s, the frames rendered meanwhile, the rate shown, and the
    browser's CPU seconds per wall second."""
    before = page_cpu_seconds(browser)
    started = time.monotonic()
    loads = browser.run_async(FRAMES_SHOWN)
    used = page_cpu_seconds(browser) - before
    wall = time.monotonic() - started
    rendered = loads[-1][1] - loads[0][1] + 1
    per_second = (len(loads) - 1) / (loads[-1][0] - loads[0][0]) * 1000
    return len(loads), rendered, per_second, used / wall


def four_trends_while_pathview_draws_20_frames_a_second(ctx, browser, server):
    """pathview draws 20 frames a second, and LW 700-703 change every 100 ms: the page shows every
    frame with the four in a trend, and the browser's CPU is measured with it and without."""
    wait_live(browser, server)
    add_watch(browser, "LW", 700, 4)
    writer = threading.Event()

    def write_on():
        value = 0
        while not writer.is_set():
            value += 1
            server_write(server, f"LW:700={value},{value * 2},{value % 7},{1000 - value}")
            writer.wait(0.1)

    thread = threading.Thread(target=write_on, daemon=True)
    thread.start()
    try:
        _, _, _, without = frames_and_cpu(browser)
        for index in range(700, 704):
            browser.click(element_row("LW", index) + " button.trend-toggle")
        browser.wait_for("return Trends.series().length === 4;", what="four series")
        shown, rendered, per_second, used = frames_and_cpu(browser)
    finally:
        writer.set()
        thread.join()
    drawn = browser.run("return Number(document.querySelector('#trend-canvas').dataset.points);")
    browser.run("document.querySelector('#trend-span').value = '10000';"
                "document.querySelector('#trend-span').dispatchEvent(new Event('change'));")
    ctx.figure(f"four trends open, pathview every 50 ms, the four written every 100 ms: {shown} frames shown in 3 s "
               f"of {rendered} rendered, {per_second:.1f} per second, {drawn} points on the chart; the browser's CPU "
               f"{used * 100:.0f} % of one core ({without * 100:.0f} % with the same page and no trend)")
    laptop_screenshot(ctx, browser, "live-four-trends.png", "#trend-panel")
    assert shown >= 0.95 * rendered and per_second >= 19, f"{shown} of {rendered}, {per_second:.1f}/s"
    assert drawn >= 4 * 20, f"{drawn} points on the chart"
    assert not browser_errors(browser)


def server_write(server, text):
    request = urllib.request.Request(f"{server.origin}/api/registers", data=json.dumps({"set": text}).encode(),
                                     headers={"X-Panel-Token": server.token, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        answer.read()


# ---- the run ----

class Context:
    def __init__(self, options):
        self.__dict__.update(vars(options))
        self.work = os.path.abspath(self.work)  # chromium hangs on a profile path with ".." in it
        os.makedirs(self.work, exist_ok=True)
        self.screens = os.path.join(self.work, "screens")
        shutil.rmtree(self.screens, ignore_errors=True)  # only this run's
        os.makedirs(self.screens)
        self.write_median = None

    def figure(self, text):
        print(f"figure: {text}", flush=True)


def run_cases(ctx, browser, panelsim, plugin_dir, project, cases, log, failed, device=None, options=()):
    server = Server(panelsim, project, plugin_dir, log)
    server.command += options
    with server:
        for case in cases:
            browser.console()  # each case answers for its own console entries
            started = time.monotonic()
            try:
                if device is None:
                    case(ctx, browser, server)
                else:
                    case(ctx, browser, server, device)
                print(f"ok    {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception:  # noqa: BLE001 - every case runs, each failure is told
                failed.append(case.__name__)
                print(f"FAIL  {case.__name__}\n{traceback.format_exc()}", flush=True)
                browser.screenshot(os.path.join(ctx.screens, f"failed-{case.__name__}.png"))
        browser.open("about:blank")  # no page left to reconnect to a server that ends


def main():
    parser = argparse.ArgumentParser()
    for option in ("--panelsim", "--plugin-dir", "--test-plugin-dir", "--modbus-slave", "--source-dir", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--compare-with", default="")
    ctx = Context(parser.parse_args())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))

    demo = os.path.join(ctx.source_dir, "examples/demo/demo.toml")
    misbehaving = os.path.join(ctx.source_dir, "tests/serve/browser/misbehaving.toml")
    failed = []
    log = lambda name: os.path.join(ctx.work, f"serve-{name}.log")  # noqa: E731
    try:
        with webdriver.Browser(os.path.join(ctx.work, "profile"), os.path.join(ctx.work, "chromedriver.log")) as browser:
            if ctx.compare_with:
                # First, on a browser as fresh as for this build's measure below.
                other_plugins = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(ctx.compare_with))),
                                             "plugins")

                def the_other_build(ctx, browser, server):
                    delays = write_to_page_delays(browser, server, WRITE_TO_PAGE_OLDER)
                    ctx.figure(f"register write to the page, {ctx.compare_with}: {figure_of(delays)}")

                run_cases(ctx, browser, ctx.compare_with, other_plugins, demo, [the_other_build], log("compared"),
                          failed)
            # Then this build's, as the other's: a fresh session, a fresh page.
            run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, demo, [a_written_value_reaches_the_page_quickly],
                      log("write-to-page"), failed)
            with ModbusDevice(ctx.modbus_slave) as device:
                run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, device_project(ctx, device.port),
                          [a_stopped_device_is_marked_stale_within_a_poll_and_fresh_again], log("device"), failed,
                          device)
            run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, idle_project(ctx),
                      [the_clock_runs_when_nothing_happens, formats_show_each_value_as_chosen], log("idle"), failed)
            run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, demo,
                      [the_counters_agree_with_the_screen, the_layout_fits_the_window,
                       a_trend_of_lw700_draws_the_points_written],
                      log("demo"), failed)
            run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, demo,
                      [the_top_bar_clock_stands_when_paused_and_moves_by_the_step], log("virtual-time"), failed,
                      options=["--virtual-time"])
            run_cases(ctx, browser, ctx.panelsim, ctx.test_plugin_dir, misbehaving, [a_failed_run_is_counted_at_once],
                      log("misbehaving"), failed)
            run_cases(ctx, browser, ctx.panelsim, ctx.plugin_dir, demo_every_50ms(ctx),
                      [four_trends_while_pathview_draws_20_frames_a_second], log("demo-50ms"), failed)
    except webdriver.WebDriverError as error:
        print(f"FAIL  {error}", flush=True)
        return 1
    print(f"screenshots: {ctx.screens}")
    if failed:
        print(f"{len(failed)} failed: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
