"""Keys typed into the page (the protocol's key events, as a keyboard sends them) at
moments that fall anywhere in the screens of the window tests' key probe, built for the
page (cycles of delays, busy waits, waits for a key, delays that leave keys unread):
every key reaches readkey, in the order typed. The buffer is never let fill up, so no
key may be dropped."""
import collections
import random
import time
import unittest

import browser as web

# A key as the protocol sends it: its key and code, its virtual key code, the character
# it types (None for a key that types none), with Shift or not; and what readkey gives
# for it (one character, or 0 and the scan code).
Key = collections.namedtuple("Key", "key code vk text shift codes")


def _keys():
    t = [Key(c, "Key" + c.upper(), ord(c.upper()), c, False, [ord(c)]) for c in "abcdefghijklmnopqrstuvwxyz"]
    t += [Key(d, "Digit" + d, ord(d), d, False, [ord(d)]) for d in "0123456789"]
    t += [
        Key(" ", "Space", 32, " ", False, [32]),
        Key("Enter", "Enter", 13, "\r", False, [13]),
        Key("Backspace", "Backspace", 8, None, False, [8]),
        Key("ArrowUp", "ArrowUp", 38, None, False, [0, 72]),
        Key("ArrowLeft", "ArrowLeft", 37, None, False, [0, 75]),
        Key("F1", "F1", 112, None, False, [0, 59]),
        Key("A", "KeyA", 65, "A", True, [ord("A")]),
        Key("Q", "KeyQ", 81, "Q", True, [ord("Q")]),
        Key("!", "Digit1", 49, "!", True, [ord("!")]),
    ]
    return t


KEYS = _keys()
SHIFT = 8  # the protocol's modifier bit for Shift

# Keys typed but not yet read, at most: the buffer (15 keys) always has room.
UNREAD_AT_MOST = 8

# How a case types: of 8 keys, how many keep their release back a while (1 to 60 ms), the
# others released at once; and how many follow the last at once, the others after a pause
# of up to 25 ms.
Typing = collections.namedtuple("Typing", "how seed keys held_of_8 at_once_of_8")
TYPINGS = [
    Typing("back_to_back", 1, 400, 0, 3),
    Typing("some_held", 2, 300, 3, 2),
    Typing("mixed", 3, 300, 1, 4),
]


class Probe:
    """The probe's page in the browser and the lines it has printed so far."""

    def __init__(self, b, url):
        self.b = b
        self.lines = []
        b.open(url)

    def read(self):
        self.lines += self.b.js("return (window.lines || []).slice(arguments[0])", len(self.lines))

    def status(self):
        return self.b.js("return document.body.dataset.status || null")

    def send(self, kind, k, modifiers):
        event = {"type": kind, "key": k.key, "code": k.code, "modifiers": modifiers,
                 "windowsVirtualKeyCode": k.vk, "nativeVirtualKeyCode": k.vk}
        if kind == "keyDown":
            event["text"] = k.text
        self.b.cdp("Input.dispatchKeyEvent", event)


SHIFT_KEY = Key("Shift", "ShiftLeft", 16, None, False, [])
ESC_KEY = Key("Escape", "Escape", 27, None, False, [])


class KeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = web.Server(web.TEST_SITE)
        cls.browser = web.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def wait_for_reads(self, probe, read_after, unread_below, typed):
        """Waits until fewer than `unread_below` of the keys typed are left unread.
        `read_after[i]` is the number of lines the probe has printed once it has read the
        first i keys."""
        stuck = time.monotonic() + 20
        while True:
            unread = 0
            while unread < len(read_after) - 1 and read_after[-1 - unread] > len(probe.lines):
                unread += 1
            if unread < unread_below:
                return
            self.assertIsNone(probe.status(), "the probe ended after key %d" % typed)
            if time.monotonic() > stuck:
                self.fail("the probe read nothing more after %d characters of %d keys: a key was lost "
                          "or held back" % (len(probe.lines) - 1, typed))
            time.sleep(0.002)
            probe.read()

    def type_and_compare(self, t):
        probe = Probe(self.browser, "%skey_probe.html?seed=%d" % (self.server.url, t.seed))
        end = time.monotonic() + 20
        while not probe.lines and time.monotonic() < end:
            time.sleep(0.01)
            probe.read()
        self.assertEqual(probe.lines[:1], ["ready"], "the probe did not start")

        rng = random.Random(t.seed)
        expected = []
        read_after = [1]
        for i in range(t.keys):
            # Now and then no key comes until all are read: a key held back on the way
            # would stay there. Else only while the buffer holds as many unread keys as
            # it may.
            unread_below = 1 if rng.randrange(4) == 0 else UNREAD_AT_MOST
            self.wait_for_reads(probe, read_after, unread_below, i)
            if rng.randrange(8) >= t.at_once_of_8:
                time.sleep(rng.randrange(25000) / 1e6)
            k = KEYS[rng.randrange(len(KEYS))]
            modifiers = SHIFT if k.shift else 0
            if k.shift:
                probe.send("rawKeyDown", SHIFT_KEY, SHIFT)
            probe.send("keyDown" if k.text else "rawKeyDown", k, modifiers)
            if rng.randrange(8) < t.held_of_8:
                time.sleep((1000 + rng.randrange(59000)) / 1e6)
            probe.send("keyUp", k, modifiers)
            if k.shift:
                probe.send("keyUp", SHIFT_KEY, 0)
            expected += k.codes
            read_after.append(read_after[-1] + len(k.codes))
        self.wait_for_reads(probe, read_after, 1, t.keys)
        probe.send("rawKeyDown", ESC_KEY, 0)
        probe.send("keyUp", ESC_KEY, 0)
        end = time.monotonic() + 30
        while probe.status() is None and time.monotonic() < end:
            time.sleep(0.01)
        self.assertEqual(probe.status(), "0", "the probe did not end at Esc")
        probe.read()

        seen = [int(line) for line in probe.lines[1:]]
        same = 0
        while same < min(len(seen), len(expected)) and seen[same] == expected[same]:
            same += 1
        self.assertEqual(same, len(expected), "the characters differ from number %d on, of %d typed and %d read"
                         % (same, len(expected), len(seen)))
        self.assertEqual(len(seen), len(expected))
        return len(expected)

    def test_every_key_typed_is_read_in_order(self):
        for t in TYPINGS:
            with self.subTest(t.how):
                self.type_and_compare(t)


if __name__ == "__main__":
    unittest.main()
