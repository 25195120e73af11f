"""The end of the program on the page: the picture keeps its size and place to the pixel,
the page does not scroll, the end says so over the last screen with "Hrat znovu / Play
again", which a click or a tap on the picture, a key, one of the page's keys or the
button starts, and the output box is there only with the program's lines in it, as it
wrote them."""
import time
import unittest

import browser as web

# Window sizes, each with its device pixel ratio and whether it is a phone.
SIZES = [(1280, 800, 1, False), (1920, 1080, 1, False), (393, 851, 2.625, True), (851, 393, 2.625, True)]


def place(b):
    """The picture's rectangle on the page, and how far the page is scrolled."""
    return b.js("var r = document.getElementById('screen').getBoundingClientRect();"
                " return [r.left + scrollX, r.top + scrollY, r.width, r.height, scrollX, scrollY];")


def end_view(b):
    """What the end shows: whether the end is in sight over the picture, its words, and
    the output box's text and whether it is shown."""
    return b.js("""
var end = document.getElementById('end'), out = document.getElementById('console');
var e = end.getBoundingClientRect(), p = document.getElementById('screen').getBoundingClientRect();
var over = e.width > 0 && e.left >= p.left - 1 && e.right <= p.right + 1 && e.top >= p.top - 1 && e.bottom <= p.bottom + 1;
return {over: over, text: end.innerText, output: out.textContent, shown: out.offsetHeight > 0,
        again: document.getElementById('again').getBoundingClientRect().width > 0};
""")


def wait_settled(b, timeout=10):
    """Waits for the page's own layout after a change of the window's size."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        now = place(b)
        if now == last:
            return now
        last = now
        time.sleep(0.1)
    return last


class PageEndTest(web.PageCase):
    def open(self, width, height, ratio, phone, init_script=None):
        self.b = b = web.Browser(init_script)
        b.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                     "deviceScaleFactor": ratio, "mobile": phone})
        if phone:
            b.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        b.open(self.server.url)
        b.wait_for("logo")
        return b

    def test_the_picture_stays_and_the_end_says_so_at_every_size(self):
        for width, height, ratio, phone in SIZES:
            with self.subTest(width=width, height=height):
                b = self.open(width, height, ratio, phone)
                try:
                    b.to_menu()
                    before = wait_settled(b)
                    self.assertEqual(end_view(b)["again"], False, "the end showed before the end")
                    b.key("q")
                    self.assertEqual(b.wait_ended(), 0)
                    self.assertEqual(place(b), before, "the picture moved or the page scrolled at the end")
                    view = end_view(b)
                    self.assertTrue(view["over"], view)
                    self.assertIn("The program has ended", view["text"])
                    self.assertIn("Hrat znovu / Play again", view["text"])
                    self.assertEqual(bool(view["output"].strip()), view["shown"], view)
                    self.assertEqual(b.focused(), "again")
                finally:
                    b.close()
                    self.b = None

    def test_the_output_lines_appear_as_written_and_move_nothing(self):
        b = self.open(1280, 800, 1, False)
        b.store("score.dat", "abc")
        b.reload()
        b.to_menu()
        before = wait_settled(b)
        b.key("5")
        b.wait_for(("playing", "death"))
        # The fastest game with no shot, a key on every red screen, to the report.
        end = time.monotonic() + 120
        last_key = 0.0
        while b.js("return document.body.dataset.status || null") is None:
            self.assertLess(time.monotonic(), end, "the program did not end")
            # A key on the red screen goes on; one more if it stood a while.
            if b.look()["stage"] == "death" and time.monotonic() - last_key > 1.0:
                b.key(" ")
                last_key = time.monotonic()
            time.sleep(0.01)
        self.assertEqual(b.wait_ended(), 106)
        self.assertEqual(place(b), before)
        view = end_view(b)
        self.assertTrue(view["shown"], view)
        # The lines as the program wrote them, the logo's cells first on the report's line.
        self.assertTrue(view["output"].endswith("Runtime error 106 at show_result."), view["output"])
        self.assertEqual(view["output"], b.console_panel())

    def test_each_way_of_playing_again(self):
        def click(b):
            b.mouse("mousePressed", 320, 400, "left", 1)
            b.mouse("mouseReleased", 320, 400, "left", 0)

        def tap(b):
            x, y = b.page_xy(100, 100)
            b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
            b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

        def key(b):
            b.key("5")

        def button(b):
            x, y = b.js("var r = document.getElementById('again').getBoundingClientRect();"
                        " return [r.left + r.width / 2, r.top + r.height / 2];")
            for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
                b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "buttons": buttons, "clickCount": 1})

        def page_key(b):
            x, y = b.js("var k = [...document.querySelectorAll('#keys button')].find(function(k) {"
                        " return k.textContent === 'mezernik'; }).getBoundingClientRect();"
                        " return [k.left + k.width / 2, k.top + k.height / 2];")
            b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
            b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

        for way, phone in ((click, False), (tap, True), (key, False), (button, False), (page_key, True)):
            with self.subTest(way.__name__):
                b = self.open(393, 851, 2.625, True) if phone else self.open(1280, 800, 1, False)
                try:
                    b.to_menu()
                    b.key("q")
                    self.assertEqual(b.wait_ended(), 0)
                    end = time.monotonic() + 5
                    while b.focused() != "again" and time.monotonic() < end:
                        time.sleep(0.02)
                    way(b)
                    b.wait_for("logo")
                    self.assertIsNone(b.js("return document.body.dataset.status || null"))
                finally:
                    b.close()
                    self.b = None


if __name__ == "__main__":
    unittest.main()
