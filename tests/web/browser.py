"""The page in a real browser for the tests: Debian's chromium, headless, driven over the
DevTools protocol through chromium-driver, loading the built site from a loopback server
of the test's own. Input goes in as the protocol's input events; the picture is read
back from the canvas."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.environ.get("STRELNICE_SITE", os.path.join(ROOT, "build", "web", "site"))
TEST_SITE = os.path.join(os.path.dirname(SITE), "test-site")
GAME_DIR = "/strelnice"

# The picture read back as palette indices, and the screens told apart as the desktop
# end-to-end tests tell them (a row below every target, text of each screen's colours).
PROBE = r"""
(function() {
  var PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
  var index = new Map(PALETTE.map(function(c, i) { return [c, i]; }));
  function Frame() {
    var c = document.getElementById("screen");
    var data = c.getContext("2d").getImageData(0, 0, 640, 480).data;
    this.px = new Int8Array(640 * 480);
    for (var i = 0; i < 640 * 480; i++) {
      var v = index.get((data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2]);
      this.px[i] = v === undefined ? -1 : v;
    }
  }
  Frame.prototype.at = function(x, y) { return this.px[y * 640 + x]; };
  Frame.prototype.count = function(c, x1, y1, x2, y2) {
    if (x1 === undefined) { x1 = 0; y1 = 0; x2 = 639; y2 = 479; }
    var n = 0;
    for (var y = y1; y <= y2; y++) for (var x = x1; x <= x2; x++) if (this.px[y * 640 + x] === c) n++;
    return n;
  };
  Frame.prototype.find = function(c, x1, y1, x2, y2) {
    var box = null;
    for (var y = y1; y <= y2; y++) for (var x = x1; x <= x2; x++) {
      if (this.px[y * 640 + x] !== c) continue;
      if (!box) box = {x1: x, y1: y, x2: x, y2: y};
      box.x1 = Math.min(box.x1, x); box.x2 = Math.max(box.x2, x);
      box.y1 = Math.min(box.y1, y); box.y2 = Math.max(box.y2, y);
    }
    return box;
  };
  var BLACK = 0, BLUE = 1, GREEN = 2, RED = 4, BROWN = 6, LIGHT_GREY = 7, DARK_GREY = 8,
      LIGHT_BLUE = 9, LIGHT_RED = 12, YELLOW = 14, WHITE = 15;
  function stage(f) {
    var ground = f.at(8, 470);
    if (ground === BLACK && f.count(WHITE, 520, 20, 575, 47) > 40) return "playing";
    if (ground === BROWN && f.count(YELLOW, 0, 184, 639, 215) > 300) return "title";
    if (ground === RED && f.count(YELLOW, 0, 242, 639, 257) > 300 && f.count(WHITE, 0, 99, 639, 122) > 300) return "menu";
    if (ground === RED && f.count(DARK_GREY, 0, 228, 639, 251) > 300) return "death";
    if (f.at(1, 1) === LIGHT_GREY && f.at(320, 460) === DARK_GREY && f.count(RED, 0, 88, 639, 111) > 100) return "result";
    if (ground === BLUE && f.count(LIGHT_BLUE, 0, 184, 639, 215) > 300) return "end";
    var red = f.count(RED), lightRed = f.count(LIGHT_RED);
    if (ground === BLACK && lightRed > 20 && red > 20 && red + lightRed < 5000 && f.count(BLACK) > 640 * 480 * 9 / 10) return "logo";
    return "other";
  }
  // The red screens entered from a screen of play, counted as each frame reaches the canvas:
  // two in a row look alike, yet a screen of play is always shown between them.
  var deaths = 0, ground = -1;
  var put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function() {
    put.apply(this, arguments);
    if (this.canvas.id !== "screen") return;
    var p = this.getImageData(8, 470, 1, 1).data;
    var now = index.get((p[0] << 16) | (p[1] << 8) | p[2]);
    if (now === RED && ground === BLACK) deaths++;
    ground = now;
  };
  window.__probe = {
    look: function() {
      var f = new Frame();
      var s = stage(f);
      var man = s === "playing" ? f.find(GREEN, 0, 50, 639, 479) : null;
      var box = s === "playing" && !man ? f.find(DARK_GREY, 0, 50, 639, 479) : null;
      return {stage: s, man: man, box: box, black: f.count(BLACK), deaths: deaths,
              ended: document.body.dataset.status || null};
    },
    // The picture kept for changed(), and the bounding box of what changed since within
    // the given columns.
    keep: function() { window.__probe.kept = new Frame(); },
    changed: function(x1, x2) {
      var now = new Frame(), was = window.__probe.kept, box = null;
      for (var y = 0; y < 480; y++) for (var x = x1; x <= x2; x++) {
        if (now.px[y * 640 + x] === was.px[y * 640 + x]) continue;
        if (!box) box = {x1: x, y1: y, x2: x, y2: y};
        box.x1 = Math.min(box.x1, x); box.x2 = Math.max(box.x2, x);
        box.y1 = Math.min(box.y1, y); box.y2 = Math.max(box.y2, y);
      }
      return box;
    },
    rect: function() {
      var r = document.getElementById("screen").getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    },
  };
})();
"""

IDB = r"""
var done = arguments[arguments.length - 1];
var op = arguments[0], path = arguments[1], text = arguments[2];
var req = indexedDB.open("%s", 21);
req.onupgradeneeded = function(e) {
  var s = e.target.result.createObjectStore("FILE_DATA");
  s.createIndex("timestamp", "timestamp", {unique: false});
};
req.onerror = function() { done({error: String(req.error)}); };
req.onsuccess = function() {
  var db = req.result;
  var tx = db.transaction(["FILE_DATA"], op === "put" ? "readwrite" : "readonly");
  var store = tx.objectStore("FILE_DATA");
  var result = null;
  if (op === "put") {
    var bytes = new Uint8Array(Array.from(text, function(c) { return c.charCodeAt(0); }));
    store.put({timestamp: new Date(), mode: 33206, contents: bytes}, path);
  } else if (op === "get") {
    store.get(path).onsuccess = function(e) {
      var v = e.target.result;
      result = v ? String.fromCharCode.apply(null, Array.from(v.contents)) : null;
    };
  } else {
    store.getAllKeys().onsuccess = function(e) { result = e.target.result; };
  }
  tx.oncomplete = function() { db.close(); done({value: result}); };
  tx.onabort = function() { db.close(); done({error: String(tx.error)}); };
};
""" % GAME_DIR


# The page's worker as the page last saw it: "none" before the page asked for one, its
# state from then on ("activated", "redundant" for an install that failed), or "refused: "
# and why when the worker itself did not load.
WORKER = r"""
(function() {
  window.__worker = "none";
  if (!window.ServiceWorkerContainer) return;
  var register = ServiceWorkerContainer.prototype.register;
  ServiceWorkerContainer.prototype.register = function() {
    var asked = register.apply(this, arguments);
    asked.then(function(reg) {
      var w = reg.installing || reg.waiting || reg.active;
      window.__worker = w.state;
      w.addEventListener("statechange", function() { window.__worker = w.state; });
    }, function(e) { window.__worker = "refused: " + e; });
    return asked;
  };
})();
"""

# The next worker after the one that runs now, fetched anew: its end, "activated" or
# "redundant".
UPDATE_WORKER = r"""
var done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(function(reg) {
  reg.addEventListener("updatefound", function() {
    var w = reg.installing;
    w.addEventListener("statechange", function() {
      if (w.state === "activated" || w.state === "redundant") done(w.state);
    });
  });
  return reg.update();
}).catch(function(e) { done("failed: " + e); });
"""


# Known games. The game seeds its chance from the time of day, so a page whose clock stands
# at one time of day (in hundredths of a second after midnight) plays one game only. What
# each of these does at its level when the red screens are given a key and nothing else:
# 12:00:00.27, level 5: three men, each firing at once; half a second from the start.
SHORT_GAME = 4320027
# 12:05:04.30, level 4: a box first, standing half a second (from 0.1 s), then a man who
# fires at once, a box, a man who fires at once, a box, a man who fires at once; 3 s.
BOX_FIRST = 4350430
# 12:00:15.64, level 4: a man first, who stands from 0.1 s to 2.6 s and then fires. Hit,
# he is followed by a man who fires at once, a box, a man who fires at once, a box, a man
# who fires at once; 2.5 s from the hit.
MAN_FIRST = 4321564

# The page's clock at `cs` for the game's seed; the date and the clock's running (file
# times, timers) stay the browser's own.
CLOCK = r"""
(function(cs) {
  Date.prototype.getHours = function() { return Math.floor(cs / 360000); };
  Date.prototype.getMinutes = function() { return Math.floor(cs / 6000) %% 60; };
  Date.prototype.getSeconds = function() { return Math.floor(cs / 100) %% 60; };
  Date.prototype.getMilliseconds = function() { return cs %% 100 * 10; };
})(%d);
"""


def wait_until(check, timeout=20, why=""):
    """Polls `check` until it gives a true value, which it returns; fails after `timeout`."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("not within %d s: %s" % (timeout, why))
        time.sleep(0.01)


class Server:
    def __init__(self, folder=SITE, port=0):
        self.folder = folder
        self.proc = subprocess.Popen([os.path.join(ROOT, "scripts", "serve-web"), folder, str(port)],
                                     stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            raise RuntimeError("the server did not start")
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])

    def again(self):
        """The same folder served anew on the same port (the same origin for the browser)."""
        return Server(self.folder, self.port)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


class Browser:
    """One headless chromium with a fresh profile (so a fresh IndexedDB), its clock at the
    time of day `game`, one of the known games above."""

    def __init__(self, init_script=None, width=1400, height=1100, game=SHORT_GAME):
        self.profile = tempfile.mkdtemp(prefix="strelnice-chromium-")
        opts = webdriver.ChromeOptions()
        opts.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
        args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        for a in args:
            opts.add_argument(a)
        self.driver = webdriver.Chrome(service=Service(os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")),
                                       options=opts)
        self.driver.set_script_timeout(30)
        self.init_source = CLOCK % game + (init_script or "") + PROBE + WORKER
        self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": self.init_source})

    def new_window(self):
        """A second window of this browser, the current one from now on, with the probe too;
        returns its handle for switch_to.window."""
        self.driver.switch_to.new_window("window")
        self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": self.init_source})
        return self.driver.current_window_handle

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def cdp(self, cmd, params=None):
        return self.driver.execute_cdp_cmd(cmd, params or {})

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open(self, url):
        self.driver.get(url)

    def reload(self):
        self.driver.refresh()

    def wait_worker(self, timeout=30):
        """Polls until the page's worker ends its install either way; returns its state."""
        end = time.monotonic() + timeout
        state = None
        while time.monotonic() < end:
            state = self.js("return window.__worker")
            if state in ("activated", "redundant") or state.startswith("refused"):
                return state
            time.sleep(0.02)
        raise AssertionError("the worker did not settle within %d s; last %s" % (timeout, state))

    def wait_controlled(self, timeout=30):
        end = time.monotonic() + timeout
        while not self.js("return !!navigator.serviceWorker.controller"):
            if time.monotonic() > end:
                raise AssertionError("no worker controls the page within %d s" % timeout)
            time.sleep(0.02)

    def update_worker(self):
        return self.driver.execute_async_script(UPDATE_WORKER)

    def cache_names(self):
        return self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1]; caches.keys().then(done, function(e) { done(['failed: ' + e]); });")

    def cached_digests(self, name):
        """The SHA-256 of each file in the cache called `name`, by its name in the site."""
        return self.driver.execute_async_script(r"""
var done = arguments[arguments.length - 1];
caches.open(arguments[0]).then(async function(cache) {
  var out = {};
  for (var request of await cache.keys()) {
    var body = await (await cache.match(request)).arrayBuffer();
    var sum = Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", body)),
                         function(b) { return b.toString(16).padStart(2, "0"); }).join("");
    out[new URL(request.url).pathname.slice(1)] = sum;
  }
  done(out);
}).catch(function(e) { done({failed: String(e)}); });
""", name)

    def look(self):
        return self.js("return window.__probe ? __probe.look() : {stage: 'none'}")

    def wait_for(self, stages, timeout=20, why=""):
        """Polls the canvas until it shows one of `stages`; returns the last look."""
        if isinstance(stages, str):
            stages = (stages,)
        end = time.monotonic() + timeout
        seen = []
        while time.monotonic() < end:
            look = self.look()
            if not seen or seen[-1] != look["stage"]:
                seen.append(look["stage"])
            if look["stage"] in stages:
                return look
            time.sleep(0.01)
        raise AssertionError("no %s within %d s %s; seen %s" % ("/".join(stages), timeout, why, seen))

    def to_menu(self):
        """From the logo screen through the title to the menu."""
        self.wait_for("logo")
        # The cursor away from the corners and rows that tell the screens apart.
        self.mouse("mouseMoved", 600, 300)
        self.key(" ")
        self.wait_for("title")
        self.key(" ")
        self.wait_for("menu")

    def to_game(self, level):
        """From the logo screen to the game at `level`, "1" to "5"."""
        self.to_menu()
        self.key(level)
        self.wait_for(("playing", "death"))

    def wait_ended(self, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            status = self.js("return document.body.dataset.status || null")
            if status is not None:
                return int(status)
            time.sleep(0.02)
        raise AssertionError("the program did not end within %d s" % timeout)

    def console_panel(self):
        return self.js("return document.getElementById('console').textContent")

    def notice(self):
        return self.js("return document.getElementById('notice').textContent")

    # A key as a keyboard sends it: down (with its character) and up.
    KEYS = {" ": ("Space", 32), "q": ("KeyQ", 81), "1": ("Digit1", 49), "2": ("Digit2", 50),
            "3": ("Digit3", 51), "4": ("Digit4", 52), "5": ("Digit5", 53)}

    def key(self, ch):
        code, vk = self.KEYS[ch]
        self.cdp("Input.dispatchKeyEvent", {"type": "keyDown", "key": ch, "code": code, "text": ch,
                                            "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})
        self.cdp("Input.dispatchKeyEvent", {"type": "keyUp", "key": ch, "code": code,
                                            "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    def special_key(self, key, code, vk, modifiers=0):
        for kind in ("rawKeyDown", "keyUp"):
            self.cdp("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code, "modifiers": modifiers,
                                                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    # A key the page itself acts on (Enter, Tab): with `text`, it also types that character,
    # which is what makes Enter press a focused button.
    def page_key(self, key, code, vk, text=None):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if text:
            down["text"] = text
        self.cdp("Input.dispatchKeyEvent", down)
        self.cdp("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                            "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    def focused(self):
        return self.js("return document.activeElement && document.activeElement.id")

    def page_xy(self, x, y):
        left, top, w, h = self.js("return __probe.rect()")
        return left + (x + 0.5) * w / 640, top + (y + 0.5) * h / 480

    def mouse(self, kind, x, y, button="none", buttons=0):
        px, py = self.page_xy(x, y)
        self.cdp("Input.dispatchMouseEvent", {"type": kind, "x": px, "y": py, "button": button,
                                              "buttons": buttons, "clickCount": 1 if kind != "mouseMoved" else 0})

    # The game directory's files as IndexedDB holds them.
    def stored(self, name):
        r = self.driver.execute_async_script(IDB, "get", GAME_DIR + "/" + name, "")
        if "error" in r:
            raise AssertionError("IndexedDB: " + r["error"])
        return r["value"]

    def stored_names(self):
        r = self.driver.execute_async_script(IDB, "keys", "", "")
        if "error" in r:
            raise AssertionError("IndexedDB: " + r["error"])
        return sorted(k[len(GAME_DIR) + 1:] for k in r["value"] if k.startswith(GAME_DIR + "/"))

    def store(self, name, text):
        r = self.driver.execute_async_script(IDB, "put", GAME_DIR + "/" + name, text)
        if "error" in r:
            raise AssertionError("IndexedDB: " + r["error"])


class PageCase(unittest.TestCase):
    """Cases on the page, served once for all of them; self.b, the browser a case opened,
    is closed after it."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.b = None

    def start(self, init_script=None, game=SHORT_GAME):
        """The page opened in a browser of its own (self.b), which it returns."""
        self.b = Browser(init_script, game=game)
        self.b.open(self.server.url)
        return self.b

    def tearDown(self):
        if self.b:
            self.b.close()


def middle(target):
    return (target["x1"] + target["x2"]) // 2, (target["y1"] + target["y2"]) // 2


def hold_button(b, target, button, buttons, seconds):
    x, y = middle(target)
    b.mouse("mouseMoved", x, y)
    b.mouse("mousePressed", x, y, button, buttons)
    time.sleep(seconds)
    b.mouse("mouseReleased", x, y, button, 0)


def shoot(b, man):
    """A left click on the man."""
    # Held longer than the man's early cycles, so that the game reads the button down in
    # one of them, and let go within the shot's 111 ms that follows a hit, so that the next
    # target is not shot too.
    hold_button(b, man, "left", 1, 0.06)


def touch(b, box):
    """A two-finger touch on the box."""
    x, y = b.page_xy(*middle(box))
    # The second finger lands a little after the first, as fingers do.
    first = {"x": x, "y": y, "id": 1}
    b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [first]})
    time.sleep(0.03)
    b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [first, {"x": x + 6, "y": y + 6, "id": 2}]})
    time.sleep(0.1)
    b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def right_button(b, box):
    """The right button held on the box: five points a cycle held."""
    hold_button(b, box, "right", 2, 0.3)
    b.mouse("mouseMoved", 600, 470)


# What each act is done on.
TARGETS = {shoot: "man", touch: "box", right_button: "box"}


def play_to_result(b, act=None, timeout=60, meanwhile=None):
    """Plays a known game from its first screen to the result screen, or to the program's
    end where an error with the files ends it first: one key on each red screen and, with `act` (shoot,
    touch or right_button), that act on the first target, which must be the kind it is
    for; `meanwhile(b)`, where given, at every look."""
    end = time.monotonic() + timeout
    keyed = 0
    keyed_at = time.monotonic()
    seen = []
    while time.monotonic() < end:
        look = b.look()
        st = look["stage"]
        if not seen or seen[-1] != st:
            seen.append(st)
        if act and look["deaths"]:
            raise AssertionError("a red screen came before the first target was seen; seen %s" % seen)
        if look["ended"] is not None:
            return
        if st == "result":
            if look["deaths"] != 3 or keyed != 3:
                raise AssertionError("%d red screens and %d keys for three lives" % (look["deaths"], keyed))
            return
        if look["deaths"] > keyed:
            b.key(" ")
            keyed += 1
            keyed_at = time.monotonic()
        elif st == "death" and time.monotonic() - keyed_at > 10:
            raise AssertionError("a red screen stood 10 s after %d keys" % keyed)
        elif act and st == "playing" and (look["man"] or look["box"]):
            kind = "man" if look["man"] else "box"
            if kind != TARGETS[act]:
                raise AssertionError("the first target is a %s, not the known game's %s" % (kind, TARGETS[act]))
            act(b, look[kind])
            act = None
        if meanwhile:
            meanwhile(b)
        time.sleep(0.005)
    raise AssertionError("no result screen within %d s after %d keys; seen %s" % (timeout, keyed, seen))
