"""A game pad in the browser, one the test provides in place of the Gamepad API's: Start
goes on, the stick moves the sight, the shoulder buttons and triggers choose the level, A
shoots, buttons held as the pad comes do nothing until let go, and a pad at rest wakes no
sleeping program."""
import time
import unittest

import browser as web

# navigator.getGamepads() gives the test's pad, in the standard mapping, which __pad
# drives; __pad.reads counts the page's looks at it (one an animation frame while a pad is
# there).
PAD = r"""
(function() {
  var pads = [null, null, null, null];
  var api = {reads: 0};
  function button(down) { return {pressed: down, touched: down, value: down ? 1 : 0}; }
  Object.defineProperty(Navigator.prototype, "getGamepads", {configurable: true, value: function() {
    api.reads++;
    return pads.slice();
  }});
  api.connect = function(held) {
    var p = {id: "test pad (STANDARD GAMEPAD)", index: 0, connected: true, mapping: "standard",
             timestamp: performance.now(), axes: [0, 0, 0, 0], buttons: []};
    for (var i = 0; i < 17; i++) p.buttons.push(button(held.indexOf(i) >= 0));
    pads[0] = p;
    var e = new Event("gamepadconnected");
    e.gamepad = p;
    window.dispatchEvent(e);
  };
  api.press = function(n, down) { pads[0].buttons[n] = button(down); };
  api.stick = function(x, y) { pads[0].axes[0] = x; pads[0].axes[1] = y; };
  window.__pad = api;
})();
"""

A, LB, RB, RT, START = 0, 4, 5, 7, 9


def frames(b, n):
    """Waits until the page has looked at the pad `n` more times."""
    start = b.js("return __pad.reads")
    web.wait_until(lambda: b.js("return __pad.reads") >= start + n, why="the page looks at no pad")


def connect(b, held=()):
    """The pad plugged in holding `held`, and seen by the page."""
    b.js("__pad.connect(arguments[0])", list(held))
    frames(b, 2)


def press(b, n, down=True):
    b.js("__pad.press(arguments[0], arguments[1])", n, down)


def tap(b, n):
    """A button pressed until the page has read it, and let go."""
    press(b, n)
    frames(b, 2)
    press(b, n, False)
    frames(b, 2)


def asleep(b):
    web.wait_until(lambda: b.js("return !!Module.dev.wake"), why="the program never slept")
    return b.js("return Module.dev.waits")


def pad_shoot(b, man):
    """The mouse onto the man, and A held there as web.shoot holds the left button."""
    x, y = web.middle(man)
    b.mouse("mouseMoved", x, y)
    press(b, A)
    time.sleep(0.06)
    press(b, A, False)


web.TARGETS[pad_shoot] = "man"


class PadTest(web.PageCase):
    def start(self, game=web.SHORT_GAME):
        return super().start(PAD, game)

    def test_start_goes_on_the_stick_moves_the_sight_and_lb_chooses_level_1(self):
        b = self.start()
        b.wait_for("logo")
        b.mouse("mouseMoved", 600, 300)
        connect(b)
        press(b, START)
        pressed = time.monotonic()
        b.wait_for("title")
        press(b, START, False)
        # Let go long enough for a second key (a pad's key types again only after 50 ms).
        frames(b, 2)
        web.wait_until(lambda: time.monotonic() - pressed > 0.1)
        press(b, START)
        b.wait_for("menu")
        press(b, START, False)
        # A pad at rest wakes the sleeping menu no more than no pad does.
        settled = asleep(b)
        frames(b, 30)
        self.assertEqual(b.js("return Module.dev.waits"), settled, "the pad at rest woke the program")
        # Full left: the arrow leaves the mouse's place along its row.
        b.js("__probe.keep()")
        b.js("__pad.stick(-1, 0)")
        box = web.wait_until(lambda: (lambda c: c if c and c["x1"] <= 100 else None)(
            b.js("return __probe.changed(0, 399)")), why="the stick did not move the arrow")
        b.js("__pad.stick(0, 0)")
        self.assertEqual(box["y1"], 300)
        # The mouse still moves it.
        b.js("__probe.keep()")
        b.mouse("mouseMoved", 500, 200)
        box = web.wait_until(lambda: b.js("return __probe.changed(400, 639)"), why="the mouse did not move the arrow")
        self.assertEqual((box["x1"], box["y1"]), (500, 200))
        press(b, LB)
        b.wait_for(("playing", "death"))
        # With a pad there, the help has its line.
        help_line, shown = b.js("var e = document.getElementById('pad-help');"
                                " return [e.textContent, e.offsetHeight > 0];")
        help_line = " ".join(help_line.split())
        self.assertTrue(shown, "the pad's help line is hidden with a pad there")
        self.assertIn("Game pad: the left stick or the d-pad moves the sight", help_line)
        self.assertIn("on the menu LB RB LT RT Y the levels 1 to 5", help_line)

    def test_buttons_held_as_the_pad_comes_do_nothing_until_let_go(self):
        b = self.start()
        b.to_menu()
        settled = asleep(b)
        connect(b, (A, RB, START))
        frames(b, 10)
        self.assertEqual(b.look()["stage"], "menu")
        self.assertEqual(b.js("return Module.dev.waits"), settled, "a held button woke the program")
        for n in (A, RB, START):
            press(b, n, False)
        frames(b, 5)
        self.assertEqual(b.look()["stage"], "menu")
        press(b, RB)
        b.wait_for(("playing", "death"))

    def test_a_man_shot_with_a_scores_13_at_the_level_rt_chose(self):
        # The known game whose first target is a man standing, at level 4.
        b = self.start(game=web.MAN_FIRST)
        b.to_menu()
        connect(b)
        tap(b, RT)
        b.wait_for(("playing", "death"))
        web.play_to_result(b, pad_shoot)
        b.key(" ")
        b.wait_for("end")
        b.key(" ")
        self.assertEqual(b.wait_ended(), 0)
        self.assertEqual(int(b.stored("score.dat")), 13)


if __name__ == "__main__":
    unittest.main()
