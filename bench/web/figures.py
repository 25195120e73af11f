"""The browser figures, each beside its peer where it has one: delay overshoot (peer:
emscripten_sleep), a whole unattended game at difficulty 5 over its delay budget (peer:
the same game paced by emscripten_sleep), the page's parts gzipped, the requests and bytes
of a first visit and the requests of a second, load to the first frame on the canvas (a
first visit, a second one from the worker, and one with the server stopped), the renderer's
CPU on the menu, and the records two tabs racing for the record lose."""
import gzip
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import browser as web  # noqa: E402


def run_mode(server, mode, timeout=120):
    b = web.Browser()
    try:
        b.open(server.url + "bench.html?" + mode)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            lines = b.js("return window.lines || []")
            if lines and lines[-1] == "done":
                # The logo screen's echo runs into the first figure of a game.
                found = (re.search(r"[a-z][a-z0-9_]*: .*$", l) for l in lines[:-1])
                return [m.group(0) for m in found if m]
            time.sleep(0.1)
        raise RuntimeError("the %s benchmark did not finish" % mode)
    finally:
        b.close()


def metric(b, name):
    for m in b.cdp("Performance.getMetrics")["metrics"]:
        if m["name"] == name:
            return m["value"]
    return 0.0


def first_frame(b, timeout=20):
    end = time.monotonic() + timeout
    first = 0
    while not first and time.monotonic() < end:
        first = b.js("return window.Module && Module.dev ? Module.dev.firstFrameMs : 0")
        time.sleep(0.02)
    return first


def second_visits(runs=5):
    online, offline, menus = [], [], 0
    for _ in range(runs):
        server = web.Server(web.SITE)
        b = web.Browser()
        try:
            b.open(server.url)
            b.wait_worker()
            b.wait_controlled()
            b.reload()
            online.append(first_frame(b))
            server.close()
            server = None
            b.reload()
            offline.append(first_frame(b))
            b.wait_for("logo")
            b.mouse("mouseMoved", 600, 300)
            b.key(" ")
            b.wait_for("title")
            b.key(" ")
            b.wait_for("menu")
            menus += b.js("return crossOriginIsolated") is True
        finally:
            b.close()
            if server:
                server.close()
    print("offline_second_visit_isolated_menus: %d of %d" % (menus, runs))
    return [("load_to_first_frame_ms_second_visit_median", statistics.median(online)),
            ("load_to_first_frame_ms_offline_median", statistics.median(offline)),
            ("load_to_first_frame_ms_offline_max", max(offline))]


def visits():
    """What a first visit fetches from the host, the worker's fetches included, counted by
    the server, and what a second one fetches."""
    from test_weight import CountingServer, settle
    server = CountingServer()
    b = web.Browser()
    try:
        b.open(server.url)
        b.wait_for("logo")
        b.wait_worker()
        b.wait_controlled()
        first = settle(server)
        b.reload()
        b.wait_for("logo")
        second = settle(server)
    finally:
        b.close()
        server.close()
    return ["first_visit_requests: %d" % len(first),
            "first_visit_gzip_total_kib: %.1f KiB" % (server.gzip_bytes(first) / 1024),
            "second_visit_requests: %d (%s)" % (len(second), " ".join("%s %d" % r for r in second))]


def race_lines(b, tab, until, timeout=20):
    b.driver.switch_to.window(tab)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        lines = b.js("return window.lines || []")
        if lines and lines[-1] == until:
            return lines
        time.sleep(0.01)
    raise RuntimeError("the record race did not go on; last %s" % lines)


def two_tabs(server, rounds=20):
    """Two windows of one browser run the record's transaction side by side, each round
    with a higher and a lower score that both beat the record so far, the higher in the
    two tabs by turns, both started at one moment set on the clock the tabs share. A round
    loses the record when the store then holds anything but the higher score."""
    b = web.Browser()
    try:
        tabs = [b.driver.current_window_handle, b.new_window()]
        lost, lower_last, spreads = 0, 0, []
        for r in range(rounds):
            low, high = 10 * r + 11, 10 * r + 12
            scores = (high, low) if r % 2 == 0 else (low, high)
            for tab, score in zip(tabs, scores):
                b.driver.switch_to.window(tab)
                b.open(server.url + "record_race.html?%d" % score)
            for tab in tabs:
                race_lines(b, tab, "ready")
            # Armed in the other order every other round, so neither tab is always first.
            order = tabs if r % 2 == 0 else tabs[::-1]
            at = b.js("return Date.now() + 200")
            for tab in order:
                b.driver.switch_to.window(tab)
                b.js("startAt(arguments[0])", at)
            fired = []
            for tab in tabs:
                lines = race_lines(b, tab, "done")
                if not any(l.startswith(("stored ", "kept ")) for l in lines):
                    raise RuntimeError("the record race failed: %s" % lines)
                fired.append(b.js("return window.fired"))
                # The lower score that found the higher already stored went second.
                lower_last += "kept %d over %d" % (low, high) in lines
            spreads.append(abs(fired[0] - fired[1]))
            if b.stored("score.dat") != str(high):
                lost += 1
        print("tabs_rounds: %d rounds" % rounds)
        print("tabs_records_lost: %d of %d rounds" % (lost, rounds))
        print("tabs_rounds_lower_second: %d of %d rounds" % (lower_last, rounds))
        print("tabs_start_spread_ms_max: %.1f ms" % max(spreads))
    finally:
        b.close()


def main():
    test_site = web.Server(web.TEST_SITE)
    site = web.Server(web.SITE)
    try:
        if sys.argv[1:] == ["tabs"]:
            two_tabs(test_site)
            return
        for line in run_mode(test_site, "delays"):
            print(line, flush=True)
        ours = run_mode(test_site, "game")
        peer = run_mode(test_site, "game-peer")
        for line in ours + peer:
            print(line, flush=True)
        r_ours = float([l for l in ours if l.startswith("game_wall_over_budget")][0].split(": ")[1])
        r_peer = float([l for l in peer if l.startswith("game_wall_over_budget")][0].split(": ")[1])
        print("game_wall_over_budget_ratio: %.3f" % (r_ours / r_peer))

        # The page's parts, gzipped: what a first visit can load (the fallback only where
        # WebAssembly is missing, the larger icon only for an install).
        for name in ("index.html", "strelnice.js", "strelnice.wasm", "strelnice.data", "strelnice.wasm.js",
                     "sw.js", "manifest.webmanifest", "icon-192.png", "icon-512.png"):
            with open(os.path.join(web.SITE, name), "rb") as f:
                size = len(gzip.compress(f.read(), 9))
            print("page_gzip_%s_bytes: %d B" % (re.sub(r"[.-]", "_", name), size))
        for line in visits():
            print(line, flush=True)

        # Load to first frame: navigation start to the first picture put on the canvas,
        # in a fresh browser each time (nothing cached).
        firsts = []
        for _ in range(5):
            b = web.Browser()
            try:
                b.open(site.url)
                firsts.append(first_frame(b))
            finally:
                b.close()
        print("load_to_first_frame_ms_median: %.0f ms" % statistics.median(firsts))
        print("load_to_first_frame_ms_max: %.0f ms" % max(firsts))

        # The second visit, from the worker: online (the network first), then with the
        # server stopped (from the worker's cache), to the menu.
        for name, first in second_visits():
            print("%s: %.0f ms" % (name, first))

        # The drawn picture: its share of a phone's screen, and the device pixels a picture
        # pixel takes on the desktop (whole numbers are crisp).
        b = web.Browser()
        try:
            b.open(site.url)
            b.wait_for("logo")
            for name, width, height, ratio, phone in (("phone_portrait", 393, 851, 2.625, True),
                                                      ("phone_landscape", 851, 393, 2.625, True),
                                                      ("desktop_r1", 1500, 1250, 1, False),
                                                      ("desktop_r1_5", 1500, 1250, 1.5, False),
                                                      ("desktop_r2", 1500, 1250, 2, False),
                                                      ("desktop_r3", 1500, 1250, 3, False),
                                                      ("desktop_1280x800", 1280, 800, 1, False),
                                                      ("desktop_1366x768", 1366, 768, 1, False),
                                                      ("desktop_1920x1080", 1920, 1080, 1, False),
                                                      ("desktop_2560x1440", 2560, 1440, 1, False)):
                b.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                             "deviceScaleFactor": ratio, "mobile": phone})
                end = time.monotonic() + 5
                while b.js("return window.innerWidth") != width and time.monotonic() < end:
                    time.sleep(0.02)
                time.sleep(0.1)
                _, _, w, h = b.js("return __probe.rect()")
                if phone:
                    print("picture_%s_width_percent: %.0f %%" % (name, 100 * w / width))
                    print("picture_%s_height_percent: %.0f %%" % (name, 100 * h / height))
                else:
                    print("picture_%s_device_px_per_pixel: %.3f" % (name, w * ratio / 640))
        finally:
            b.close()

        # The menu waits for the player: the renderer's task time over 30 s of it.
        b = web.Browser()
        try:
            b.open(site.url)
            b.to_menu()
            b.cdp("Performance.enable")
            time.sleep(1)
            t0, w0 = metric(b, "TaskDuration"), time.monotonic()
            n0 = b.js("return Module.dev.waits")
            time.sleep(30)
            t1, w1 = metric(b, "TaskDuration"), time.monotonic()
            n1 = b.js("return Module.dev.waits")
            print("menu_renderer_cpu_percent: %.2f %%" % (100 * (t1 - t0) / (w1 - w0)))
            # How often the program wakes with nothing to do: the device's waits that ended.
            print("menu_program_wakes_per_s: %.2f /s" % ((n1 - n0) / (w1 - w0)))
        finally:
            b.close()

        two_tabs(test_site)
    finally:
        test_site.close()
        site.close()


if __name__ == "__main__":
    main()
