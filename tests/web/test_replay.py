"""Replays on the page: the game just played kept in the site's storage and offered as a
file, the record's game watched on the canvas, and a replay file from the disk played
there; the desktop program (build/main, as ./check builds it) judges the same files, so a
file plays alike on both."""
import base64
import math
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from selenium.webdriver.common.by import By

import browser as web

REPLAYS = os.path.join(web.ROOT, "tests", "replays")
DESKTOP = os.path.join(web.ROOT, "build", "main", "game", "strelnice")

# The link's file, as the browser would save it.
LINK_BYTES = r"""
var done = arguments[0];
fetch(document.getElementById("last-game").href).then(function(r) { return r.arrayBuffer(); }).then(function(b) {
  var bytes = new Uint8Array(b), text = "";
  for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
  done(btoa(text));
}, function(e) { done("failed: " + e); });
"""


# The replay's keys as a keyboard gives them (key, code, virtual key, modifiers: 8 Shift).
PACE_KEYS = {"+": ("+", "Equal", 187, 8), "-": ("-", "Minus", 189, 0), "q": ("q", "KeyQ", 81, 0),
             "Escape": ("Escape", "Escape", 27, 0)}
# The page's buttons for them, by their key.
PACE_BUTTONS = {"+": "+", "-": "-", "Escape": "konec / end"}
IDLE_TITLE = "Strelnice"


def replay_title(pace):
    return "Strelnice - replay %dx (+/- pace, q ends)" % pace


# The frame log's lines (a hash of each picture shown, with its moment) kept in the page.
FRAME_LOG = "window.strelniceFrameLog = [];"
# A picture that stood this long in either run is one of the other's, in its turn: well
# over the few milliseconds by which a drawing and a pointer move may meet differently.
STOOD_MS = 24


def read_frame_log(lines):
    """The pictures shown between the journal's marks (the one on the screen at its begin
    first): the whole ones, each run of one kept once, as [hash, ms it stood]; and each stretch of pictures kept from before a wipe, as
    the whole pictures before and after it (the other run may have shown the pictures of
    the moment meanwhile, as which of the two a wait shows follows the host's timing)."""
    pictures, kept_between = [], []
    running, standing, since, in_kept = False, None, 0.0, False
    before = None
    for line in lines:
        fields = line.split()
        if not running:
            if fields[0] == "begin":
                running = True
                # The picture on the screen as the journal began stands from then on.
                if before:
                    pictures.append([before, 0.0])
                    standing, since = pictures[-1], float(fields[1])
            elif len(fields) > 2 and fields[2] == "whole":
                before = fields[0]
            continue
        us = float(fields[1])
        if standing is not None:
            standing[1] += (us - since) / 1000.0
        standing = None
        if fields[0] == "end":
            break
        kind = fields[2]
        if kind == "kept":
            if not in_kept:
                kept_between.append([pictures[-1][0] if pictures else "", ""])
            in_kept = True
        if kind != "whole":
            continue
        if in_kept:
            kept_between[-1][1] = fields[0]
        in_kept = False
        if not pictures or pictures[-1][0] != fields[0]:
            pictures.append([fields[0], 0.0])
        standing, since = pictures[-1], us
    return pictures, kept_between


def while_other_kept(pictures, other_kept_between):
    """Which of `pictures` stood while the other run showed a kept picture."""
    passed = [False] * len(pictures)
    at = 0
    for before, after in other_kept_between:
        start = at
        if before:
            while start < len(pictures) and pictures[start][0] != before:
                start += 1
            if start == len(pictures):
                continue
            start += 1
        stop = start
        while stop < len(pictures) and pictures[stop][0] != after:
            stop += 1
        if stop == len(pictures):
            continue
        for i in range(start, stop):
            passed[i] = True
        at = stop
    return passed


def first_long_out_of_turn(pictures, passed, other):
    """The first of `pictures` that stood STOOD_MS and is not in `other` in its turn."""
    hashes = [h for h, _ in other]
    at = 0
    for i, (h, stood) in enumerate(pictures):
        if stood < STOOD_MS or passed[i]:
            continue
        try:
            at = hashes.index(h, at) + 1
        except ValueError:
            return i
    return None


class Glide:
    """The pointer on its way over the middle of the screen, a step every 40 ms, clear of
    the first man and of the rows and corners that tell the screens apart."""

    def __init__(self):
        self.step = 0
        self.last = 0.0

    def __call__(self, b):
        if time.monotonic() - self.last < 0.04:
            return
        self.step += 1
        self.last = time.monotonic()
        b.mouse("mouseMoved", 380 + int(70 * math.sin(self.step * 0.2)), 300 + int(50 * math.cos(self.step * 0.26)))


def desktop(path):
    """What --verify-replay says of the file: its status and its one line."""
    r = subprocess.run([DESKTOP, "--verify-replay", path], capture_output=True, text=True, timeout=60)
    return r.returncode, (r.stdout + r.stderr).strip()


@unittest.skipUnless(os.access(DESKTOP, os.X_OK), "the desktop program is not built in build/main")
class ReplayTest(web.PageCase):
    def watch_file(self, path):
        """The file chosen in the page's chooser; returns the restarted replay's status and
        its lines."""
        self.b.driver.find_element(By.ID, "replay-file").send_keys(path)
        return self.replay_end()

    def replay_end(self, timeout=180):
        end = time.monotonic() + timeout
        while self.b.js("return document.body.dataset.replay") != "yes":
            if time.monotonic() > end:
                raise AssertionError("the page did not restart for the replay")
            time.sleep(0.02)
        status = self.b.wait_ended(timeout)
        return status, self.b.console_panel().strip()

    def start_replay(self, name):
        """The file chosen, until its replay first says its pace on the new page."""
        path = os.path.join(REPLAYS, name)
        self.b.driver.find_element(By.ID, "replay-file").send_keys(path)
        self.wait_pace(1, timeout=60)

    def wait_pace(self, pace, timeout=20):
        """Polls until the title and the replay line say `pace`; returns the line."""
        end = time.monotonic() + timeout
        while True:
            title, line, shown = self.b.js(
                "var r = document.getElementById('replaying');"
                "return [document.title, r.textContent, !r.hidden && getComputedStyle(r).visibility === 'visible'];")
            if title == replay_title(pace) and shown and "replay %dx" % pace in line:
                return line
            if time.monotonic() > end:
                raise AssertionError("no pace %dx within %d s: %r, %r, shown %s" % (pace, timeout, title, line, shown))
            time.sleep(0.02)

    def press(self, key, by):
        if by == "key":
            self.b.special_key(*PACE_KEYS[key])
            return
        # A finger on the page's button.
        x, y = self.b.js(
            "var want = arguments[0];"
            "var b = [].find.call(document.querySelectorAll('#replaying button'), function(e) {"
            "  return e.textContent === want; });"
            "var r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
            PACE_BUTTONS[key])
        self.b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 1}]})
        self.b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def assert_replay_gone(self):
        """The game's title back, the replay line and its buttons out of sight."""
        self.assertEqual(self.b.js("return document.title"), IDLE_TITLE)
        self.assertEqual(self.b.js("return getComputedStyle(document.getElementById('replaying')).visibility"),
                         "hidden")

    def visible(self, element_id):
        return self.b.js("return !document.getElementById(arguments[0]).hidden", element_id)

    def test_the_desktops_replays_end_on_the_page_as_on_the_desktop(self):
        b = self.start()
        b.wait_for("logo")
        # And a file of format version 2, its body not deflated.
        names = sorted(n for n in os.listdir(REPLAYS) if n.endswith(".rep")) + ["format2/level1_new_record.rep"]
        for name in names:
            with self.subTest(name=name):
                path = os.path.join(REPLAYS, name)
                self.assertEqual(self.watch_file(path), desktop(path))
        # A replay never writes the player's record or games.
        self.assertNotIn("score.dat", b.stored_names())
        self.assertNotIn("last.rep", b.stored_names())

    def test_the_pace_goes_up_and_down_by_keys_and_buttons_and_the_replay_ends_as_before(self):
        # 8x is the top and 1x the bottom: a press beyond either changes nothing, as the
        # next press shows.
        steps = [("+", 2), ("+", 4), ("+", 8), ("+", 8), ("-", 4), ("-", 2), ("-", 1), ("-", 1),
                 ("+", 2), ("+", 4), ("+", 8)]
        name = "level2_equal.rep"
        path = os.path.join(REPLAYS, name)
        b = self.start()
        b.wait_for("logo")
        self.assertEqual(b.js("return document.title"), IDLE_TITLE)
        self.assertTrue(b.js("return document.getElementById('replaying').hidden"))
        for by in ("key", "button"):
            with self.subTest(by=by):
                self.start_replay(name)
                for key, pace in steps:
                    self.press(key, by)
                    self.wait_pace(pace)
                # Most of it at 8x, and it plays to the same end.
                self.assertEqual(self.replay_end(), desktop(path))
                self.assert_replay_gone()

    def test_q_escape_or_the_end_button_end_a_replay_as_in_the_window(self):
        b = self.start()
        b.wait_for("logo")
        for key, by in (("q", "key"), ("Escape", "key"), ("Escape", "button")):
            with self.subTest(key=key, by=by):
                self.start_replay("level1_new_record.rep")
                self.press(key, by)
                # Ended at once with status 0 and no line, as the window's replay ends.
                self.assertEqual(self.replay_end(timeout=20), (0, ""))
                self.assert_replay_gone()
        self.assertNotIn("score.dat", b.stored_names())

    def test_a_file_that_cannot_be_played_ends_with_the_programs_refusal(self):
        with open(os.path.join(REPLAYS, "level1_new_record.rep"), "rb") as f:
            good = f.read()
        flipped = bytearray(good)
        flipped[len(good) // 2] ^= 0x10
        # Whole by their CRC, yet their deflate streams are none the writer makes: the
        # browser's stream must judge them as zlib does.
        line = good[:good.index(b"\n") + 1]

        def sealed(body):
            return line + body + struct.pack("<I", zlib.crc32(line + body))
        cases = {"empty": b"", "truncated": good[:-9], "flipped": bytes(flipped),
                 "not_a_replay": b"level 1\n42\n", "stream_cut": sealed(good[len(line):-7]),
                 "after_the_stream": sealed(good[len(line):-4] + b"\0"),
                 "past_the_bound": sealed(zlib.compress(bytes(4 * 1024 * 1024 + 1), 9))}
        b = self.start()
        b.wait_for("logo")
        with tempfile.TemporaryDirectory() as folder:
            for case, content in cases.items():
                with self.subTest(case=case):
                    path = os.path.join(folder, case + ".rep")
                    with open(path, "wb") as f:
                        f.write(content)
                    status, line = self.watch_file(path)
                    want_status, want_line = desktop(path)
                    self.assertEqual(want_status, 2)
                    self.assertEqual(status, 2)
                    # The same words after the file's name, which is the page's own place.
                    self.assertEqual(line, "strelnice: /replays/%s.rep%s" % (case, want_line[len("strelnice: " + path):]))
                    self.assertNotIn("\n", line)

    def test_a_record_game_is_kept_offered_and_plays_alike_on_the_desktop_and_the_page(self):
        # A man shot at level 4: 13 points, a new record over none; the pointer on its way
        # all the while, and the pictures shown kept.
        b = self.start(FRAME_LOG, game=web.MAN_FIRST)
        b.to_menu()
        self.assertFalse(self.visible("last-game"))
        self.assertFalse(self.visible("watch-record"))
        b.key("4")
        b.wait_for(("playing", "death"))
        web.play_to_result(b, web.shoot, meanwhile=Glide())
        b.key(" ")
        b.wait_for("end")
        b.key(" ")
        self.assertEqual(b.wait_ended(), 0)
        self.assertEqual(b.stored("score.dat"), "13")
        names = b.stored_names()
        self.assertIn("last.rep", names)
        self.assertIn("record.rep", names)
        last = b.stored("last.rep").encode("latin-1")
        self.assertEqual(b.stored("record.rep").encode("latin-1"), last)
        # The last game offered under its time, the very bytes kept.
        self.assertTrue(self.visible("last-game"))
        self.assertRegex(b.js("return document.getElementById('last-game').download"),
                         r"^strelnice-\d{8}-\d{6}\.rep$")
        self.assertEqual(base64.b64decode(b.driver.execute_async_script(LINK_BYTES)), last)
        game, game_kept = read_frame_log(b.js("return window.strelniceFrameLog"))
        self.assertGreater(len(game), 20)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "page.rep")
            with open(path, "wb") as f:
                f.write(last)
            self.assertEqual(desktop(path), (0, "level 4: 13 points, a new record over 0"))
        # The record's game on the canvas, from the button.
        self.assertTrue(self.visible("watch-record"))
        b.driver.find_element(By.ID, "watch-record").click()
        self.assertEqual(self.replay_end(), (0, "level 4: 13 points, a new record over 0"))
        # On the canvas its pictures are the game's, in their order, as a window's are.
        replay, replay_kept = read_frame_log(b.js("return window.strelniceFrameLog"))
        missing = first_long_out_of_turn(game, while_other_kept(game, replay_kept), replay)
        self.assertIsNone(missing, "the game's picture %s of %d is not in the replay's %d in its turn"
                          % (missing, len(game), len(replay)))
        foreign = first_long_out_of_turn(replay, while_other_kept(replay, game_kept), game)
        self.assertIsNone(foreign, "the replay's picture %s of %d is not the game's in its turn"
                          % (foreign, len(replay)))
        self.assertEqual(replay[-1][0], game[-1][0])
        self.assertEqual(b.stored("score.dat"), "13")
        self.assertEqual(b.stored("last.rep").encode("latin-1"), last)
        self.assertTrue(re.match(r"^strelnice-replay 3 ", last.decode("latin-1")))


if __name__ == "__main__":
    unittest.main()
