"""A host that is down behind a proxy: every file answers with the proxy's server error,
and the page the worker keeps comes up in its place, isolated, to the menu."""
import http.server
import threading
import unittest

import browser as web


class ErrorProxy:
    """Answers every request on `port` with `status`, as a proxy does for a host it cannot reach."""

    def __init__(self, port, status):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"proxy error"
                self.send_response(status)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ProxyErrorTest(unittest.TestCase):
    def test_a_proxys_server_error_shows_the_kept_page(self):
        server = web.Server()
        b = web.Browser()
        self.addCleanup(b.close)
        b.open(server.url)
        self.assertEqual(b.wait_worker(), "activated")
        b.wait_controlled()
        server.close()
        for status in (503, 500):
            with self.subTest(status=status):
                proxy = ErrorProxy(server.port, status)
                try:
                    b.reload()
                    self.assertNotIn("proxy error", b.js("return document.body.innerText"))
                    b.to_menu()
                    self.assertIs(b.js("return crossOriginIsolated"), True)
                finally:
                    proxy.close()


if __name__ == "__main__":
    unittest.main()
