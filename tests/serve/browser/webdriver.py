"""A small WebDriver client: drives Debian's chromium through chromedriver over HTTP, with the
standard library only. One Browser is one chromedriver process and one browser session."""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

INSTALL_HINT = "run scripts/install-deps (as root) to install chromium and chromium-driver"
# W3C's key for the Enter key in "send keys".
ENTER = "\ue007"


# What chromium writes with --enable-logging: a file in its profile, read when it fails to start.
CHROMIUM_LOG = "chrome_debug.log"


class WebDriverError(Exception):
    pass


def browser_args(profile_dir):
    """Chromium's command line. The driver speaks to the browser over a pipe, not a DevTools TCP
    port: nothing then depends on the root having an /etc/hosts that names localhost (a pristine
    container's has none) or on a port being free. Chromium refuses to start as root with its
    sandbox, so only root turns it off."""
    args = ["--headless=new", "--remote-debugging-pipe", "--disable-gpu", "--disable-dev-shm-usage",
            "--window-size=1400,1000", f"--user-data-dir={profile_dir}", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--enable-logging", "--v=0"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


def log_tail(path, lines=15):
    """The last lines of a log, to quote in a failure, or a note that there is none."""
    try:
        with open(path, errors="replace") as log:
            tail = log.read().splitlines()[-lines:]
    except OSError:
        return f"\n(chromium wrote no log at {path})"
    return f"\nthe end of chromium's log ({path}):\n" + "\n".join("  " + line for line in tail)


def find_programs():
    """The browser and its driver, or a message naming what is missing and how to get it."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    missing = [name for name, path in (("chromium", chromium), ("chromedriver", driver)) if not path]
    if missing:
        raise WebDriverError(f"{' and '.join(missing)} not found: {INSTALL_HINT}")
    return chromium, driver


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def end_process_group(process):
    """Ends a process started with start_new_session, and whatever it started in its group."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=3)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class Browser:
    """A headless chromium session. Use as a context manager: the driver and the browser are
    ended on leaving, also on failure."""

    def __init__(self, profile_dir, log_path, chromium=None):
        self.chromium = chromium  # None: the one found on PATH
        self.profile_dir = profile_dir
        self.log_path = log_path
        self.driver = None
        self.session = None

    def __enter__(self):
        chromium, driver = find_programs()
        chromium = self.chromium or chromium
        port = free_loopback_port()
        self.base = f"http://127.0.0.1:{port}"
        self.driver_log = open(self.log_path, "w")
        self.driver = subprocess.Popen([driver, f"--port={port}", "--allowed-ips=127.0.0.1"],
                                       stdout=self.driver_log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        try:
            self._wait_until_ready()
            self._start_session(chromium)
        except BaseException:
            self.__exit__()  # the driver (and any browser it started) must not outlive a failed start
            raise
        return self

    def _start_session(self, chromium):
        shutil.rmtree(self.profile_dir, ignore_errors=True)
        os.makedirs(self.profile_dir)
        capabilities = {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": chromium, "args": browser_args(self.profile_dir)},
            "goog:loggingPrefs": {"browser": "ALL"},
        }
        try:
            # Beyond the driver's own 60 s wait for a browser that never answers, so that its
            # message, not ours, says what went wrong.
            answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}},
                                timeout=75, whole_message=True)
        except WebDriverError as error:
            raise WebDriverError(f"{error}{log_tail(os.path.join(self.profile_dir, CHROMIUM_LOG))}") from None
        self.session = answer["sessionId"]

    def __exit__(self, *exc):
        if self.session:
            try:
                self._call("DELETE", f"/session/{self.session}", timeout=5)
            except (WebDriverError, OSError):
                pass
            self.session = None
        end_process_group(self.driver)
        self.driver_log.close()
        return False

    def _wait_until_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.driver.poll() is not None:
                raise WebDriverError(f"chromedriver ended at start (see {self.log_path})")
            try:
                if self._call("GET", "/status", timeout=1).get("ready"):
                    return
            except (OSError, WebDriverError):
                pass
            time.sleep(0.05)  # the driver offers no event to wait on
        raise WebDriverError(f"chromedriver did not answer within 10 s (see {self.log_path})")

    def _call(self, method, path, body=None, timeout=30, whole_message=False):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                answer = json.load(response)
        except urllib.error.HTTPError as error:
            try:
                value = json.load(error).get("value", {})
                lines = value.get("message", "").splitlines()
                # The driver's first line only repeats the error; the cause comes on the next ones.
                text = " ".join(line.strip() for line in lines) if whole_message else lines[0]
                message = f"{value.get('error')}: {text}"
            except (ValueError, AttributeError, IndexError):
                message = str(error)
            raise WebDriverError(f"{method} {path}: {message}") from None
        except OSError as error:  # refused, reset or no answer in time: say which call it was
            raise WebDriverError(f"{method} {path}: no answer from chromedriver ({error})") from None
        return answer["value"]

    def _session(self, method, path, body=None, timeout=30):
        return self._call(method, f"/session/{self.session}{path}", body, timeout)

    # ---- what the tests use ----

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def run(self, script, *args):
        """Runs a function body in the page; its return value comes back as JSON."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=10):
        """Runs a function body whose last argument is the callback that ends it."""
        self._session("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)},
                             timeout=timeout + 5)

    def find(self, css):
        answer = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(answer.values()))

    def click(self, css):
        self._session("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text):
        element = self.find(css)
        self._session("POST", f"/element/{element}/clear", {})
        self._session("POST", f"/element/{element}/value", {"text": text})

    def wait_for(self, script, *args, timeout=5, what="the page"):
        """Waits, inside the page, until the function body returns a true value: it is checked
        after each change of the document, so nothing is polled from here."""
        waiter = """
          const [body, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
          const check = new Function(body);
          const test = () => { try { return check.apply(null, args); } catch (e) { return null; } };
          let value = test();
          if (value) return done({value});
          const observer = new MutationObserver(() => {
            value = test();
            if (value) { observer.disconnect(); done({value}); }
          });
          observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
          setTimeout(() => { observer.disconnect(); done({timeout: true}); }, arguments[2]);
        """
        answer = self.run_async(waiter, script, list(args), int(timeout * 1000), timeout=timeout + 2)
        if answer.get("timeout"):
            raise AssertionError(f"{what}: not seen within {timeout} s")
        return answer["value"]

    def console(self):
        """The browser's console entries since the last call: [{level, message}]."""
        return self._session("POST", "/se/log", {"type": "browser"})

    def resize(self, width, height):
        self._session("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self._session("GET", "/screenshot")))
