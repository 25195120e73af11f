"""Two tabs of one browser, both started, share one record, as two copies of the game in
one directory do: the record's read-and-replace holds a lock of every tab, and reads the
record afresh inside it, so a lower score never replaces a higher one."""
import unittest

import browser as web


class TwoTabsTest(web.PageCase):
    def play_round(self, beaten_first):
        """Two tabs load the empty game directory; then each in turn, in the order given,
        plays the game that starts with a box to the result screen, one picking up that box
        and one not."""
        b = web.Browser(game=web.BOX_FIRST)
        try:
            b.open(self.server.url)
            tabs = {"beats": b.driver.current_window_handle}
            tabs["lower"] = b.new_window()
            b.open(self.server.url)
            for name in ("lower", "beats"):
                b.driver.switch_to.window(tabs[name])
                b.to_menu()
            order = ("beats", "lower") if beaten_first else ("lower", "beats")
            stored = {}
            for name in order:
                b.driver.switch_to.window(tabs[name])
                b.key("4")
                b.wait_for(("playing", "death"))
                web.play_to_result(b, web.right_button if name == "beats" else None)
                stored[name] = b.stored("score.dat")
            if not beaten_first:
                self.assertEqual(stored["lower"], "0")
            record = stored[order[-1]]
            self.assertRegex(record, r"^[1-9]\d*$")
            self.assertEqual(int(record) % 5, 0, record)
            self.assertEqual(record, stored["beats"], "the other tab's lower score replaced the record")
            # A tab opened now loads the same record.
            b.new_window()
            b.open(self.server.url)
            b.wait_for("logo")
            self.assertEqual(b.stored("score.dat"), record)
        finally:
            b.close()

    def test_a_lower_score_in_one_tab_never_replaces_the_record_of_the_other(self):
        for beaten_first in (True, False):
            with self.subTest(beaten_first=beaten_first):
                self.play_round(beaten_first)

    def test_a_tab_holding_the_lock_keeps_the_others_out_for_five_seconds_then_code_5(self):
        # A lock held by another tab that never lets go (a page of the site stuck in the
        # record's transaction) ends the record's read as the desktop's wait does.
        b = web.Browser()
        try:
            b.open(self.server.url)
            b.to_game("5")
            b.new_window()
            b.open(self.server.url)
            b.wait_for("logo")
            b.js("navigator.locks.request('/strelnice/score.dat', function() { return new Promise(function() {}); });")
            first = b.driver.window_handles[0]
            b.driver.switch_to.window(first)
            web.play_to_result(b)
            self.assertEqual(b.wait_ended(), 5)
            # The status line's round trip through the scratch file is the first to lock.
            self.assertTrue(b.console_panel().endswith("Runtime error 005 at locking score.dat."), b.console_panel())
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
