"""A browser that refuses the page its storage still plays: with site data blocked, Web
Locks refused or missing, or IndexedDB refused or absent, a whole game ends as it does with
a store, the record in memory for the visit, and the page says so in Czech and English. (A
lock that another tab really holds is still waited for: test_tabs.)"""
import time
import unittest
from unittest import mock

import browser as web

# Every way the browser may refuse: an init script, and whether the record is kept.
REFUSALS = [
    # Web Locks refused as a browser that blocks site data refuses them, IndexedDB there.
    ("locks_security_error", "navigator.locks.request = function() {"
     " return Promise.reject(new DOMException('denied', 'SecurityError')); };", False),
    # Web Locks that throw rather than reject.
    ("locks_throw", "navigator.locks.request = function() { throw new TypeError('no'); };", False),
    # The probe granted, the record's lock refused only when the game asks for it.
    ("locks_refused_later", "(function() { var request = navigator.locks.request.bind(navigator.locks);"
     " navigator.locks.request = function(name, opts, cb) {"
     " if (opts.ifAvailable) return request(name, opts, cb);"
     " return Promise.reject(new DOMException('later', 'InvalidStateError')); }; })();", False),
    # No Web Locks at all: a lone copy that keeps its record.
    ("locks_absent", "Object.defineProperty(Navigator.prototype, 'locks', {get: function() { return undefined; }});",
     True),
    # IndexedDB refused at open, or not there.
    ("idb_open_throws", "IDBFactory.prototype.open = function() { throw new DOMException('no', 'SecurityError'); };",
     False),
    ("idb_absent", "Object.defineProperty(window, 'indexedDB', {get: function() { return undefined; }});", False),
]

NOT_KEPT = "The record is not kept"


def memory_record(b):
    """score.dat as the program's own directory holds it (in memory where nothing is stored)."""
    return b.js("try { return FS.readFile('/strelnice/score.dat', {encoding: 'utf8'}); } catch (e) { return null; }")


def blocked_site_data_browser():
    """A browser set not to let sites keep any data (cookies and site data blocked)."""
    class Options(web.webdriver.ChromeOptions):
        def __init__(self):
            super().__init__()
            self.add_experimental_option("prefs", {"profile.default_content_setting_values.cookies": 2})

    with mock.patch.object(web.webdriver, "ChromeOptions", Options):
        return web.Browser()


def play_to_the_end(b, timeout=120):
    """From the menu: the fastest game with no shot to its end; returns the status."""
    b.key("5")
    b.wait_for(("playing", "death"))
    web.play_to_result(b, timeout=timeout)
    b.key(" ")
    b.wait_for("end")
    b.key(" ")
    return b.wait_ended(timeout=30)


class StorageRefusedTest(web.PageCase):
    def wait_notice(self, b, text, timeout=20):
        end = time.monotonic() + timeout
        while text not in b.notice():
            self.assertLess(time.monotonic(), end, "no notice %r; it says %r" % (text, b.notice()))
            time.sleep(0.02)

    def test_a_browser_that_blocks_site_data_plays_a_whole_game(self):
        self.b = b = blocked_site_data_browser()
        b.open(self.server.url)
        b.to_menu()
        self.wait_notice(b, NOT_KEPT)
        self.assertIn("Rekord se neulozi", b.notice())
        # The browser really refuses here: the page is not guessing.
        refused = b.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            " navigator.locks.request('x', function() {}).then(function() { done('granted'); },"
            " function(e) { done(e.name); });")
        self.assertEqual(refused, "SecurityError")
        self.assertEqual(play_to_the_end(b), 0)
        self.assertNotIn("Runtime error", b.console_panel())
        self.assertEqual(memory_record(b), "0")

    def test_each_refusal_ends_in_play_with_the_notice(self):
        for name, script, kept in REFUSALS:
            with self.subTest(name):
                self.b = b = web.Browser(script)
                try:
                    b.open(self.server.url)
                    b.to_menu()
                    if name != "locks_refused_later":
                        if kept:
                            self.assertEqual(b.notice(), "")
                        else:
                            self.wait_notice(b, NOT_KEPT)
                    self.assertEqual(play_to_the_end(b), 0)
                    self.assertNotIn("Runtime error", b.console_panel())
                    self.assertEqual(memory_record(b), "0")
                    if kept:
                        self.assertEqual(b.stored("score.dat"), "0")
                    else:
                        self.wait_notice(b, NOT_KEPT)
                        if not name.startswith("idb"):
                            # Written by nobody: the tab that went on without the lock
                            # stored nothing that could replace another tab's record.
                            self.assertIsNone(b.stored("score.dat"))
                finally:
                    b.close()
                    self.b = None


if __name__ == "__main__":
    unittest.main()
