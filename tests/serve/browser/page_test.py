#!/usr/bin/env python3
"""The live view in a real browser: starts `panelsim serve` on loopback (port 0) and headless
chromium through chromedriver, drives the page as an engineer does and measures how quickly it
follows the session. Every process it starts is ended on leaving, also on failure.

  page_test.py --panelsim BIN --plugin-dir DIR --test-plugin-dir DIR --source-dir SRC --work DIR
"""

import argparse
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

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

URL_LINE = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$")


class Server:
    """One `panelsim serve` process; its first line is the URL to open."""

    def __init__(self, panelsim, project, plugin_dir, log_path):
        self.command = [panelsim, "serve", project, "--port", "0", "--plugin-dir", plugin_dir]
        self.log_path = log_path
        self.process = None
        self.lines = []

    def __enter__(self):
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        start_new_session=True)
        first = []
        got_line = threading.Event()

        def read_output():  # keeps the pipe drained for the whole session
            for line in self.process.stdout:
                if not first:
                    first.append(line.rstrip("\n"))
                    got_line.set()
                self.lines.append(line)
            got_line.set()

        self.reader = threading.Thread(target=read_output, daemon=True)
        self.reader.start()
        if not got_line.wait(10) or not first:
            raise AssertionError(f"{' '.join(self.command)} printed no URL (see {self.log_path})")
        match = URL_LINE.match(first[0])
        if not match:
            raise AssertionError(f"the first line is not the URL to open: {first[0]!r}")
        self.url = first[0]
        self.port, self.token = int(match.group(1)), match.group(2)
        self.origin = f"http://127.0.0.1:{self.port}"
        return self

    def cpu_seconds(self):
        """utime + stime of the server so far."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        """SIGTERM, as Ctrl-C: the server must end within a second."""
        started = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            raise AssertionError("serve did not end within 3 s of SIGTERM") from None
        return status, time.monotonic() - started

    def __exit__(self, *exc):
        webdriver.end_process_group(self.process)
        self.log.close()
        return False


# ---- what the cases read from the page ----

def macro_field(browser, macro, field):
    return browser.run("return document.querySelector(`#macros tr[data-macro='${arguments[0]}'] "
                       "td[data-field='${arguments[1]}']`).textContent;", macro, field)


def wait_live(browser, server):
    browser.open(server.url)
    browser.wait_for("return document.querySelector('#connection').dataset.state === 'live';",
                     what="the page going live")


def add_watch(browser, area, first, count):
    browser.run("document.querySelector('#watch-area').value = arguments[0];", area)
    browser.type("#watch-index", str(first))
    browser.type("#watch-count", str(count))
    browser.click("#watch-add")
    row = f"tr.element[data-area='{area}'][data-index='{first + count - 1}']"
    browser.wait_for(f"return document.querySelector(\"{row}\").dataset.value !== undefined;",
                     what=f"the watch of {area} {first}+{count} filled")


def element_row(area, index):
    return f"tr.element[data-area='{area}'][data-index='{index}']"


GREEN_PIXELS = """
  const img = document.querySelector('#screen');
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let green = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 1] > 200 && data[i] < 60 && data[i + 2] < 60) ++green;
  }
  return green;
"""


def browser_errors(browser, expected=()):
    """The console's errors, less the failed loads a case provoked (a refused write is logged)."""
    errors = []
    for entry in browser.console():
        if entry.get("level") != "SEVERE":
            continue
        message = entry.get("message", "")
        if any(re.search(pattern, message) for pattern in expected):
            continue
        errors.append(message)
    return errors


REFUSED_LOADS = (r"the server responded with a status of (400|403)",)


# ---- the cases ----

def page_loads_and_shows_the_session(ctx, browser, server):
    wait_live(browser, server)
    macros = browser.run("return [...document.querySelectorAll('#macros tbody tr')].map(r => r.dataset.macro);")
    assert sorted(macros) == ["chainplot1", "chainplot2", "paircopy", "pathview", "substub", "tablefill"], macros
    assert browser.run("return document.querySelectorAll('#macros input.run-arg').length;") == 1, \
        "only the sub-macro substub takes an argument"
    browser.wait_for("return document.querySelector('#screen').dataset.frame !== '';", what="the first frame")
    browser.click("button.scale[data-scale='1']")  # pixel for pixel on demand (fit is the default)
    shown = browser.run("""
      const img = document.querySelector('#screen');
      return [img.naturalWidth, img.naturalHeight, img.clientWidth, img.clientHeight,
              getComputedStyle(img).imageRendering];""")
    assert shown == [800, 600, 800, 600, "pixelated"], f"the screen is not shown pixel for pixel: {shown}"
    browser.click("button.scale[data-scale='fit']")
    # On a laptop's screen: nothing wider than the window, the register watch beside the screen.
    browser.resize(1366, 768)
    browser.wait_for("return document.querySelector('#summary-text').textContent !== '';", what="the summary")
    layout = browser.run("""
      const top = (id) => document.getElementById(id).getBoundingClientRect().top;
      return [document.documentElement.scrollWidth <= innerWidth, top('watch-panel') === top('screen-panel')];""")
    browser.resize(1400, 1000)
    assert layout == [True, True], f"[fits the width, watch beside the screen]: {layout}"
    errors = browser_errors(browser)
    assert not errors, f"console errors on loading the page: {errors}"


def running_chainplot1_draws_its_chain(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "LW", 256, 8)  # chainplot1's joints
    # Right after one of pathview's frames (every second): chainplot1's frame is then the newest
    # for most of a second, and not skipped for a newer one.
    frame = browser.wait_for("return document.querySelector('#screen').dataset.frame;", what="the first frame")
    browser.wait_for("return document.querySelector('#screen').dataset.frame !== arguments[0];", frame,
                     what="a frame of pathview")
    before = browser.run(GREEN_PIXELS)
    browser.click("#macros tr[data-macro='chainplot1'] button.run-macro")
    browser.wait_for("return document.querySelector(\"#macros tr[data-macro='chainplot1'] td[data-field='runs']\")"
                     ".textContent === '1';", what="chainplot1's run counted")
    # Checked on each frame shown: pathview, every second, may draw over the chain.
    browser.wait_for(GREEN_PIXELS.replace("return green;", "return green > 200 && green;"),
                     what="the green chain on the screen")
    assert before == 0, f"green pixels before chainplot1 ran: {before}"
    browser.wait_for("return document.querySelector(\"#runs tr.run[data-macro='chainplot1']\");",
                     what="chainplot1 in the runs")
    cause = browser.run("return document.querySelector(\"#runs tr.run[data-macro='chainplot1']\").children[2].textContent;")
    assert cause == "by hand", cause
    # The whole page on a laptop's width, the chain still on the screen (pathview's next frame is
    # most of a second away): docs/serve-page.png is made from it.
    height = browser.run("return document.documentElement.scrollHeight;")
    browser.resize(1366, height + 140)  # the window's frame around the page
    browser.screenshot(os.path.join(ctx.screens, "chainplot1-by-hand.png"))
    browser.resize(1400, 1000)
    assert not browser_errors(browser)


def the_trigger_bit_written_in_the_page_fires_chainplot1(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "LW", 800, 1)
    add_watch(browser, "LW", 700, 6)
    url = browser.run("return location.search;")
    assert "watch=LW%3A800%3A1" in url and f"token={server.token}" in url, url
    runs = int(macro_field(browser, "chainplot1", "runs"))

    browser.click(element_row("LW", 800) + " button.bit[data-bit='0']")
    browser.wait_for("return document.querySelector(\"#macros tr[data-macro='chainplot1'] td[data-field='runs']\")"
                     ".textContent === arguments[0];", str(runs + 1), what="chainplot1 fired by LW:800 bit 0")
    row = element_row("LW", 800)
    pressed = browser.run(f"return document.querySelector(\"{row} button.bit[data-bit='0']\").getAttribute('aria-pressed');")
    assert pressed == "true"
    assert macro_field(browser, "chainplot1", "last_result") == "0"
    assert macro_field(browser, "chainplot1", "last_outcome") == "returned"
    cause = browser.run("return document.querySelector(\"#runs tr.run[data-macro='chainplot1']\").children[2].textContent;")
    assert cause.startswith("rising LW:800"), cause

    # A write in place, then one the server refuses: its message beside the field.
    browser.type(row + " input.edit", "3" + webdriver.ENTER)
    browser.wait_for(f"return document.querySelector(\"{row} td.hex\").textContent === '0x0003';",
                     what="LW:800 written as 3")
    browser.click(row + " button.bit[data-bit='15']")  # the top bit: an unsigned 0x8003
    browser.wait_for(f"return document.querySelector(\"{row} td.hex\").textContent === '0x8003';",
                     what="bit 15 of LW:800 set")
    browser.type(row + " input.edit", "70000" + webdriver.ENTER)
    message = browser.wait_for(f"return document.querySelector(\"{row} span.edit-error\").textContent;",
                               what="the refusal of LW:800=70000")
    assert "70000" in message, message
    assert browser.run(f"return document.querySelector(\"{row}\").dataset.value;") == str(0x8003)

    # A reload keeps the watches (they are in the URL) and fills them again.
    browser.open(server.url.split("?")[0] + url)
    browser.wait_for(f"return document.querySelector(\"{row}\") && document.querySelector(\"{row}\").dataset.value === '{0x8003}';",
                     what="the watch of LW:800 after a reload")
    assert browser.run("return document.querySelectorAll('.watch').length;") == 2
    browser.screenshot(os.path.join(ctx.screens, "trigger-bit.png"))
    assert not browser_errors(browser, REFUSED_LOADS)


def write_to_page_script(first, last, cell="td.formatted"):
    """A script for run_async that writes LW:704 = first..last, one after another, and answers how
    long each took, in ms, from the POST to paircopy's copy in LW:700 shown in the page's `cell`."""
    return """
  const done = arguments[arguments.length - 1];
  const cell = document.querySelector("tr.element[data-area='LW'][data-index='700'] CELL");
  const token = new URLSearchParams(location.search).get('token');
  const delays = [];
  async function one(value) {
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (cell.textContent === String(value)) { observer.disconnect(); resolve(); }
      });
      observer.observe(cell, {childList: true, characterData: true, subtree: true});
    });
    const start = performance.now();
    const answer = await fetch('/api/registers', {method: 'POST',
      headers: {'X-Panel-Token': token, 'Content-Type': 'application/json'},
      body: JSON.stringify({set: `LW:704=${value}`})});
    if (!answer.ok) throw new Error(`write refused: ${answer.status}`);
    await shown;
    delays.push(performance.now() - start);
  }
  (async () => {
    for (let value = FIRST; value <= LAST; ++value) await one(value);
    done(delays);
  })().catch((error) => done(String(error)));
""".replace("CELL", cell).replace("FIRST", str(first)).replace("LAST", str(last))


def a_written_value_reaches_the_page_quickly(ctx, browser, server):
    """From the POST of LW:704 to paircopy's copy in LW:700 shown in the page, timed in the page."""
    wait_live(browser, server)
    add_watch(browser, "LW", 700, 6)
    delays = browser.run_async(write_to_page_script(101, 125), timeout=20)
    assert isinstance(delays, list), delays
    median = statistics.median(delays)
    ctx.figure(f"register write to the page: median {median:.1f} ms over {len(delays)} writes "
               f"(min {min(delays):.1f}, max {max(delays):.1f})")
    assert median <= 50, f"median {median:.1f} ms"


def a_can_frame_is_injected_from_the_page(ctx, browser, server):
    wait_live(browser, server)
    browser.type("#can-frame", "123#DEADBEEF")
    browser.click("#can-inject")
    text = browser.wait_for("const item = document.querySelector(\"#can li.can[data-direction='injected']\");"
                            "return item && item.textContent;", what="the injected frame listed")
    assert "123#DEADBEEF" in text, text
    browser.type("#can-frame", "123#DEADBEE")
    browser.click("#can-inject")
    message = browser.wait_for("return document.querySelector('#can-error').textContent;",
                               what="the refusal of an odd frame")
    assert message, "no message"
    assert not browser_errors(browser, REFUSED_LOADS)


def a_sub_macro_runs_by_hand_with_its_argument(ctx, browser, server):
    wait_live(browser, server)
    row = "#macros tr[data-macro='substub']"
    browser.type(row + " input.run-arg", "7")
    browser.click(row + " button.run-macro")
    browser.wait_for("const run = document.querySelector(\"#runs tr.run[data-macro='substub']\");"
                     "return run && run.children[2].textContent === 'by hand';", what="substub's run by hand")
    assert macro_field(browser, "substub", "runs") == "1"
    browser.type(row + " input.run-arg", "70000")
    browser.click(row + " button.run-macro")
    message = browser.wait_for(f"return document.querySelector(\"{row} span.run-error\").textContent;",
                               what="the refusal of argument 70000")
    assert "32767" in message, message
    assert macro_field(browser, "substub", "runs") == "1"
    assert not browser_errors(browser, REFUSED_LOADS)


def requests_without_the_token_are_refused(ctx, browser, server):
    wait_live(browser, server)
    statuses = browser.run_async("""
      const done = arguments[arguments.length - 1];
      const token = new URLSearchParams(location.search).get('token');
      const wrong = token.replace(/./, (c) => (c === '0' ? '1' : '0'));
      Promise.all([
        fetch('/api/state'),
        fetch('/api/state', {headers: {'X-Panel-Token': wrong}}),
        fetch(`/api/state?token=${wrong}`),
        fetch('/api/registers', {method: 'POST', body: '{"set": "LW:800=1"}'}),
        fetch('/api/state', {headers: {'X-Panel-Token': token}}),
      ]).then((answers) => done(answers.map((a) => a.status)), (error) => done(String(error)));
    """)
    assert statuses == [403, 403, 403, 403, 200], statuses

    # The page opened without its token, or with an old one, says what to do.
    wrong = ("1" if server.token[0] == "0" else "0") + server.token[1:]
    for url, told in ((server.origin + "/", "no token"), (f"{server.origin}/?token={wrong}", "refused")):
        browser.open(url)
        text = browser.wait_for("const node = document.querySelector('#connection');"
                                "return node.dataset.state === 'disconnected' && node.textContent;",
                                what=f"the page at {url} disconnected")
        assert told in text and "open the URL panelsim printed" in text, text
    assert not browser_errors(browser, REFUSED_LOADS)


def debug_lines_and_float_elements_are_shown(ctx, browser, server):
    wait_live(browser, server)
    browser.click("#macros tr[data-macro='test_scenario_probe'] button.run-macro")  # argument 0
    text = browser.wait_for("const line = document.querySelector(\"#debug li.debug[data-macro='test_scenario_probe']\");"
                            "return line && line.textContent;", what="the probe's Debug line")
    assert "test_scenario_probe: probe ready" in text, text
    add_watch(browser, "F", 0, 1)
    row = element_row("F", 0)
    browser.type(row + " input.edit", "1.5" + webdriver.ENTER)
    shown = browser.wait_for(f"const row = document.querySelector(\"{row}\");"
                             "return row.querySelector('td.float').textContent === '1.5' &&"
                             " [row.querySelector('td.hex').textContent, row.querySelectorAll('button.bit').length];",
                             what="F:0 written as 1.5")
    assert shown == ["0x3FC00000", 32], shown
    assert not browser_errors(browser)


def a_crash_is_shown_and_the_session_goes_on(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "W", 0, 2)
    mode = element_row("W", 0)
    browser.type(mode + " input.edit", "1" + webdriver.ENTER)  # mode 1: a null pointer
    report = browser.wait_for("const item = document.querySelector(\"#failures li.failure[data-macro='test_misbehaver']\");"
                              "return item && item.textContent;", what="the crash in the failed runs")
    assert "crashed" in report and "SIGSEGV" in report, report
    assert macro_field(browser, "test_misbehaver", "failed") == "1"
    assert browser.run("return document.querySelector('#failures-count').textContent;") == "1"
    browser.screenshot(os.path.join(ctx.screens, "crash.png"))

    browser.type(mode + " input.edit", "0" + webdriver.ENTER)
    browser.wait_for("return document.querySelector(\"#macros tr[data-macro='test_misbehaver'] td[data-field='runs']\")"
                     ".textContent === '2';", what="the run after the crash")
    assert macro_field(browser, "test_misbehaver", "last_outcome") == "returned"
    assert not browser_errors(browser, REFUSED_LOADS)

    # Nothing happens now: the server must not work while the page waits. Measured from the last
    # request on, so the HTTP library's wait for a further request on the open connections counts.
    # The page, meanwhile, must not ask anything: it is told through the event stream.
    before = server.cpu_seconds()
    fetched = browser.run_async("""
      const done = arguments[arguments.length - 1];
      const fetched = [];
      const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => fetched.push(e.name)));
      observer.observe({type: 'resource'});
      setTimeout(() => { observer.disconnect(); done(fetched); }, 3000);
    """)
    used = server.cpu_seconds() - before
    ctx.figure(f"server CPU while idle with the page open: {used * 1000:.0f} ms over 3 s")
    assert used <= 0.05, f"{used * 1000:.0f} ms of CPU in 3 s"
    assert fetched == [], f"the idle page asked for {fetched}"


def the_screen_keeps_up_with_a_macro_drawing_every_50_ms(ctx, browser, server):
    """Counts the frames the page shows in 3 s against those the server rendered meanwhile (the
    frame numbers): the page must show nearly all of them, about 20 a second."""
    wait_live(browser, server)
    loads = browser.run_async("""
      const done = arguments[arguments.length - 1];
      const img = document.querySelector('#screen');
      const loads = [];
      const count = () => loads.push([performance.now(), Number(img.dataset.frame)]);
      img.addEventListener('load', count);
      setTimeout(() => { img.removeEventListener('load', count); done(loads); }, 3000);
    """)
    assert len(loads) >= 2, loads
    rendered = loads[-1][1] - loads[0][1] + 1
    per_second = (len(loads) - 1) / (loads[-1][0] - loads[0][0]) * 1000
    ctx.figure(f"screen, pathview every 50 ms: {len(loads)} frames shown in 3 s of {rendered} rendered, "
               f"{per_second:.1f} per second")
    assert len(loads) >= 0.95 * rendered and per_second >= 19, f"{len(loads)} of {rendered}, {per_second:.1f}/s"
    assert not browser_errors(browser)


def a_failed_request_is_marked(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "W", 0, 1)
    browser.type(element_row("W", 0) + " input.edit", "8" + webdriver.ENTER)  # mode 8: reads no variable
    cells = browser.wait_for("const row = document.querySelector('#requests tr.request.failed');"
                             "return row && [...row.children].map((cell) => cell.textContent);",
                             what="the failed request")
    assert cells[2] == "test_misbehaver" and cells[7] == "3 kUnknownVariable", cells
    newest = browser.run("return document.querySelector('#failures li.failure').textContent;")
    assert re.search(r"returned 0, \d+ requests? failed$", newest), newest
    browser.click("#requests-failed-only")
    shown = browser.run("return [...document.querySelectorAll('#requests tr.request')]"
                        ".filter((row) => row.offsetParent !== null).map((row) => row.classList.contains('failed'));")
    assert shown and all(shown), f"failed only shows: {shown}"
    assert not browser_errors(browser, REFUSED_LOADS)


def a_device_that_does_not_answer_is_shown(ctx, browser, server):
    wait_live(browser, server)
    add_watch(browser, "HR", 0, 2)  # its device is at a port where nothing listens
    text = browser.wait_for("const line = document.querySelector(\"#devices li.device[data-device='plc']\");"
                            "return line && line.dataset.answering === 'false' && line.textContent;",
                            what="the device shown not answering")
    assert "code 80 kModbusNoConnection" in text, text
    row = element_row("HR", 0)
    browser.type(row + " input.edit", "5" + webdriver.ENTER)
    refusal = browser.wait_for(f"return document.querySelector(\"{row} span.edit-error\").textContent;",
                               what="the failed write's message")
    assert "kModbusNoConnection" in refusal and "nothing was stored" in refusal, refusal
    assert not browser_errors(browser, (r"the server responded with a status of 502",))


# ---- the projects and the run ----

def demo_every_50ms(ctx):
    """The demo with pathview every 50 ms instead of every second."""
    with open(os.path.join(ctx.source_dir, "examples/demo/demo.toml")) as source:
        text = source.read()
    fast = text.replace("period_ms = 1000", "period_ms = 50")
    assert fast != text, "the demo has no pathview every 1000 ms any more"
    fast = re.sub(r'(?m)^dir = .*$', f'dir = "{ctx.work}/demo-50ms-out"', fast)
    path = os.path.join(ctx.work, "demo-50ms.toml")
    with open(path, "w") as out:
        out.write(fast)
    return path


class Context:
    def __init__(self, options):
        self.__dict__.update(vars(options))
        self.work = os.path.abspath(self.work)  # chromium hangs on a profile path with ".." in it
        self.screens = os.path.join(self.work, "screens")
        shutil.rmtree(self.screens, ignore_errors=True)  # only this run's
        os.makedirs(self.screens)
        self.figures = []

    def figure(self, text):
        self.figures.append(text)
        print(f"figure: {text}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--panelsim", "--plugin-dir", "--test-plugin-dir", "--source-dir", "--work"):
        parser.add_argument(option, required=True)
    ctx = Context(parser.parse_args())
    # ctest ends a test past its time with SIGTERM: leave through the cleanups then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))

    demo = os.path.join(ctx.source_dir, "examples/demo/demo.toml")
    misbehaving = os.path.join(ctx.source_dir, "tests/serve/browser/misbehaving.toml")
    groups = [
        (demo, ctx.plugin_dir, [page_loads_and_shows_the_session, running_chainplot1_draws_its_chain,
                                a_sub_macro_runs_by_hand_with_its_argument, requests_without_the_token_are_refused]),
        (demo, ctx.plugin_dir, [the_trigger_bit_written_in_the_page_fires_chainplot1,
                                a_written_value_reaches_the_page_quickly, a_can_frame_is_injected_from_the_page]),
        (misbehaving, ctx.test_plugin_dir, [debug_lines_and_float_elements_are_shown,
                                            a_crash_is_shown_and_the_session_goes_on, a_failed_request_is_marked,
                                            a_device_that_does_not_answer_is_shown]),
        (None, ctx.plugin_dir, [the_screen_keeps_up_with_a_macro_drawing_every_50_ms]),
    ]
    failed = []
    try:
        with webdriver.Browser(os.path.join(ctx.work, "profile"), os.path.join(ctx.work, "chromedriver.log")) as browser:
            for number, (project, plugin_dir, cases) in enumerate(groups):
                project = project or demo_every_50ms(ctx)
                log = os.path.join(ctx.work, f"serve-{number}.log")
                with Server(ctx.panelsim, project, plugin_dir, log) as server:
                    for case in cases:
                        browser.console()  # each case answers for its own console entries
                        started = time.monotonic()
                        try:
                            case(ctx, browser, server)
                            print(f"ok    {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
                        except Exception:  # noqa: BLE001 - every case runs, each failure is told
                            failed.append(case.__name__)
                            print(f"FAIL  {case.__name__}\n{traceback.format_exc()}", flush=True)
                            browser.screenshot(os.path.join(ctx.screens, f"failed-{case.__name__}.png"))
                    status, took = server.stop()
                    try:
                        browser.wait_for("return document.querySelector('#connection').dataset.state === 'disconnected';",
                                         what="the page telling that the server ended")
                    except AssertionError as error:
                        failed.append("the page shows the connection lost")
                        print(f"FAIL  {error}", flush=True)
                    browser.open("about:blank")  # no page left to reconnect to a server that ended
                    if took > 1.0:
                        failed.append("serve ends within 1 s of SIGTERM")
                        print(f"FAIL  serve took {took:.2f} s to end after SIGTERM", flush=True)
                    if not any("exit status" in line for line in server.lines):
                        failed.append("serve prints its summary on SIGTERM")
                        print(f"FAIL  no summary after SIGTERM (status {status}):\n{''.join(server.lines)}", flush=True)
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
