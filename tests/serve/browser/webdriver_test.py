#!/usr/bin/env python3
"""The browser client's own failure path: a browser that cannot start is reported with the
driver's whole message and the end of the browser's log, and leaves no driver running."""

import os
import stat
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

# A stand-in browser that writes a line to its log in the profile, answers the driver's pipe (fd 4)
# with something that is not a DevTools message and exits: a browser that is broken at start. (One
# that only exits is noticed by the driver after its 60 s wait for the renderer.)
BROKEN_BROWSER = r"""#!/bin/sh
for arg in "$@"; do
  case "$arg" in --user-data-dir=*) profile=${arg#--user-data-dir=} ;; esac
done
mkdir -p "$profile"
echo "FATAL: the renderer could not be started (stand-in)" > "$profile/%s"
printf 'not a devtools message\0' >&4
exit 1
""" % webdriver.CHROMIUM_LOG


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat") as status:  # a zombie is ended too
        return status.read().rsplit(")", 1)[1].split()[0] != "Z"


class BrowserStartFailure(unittest.TestCase):
    def test_says_why_and_leaves_nothing_running(self):
        with tempfile.TemporaryDirectory() as work:
            fake = os.path.join(work, "chromium")
            with open(fake, "w") as script:
                script.write(BROKEN_BROWSER)
            os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
            browser = webdriver.Browser(os.path.join(work, "profile"), os.path.join(work, "driver.log"),
                                        chromium=fake)
            with self.assertRaises(webdriver.WebDriverError) as failure:
                with browser:
                    self.fail("the session started with a browser that exits at once")
            message = str(failure.exception)
            self.assertIn("POST /session: session not created", message)
            self.assertNotEqual(message.splitlines()[0].strip(), "POST /session: session not created: session not created")
            self.assertIn("the renderer could not be started (stand-in)", message)
            self.assertFalse(alive(browser.driver.pid), "chromedriver outlived the failed start")


class BrowserArguments(unittest.TestCase):
    def test_the_driver_speaks_over_a_pipe_and_the_sandbox_is_off_only_for_root(self):
        args = webdriver.browser_args("/tmp/profile")
        self.assertIn("--remote-debugging-pipe", args)
        self.assertFalse(any(arg.startswith("--remote-debugging-port") for arg in args))
        self.assertEqual("--no-sandbox" in args, os.geteuid() == 0)


if __name__ == "__main__":
    try:
        webdriver.find_programs()
    except webdriver.WebDriverError as missing:
        sys.exit(f"FAIL {missing}")
    unittest.main(verbosity=2)
