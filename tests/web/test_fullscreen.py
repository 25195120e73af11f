"""Fullscreen by hand: on a phone, upright and on its side, the fullscreen element holds the
picture and its keys, all in sight, the keys still play, and the button inside it ends
it; a request the browser refuses leaves the page as it was."""
import time
import unittest

import browser as web

PHONES = [(393, 851), (851, 393)]

IN_SIGHT = r"""
var w = innerWidth, h = innerHeight;
function inside(e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= w + 0.5 && r.bottom <= h + 0.5; }
var keys = [...document.querySelectorAll('#keys button')].filter(function(k) { return !k.hidden; });
return {picture: inside(document.getElementById('screen')), keys: keys.filter(inside).length, all: keys.length,
        held: document.fullscreenElement ? document.fullscreenElement.contains(document.getElementById('keys')) : null};
"""


def tap_on(b, element_id=None, label=None):
    """A one-finger tap on a page element, by its id or a key's label."""
    x, y = b.js("var label = arguments[1]; var e = arguments[0] ? document.getElementById(arguments[0]) :"
                " [...document.querySelectorAll('#keys button')].find(function(k) { return k.textContent === label; });"
                " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                element_id, label)
    b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def wait_fullscreen(b, on, timeout=5):
    end = time.monotonic() + timeout
    while b.js("return document.fullscreenElement !== null") != on:
        if time.monotonic() > end:
            raise AssertionError("fullscreen did not turn %s" % ("on" if on else "off"))
        time.sleep(0.02)


class FullscreenTest(web.PageCase):
    def phone(self, width, height, init_script=None):
        b = web.Browser(init_script)
        b.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                     "deviceScaleFactor": 2.625, "mobile": True})
        b.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        b.open(self.server.url)
        b.wait_for("logo")
        return b

    def test_a_phone_in_fullscreen_keeps_its_keys_and_plays_by_touch(self):
        for width, height in PHONES:
            with self.subTest(width=width, height=height):
                b = self.phone(width, height)
                try:
                    tap_on(b, "screen")
                    b.wait_for("title")
                    tap_on(b, "full")
                    wait_fullscreen(b, True)
                    seen = b.js(IN_SIGHT)
                    self.assertEqual(seen, {"picture": True, "keys": seen["all"], "all": 8, "held": True})
                    # The menu's level by the page's key, in fullscreen.
                    tap_on(b, label="mezernik")
                    b.wait_for("menu")
                    tap_on(b, label="5")
                    b.wait_for(("playing", "death"))
                    tap_on(b, "full")
                    wait_fullscreen(b, False)
                finally:
                    b.close()

    def test_a_refused_request_leaves_the_page_as_it_was(self):
        refuse = ("Element.prototype.requestFullscreen = function() {"
                  " return Promise.reject(new TypeError('refused')); };")
        b = self.phone(393, 851, refuse)
        try:
            before = b.js("return [__probe.rect(), document.getElementById('stage').className, scrollY]")
            tap_on(b, "full")
            b.key(" ")
            b.wait_for("title")
            self.assertIsNone(b.js("return document.fullscreenElement"))
            self.assertEqual(b.js("return [__probe.rect(), document.getElementById('stage').className, scrollY]"),
                             before)
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main()
