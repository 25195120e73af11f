"""A screen that waits for the player costs nothing: in the menu the program sleeps with no
timer of its own until input comes, and then input wakes it at once."""
import time
import unittest

import browser as web


def waits(b):
    """How many times the program has gone to sleep so far (each ends in one wake)."""
    return b.js("return Module.dev.waits")


class IdleTest(web.PageCase):
    def test_the_menu_sleeps_until_a_key_or_the_pointer_wakes_it(self):
        b = web.Browser()
        try:
            b.open(self.server.url)
            b.to_menu()
            # Settled: the menu's key wait asleep.
            web.wait_until(lambda: b.js("return !!Module.dev.wake"), why="the program never slept")
            settled = waits(b)
            # Over three seconds the program is never woken: not a single wait ends.
            end = time.monotonic() + 3
            while time.monotonic() < end:
                self.assertEqual(waits(b), settled, "the program woke with nothing to do")
                time.sleep(0.1)
            # The pointer wakes it: the cursor follows at once.
            b.js("__probe.keep()")
            b.mouse("mouseMoved", 200, 300)
            web.wait_until(lambda: b.js("return __probe.changed(0, 639)") is not None, why="the cursor did not move")
            self.assertGreater(waits(b), settled)
            # And asleep again, a key wakes it too: the game starts.
            web.wait_until(lambda: b.js("return !!Module.dev.wake"), why="the program never slept again")
            b.key("5")
            b.wait_for(("playing", "death"))
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
