"""What the page costs the network: a first visit sends each file once, the worker taking
from the browser's cache what the page has just loaded, and never the JavaScript fallback
nor a memory image; a second visit fetches nothing but the worker's check; a browser
without WebAssembly still gets the fallback and plays."""
import functools
import gzip
import http.server
import importlib.machinery
import importlib.util
import os
import threading
import time
import unittest
from collections import Counter

import browser as web


def _serve_web():
    """scripts/serve-web as a module: its handler, headers and types."""
    loader = importlib.machinery.SourceFileLoader("serve_web", os.path.join(web.ROOT, "scripts", "serve-web"))
    spec = importlib.util.spec_from_loader("serve_web", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class CountingServer:
    """The site served as ./play --web serves it, every request written down as (path,
    status)."""

    def __init__(self, folder=web.SITE):
        self.folder = folder
        self.requests = []
        seen = self.requests

        class Handler(_serve_web().Handler):
            def send_response(self, code, message=None):
                seen.append((self.path.split("?")[0], int(code)))
                super().send_response(code, message)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def take(self):
        """The requests so far, forgotten from here."""
        taken = list(self.requests)
        del self.requests[:]
        return taken

    def gzip_bytes(self, requests):
        """What the requests that sent a body weigh gzipped."""
        total = 0
        for path, status in requests:
            name = os.path.join(self.folder, path.lstrip("/") or "index.html")
            if status == 200 and os.path.isfile(name):
                with open(name, "rb") as f:
                    total += len(gzip.compress(f.read(), 9))
        return total

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def settle(server, quiet_s=1.5, timeout=30):
    """Waits until no request has come for a while (the worker's install, the browser's
    own late fetches); returns the requests."""
    end = time.monotonic() + timeout
    count, since = -1, time.monotonic()
    while time.monotonic() < end:
        if len(server.requests) != count:
            count, since = len(server.requests), time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            return server.take()
        time.sleep(0.05)
    raise AssertionError("the requests never stopped: %s" % server.requests)


class WeightTest(unittest.TestCase):
    def setUp(self):
        self.server = CountingServer()
        self.b = None

    def tearDown(self):
        if self.b:
            self.b.close()
        self.server.close()

    def test_a_first_visit_sends_each_file_once_and_a_second_only_the_workers_check(self):
        self.b = b = web.Browser()
        b.open(self.server.url)
        b.wait_for("logo")
        self.assertEqual(b.wait_worker(), "activated")
        b.wait_controlled()
        first = settle(self.server)
        bodies = Counter(path for path, status in first if status == 200)
        self.assertEqual([p for p, n in bodies.items() if n > 1], [], first)
        for unneeded in ("/strelnice.wasm.js", "/strelnice.js.mem", "/icon-512.png"):
            self.assertNotIn(unneeded, bodies, first)
        for needed in ("/", "/strelnice.js", "/strelnice.wasm", "/strelnice.data", "/sw.js"):
            self.assertIn(needed, bodies, first)
        self.assertLessEqual(len(first), 12, first)

        b.reload()
        b.to_menu()
        second = settle(self.server)
        self.assertTrue(second, "the worker never asked the host for its build")
        self.assertEqual({path for path, _ in second}, {"/sw.js"}, second)
        # Nothing came again: the worker answered "not modified".
        self.assertEqual({status for _, status in second}, {304}, second)

    def test_a_browser_without_webassembly_gets_the_fallback_and_plays(self):
        self.b = b = web.Browser("delete window.WebAssembly;")
        b.open(self.server.url)
        b.to_menu()
        bodies = {path for path, status in self.server.take() if status == 200}
        self.assertIn("/strelnice.wasm.js", bodies)
        self.assertNotIn("/strelnice.js.mem", bodies)


if __name__ == "__main__":
    unittest.main()
