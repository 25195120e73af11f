// The browser device's JavaScript half (canvas.cpp is the C++ half): the canvas, the
// keyboard, the pointer and the game pads. Module.canvas is the page's canvas;
// Module.fullscreenElement, when the page gives one, is what goes fullscreen. Input
// handlers hand their events to canvas.cpp's exports and then end the wait in progress
// (Module.dev.nudge). js_wait, js_mount_game_dir, js_tabs_lock, js_deflate, js_inflate
// and js_sleep_forever suspend the program: the CMakeLists.txt beside it names them in
// ASYNCIFY_IMPORTS.
mergeInto(LibraryManager.library, {
  js_install__sig: 'v',
  js_install: function() {
    var d = {wake: null, tick: null, image: null, imagePtr: 0, firstFrameMs: 0, spinMs: 4, ended: false, held: {}, waits: 0};
    Module.dev = d;
    var canvas = Module.canvas;
    d.ctx = canvas.getContext('2d', {alpha: false});
    var channel = new MessageChannel();
    channel.port1.onmessage = function() { if (d.tick) d.tick(); };
    d.port = channel.port2;
    d.nudge = function() { if (d.wake) d.wake(); };
    // The page's leaving and coming back end a wait, for the pause when away.
    d.hadFocus = document.hasFocus();
    document.addEventListener('visibilitychange', d.nudge);
    window.addEventListener('blur', d.nudge);
    window.addEventListener('focus', function() { d.hadFocus = true; d.nudge(); });

    function place(e) {
      var r = canvas.getBoundingClientRect();
      Module._web_pointer(e.clientX - r.left, e.clientY - r.top, r.width, r.height);
    }
    // Mouse buttons count only for a press that began on the canvas.
    var held = false;
    // Touch: one finger is the left button where it lies, two fingers the right button;
    // a touch that had two fingers stays the right button until every finger is up. Fingers
    // never land together, so a first finger is the left button only once no second one
    // has come within a moment; a tap shorter than that is a press of that moment.
    var TOUCH_GRACE_MS = 60;
    var touches = new Map();
    var twoFingers = false;
    var graceTimer = 0;
    var tapTimer = 0;
    function touchButtons() {
      if (touches.size === 0) { twoFingers = false; Module._web_buttons(0); return; }
      if (touches.size >= 2) twoFingers = true;
      place(touches.values().next().value);
      Module._web_buttons(twoFingers ? 2 : 1);
    }
    function touchDown(e) {
      if (tapTimer) { clearTimeout(tapTimer); tapTimer = 0; Module._web_buttons(0); }
      touches.set(e.pointerId, e);
      if (touches.size >= 2) {
        if (graceTimer) { clearTimeout(graceTimer); graceTimer = 0; }
        touchButtons();
        return;
      }
      place(e);
      graceTimer = setTimeout(function() { graceTimer = 0; touchButtons(); d.nudge(); }, TOUCH_GRACE_MS);
    }
    function touchUp(e) {
      if (!touches.delete(e.pointerId) || touches.size > 0) return;
      if (!graceTimer) { touchButtons(); return; }
      clearTimeout(graceTimer);
      graceTimer = 0;
      Module._web_buttons(1);
      tapTimer = setTimeout(function() { tapTimer = 0; Module._web_buttons(0); d.nudge(); }, TOUCH_GRACE_MS);
    }
    canvas.addEventListener('pointerdown', function(e) {
      e.preventDefault();
      if (e.pointerType === 'touch') {
        touchDown(e);
      } else {
        held = true;
        canvas.setPointerCapture(e.pointerId);
        place(e);
        Module._web_buttons(e.buttons & 7);
      }
      d.nudge();
    });
    window.addEventListener('pointermove', function(e) {
      if (e.pointerType === 'touch') {
        if (!touches.has(e.pointerId)) return;
        var first = touches.keys().next().value === e.pointerId;
        touches.set(e.pointerId, e);
        if (first) place(e);
      } else {
        place(e);
        // A second button pressed during a hold comes as a move.
        if (held) Module._web_buttons(e.buttons & 7);
      }
      d.nudge();
    });
    function up(e) {
      if (e.pointerType === 'touch') {
        touchUp(e);
      } else {
        if (!held) return;
        var b = e.type === 'pointercancel' ? 0 : e.buttons & 7;
        if (b === 0) held = false;
        Module._web_buttons(b);
      }
      d.nudge();
    }
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });

    // KeyboardEvent.code as the USB HID usage of the key's position.
    var named = {
      Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
      BracketLeft: 47, BracketRight: 48, Backslash: 49, IntlHash: 50, Semicolon: 51,
      Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56, CapsLock: 57,
      PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75,
      Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81,
      ArrowUp: 82, NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86,
      NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100,
      ContextMenu: 101, NumpadEqual: 103, IntlRo: 135, IntlYen: 137,
      ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
      ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231
    };
    function usage(code) {
      if (named[code]) return named[code];
      var n = 0;
      if (code.length === 4 && code.startsWith('Key')) return code.charCodeAt(3) - 61;
      if (code.length === 6 && code.startsWith('Digit')) {
        n = code.charCodeAt(5) - 48;
        return n === 0 ? 39 : 29 + n;
      }
      if (code.length === 7 && code.startsWith('Numpad')) return 88 + code.charCodeAt(6) - 48;
      if (code.startsWith('F')) {
        n = Number(code.substring(1));
        if (n >= 1 && n <= 12) return 57 + n;
      }
      return 0;
    }
    function layoutChar(key) {
      var chars = Array.from(key || '');
      return chars.length === 1 ? chars[0].codePointAt(0) : 0;
    }
    d.toggleFullscreen = function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
        return;
      }
      var target = Module.fullscreenElement || canvas;
      if (target.requestFullscreen) target.requestFullscreen().catch(function() {});
    };
    window.addEventListener('keydown', function(e) {
      // Once the program has ended, the keys work the page (its "Hrat znovu" button).
      if (d.ended) return;
      var mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
      // AltGr, which some systems send as Ctrl+Alt, is the layout's third level.
      if (e.getModifierState('AltGraph')) mods = (mods & ~6) | 32;
      var taken = Module._web_key(usage(e.code), mods, layoutChar(e.key), e.repeat ? 1 : 0);
      // The fullscreen switch needs the key press itself to be allowed.
      if (taken === 2) d.toggleFullscreen();
      // The browser keeps its own Ctrl and Meta shortcuts.
      if (taken !== 0 && !e.ctrlKey && !e.metaKey) e.preventDefault();
      d.nudge();
    });
    // Game pads (the Gamepad API, its standard mapping only): the browser sends no events
    // for what a pad does, so while one is there its state is read every animation frame,
    // and the program is woken only where that changed what the PC sees. With no pad
    // there nothing runs. Buttons go over as bit n for button n, the stick scaled to
    // -32768..32767, the triggers pressed past half their travel (as on the desktop).
    var padsSent = {};
    var padFrame = 0;
    function padAxis(v) {
      v = Number(v) || 0;
      return Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    }
    function padState(p) {
      var held = 0;
      for (var i = 0; i < 16 && i < p.buttons.length; i++) {
        var b = p.buttons[i];
        var value = typeof b === 'object' ? Number(b.value) || 0 : Number(b) || 0;
        var on = i === 6 || i === 7 ? value >= 0.5 : typeof b === 'object' ? !!b.pressed : value >= 0.5;
        if (on) held |= 1 << i;
      }
      return [held, padAxis(p.axes[0]), padAxis(p.axes[1])];
    }
    function lookAtPads() {
      padFrame = 0;
      if (d.ended) return;
      var found = [];
      try {
        found = Array.from(navigator.getGamepads ? navigator.getGamepads() || [] : []);
      } catch (e) {
        found = [];
      }
      var there = {};
      found.forEach(function(p) {
        if (!p || p.connected === false || p.mapping !== 'standard' || !p.buttons || !p.axes) return;
        var s = padState(p);
        var key = s.join(' ');
        there[p.index] = true;
        if (padsSent[p.index] === key) return;
        Module._web_pad(p.index, padsSent[p.index] === undefined ? 1 : 0, s[0], s[1], s[2]);
        padsSent[p.index] = key;
      });
      Object.keys(padsSent).forEach(function(index) {
        if (there[index]) return;
        delete padsSent[index];
        Module._web_pad_gone(Number(index));
      });
      if (Module._web_pad_step()) d.nudge();
      if (Object.keys(padsSent).length > 0) padFrame = requestAnimationFrame(lookAtPads);
    }
    function padsChanged() {
      if (!padFrame) padFrame = requestAnimationFrame(lookAtPads);
    }
    window.addEventListener('gamepadconnected', padsChanged);
    window.addEventListener('gamepaddisconnected', padsChanged);
    // A pad the browser had before the page came.
    padsChanged();

    // The page's own keys, for devices without a keyboard.
    d.pageKey = function(code, key) {
      if (d.ended) return;
      Module._web_key(usage(code), 0, layoutChar(key), 0);
      d.nudge();
    };
  },

  // Whether the page is away: hidden, or without the focus it has had (a page that never
  // had it, as a headless browser's, is not away).
  js_away__sig: 'i',
  js_away: function() {
    var d = Module.dev;
    var focused = document.hasFocus();
    if (focused) d.hadFocus = true;
    return document.hidden || (d.hadFocus && !focused) ? 1 : 0;
  },

  js_time_of_day_cs__sig: 'i',
  js_time_of_day_cs: function() {
    var t = new Date();
    return ((t.getHours() * 60 + t.getMinutes()) * 60 + t.getSeconds()) * 100 + Math.floor(t.getMilliseconds() / 10);
  },

  // Pointer events are how the page hears of a mouse, a pen or a finger; a browser without
  // them has no mouse for the program.
  js_pointer_present__sig: 'i',
  js_pointer_present: function() { return typeof window.PointerEvent === 'function' ? 1 : 0; },

  // Suspends until `deadline_ms` on performance.now() (Infinity: none, only input ends it)
  // or the next input event. A timer takes the bulk; an exact wait spends its last few
  // milliseconds in MessageChannel messages, which the browser does not clamp as it clamps
  // timers, and which let input events through between them; the last fraction of a
  // millisecond, shorter than a message's round trip, is spun (input that comes then is
  // taken right after).
  js_wait__deps: ['$Asyncify'],
  js_wait__sig: 'vdi',
  js_wait: function(deadline_ms, exact) {
    Asyncify.handleSleep(function(wakeUp) {
      var d = Module.dev;
      // Counted for the benchmark: each wait is one wake of the program.
      d.waits++;
      var timer = 0;
      var done = false;
      function finish() {
        if (done) return;
        done = true;
        if (timer) clearTimeout(timer);
        d.wake = null;
        d.tick = null;
        wakeUp();
      }
      function step() {
        timer = 0;
        var left = deadline_ms - performance.now();
        if (left <= 0) { finish(); return; }
        if (left === Infinity) return;
        if (exact && left <= 0.2) {
          while (performance.now() < deadline_ms) {}
          finish();
          return;
        }
        if (!exact) { timer = setTimeout(step, Math.ceil(left)); return; }
        if (left > d.spinMs) {
          var want = left - d.spinMs;
          var set = performance.now();
          timer = setTimeout(function() {
            // A late timer lengthens the last stretch at once; it shortens slowly.
            var late = performance.now() - set - want;
            var need = Math.min(Math.max(late + 1, 1.5), 8);
            d.spinMs = need > d.spinMs ? need : d.spinMs - (d.spinMs - need) / 32;
            step();
          }, want);
          return;
        }
        d.port.postMessage(0);
      }
      d.wake = finish;
      d.tick = step;
      step();
    });
  },

  js_present__sig: 'viiiii',
  js_present: function(rgba, x, y, w, h) {
    var d = Module.dev;
    if (d.imagePtr !== rgba || d.image.data.buffer !== HEAPU8.buffer) {
      d.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
      d.imagePtr = rgba;
    }
    d.ctx.putImageData(d.image, 0, 0, x, y, w, h);
    if (!d.firstFrameMs) d.firstFrameMs = performance.now();
  },

  // The game directory: the stored copy (storage.js) loaded into a directory of its
  // own, which becomes the working directory, with the shipped logo file put there on
  // first use as the desktop launcher does. Without IndexedDB (private mode, site data
  // blocked) it is a directory in memory for this visit, and so it is where the browser
  // refuses the tabs' shared lock: a copy kept without it could replace another tab's
  // record. Returns whether the record will be kept.
  js_mount_game_dir__deps: ['$FS', '$GameDir', '$Asyncify', '$TabsLocks', '$PageReplays'],
  js_mount_game_dir__sig: 'i',
  js_mount_game_dir: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var dir = '/strelnice';
      FS.mkdir(dir);
      GameDir.load(dir, function(stored) {
        TabsLocks.probe(dir, function(allowed) {
          var kept = stored && allowed;
          if (!kept) GameDir.forget();
          FS.chdir(dir);
          if (!FS.analyzePath('logo.dat').exists) FS.writeFile('logo.dat', FS.readFile('/shipped/logo.dat'));
          PageReplays.install(dir);
          if (Module.onStorage) Module.onStorage(kept);
          wakeUp(kept ? 1 : 0);
        });
      });
    });
  },

  // Replays. A file the page was given to play (Module.replayFile, {name, bytes}) is put
  // at /replays/NAME for the program's `--replay` (Module.arguments); and the page reads
  // the game directory's kept games with Module.gameFile(name): {bytes, mtime} or null.
  $PageReplays__deps: ['$FS'],
  $PageReplays: {
    install: function(dir) {
      var given = Module.replayFile;
      if (given) {
        FS.mkdirTree('/replays');
        FS.writeFile('/replays/' + given.name, given.bytes);
      }
      Module.gameFile = function(name) {
        var path = dir + '/' + name;
        try {
          var st = FS.stat(path);
          if (!FS.isFile(st.mode)) return null;
          return {bytes: FS.readFile(path), mtime: st.mtime};
        } catch (e) {
          return null;
        }
      };
    },
  },

  // The tabs' shared lock (Web Locks): absent (a lone copy that keeps its record),
  // refused (site data blocked: a lone copy for this visit), or there.
  $TabsLocks: {
    refused: false,
    // navigator.locks, or null where the browser has none or refuses it.
    api: function() {
      if (TabsLocks.refused) return null;
      try {
        var locks = navigator.locks;
        return locks && typeof locks.request === 'function' && typeof AbortController === 'function' ? locks : null;
      } catch (e) {
        TabsLocks.refused = true;
        return null;
      }
    },
    // callback(false) when the browser refuses its locks to the page; a lock of the
    // page's own that nobody else takes finds that out before the program starts.
    probe: function(dir, callback) {
      var locks = TabsLocks.api();
      if (!locks) return callback(!TabsLocks.refused);
      function refuse() {
        TabsLocks.refused = true;
        callback(false);
      }
      try {
        locks.request(dir + '/', {ifAvailable: true}, function() {}).then(function() { callback(true); }, refuse);
      } catch (e) {
        refuse();
      }
    },
    // A refusal that comes only at the record's lock: the tab goes on as a lone copy
    // from here, and says so.
    refusedNow: function() {
      TabsLocks.refused = true;
      GameDir.forget();
      if (Module.onStorage) Module.onStorage(false);
    },
  },

  js_ended__deps: ['$GameDir'],
  js_ended__sig: 'vi',
  js_ended: function(status) {
    var d = Module.dev;
    d.ended = true;
    // The ended program lets go of its locks, as a process's end would; the tab stays.
    Object.keys(d.held).forEach(function(name) {
      GameDir.settle(name);
      d.held[name]();
    });
    d.held = {};
    if (Module.onEnd) Module.onEnd(status);
  },

  // A replay's pace, for the page to show (Module.onReplayPace).
  js_replay_pace__sig: 'vi',
  js_replay_pace: function(pace) {
    if (Module.onReplayPace) Module.onReplayPace(pace);
  },

  // A test's look at the pictures shown: a page opened with a list
  // window.strelniceFrameLog (by the test's script, before the page's own) gets the frame
  // log's lines there, the newline cut.
  js_frame_log_wanted__sig: 'i',
  js_frame_log_wanted: function() {
    return Array.isArray(window.strelniceFrameLog) ? 1 : 0;
  },
  js_frame_log_line__sig: 'vi',
  js_frame_log_line: function(line) {
    window.strelniceFrameLog.push(UTF8ToString(line).replace(/\n$/, ""));
  },

  // The lock named after a file of the game directory, shared by every tab of the site
  // (Web Locks), held from here to js_tabs_unlock; once granted, the file is read afresh
  // from the store, and where that fails the file cannot be read until the lock is let go
  // (storage.js). 0 once held, 1 when `wait_ms` passed first with the lock held by
  // another tab. A browser without Web Locks, or one that refuses them, plays as a lone
  // copy (0 at once).
  js_tabs_lock__deps: ['$Asyncify', '$GameDir', '$TabsLocks'],
  js_tabs_lock__sig: 'iid',
  js_tabs_lock: function(namePtr, wait_ms) {
    var name = UTF8ToString(namePtr);
    var locks = TabsLocks.api();
    // The program's return from a wait comes back through here, and must meet the wait
    // again, also when the wait found the locks refused.
    if (!locks && Asyncify.state !== Asyncify.State.Rewinding) return 0;
    return Asyncify.handleSleep(function(wakeUp) {
      var d = Module.dev;
      var abort = new AbortController();
      var timer = setTimeout(function() { abort.abort(); }, Math.max(0, wait_ms));
      var granted = false;
      function refused() {
        clearTimeout(timer);
        if (granted) return;
        // Only the wait's own end is a lock held elsewhere; anything else is a refusal.
        if (abort.signal.aborted) return wakeUp(1);
        TabsLocks.refusedNow();
        wakeUp(0);
      }
      try {
        locks.request(GameDir.dir + '/' + name, {mode: 'exclusive', signal: abort.signal}, function() {
          granted = true;
          clearTimeout(timer);
          return new Promise(function(release) {
            d.held[name] = release;
            GameDir.refresh(name, function() { wakeUp(0); });
          });
        }).catch(refused);
      } catch (e) {
        refused();
      }
    });
  },

  js_tabs_unlock__deps: ['$GameDir'],
  js_tabs_unlock__sig: 'vi',
  js_tabs_unlock: function(namePtr) {
    var d = Module.dev;
    var name = UTF8ToString(namePtr);
    var release = d.held[name];
    delete d.held[name];
    GameDir.settle(name);
    if (release) release();
  },

  // The zlib format (RFC 1950) by the browser's own streams, for a device's ZlibCodec
  // (platform/machine/zlib_codec.h). js_deflate and js_inflate suspend the program until
  // the stream is through and keep what came out for js_zlib_take; they give its length,
  // or -1 for a browser without the stream, -2 for a damaged stream, -3 for more than
  // `limit` bytes, read no further than that.
  $ZlibStreams: {
    made: null,
    run: function(data, transform, limit, done) {
      var reader;
      try {
        reader = new Blob([data]).stream().pipeThrough(transform).getReader();
      } catch (e) {
        return done(-2);
      }
      var pieces = [];
      var total = 0;
      function next() {
        reader.read().then(function(r) {
          if (r.done) {
            var out = new Uint8Array(total);
            var at = 0;
            pieces.forEach(function(p) { out.set(p, at); at += p.length; });
            ZlibStreams.made = out;
            return done(total);
          }
          total += r.value.length;
          if (total > limit) {
            reader.cancel().catch(function() {});
            return done(-3);
          }
          pieces.push(r.value);
          next();
        }, function() { done(-2); });
      }
      next();
    },
  },

  js_deflate__deps: ['$Asyncify', '$ZlibStreams'],
  js_deflate__sig: 'iii',
  js_deflate: function(ptr, size) {
    if (typeof CompressionStream === 'undefined' && Asyncify.state !== Asyncify.State.Rewinding) return -1;
    var data = HEAPU8.slice(ptr, ptr + size);
    return Asyncify.handleSleep(function(wakeUp) {
      ZlibStreams.run(data, new CompressionStream('deflate'), Infinity, wakeUp);
    });
  },

  js_inflate__deps: ['$Asyncify', '$ZlibStreams'],
  js_inflate__sig: 'iiii',
  js_inflate: function(ptr, size, limit) {
    if (typeof DecompressionStream === 'undefined' && Asyncify.state !== Asyncify.State.Rewinding) return -1;
    var data = HEAPU8.slice(ptr, ptr + size);
    return Asyncify.handleSleep(function(wakeUp) {
      ZlibStreams.run(data, new DecompressionStream('deflate'), limit, wakeUp);
    });
  },

  js_zlib_take__deps: ['$ZlibStreams'],
  js_zlib_take__sig: 'vi',
  js_zlib_take: function(ptr) {
    HEAPU8.set(ZlibStreams.made, ptr);
    ZlibStreams.made = null;
  },

  // The program's end: it stays suspended for good, the last screen on the canvas.
  js_sleep_forever__deps: ['$Asyncify'],
  js_sleep_forever__sig: 'v',
  js_sleep_forever: function() {
    Asyncify.handleSleep(function() {});
  },
});
