"""Two tabs of one browser playing side by side share one record, as two copies of the
game in one directory do: the record's read-and-replace holds a lock of every tab, and
reads the record afresh inside it, so a lower score never replaces a higher one."""
import time
import unittest

import browser as web


def to_game(b):
    b.to_menu()
    b.key("5")
    b.wait_for(("playing", "death"))


def pick_a_box(b, timeout=30):
    """Holds the right button on the first box that stands: five points a cycle held. A
    game can end before any box stood."""
    end = time.monotonic() + timeout
    seen = []
    while time.monotonic() < end:
        look = b.look()
        if not seen or seen[-1] != look["stage"]:
            seen.append(look["stage"])
        if look["stage"] == "result":
            return
        if look["stage"] == "death":
            b.key(" ")
            time.sleep(0.3)
        elif look["stage"] == "playing" and look["box"]:
            m = look["box"]
            x, y = (m["x1"] + m["x2"]) // 2, (m["y1"] + m["y2"]) // 2
            b.mouse("mouseMoved", x, y)
            b.mouse("mousePressed", x, y, "right", 2)
            time.sleep(0.3)
            b.mouse("mouseReleased", x, y, "right", 0)
            b.mouse("mouseMoved", 600, 470)
            return
        time.sleep(0.005)
    raise AssertionError("no box stood within %d s; seen %s" % (timeout, seen))


class TwoTabsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = web.Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def play_round(self, beaten_first):
        """Two tabs load the empty game directory, then play to the result screen, one
        picking up boxes and one not, in the order given; returns the stored record."""
        b = web.Browser()
        try:
            b.open(self.server.url)
            tabs = {"beats": b.driver.current_window_handle}
            tabs["lower"] = b.new_window()
            b.open(self.server.url)
            # The first targets of a game are mostly boxes: the tab that beats the record
            # picks one up at once, then both play on to the result screen.
            for name in ("lower", "beats"):
                b.driver.switch_to.window(tabs[name])
                to_game(b)
            pick_a_box(b)
            stored = []
            for name in ("beats", "lower") if beaten_first else ("lower", "beats"):
                b.driver.switch_to.window(tabs[name])
                # Every box that stands is touched with two fingers too.
                web.play_to_result(b, pick=name == "beats")
                stored.append(b.stored("score.dat"))
            record = stored[-1]
            self.assertRegex(record, r"^\d+$")
            if beaten_first:
                self.assertEqual(record, stored[0], "the other tab's lower score replaced the record")
            if record != "0":
                # A tab opened now loads the same record.
                b.new_window()
                b.open(self.server.url)
                b.wait_for("logo")
                self.assertEqual(b.stored("score.dat"), record)
            return int(record)
        finally:
            b.close()

    def test_a_lower_score_in_one_tab_never_replaces_the_record_of_the_other(self):
        for beaten_first in (True, False):
            with self.subTest(beaten_first=beaten_first):
                # A round where no box was picked up beats nothing: played again (a loaded
                # machine looks at the page seldom, and the fastest level's boxes go soon).
                for _ in range(8):
                    record = self.play_round(beaten_first)
                    if record > 0:
                        break
                self.assertGreater(record, 0, "no box was picked up in eight rounds")

    def test_a_tab_holding_the_lock_keeps_the_others_out_for_five_seconds_then_code_5(self):
        # A lock held by another tab that never lets go (a page of the site stuck in the
        # record's transaction) ends the record's read as the desktop's wait does.
        b = web.Browser()
        try:
            b.open(self.server.url)
            to_game(b)
            b.new_window()
            b.open(self.server.url)
            b.wait_for("logo")
            b.js("navigator.locks.request('/strelnice/score.dat', function() { return new Promise(function() {}); });")
            first = b.driver.window_handles[0]
            b.driver.switch_to.window(first)
            end = time.monotonic() + 90
            while b.js("return document.body.dataset.status || null") is None:
                self.assertLess(time.monotonic(), end, "the program did not end")
                if b.look()["stage"] == "death":
                    b.key(" ")
                    time.sleep(0.5)
                time.sleep(0.01)
            self.assertEqual(b.wait_ended(), 5)
            # The status line's round trip through the scratch file is the first to lock.
            self.assertTrue(b.console_panel().endswith("Runtime error 005 at locking score.dat."), b.console_panel())
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
