"""The page's settings line: kept in the site's storage, given to the program as its options
when it starts, and what those options do there (the screens' language, the pause when
the page is away); with every option off the game is as it always was."""
import os
import re
import time
import unittest

import browser as web

OPTIONS = ["--english", "--pause-when-away", "--fewer-flashes"]

# The paused band as the devices draw it: rows 228 to 251, the text in the 8x8 font at
# twice its size, white on black, centred.
BAND_Y, BAND_H, GLYPH = 228, 24, 16


def font():
    """The 8x8 font's glyphs, each eight strings of '#' and '.', from its source."""
    with open(os.path.join(web.ROOT, "platform", "machine", "font8x8.cpp")) as f:
        rows = re.findall(r'^\s*"([#. ]+)",?\s*$', f.read(), re.M)
    assert len(rows) == 256, len(rows)
    return [[rows[c // 8 * 8 + r].split(" ")[c % 8] for r in range(8)] for c in range(256)]


def band_of(text, glyphs):
    """The band's palette indices, row by row, with `text` on it."""
    band = [[0] * 640 for _ in range(BAND_H)]
    x0 = (640 - len(text) * GLYPH) // 2
    y0 = (BAND_H - GLYPH) // 2
    for i, ch in enumerate(text):
        g = glyphs[ord(ch)]
        for y in range(GLYPH):
            for x in range(GLYPH):
                if g[y // 2][x // 2] == "#":
                    band[y0 + y][x0 + i * GLYPH + x] = 15
    return band


# The band's rows as palette indices (-1: no colour of the 16).
READ_BAND = r"""
var PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
var d = document.getElementById("screen").getContext("2d").getImageData(0, %d, 640, %d).data;
var rows = [];
for (var y = 0; y < %d; y++) {
  var row = [];
  for (var x = 0; x < 640; x++) {
    var i = 4 * (y * 640 + x);
    row.push(PALETTE.indexOf((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]));
  }
  rows.push(row);
}
return rows;
""" % (BAND_Y, BAND_H, BAND_H)

# The page hidden or shown again, as the browser tells it when the tab is left.
SET_HIDDEN = r"""
var hidden = arguments[0];
Object.defineProperty(document, "hidden", {configurable: true, get: function() { return hidden; }});
Object.defineProperty(document, "visibilityState", {configurable: true,
                                                    get: function() { return hidden ? "hidden" : "visible"; }});
document.dispatchEvent(new Event("visibilitychange"));
"""


# The page's downloads caught as they are asked for: each file's name and its picture,
# decoded, against the device's own picture at that moment (canvas.cpp's buffer).
CATCH_DOWNLOADS = r"""
window.__shots = [];
HTMLAnchorElement.prototype.click = function() {
  var name = this.download, device = new Uint8Array(Module.dev.image.data);
  var shot = {name: name, done: false};
  window.__shots.push(shot);
  fetch(this.href).then(function(r) { return r.blob(); }).then(createImageBitmap).then(function(bitmap) {
    var c = document.createElement("canvas");
    c.width = bitmap.width;
    c.height = bitmap.height;
    var ctx = c.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    var png = ctx.getImageData(0, 0, c.width, c.height).data;
    var same = png.length === device.length;
    for (var i = 0; same && i < png.length; i++) same = png[i] === device[i];
    shot.size = [bitmap.width, bitmap.height];
    shot.same = same;
    shot.done = true;
  });
};
"""


# Every frame's colours counted as it reaches the canvas: the most of the picture that one
# colour but black has covered so far, in thousandths; and whether the red screen's line
# (dark grey, or light red with fewer flashes) has been shown.
BRIGHTEST = r"""
window.__brightest = 0;
window.__death = false;
var put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function() {
  put.apply(this, arguments);
  if (this.canvas.id !== "screen") return;
  var d = this.getImageData(0, 0, 640, 480).data, counts = new Map();
  for (var i = 0; i < d.length; i += 4 * 7) {
    var c = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    if (c === 0) continue;
    counts.set(c, (counts.get(c) || 0) + 1);
  }
  var most = Math.max.apply(null, [0].concat(Array.from(counts.values())));
  window.__brightest = Math.max(window.__brightest, Math.round(most * 1000 / (d.length / 4 / 7)));
  var line = this.getImageData(0, 228, 640, 24).data, text = 0;
  for (var j = 0; j < line.length; j += 4) {
    var p = (line[j] << 16) | (line[j + 1] << 8) | line[j + 2];
    if (p === 0x555555 || p === 0xFF5555) text++;
  }
  if (text > 300) window.__death = true;
};
"""


def ticked(b):
    return [box for box in OPTIONS
            if b.js("return document.querySelector('#settings input[data-option=\"%s\"]').checked" % box)]


def click(b, option):
    """A real click on the option's box."""
    x, y = b.js("var r = document.querySelector('#settings input[data-option=\"%s\"]').getBoundingClientRect();"
                "return [r.left + r.width / 2, r.top + r.height / 2];" % option)
    for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
        b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                           "buttons": buttons, "clickCount": 1})


def open_with(case, options, game=web.MAN_FIRST):
    """A browser on the page whose stored settings are `options`, the program started with them."""
    b = case.b = web.Browser(game=game)
    b.open(case.server.url)
    b.js("localStorage.setItem('strelnice-settings', JSON.stringify(arguments[0]))", options)
    b.reload()
    web.wait_until(lambda: b.js("return !!(window.Module && Module.dev)"), why="the program did not start")
    case.assertEqual(b.js("return Module.arguments"), options)
    return b


def man_standing(b):
    """At level 4 of MAN_FIRST, once the first man stands (he fires 2.5 s later)."""
    b.to_game("4")
    look = web.wait_until(lambda: (lambda l: l if l["man"] else None)(b.look()), why="no man stood")
    assert look["stage"] == "playing" and look["deaths"] == 0, look


class SettingsTest(web.PageCase):
    def test_the_settings_line_is_kept_across_a_reload_and_given_at_the_start(self):
        b = self.b = web.Browser()
        b.open(self.server.url)
        web.wait_until(lambda: b.js("return !!(window.Module && Module.dev)"), why="the program did not start")
        self.assertEqual(ticked(b), [])
        self.assertEqual(b.js("return Module.arguments"), [])
        click(b, "--english")
        click(b, "--fewer-flashes")
        self.assertEqual(ticked(b), ["--english", "--fewer-flashes"])
        # A click on the line leaves the keyboard where it was.
        self.assertNotEqual(b.js("return document.activeElement.tagName"), "INPUT")
        # The running program keeps what it started with.
        self.assertEqual(b.js("return Module.arguments"), [])
        b.reload()
        web.wait_until(lambda: b.js("return !!(window.Module && Module.dev)"), why="the program did not start again")
        self.assertEqual(ticked(b), ["--english", "--fewer-flashes"])
        self.assertEqual(b.js("return Module.arguments"), ["--english", "--fewer-flashes"])
        click(b, "--english")
        b.reload()
        web.wait_until(lambda: b.js("return !!(window.Module && Module.dev)"), why="the program did not start again")
        self.assertEqual(ticked(b), ["--fewer-flashes"])
        self.assertEqual(b.js("return Module.arguments"), ["--fewer-flashes"])

    def test_away_the_game_stands_still_under_the_band_in_its_language(self):
        glyphs = font()
        for options, text in ((["--pause-when-away"], "PAUZA"),
                              (["--english", "--pause-when-away"], "PAUSED")):
            with self.subTest(options=options):
                b = open_with(self, options)
                man_standing(b)
                band = band_of(text, glyphs)
                b.js(SET_HIDDEN, True)
                web.wait_until(lambda: b.js(READ_BAND) == band, why="no %s band" % text)
                # A key while away is not read: "q" would end the program.
                b.key("q")
                # Longer than the man has left, he stands under the band and fires not.
                end = time.monotonic() + 4
                while time.monotonic() < end:
                    look = b.look()
                    self.assertEqual((look["stage"], look["deaths"], look["ended"]), ("playing", 0, None))
                    self.assertEqual(b.js(READ_BAND), band)
                    time.sleep(0.1)
                b.js(SET_HIDDEN, False)
                # Back, the band goes and he fires in the rest of his time.
                web.wait_until(lambda: b.js(READ_BAND) != band, why="the band stayed")
                look = b.wait_for("death", timeout=10, why="after the page was back")
                self.assertIsNone(look["ended"])
                b.close()
                self.b = None

    def test_with_every_option_off_the_page_away_changes_nothing(self):
        b = open_with(self, [])
        man_standing(b)
        paused = [band_of(text, font()) for text in ("PAUZA", "PAUSED")]
        b.js(SET_HIDDEN, True)
        # The man fires while the page is hidden, as the game always ran, with no band.
        end = time.monotonic() + 10
        while b.look()["stage"] != "death":
            self.assertLess(time.monotonic(), end, "the man did not fire while the page was hidden")
            self.assertNotIn(b.js(READ_BAND), paused)
            time.sleep(0.02)
        self.assertEqual(b.look()["deaths"], 1)

    def test_fewer_flashes_leave_no_bright_colour_over_the_screen(self):
        """From the logo screen to the first red screen (the known game's man fires at once)."""
        for options, brightest in (([], (500, 1000)), (["--fewer-flashes"], (0, 100))):
            with self.subTest(options=options):
                b = self.b = web.Browser(init_script=BRIGHTEST, game=web.SHORT_GAME)
                b.open(self.server.url)
                b.js("localStorage.setItem('strelnice-settings', JSON.stringify(arguments[0]))", options)
                b.reload()
                b.wait_for("logo")
                b.mouse("mouseMoved", 600, 300)
                # Whatever screen stands, a key goes on from it (the menu's: level 5) until
                # the red screen has come.
                end = time.monotonic() + 30
                while not b.js("return window.__death"):
                    self.assertLess(time.monotonic(), end, "no red screen came")
                    b.key(" ")
                    b.key("5")
                    time.sleep(0.2)
                low, high = brightest
                self.assertTrue(low <= b.js("return window.__brightest") <= high,
                                "%s thousandths of the screen in one bright colour" % b.js("return window.__brightest"))
                b.close()
                self.b = None

    def test_a_screenshot_is_the_picture_as_a_download(self):
        b = self.b = web.Browser(game=web.MAN_FIRST)
        b.open(self.server.url)
        b.to_menu()
        b.js(CATCH_DOWNLOADS)
        # The key (its release: some systems give the page no more) and the button, within
        # the same second of the page's clock.
        b.special_key("PrintScreen", "PrintScreen", 44)
        x, y = b.js("var r = document.getElementById('shot').getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2];")
        for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
            b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                               "buttons": buttons, "clickCount": 1})
        shots = web.wait_until(lambda: (lambda s: s if len(s) == 2 and all(x["done"] for x in s) else None)(
            b.js("return window.__shots")), why="no two screenshots")
        day = b.js("var t = new Date(); return [t.getFullYear(), t.getMonth() + 1, t.getDate()]")
        stamp = "strelnice-%04d%02d%02d-120015" % tuple(day)
        self.assertEqual([s["name"] for s in shots], [stamp + ".png", stamp + "-2.png"])
        for s in shots:
            self.assertEqual(s["size"], [640, 480])
            self.assertTrue(s["same"], "the screenshot's pixels are not the picture's")
        # The menu goes on as it was: the key was no key of the game's.
        self.assertEqual(b.look()["stage"], "menu")


if __name__ == "__main__":
    unittest.main()
