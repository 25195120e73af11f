"""The page without the network: its worker keeps one build's files whole, answers from them
when the server is gone with the page still isolated (the fine clock), and a failing worker,
manifest or store leaves the page to the network as before."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import browser as web


def stamp(folder):
    """The worker written anew for the folder's files, as the build writes it; its cache."""
    subprocess.run(["cmake", "-DSITE_DIR=" + folder, "-P", os.path.join(web.ROOT, "web", "stamp-worker.cmake")],
                   check=True, stdout=subprocess.DEVNULL)
    return kept_set(folder)


def kept_set(folder):
    """The cache name and the files' digests that the folder's worker keeps."""
    with open(os.path.join(folder, "sw.js")) as f:
        text = f.read()
    version = re.search(r'var VERSION = "([0-9a-f]+)";', text).group(1)
    files = json.loads(re.search(r"var FILES = (\{.*?\});", text, re.S).group(1))
    return "strelnice-" + version, files


def append(folder, name, text):
    with open(os.path.join(folder, name), "a") as f:
        f.write(text)


def mark(folder):
    """The page of a new build: the same page, marked in its body."""
    path = os.path.join(folder, "index.html")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace("</body>", "<!-- the new build -->\n</body>"))


class OfflineTest(unittest.TestCase):
    def setUp(self):
        self.b = None
        self.server = None
        self.site = tempfile.mkdtemp(prefix="strelnice-site-")
        shutil.copytree(web.SITE, self.site, dirs_exist_ok=True)

    def tearDown(self):
        if self.b:
            self.b.close()
        if self.server:
            self.server.close()
        shutil.rmtree(self.site, ignore_errors=True)

    def offline_reload(self):
        """The server stopped and the page reloaded; the server is back on the same port after."""
        self.stopped = self.server
        self.server = None
        self.stopped.close()
        self.b.reload()
        self.b.to_menu()
        self.assertIs(self.b.js("return crossOriginIsolated"), True, "the page lost its isolation offline")

    def test_a_second_visit_without_the_server_reaches_the_menu_isolated(self):
        self.server = web.Server(self.site)
        self.b = b = web.Browser()
        b.open(self.server.url)
        self.assertEqual(b.wait_worker(), "activated")
        b.wait_controlled()
        name, files = kept_set(self.site)
        self.assertEqual(b.cache_names(), [name])
        self.assertEqual(b.cached_digests(name), files)
        # Every browser with a worker runs WebAssembly: the fallback is left to the network.
        self.assertNotIn("strelnice.wasm.js", files)
        # Installable, as the game's app in fullscreen with its icons.
        self.assertEqual(b.cdp("Page.getInstallabilityErrors")["installabilityErrors"], [])
        manifest = json.loads(b.cdp("Page.getAppManifest")["data"])
        self.assertEqual((manifest["name"], manifest["display"]), ("Strelnice", "fullscreen"))
        self.assertEqual(sorted(i["sizes"] for i in manifest["icons"]), ["192x192", "512x512"])
        self.offline_reload()

    def test_a_new_build_replaces_the_kept_files_whole_and_a_half_upload_keeps_the_old(self):
        old, old_files = kept_set(self.site)
        self.server = web.Server(self.site)
        self.b = b = web.Browser()
        b.open(self.server.url)
        self.assertEqual(b.wait_worker(), "activated")
        b.wait_controlled()

        # A new build halfway on the host: its worker and page there, its manifest not yet.
        manifest = os.path.join(self.site, "manifest.webmanifest")
        with open(manifest, "rb") as f:
            old_manifest = f.read()
        mark(self.site)
        append(self.site, "manifest.webmanifest", "\n")
        new, new_files = stamp(self.site)
        self.assertNotEqual(new, old)
        with open(manifest, "wb") as f:
            f.write(old_manifest)
        self.assertEqual(b.update_worker(), "redundant")
        self.assertEqual(b.cache_names(), [old])
        # Online the page is the host's as it is now.
        self.assertIn("the new build", b.js("return fetch('index.html').then(function(r) { return r.text(); })"))
        self.offline_reload()
        self.assertNotIn("the new build", b.js("return document.documentElement.outerHTML"))
        self.assertEqual(b.cached_digests(old), old_files)

        # The upload completed: the new set replaces the old one whole.
        self.server = self.stopped.again()
        append(self.site, "manifest.webmanifest", "\n")
        self.assertEqual(b.update_worker(), "activated")
        self.assertEqual(b.cache_names(), [new])
        self.assertEqual(b.cached_digests(new), new_files)
        self.offline_reload()
        self.assertIn("the new build", b.js("return document.documentElement.outerHTML"))

    def test_a_worker_manifest_or_store_that_fails_leaves_the_page_on_the_network(self):
        def remove(folder):
            os.remove(os.path.join(folder, "sw.js"))
            os.remove(os.path.join(folder, "manifest.webmanifest"))

        def garble(folder):
            for name in ("sw.js", "manifest.webmanifest"):
                with open(os.path.join(folder, name), "w") as f:
                    f.write("}{ not a script, nor JSON")

        def half_upload(folder):
            append(folder, "manifest.webmanifest", "\n")

        def small_store(folder):
            pass

        # (how it fails, the worker's end)
        cases = [(remove, "refused"), (garble, "refused"), (half_upload, "redundant"), (small_store, "redundant")]
        for spoil, end in cases:
            with self.subTest(spoil.__name__):
                site = tempfile.mkdtemp(prefix="strelnice-site-")
                shutil.copytree(self.site, site, dirs_exist_ok=True)
                spoil(site)
                self.server = web.Server(site)
                self.b = b = web.Browser()
                try:
                    if spoil is small_store:
                        # Far less room than the files take, as a full store leaves.
                        b.cdp("Storage.overrideQuotaForOrigin", {"origin": self.server.url.rstrip("/"),
                                                                 "quotaSize": 64 * 1024})
                    b.open(self.server.url)
                    b.to_menu()
                    state = b.wait_worker()
                    self.assertTrue(state.startswith(end), state)
                    self.assertEqual(b.cache_names(), [], "a part of a set was left kept")
                    self.assertIs(b.js("return !!navigator.serviceWorker.controller"), False)
                    b.key("5")
                    b.wait_for(("playing", "death"))
                finally:
                    b.close()
                    self.b = None
                    self.server.close()
                    self.server = None
                    shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
