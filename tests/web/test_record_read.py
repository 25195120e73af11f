"""The record's fresh read inside the tabs' lock failing: the tab ends as a failed read
ends on the desktop, with the run-time error and the page's notice, and never writes the
older copy it holds over the record that another tab stored meanwhile."""
import time
import unittest

import browser as web

# The store's reads fail once the test asks: a get that throws, or one whose transaction
# is aborted. The page's first load reads by cursor, so only the fresh reads meet it.
FAIL_FRESH_READ = r"""
(function() {
  var get = IDBObjectStore.prototype.get;
  IDBObjectStore.prototype.get = function() {
    var how = window.__failFreshRead;
    if (how === "throw") throw new DOMException("injected", "UnknownError");
    var request = get.apply(this, arguments);
    if (how === "abort") this.transaction.abort();
    return request;
  };
})();
"""


class FreshReadTest(web.PageCase):
    def test_a_failed_fresh_read_ends_with_error_100_and_keeps_the_other_tabs_record(self):
        # The tab holds "-5" (which its 0 points beat) or no record at all when the other
        # tab stores "50"; then its fresh reads fail.
        for how, loaded in (("throw", "-5"), ("abort", None)):
            with self.subTest(how=how, loaded=loaded):
                b = web.Browser(FAIL_FRESH_READ)
                try:
                    b.open(self.server.url)
                    b.wait_for("logo")
                    if loaded is not None:
                        b.store("score.dat", loaded)
                        b.reload()
                        b.wait_for("logo")
                    b.store("score.dat", "50")
                    b.js("window.__failFreshRead = arguments[0];", how)
                    b.to_menu()
                    b.key("5")
                    b.wait_for(("playing", "death"))
                    end = time.monotonic() + 90
                    status = None
                    while status is None:
                        self.assertLess(time.monotonic(), end, "the program did not end")
                        look = b.look()
                        self.assertNotEqual(look["stage"], "result", "the result screen came up")
                        if look["stage"] == "death":
                            b.key(" ")
                            time.sleep(0.5)
                        time.sleep(0.01)
                        status = b.js("return document.body.dataset.status || null")
                    self.assertEqual(int(status), 100)
                    self.assertTrue(b.console_panel().endswith("Runtime error 100 at show_result."),
                                    b.console_panel())
                    self.assertNotEqual(b.notice(), "")
                    b.js("window.__failFreshRead = null;")
                    self.assertEqual(b.stored("score.dat"), "50")
                finally:
                    b.close()


if __name__ == "__main__":
    unittest.main()
