#!/usr/bin/env python3
"""The page's views for debugging in a real browser, as page_test.py drives it: the requests with
their subjects through the server's filters, chainplot1's frame found again in the frame history
after pathview drew over it, a fault rule added from the page failing the next run's request, and
the clock paused, stepped and sped up under --virtual-time. Screenshots of each view at 1366x768
go to <work>/screens/ (docs/serve-*.png are made from them).

  debugging_test.py --panelsim BIN --plugin-dir DIR --source-dir SRC --work DIR
"""

import argparse
import json
import os
import signal
import sys
import time
import traceback
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402
from page_test import GREEN_PIXELS, REFUSED_LOADS, Context, Server, browser_errors, macro_field, wait_live  # noqa: E402


def api(server, path, body=None, method=None):
    request = urllib.request.Request(server.origin + path, method=method, headers={"X-Panel-Token": server.token},
                                     data=None if body is None else json.dumps(body).encode())
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def run_by_hand(browser, macro):
    runs = int(macro_field(browser, macro, "runs") or 0)
    button = f"#macros tr[data-macro='{macro}'] button.run-macro"
    browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", button)  # not under the top bar
    browser.click(f"#macros tr[data-macro='{macro}'] button.run-macro")
    browser.wait_for("return document.querySelector(`#macros tr[data-macro='${arguments[0]}'] "
                     "td[data-field='runs']`).textContent === arguments[1];", macro, str(runs + 1),
                     what=f"{macro}'s run by hand counted")


def choose(browser, select, value):
    browser.run("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
                "s.dispatchEvent(new Event('change'));", select, value)


def view_screenshot(ctx, browser, section, name):
    """The page at 1366x768, scrolled to `section`."""
    browser.resize(1366, 768)
    browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});"
                "scrollBy(0, -document.querySelector('#top').offsetHeight - 8);", section)  # below the top bar
    browser.screenshot(os.path.join(ctx.screens, name))
    browser.resize(1400, 1000)


ROWS = "return [...document.querySelectorAll('#requests tr.request')].map((row) => " \
       "[row.dataset.macro, row.dataset.command, row.querySelector('td.subject').textContent]);"


def a_requests_subject_is_shown_and_filtered(ctx, browser, server):
    wait_live(browser, server)
    api(server, "/api/registers", {"set": "LW:704=0x1234,7"})  # paircopy copies the pair
    choose(browser, "#requests-macro", "paircopy")
    rows = browser.wait_for(ROWS.replace("return", "const rows =") + "return rows.length && rows;",
                            what="paircopy's requests")
    assert all(macro == "paircopy" for macro, _, _ in rows), rows
    # The subject as the trace decodes the record: the variable, its index and the bytes.
    reads = [subject for _, command, subject in rows if command == "GetMem"]
    assert reads and all(s.startswith('variable "') and " index " in s and s.endswith(" bytes") for s in reads), rows
    choose(browser, "#requests-command", "SetMem")
    rows = browser.wait_for(ROWS.replace("return", "const rows =") +
                            "return rows.length && rows.every((r) => r[1] === 'SetMem') && rows;",
                            what="paircopy's SetMem requests only")
    assert all(macro == "paircopy" for macro, _, _ in rows), rows
    answer = api(server, "/api/requests/page?macro=paircopy&command=SetMem")
    assert [r["subject"] for r in answer["requests"]] == [r[2] for r in rows], (answer, rows)
    page = browser.run("return document.querySelector('#requests-page').textContent;")
    assert page == f"page 1 of 1, {answer['matched']} matching", page
    view_screenshot(ctx, browser, "#requests-panel", "requests.png")
    choose(browser, "#requests-command", "")
    choose(browser, "#requests-macro", "")

    # More than a page of paircopy's (only the writes here start it): an older page holds those
    # before, as the server pages them, and newer brings the first back.
    for value in range(1, 11):
        api(server, "/api/registers", {"set": f"LW:704={value}"})
    choose(browser, "#requests-macro", "paircopy")
    seqs = "return [...document.querySelectorAll('#requests tr.request')].map((row) => Number(row.dataset.seq));"
    first = browser.wait_for(seqs.replace("return", "const s =") + "return s.length === 100 && "
                             "!document.querySelector('#requests-older').disabled && s;", what="a full first page")
    browser.click("#requests-older")
    second = browser.wait_for(seqs.replace("return", "const s =") + "return s.length && s[0] < arguments[0] && s;",
                              min(first), what="the second page")
    assert second == [r["seq"] for r in api(server, "/api/requests/page?macro=paircopy&page=2")["requests"]], second
    assert browser.run("return document.querySelector('#requests-page').textContent;").startswith("page 2 of 2, ")
    browser.click("#requests-newer")
    browser.wait_for(seqs.replace("return", "const s =") + "return s[0] === arguments[0];", max(first),
                     what="the first page again")
    assert browser.run("return document.querySelector('#requests-newer').disabled;")
    choose(browser, "#requests-macro", "")
    assert not browser_errors(browser)


def chainplot1s_frame_is_recovered_from_the_strip(ctx, browser, server):
    wait_live(browser, server)
    run_by_hand(browser, "chainplot1")
    frame = browser.wait_for("return document.querySelector('#screen').dataset.frame;", what="a frame shown")
    # pathview, every second, draws the path alone over the chain.
    browser.wait_for("return Number(document.querySelector('#screen').dataset.frame) > Number(arguments[0]);", frame,
                     timeout=5, what="pathview's next frame")
    browser.wait_for(GREEN_PIXELS.replace("return green;", "return green === 0;"), what="the chain drawn over")
    choose(browser, "#frames-macro", "chainplot1")
    browser.click("#frame-strip li.frame:last-child button")
    browser.wait_for("const img = document.querySelector('#frame-view img');"
                     "return img.complete && img.naturalWidth === 800 && img.dataset.id;", what="the frame full size")
    green = browser.run(GREEN_PIXELS.replace("'#screen'", "'#frame-view img'"))
    assert green > 200, f"green pixels in chainplot1's kept frame: {green}"
    item = browser.run("const li = document.querySelector('#frame-strip li.frame:last-child');"
                       "return [li.dataset.macro, li.dataset.run, li.textContent];")
    runs = [run for run in api(server, "/api/state")["runs"] if run["macro"] == "chainplot1"]
    assert item[0] == "chainplot1" and item[1] == str(runs[-1]["run"]), (item, runs[-1])
    save = browser.run("const a = document.querySelector('#frame-save'); return [a.hidden, a.download, a.href];")
    assert not save[0] and save[1].startswith("chainplot1-frame-") and save[1].endswith(".png"), save
    view_screenshot(ctx, browser, "#frames-panel", "frames.png")
    assert not browser_errors(browser)


def a_fault_rule_from_the_page_fails_the_next_runs_request(ctx, browser, server):
    wait_live(browser, server)
    browser.type("#fault-rule", "GetMem:4")
    browser.click("#fault-add")
    browser.wait_for("return document.querySelector('#faults li.fault');", what="the rule listed")
    browser.type("#fault-rule", "GetMem")
    browser.click("#fault-add")
    refusal = browser.wait_for("return document.querySelector('#fault-error').textContent;", what="a refused rule")
    assert "COMMAND:CODE" in refusal, refusal

    run_by_hand(browser, "paircopy")
    cells = browser.wait_for(
        "const row = document.querySelector(\"#requests tr.request.failed[data-macro='paircopy'][data-command='GetMem']\");"
        "return row && [...row.children].map((cell) => cell.textContent);", what="paircopy's GetMem failed")
    assert cells[7].startswith("4 ") and cells[7].endswith(" (injected)"), cells
    shown = browser.run("return document.querySelector(\"#runs tr.run[data-macro='paircopy']\").children[6].textContent;")
    assert "injected: GetMem:4 x" in shown, shown
    counted = browser.wait_for("const li = document.querySelector('#faults li.fault');"
                               "return li && !li.textContent.includes(' 0 requests') && li.textContent;",
                               what="the rule's count")
    assert "GetMem:4" in counted, counted
    view_screenshot(ctx, browser, "#faults-panel", "faults.png")

    browser.click("#faults-reset")
    browser.wait_for("return document.querySelectorAll('#faults li.fault').length === 0;", what="the rules reset")
    seq = api(server, "/api/requests?last=1")[-1]["seq"]
    run_by_hand(browser, "paircopy")
    after = [r for r in api(server, "/api/requests?last=100") if r["seq"] > seq and r["macro"] == "paircopy"]
    assert after and not any(r["failed"] for r in after), after
    assert not browser_errors(browser, REFUSED_LOADS)


def clock_time(browser):
    return browser.run("return document.querySelector('#clock-time').textContent;")


def the_clock_pauses_steps_and_speeds_up(ctx, browser, server):
    wait_live(browser, server)
    browser.wait_for("return document.querySelector('#clock').dataset.virtual === 'true';", what="clock controls on")
    browser.click("#clock-pause")
    browser.wait_for("return document.querySelector('#clock').dataset.paused === 'true';", what="the clock paused")
    # A first step serves what was due when it paused; from there a step of 1000 ms holds exactly
    # one of pathview's runs (every 1000 ms), at its own time, and the clock stands after it.
    browser.type("#clock-step-ms", "1000")
    before = api(server, "/api/clock")["time_ms"]
    browser.click("#clock-step")
    browser.wait_for("return document.querySelector('#clock-time').textContent === arguments[0];",
                     f"paused at {(before + 1000) / 1000:.3f} s", what="the first step")
    runs = int(macro_field(browser, "pathview", "runs"))
    browser.click("#clock-step")
    browser.wait_for("return document.querySelector('#clock-time').textContent === arguments[0];",
                     f"paused at {(before + 2000) / 1000:.3f} s", what="the second step")
    browser.wait_for("return document.querySelector(\"#macros tr[data-macro='pathview'] td[data-field='runs']\")"
                     ".textContent === arguments[0];", str(runs + 1), what="pathview's one run in the step")
    last = api(server, "/api/state")["runs"]
    pathview = [run for run in last if run["macro"] == "pathview"][-1]
    assert before + 1000 < pathview["start_ms"] <= before + 2000, (before, pathview)
    assert api(server, "/api/clock")["time_ms"] == before + 2000, "the paused clock moved"
    run_by_hand(browser, "chainplot1")  # a run while paused starts at the paused time
    chainplot1 = [run for run in api(server, "/api/state")["runs"] if run["macro"] == "chainplot1"][-1]
    assert chainplot1["start_ms"] == before + 2000, chainplot1
    # A change of the clock is a summary at once: the top bar too reads the paused time.
    browser.wait_for("return document.querySelector(\"#summary dd[data-figure='time_ms']\").textContent === arguments[0];",
                     f"{(before + 2000) / 1000:.3f} s", timeout=0.5, what="the summary at the paused time")
    view_screenshot(ctx, browser, "#screen-panel", "clock.png")

    choose(browser, "#clock-speed", "10")
    browser.click("#clock-pause")
    browser.wait_for("return document.querySelector('#clock-time').textContent === 'running at 10x';",
                     what="the clock running at 10x")
    started, wall = api(server, "/api/clock")["time_ms"], time.monotonic()
    browser.wait_for("return Number(document.querySelector(\"#macros tr[data-macro='pathview'] "
                     "td[data-field='runs']\").textContent) >= arguments[0];", runs + 4, timeout=3,
                     what="pathview running ten times as often")
    clock, wall = api(server, "/api/clock")["time_ms"] - started, time.monotonic() - wall
    assert 5 * wall * 1000 <= clock <= 15 * wall * 1000 + 50, f"{clock} ms of clock in {wall * 1000:.0f} ms"
    assert not browser_errors(browser)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--panelsim", "--plugin-dir", "--source-dir", "--work"):
        parser.add_argument(option, required=True)
    ctx = Context(parser.parse_args())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    demo = os.path.join(ctx.source_dir, "examples/demo/demo.toml")
    groups = [
        ([], [a_requests_subject_is_shown_and_filtered, chainplot1s_frame_is_recovered_from_the_strip,
              a_fault_rule_from_the_page_fails_the_next_runs_request]),
        (["--virtual-time"], [the_clock_pauses_steps_and_speeds_up]),
    ]
    failed = []
    try:
        with webdriver.Browser(os.path.join(ctx.work, "profile-debugging"),
                               os.path.join(ctx.work, "chromedriver-debugging.log")) as browser:
            for number, (options, cases) in enumerate(groups):
                server = Server(ctx.panelsim, demo, ctx.plugin_dir, os.path.join(ctx.work, f"serve-debugging-{number}.log"))
                server.command += options
                with server:
                    for case in cases:
                        browser.console()
                        started = time.monotonic()
                        try:
                            case(ctx, browser, server)
                            print(f"ok    {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
                        except Exception:  # noqa: BLE001 - every case runs, each failure is told
                            failed.append(case.__name__)
                            print(f"FAIL  {case.__name__}\n{traceback.format_exc()}", flush=True)
                            browser.screenshot(os.path.join(ctx.screens, f"failed-{case.__name__}.png"))
                    server.stop()
                    browser.open("about:blank")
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
