"""A tab whose program ends inside the record's lock lets go of the Web Lock, as a process's
end does: the program ends there with the failed fresh read's run-time error."""
import time
import unittest

import browser as web
from test_record_read import FAIL_FRESH_READ

HELD = "return navigator.locks.query().then(function(s) { return s.held.map(function(l) { return l.name; }); })"


class EndInLockTest(unittest.TestCase):
    def test_a_program_ended_inside_the_lock_lets_go_of_it(self):
        server = web.Server()
        self.addCleanup(server.close)
        b = web.Browser(FAIL_FRESH_READ)
        self.addCleanup(b.close)
        b.open(server.url)
        b.wait_for("logo")
        b.js("window.__failFreshRead = 'throw';")
        b.to_menu()
        b.key("5")
        b.wait_for(("playing", "death"))
        end = time.monotonic() + 90
        while b.js("return document.body.dataset.status || null") is None:
            self.assertLess(time.monotonic(), end, "the program did not end")
            if b.look()["stage"] == "death":
                b.key(" ")
                time.sleep(0.5)
            time.sleep(0.01)
        self.assertTrue(b.console_panel().endswith("Runtime error 100 at show_result."), b.console_panel())
        end = time.monotonic() + 10
        while b.js(HELD) and time.monotonic() < end:
            time.sleep(0.02)
        self.assertEqual(b.js(HELD), [])


if __name__ == "__main__":
    unittest.main()
