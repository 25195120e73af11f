"""The record in IndexedDB against reloads: the page reloaded at random moments while a
program replaces the record over and over leaves the old record or the new one, never
a partial or lost one."""
import random
import re
import time
import unittest

import browser as web

RUNS = 60


class RecordReloadTest(unittest.TestCase):
    def test_a_reload_in_the_middle_of_an_update_leaves_the_old_record_or_the_new(self):
        server = web.Server(web.TEST_SITE)
        b = web.Browser()
        try:
            b.open(server.url + "record.html")
            rng = random.Random(1)
            for run in range(RUNS):
                end = time.monotonic() + 20
                while not b.js("return window.lines && window.lines.length > 0") and time.monotonic() < end:
                    time.sleep(0.002)
                time.sleep(rng.uniform(0, 0.15))
                lines = b.js("return window.lines || []")
                self.assertFalse([l for l in lines if not l.startswith(("start ", "stored "))], lines[-3:])
                b.reload()
            end = time.monotonic() + 20
            while not b.js("return window.lines && window.lines.length > 0") and time.monotonic() < end:
                time.sleep(0.002)
            runs = b.js("return JSON.parse(sessionStorage.getItem('runs'))")
            self.assertEqual(len(runs), RUNS + 1)
            for before, first in runs:
                m = re.fullmatch(r"start (\d+)", first)
                self.assertIsNotNone(m, first)
                # Every update reported stored before the reload is there after it.
                self.assertGreaterEqual(int(m.group(1)), int(before or 0), runs)
            self.assertGreater(int(runs[-1][0]), RUNS, "too few updates to have been cut")
            record = b.stored("score.dat")
            self.assertRegex(record, r"^\d+$")
        finally:
            b.close()
            server.close()


if __name__ == "__main__":
    unittest.main()
