"""The page in a real browser: whole journeys of the program with real input events,
its record in IndexedDB across reloads, and the page's own notices."""
import os
import unittest

import browser as web


class PageTest(web.PageCase):
    def test_fastest_game_without_a_shot_keeps_a_record_of_zero_across_a_reload(self):
        b = self.start()
        b.to_game("5")
        web.play_to_result(b)
        b.key(" ")
        b.wait_for("end")
        b.key(" ")
        self.assertEqual(b.wait_ended(), 0)
        self.assertEqual(b.stored("score.dat"), "0")
        # The scratch file never reaches the store; the record's lock file stays beside it,
        # as on the desktop, and so does the game just played.
        self.assertEqual(b.stored_names(),
                         ["last.rep", "logo.dat", "score.dat", "score.dat.lock"])
        b.reload()
        b.wait_for("logo")
        self.assertEqual(b.stored("score.dat"), "0")

    def test_a_man_shot_with_the_left_button_scores_13_and_a_box_picked_up_with_two_fingers_5(self):
        # The first target of a game that starts with a man, or with a box, and nothing
        # else: a left click on the man, or two fingers on the box (the right button, five
        # points a cycle held; a left press on a box would score 1).
        cases = [(web.shoot, web.MAN_FIRST, {0, 1}), (web.touch, web.BOX_FIRST, {0, 2})]
        for act, game, levels in cases:
            with self.subTest(act=act.__name__):
                b = self.start(game=game)
                b.to_menu()
                # Every button level the page hands to the program.
                b.js("window.__levels = []; var give = Module._web_buttons;"
                     " Module._web_buttons = function(v) { window.__levels.push(v); return give(v); };")
                b.key("4")
                b.wait_for(("playing", "death"))
                web.play_to_result(b, act)
                b.key(" ")
                b.wait_for("end")
                b.key(" ")
                self.assertEqual(b.wait_ended(), 0)
                # Only the act's button reached the program: a two-finger touch never passes
                # through a left press.
                self.assertLessEqual(set(b.js("return window.__levels")), levels)
                record = int(b.stored("score.dat"))
                if act is web.shoot:
                    self.assertEqual(record, 13)
                else:
                    self.assertGreater(record, 0)
                    self.assertEqual(record % 5, 0, record)
                b.close()
                self.b = None

    def test_q_in_the_menu_ends_on_the_text_screen_leaving_the_record(self):
        b = self.start()
        b.wait_for("logo")
        b.store("score.dat", "42\r\n")
        b.reload()
        b.to_menu()
        b.key("q")
        self.assertEqual(b.wait_ended(), 0)
        # After closegraph the canvas shows the text screen, all but black.
        self.assertGreater(b.look()["black"], 640 * 480 * 99 // 100)
        self.assertEqual(b.stored("score.dat"), "42\r\n")
        self.assertEqual(b.stored_names(), ["score.dat"])
        # "Hrat znovu" starts the program afresh.
        x, y = b.js("var r = document.getElementById('again').getBoundingClientRect();"
                    " return [r.left + r.width / 2, r.top + r.height / 2];")
        for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
            b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                               "buttons": buttons, "clickCount": 1})
        b.wait_for("logo")
        self.assertIsNone(b.js("return document.body.dataset.status || null"))

    def test_after_the_end_the_keys_are_the_pages_and_play_again(self):
        b = self.start()

        def end_in_the_menu():
            b.to_menu()
            b.key("q")
            self.assertEqual(b.wait_ended(), 0)
            end = web.time.monotonic() + 5
            while b.focused() != "again" and web.time.monotonic() < end:
                web.time.sleep(0.02)
            self.assertEqual(b.focused(), "again")

        # No key goes to the ended program nor is cancelled, the focus away from the button.
        end_in_the_menu()
        b.js("document.activeElement.blur(); window.__given = 0; var give = Module._web_key;"
             " Module._web_key = function() { window.__given++; return give.apply(null, arguments); };"
             " window.__prevented = [];"
             " window.addEventListener('keydown', function(e) { __prevented.push(e.defaultPrevented); });")
        for key in ("1", "q", " "):
            b.key(key)
        b.page_key("Enter", "Enter", 13, "\r")
        self.assertEqual(b.js("return window.__given"), 0)
        self.assertEqual(b.js("return window.__prevented"), [False] * 4)
        self.assertEqual(b.js("return document.body.dataset.status"), "0", "a key played again unfocused")
        b.js("document.getElementById('again').click()")
        b.wait_for("logo")

        # Each way a keyboard presses "Hrat znovu"; Tab from wherever the focus was left.
        cases = [("Enter", "Enter", 13, "\r", 0), (" ", "Space", 32, " ", 0), ("Enter", "Enter", 13, "\r", 10)]
        for key, code, vk, text, tabs in cases:
            with self.subTest(key=code, tabs=tabs):
                end_in_the_menu()
                if tabs:
                    b.js("document.activeElement.blur()")
                    for _ in range(tabs):
                        if b.focused() == "again":
                            break
                        b.page_key("Tab", "Tab", 9)
                    self.assertEqual(b.focused(), "again", "%d Tab presses never reached it" % tabs)
                b.page_key(key, code, vk, text)
                b.wait_for("logo")
                self.assertIsNone(b.js("return document.body.dataset.status || null"))

    def test_letters_in_the_record_stop_the_result_with_runtime_error_106(self):
        b = self.start()
        b.wait_for("logo")
        b.store("score.dat", "abc")
        b.reload()
        b.to_game("5")
        web.play_to_result(b)
        self.assertEqual(b.wait_ended(), 106)
        # As on standard output: the logo's cells, then the report on the same line.
        self.assertTrue(b.console_panel().endswith("Runtime error 106 at show_result."), b.console_panel())
        self.assertEqual(b.stored("score.dat"), "abc")

    def test_a_store_that_refuses_the_record_ends_as_a_full_disk_does(self):
        # Every write to IndexedDB is refused, as a full store refuses it.
        refuse = ("(function() { var put = IDBObjectStore.prototype.put;"
                  " IDBObjectStore.prototype.put = function() { var r = put.apply(this, arguments);"
                  " this.transaction.abort(); return r; }; })();")
        b = self.start(refuse)
        b.to_game("5")
        web.play_to_result(b)
        self.assertEqual(b.wait_ended(), 101)
        self.assertTrue(b.console_panel().endswith("Runtime error 101 at show_result."), b.console_panel())
        self.assertEqual(b.stored_names(), [])
        # The page says what the program cannot: the browser refused to keep the record.
        self.assertIn("Rekord se v tomto prohlizeci nepodarilo ulozit", b.notice())

    def test_touch_and_the_page_keys_play_without_a_keyboard(self):
        b = self.start()
        b.wait_for("logo")
        # A one-finger touch is a left click where it lies: the logo screen goes on.
        x, y = b.page_xy(320, 240)
        b.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        b.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        b.wait_for("title")

        def press(label):
            r = b.js("var label = arguments[0];"
                     " var e = [...document.querySelectorAll('#keys button')].find(function(k) {"
                     " return k.textContent === label; }).getBoundingClientRect();"
                     " return [e.left + e.width / 2, e.top + e.height / 2];", label)
            for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
                b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": r[0], "y": r[1], "button": "left",
                                                   "buttons": buttons, "clickCount": 1})

        press("mezernik")
        b.wait_for("menu")
        press("5")
        b.wait_for(("playing", "death"))

    def test_the_pointer_maps_through_the_scaling_and_clamps_to_the_screen(self):
        self.b = b = web.Browser(width=1500, height=1250)
        b.open(self.server.url)
        b.to_menu()
        left, top, w, h = b.js("return __probe.rect()")
        self.assertEqual((w, h), (1280, 960), "the picture twice over in this window")

        def cursor_after_move(page_x, page_y, x1, x2):
            b.js("__probe.keep()")
            b.cdp("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": page_x, "y": page_y})
            end = web.time.monotonic() + 5
            while web.time.monotonic() < end:
                box = b.js("return __probe.changed(arguments[0], arguments[1])", x1, x2)
                if box:
                    return box
                web.time.sleep(0.01)
            self.fail("the cursor did not move")

        # The menu's arrow has its hot spot at its tip, the top left of its cells.
        box = cursor_after_move(left + 200 + 1, top + 400 + 1, 0, 399)
        self.assertEqual((box["x1"], box["y1"]), (100, 200))
        # The right button is the game's: no context menu over the canvas.
        b.js("window.__menu = null; window.addEventListener('contextmenu',"
             " function(e) { window.__menu = e.defaultPrevented; });")
        for kind, buttons in (("mousePressed", 2), ("mouseReleased", 0)):
            b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": left + 201, "y": top + 401, "button": "right",
                                               "buttons": buttons, "clickCount": 1})
        self.assertIs(b.js("return window.__menu"), True)
        # Beyond the bottom right of the canvas: the last pixel of the screen.
        box = cursor_after_move(left + w + 80, top + h + 80, 400, 639)
        self.assertEqual((box["x1"], box["y1"]), (639, 479))

    def test_the_picture_fills_the_screen_crisp_where_whole_multiples_fill_it(self):
        # (width, height, device pixel ratio, phone): what the picture must fill; None where
        # it must be whole device pixels a picture pixel.
        cases = [
            (393, 851, 2.625, True, ("width", 0.9)),
            (851, 393, 2.625, True, ("height", 0.9)),
            (412, 915, 3, True, ("width", 0.9)),
            (360, 740, 3, True, ("width", 0.9)),
            # A room of twice the picture on the desktop, at the usual ratios.
            (1500, 1250, 1, False, None),
            (1500, 1250, 1.5, False, None),
            (1500, 1250, 2, False, None),
            (1500, 1250, 3, False, None),
        ]
        b = self.start()
        b.wait_for("logo")
        for width, height, ratio, phone, fills in cases:
            with self.subTest(width=width, height=height, ratio=ratio):
                b.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                             "deviceScaleFactor": ratio, "mobile": phone})
                end = web.time.monotonic() + 5
                while b.js("return window.innerWidth") != width and web.time.monotonic() < end:
                    web.time.sleep(0.02)
                web.time.sleep(0.1)
                left, top, w, h = b.js("return __probe.rect()")
                self.assertAlmostEqual(w / h, 4 / 3, places=2)
                self.assertGreaterEqual(left, 0)
                self.assertLessEqual(left + w, width + 0.01)
                if fills:
                    side, part = fills
                    self.assertGreaterEqual(w if side == "width" else h, part * (width if side == "width" else height))
                    self.assertEqual(b.js("return getComputedStyle(document.getElementById('screen')).imageRendering"),
                                     "pixelated")
                else:
                    device = w * ratio
                    self.assertEqual(device % 640, 0, "%g device pixels wide" % device)
                    self.assertGreaterEqual(device / 640, 2 * ratio - 0.01)
                # Every page key in sight, none cut off at either edge.
                keys = b.js("return [...document.querySelectorAll('#keys button')].filter(function(k) {"
                            " return !k.hidden; }).map(function(k) { var r = k.getBoundingClientRect();"
                            " return [r.left, r.right]; })")
                self.assertEqual(len(keys), 8)
                for k_left, k_right in keys:
                    self.assertGreaterEqual(k_left, 0)
                    self.assertLessEqual(k_right, width)
        # The pointer follows the drawn size: on the phone's picture the menu's arrow lands
        # where the finger is.
        b.cdp("Emulation.setDeviceMetricsOverride", {"width": 393, "height": 851, "deviceScaleFactor": 2.625,
                                                     "mobile": True})
        end = web.time.monotonic() + 5
        while b.js("return window.innerWidth") != 393 and web.time.monotonic() < end:
            web.time.sleep(0.02)
        b.to_menu()
        b.js("__probe.keep()")
        b.mouse("mouseMoved", 100, 200)
        end = web.time.monotonic() + 5
        box = None
        while not box and web.time.monotonic() < end:
            box = b.js("return __probe.changed(0, 399)")
            web.time.sleep(0.01)
        self.assertIsNotNone(box, "the cursor did not move")
        self.assertEqual((box["x1"], box["y1"]), (100, 200))

    def test_the_fullscreen_button_switches_the_picture(self):
        b = self.start()
        b.wait_for("logo")
        x, y = b.js("var r = document.getElementById('full').getBoundingClientRect();"
                    " return [r.left + r.width / 2, r.top + r.height / 2];")
        for kind, buttons in (("mousePressed", 1), ("mouseReleased", 0)):
            b.cdp("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                               "buttons": buttons, "clickCount": 1})
        end = web.time.monotonic() + 5
        while b.js("return document.fullscreenElement === null") and web.time.monotonic() < end:
            web.time.sleep(0.02)
        self.assertEqual(b.js("return document.fullscreenElement && document.fullscreenElement.id"), "stage")
        # The picture fills the screen (a phone leaves fullscreen by its own gesture).
        left, top, w, h = b.js("return __probe.rect()")
        self.assertGreaterEqual(h, 0.8 * b.js("return window.innerHeight"))
        b.js("document.exitFullscreen()")
        # The focus stays where it was: the keys still reach the game.
        self.assertNotEqual(b.focused(), "full")
        b.key(" ")
        b.wait_for("title")

    def test_fullscreen_and_ctrl_break_are_the_pages_not_the_games_keys(self):
        b = self.start()
        b.wait_for("logo")
        for key, code, vk, mods in (("F11", "F11", 122, 0), ("Enter", "Enter", 13, 1)):
            with self.subTest(key=key, alt=mods):
                b.special_key(key, code, vk, mods)
                end = web.time.monotonic() + 5
                while not b.js("return document.fullscreenElement !== null") and web.time.monotonic() < end:
                    web.time.sleep(0.02)
                self.assertEqual(b.js("return document.fullscreenElement && document.fullscreenElement.id"), "stage")
                b.special_key(key, code, vk, mods)
                while b.js("return document.fullscreenElement !== null") and web.time.monotonic() < end:
                    web.time.sleep(0.02)
                self.assertIsNone(b.js("return document.fullscreenElement"))
                # Any key ends the logo screen: these never reached the game.
                web.time.sleep(0.3)
                self.assertEqual(b.look()["stage"], "logo")
        # Ctrl+Break is noticed by the next key read, the menu's.
        b.special_key("Cancel", "Pause", 3, 2)
        b.key(" ")
        b.wait_for("title")
        b.key(" ")
        self.assertEqual(b.wait_ended(), 255)
        self.assertTrue(b.console_panel().endswith("^C"), b.console_panel())

    def test_the_controls_are_told_in_english_under_the_picture(self):
        b = self.start()
        b.wait_for("logo")
        text = " ".join(b.js("return document.getElementById('help').textContent").split())
        for told in ("Left button shoots", "right button on the box picks up five shots",
                     "two fingers on a touch screen", "a key goes on from the red screen", "q quits",
                     "Zivotu lives", "Zasahu hits", "Naboje shots",
                     '"Prohral jsi ! Jsi mrtev." you lost, you are dead'):
            self.assertIn(told, text)
        help_top, help_bottom, lang = b.js("var e = document.getElementById('help'), r = e.getBoundingClientRect();"
                                           " return [r.top, r.bottom, e.lang];")
        left, top, w, h = b.js("return __probe.rect()")
        self.assertEqual(lang, "en")
        # The pad's line waits for a pad.
        self.assertTrue(b.js("return document.getElementById('pad-help').offsetHeight === 0"))
        self.assertGreaterEqual(help_top, top + h, "under the picture")
        self.assertLessEqual(help_bottom, b.js("return window.innerHeight"), "in sight without scrolling")

    def test_page_notices(self):
        cases = [
            # No IndexedDB (private mode): the game plays, and the page says so.
            ("Object.defineProperty(window, 'indexedDB', {get: function() { throw new Error('no'); }});",
             "Rekord se neulozi", "logo"),
            # No WebAssembly: the same program translated to JavaScript plays.
            ("delete window.WebAssembly;", "", "logo"),
            # No pointer events: the program ends with its no-mouse message.
            ("delete window.PointerEvent;", "", None),
        ]
        for script, notice, stage in cases:
            with self.subTest(script=script):
                b = self.start(script)
                if stage:
                    b.wait_for(stage)
                    self.assertIn(notice, b.notice())
                    b.key(" ")
                    b.wait_for("title")
                else:
                    self.assertEqual(b.wait_ended(), 2)
                    self.assertIn("Tento program vyzaduje mys", b.console_panel())
                b.close()
                self.b = None
        # Opened from a file, the page says how to serve it.
        self.b = web.Browser()
        self.b.open("file://" + os.path.join(web.SITE, "index.html"))
        self.assertIn("./play --web", self.b.notice())


if __name__ == "__main__":
    unittest.main()
