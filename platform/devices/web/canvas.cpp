// The browser device: the emulated PC's monitor, keyboard and mouse on the page's canvas,
// for the program compiled to WebAssembly. The program runs on the page's only thread, so
// every wait suspends it (ASYNCIFY) and gives the browser its turn: that is when input
// events come in, and an event that comes ends the wait at once. The game directory is
// the browser's persistent storage, loaded before the program starts; the record's
// fsync writes it back (web/storage.js).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/devices/event_queue.h"
#include "platform/devices/host_device.h"
#include "platform/devices/pc_keys.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

// The JavaScript half. Module.canvas is the page's canvas; Module.fullscreenElement, when
// the page gives one, is what goes fullscreen. Input handlers hand their events to the
// exports below and then end the wait in progress (Module.dev.nudge).
// clang-format off
EM_JS(void, js_install, (), {
    var d = {wake: null, tick: null, image: null, imagePtr: 0, firstFrameMs: 0, spinMs: 4};
    Module.dev = d;
    var canvas = Module.canvas;
    d.ctx = canvas.getContext("2d", {alpha: false});
    var channel = new MessageChannel();
    channel.port1.onmessage = function() { if (d.tick) d.tick(); };
    d.port = channel.port2;
    d.nudge = function() { if (d.wake) d.wake(); };

    function place(e) {
        var r = canvas.getBoundingClientRect();
        Module._web_pointer(e.clientX - r.left, e.clientY - r.top, r.width, r.height);
    }
    /* Mouse buttons count only for a press that began on the canvas. */
    var held = false;
    /* Touch: one finger is the left button where it lies, two fingers the right button;
       a touch that had two fingers stays the right button until every finger is up. Fingers
       never land together, so a first finger is the left button only once no second one
       has come within a moment; a tap shorter than that is a press of that moment. */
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
    canvas.addEventListener("pointerdown", function(e) {
        e.preventDefault();
        if (e.pointerType === "touch") {
            touchDown(e);
        } else {
            held = true;
            canvas.setPointerCapture(e.pointerId);
            place(e);
            Module._web_buttons(e.buttons & 7);
        }
        d.nudge();
    });
    window.addEventListener("pointermove", function(e) {
        if (e.pointerType === "touch") {
            if (!touches.has(e.pointerId)) return;
            var first = touches.keys().next().value === e.pointerId;
            touches.set(e.pointerId, e);
            if (first) place(e);
        } else {
            place(e);
            /* A second button pressed during a hold comes as a move. */
            if (held) Module._web_buttons(e.buttons & 7);
        }
        d.nudge();
    });
    function up(e) {
        if (e.pointerType === "touch") {
            touchUp(e);
        } else {
            if (!held) return;
            var b = e.type === "pointercancel" ? 0 : e.buttons & 7;
            if (b === 0) held = false;
            Module._web_buttons(b);
        }
        d.nudge();
    }
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    canvas.addEventListener("contextmenu", function(e) { e.preventDefault(); });

    /* KeyboardEvent.code as the USB HID usage of the key's position. */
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
        if (code.length === 4 && code.startsWith("Key")) return code.charCodeAt(3) - 61;
        if (code.length === 6 && code.startsWith("Digit")) {
            n = code.charCodeAt(5) - 48;
            return n === 0 ? 39 : 29 + n;
        }
        if (code.length === 7 && code.startsWith("Numpad")) return 88 + code.charCodeAt(6) - 48;
        if (code.startsWith("F")) {
            n = Number(code.substring(1));
            if (n >= 1 && n <= 12) return 57 + n;
        }
        return 0;
    }
    function layoutChar(key) {
        var chars = Array.from(key || "");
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
    window.addEventListener("keydown", function(e) {
        var mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                   (e.getModifierState("CapsLock") ? 8 : 0) | (e.getModifierState("NumLock") ? 16 : 0);
        /* AltGr, which some systems send as Ctrl+Alt, is the layout's third level. */
        if (e.getModifierState("AltGraph")) mods = (mods & ~6) | 32;
        var taken = Module._web_key(usage(e.code), mods, layoutChar(e.key), e.repeat ? 1 : 0);
        /* The fullscreen switch needs the key press itself to be allowed. */
        if (taken === 2) d.toggleFullscreen();
        /* The browser keeps its own Ctrl and Meta shortcuts. */
        if (taken !== 0 && !e.ctrlKey && !e.metaKey) e.preventDefault();
        d.nudge();
    });
    /* The page's own keys, for devices without a keyboard. */
    d.pageKey = function(code, key) {
        Module._web_key(usage(code), 0, layoutChar(key), 0);
        d.nudge();
    };
});

EM_JS(double, js_now_ms, (), { return performance.now(); });

EM_JS(int, js_time_of_day_cs, (), {
    var t = new Date();
    return ((t.getHours() * 60 + t.getMinutes()) * 60 + t.getSeconds()) * 100 + Math.floor(t.getMilliseconds() / 10);
});

// Pointer events are how the page hears of a mouse, a pen or a finger; a browser without
// them has no mouse for the program.
EM_JS(int, js_pointer_present, (), { return typeof window.PointerEvent === "function" ? 1 : 0; });

// Suspends until `deadline_ms` on performance.now() or the next input event. A timer
// takes the bulk; an exact wait spends its last few milliseconds in MessageChannel
// messages, which the browser does not clamp as it clamps timers, and which let input
// events through between them; the last fraction of a millisecond, shorter than a
// message's round trip, is spun (input that comes then is taken right after).
EM_JS(void, js_wait, (double deadline_ms, int exact), {
    Asyncify.handleSleep(function(wakeUp) {
        var d = Module.dev;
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
                    /* A late timer lengthens the last stretch at once; it shortens slowly. */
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
});

EM_JS(void, js_present, (const uint8_t* rgba, int x, int y, int w, int h), {
    var d = Module.dev;
    if (d.imagePtr !== rgba || d.image.data.buffer !== HEAPU8.buffer) {
        d.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
        d.imagePtr = rgba;
    }
    d.ctx.putImageData(d.image, 0, 0, x, y, w, h);
    if (!d.firstFrameMs) d.firstFrameMs = performance.now();
});

// The game directory: the stored copy (web/storage.js) loaded into a directory of its
// own, which becomes the working directory, with the shipped logo file put there on
// first use as the desktop launcher does. Without IndexedDB (private mode) it is a
// directory in memory for this visit. Returns whether the record will be kept.
EM_JS(int, js_mount_game_dir, (), {
    return Asyncify.handleSleep(function(wakeUp) {
        var dir = "/strelnice";
        FS.mkdir(dir);
        function ready(kept) {
            FS.chdir(dir);
            if (!FS.analyzePath("logo.dat").exists) FS.writeFile("logo.dat", FS.readFile("/shipped/logo.dat"));
            if (Module.onStorage) Module.onStorage(kept);
            wakeUp(kept ? 1 : 0);
        }
        GameDir.load(dir, ready);
    });
});

EM_JS(void, js_ended, (int status), {
    if (Module.onEnd) Module.onEnd(status);
});

// The program's end: it stays suspended for good, the last screen on the canvas.
EM_JS(void, js_sleep_forever, (), {
    Asyncify.handleSleep(function() {});
});
// clang-format on

namespace {

constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

class CanvasDevice;
CanvasDevice* g_canvas = nullptr;

// 0x00RRGGBB as the canvas's bytes R, G, B, A in memory.
uint32_t canvas_pixel(uint32_t rgb) {
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

class CanvasDevice : public Device {
   public:
    CanvasDevice() : rgba_(SCREEN_PIXELS, canvas_pixel(0)) {
        g_canvas = this;
        js_install();
        pointer_ = js_pointer_present() != 0;
        js_mount_game_dir();
    }

    ~CanvasDevice() override { g_canvas = nullptr; }

    CanvasDevice(const CanvasDevice&) = delete;
    CanvasDevice& operator=(const CanvasDevice&) = delete;

    bool pointer_available() override { return pointer_; }

    bool start_graphics() override { return true; }

    uint64_t now_us() override {
        const auto t = static_cast<uint64_t>(js_now_ms() * 1000.0);
        last_now_us_ = std::max(last_now_us_, t);
        return last_now_us_;
    }

    uint32_t time_of_day_cs() override { return static_cast<uint32_t>(js_time_of_day_cs()); }

    bool poll(DeviceEvent& ev) override { return queue_.pop(ev); }

    void wait(uint64_t deadline_us) override { suspend(deadline_us, true); }

    void wait_coarse(uint64_t deadline_us) override { suspend(deadline_us, false); }

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        if (count <= 0) {
            rects = &whole;
            count = 1;
        }
        for (int i = 0; i < count; ++i) {
            const Rect r = clip_to_screen(rects[i]);
            if (r.w <= 0 || r.h <= 0) continue;
            for (int y = r.y; y < r.y + r.h; ++y) {
                const size_t row = static_cast<size_t>(y) * SCREEN_W;
                for (int x = r.x; x < r.x + r.w; ++x)
                    rgba_[row + static_cast<size_t>(x)] =
                        canvas_pixel(rgb[row + static_cast<size_t>(x)]);
            }
            js_present(reinterpret_cast<const uint8_t*>(rgba_.data()), r.x, r.y, r.w, r.h);
        }
        // The canvas keeps what it was given.
        return true;
    }

    [[noreturn]] void halt(int status) override {
        std::fflush(stdout);
        // The monitor keeps showing the last screen, as it would after the program's end.
        std::vector<uint32_t> frame(SCREEN_PIXELS, 0);
        compose(frame.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        present(frame.data(), nullptr, 0);
        js_ended(status);
        js_sleep_forever();
        __builtin_unreachable();
    }

    void pointer(double x, double y, double w, double h) {
        if (w <= 0 || h <= 0) return;
        // The canvas is the picture, scaled evenly: its area maps onto the screen, clamped.
        queue_.push_pointer(std::clamp(static_cast<int>(x * SCREEN_W / w), 0, SCREEN_W - 1),
                            std::clamp(static_cast<int>(y * SCREEN_H / h), 0, SCREEN_H - 1));
    }

    void buttons(uint16_t buttons) { queue_.push_buttons(buttons); }

    // 0: not the game's; 1: taken; 2: the fullscreen switch, for the page to flip.
    int key(uint16_t usage, uint16_t mods, uint32_t layout_char, bool repeat) {
        if (usage == 0) return 0;
        if (is_fullscreen_toggle(usage, mods)) return repeat ? 1 : 2;
        if (is_ctrl_break(usage, mods)) {
            queue_.push_ctrl_break();
            return 1;
        }
        PcKey pc;
        if (!translate_key(usage, mods, layout_char, pc)) return 0;
        queue_.push_key(pc);
        return 1;
    }

   private:
    void suspend(uint64_t deadline_us, bool exact) {
        if (!queue_.empty()) return;
        if (now_us() >= deadline_us) return;
        js_wait(static_cast<double>(deadline_us) / 1000.0, exact ? 1 : 0);
    }

    std::vector<uint32_t> rgba_;
    EventQueue queue_;
    uint64_t last_now_us_ = 0;
    bool pointer_ = false;
};

}  // namespace

// Called by the page's input handlers while the program is suspended.
extern "C" {
EMSCRIPTEN_KEEPALIVE void web_pointer(double x, double y, double w, double h) {
    if (g_canvas != nullptr) g_canvas->pointer(x, y, w, h);
}

EMSCRIPTEN_KEEPALIVE void web_buttons(int buttons) {
    if (g_canvas != nullptr) g_canvas->buttons(static_cast<uint16_t>(buttons & 7));
}

EMSCRIPTEN_KEEPALIVE int web_key(int usage, int mods, int layout_char, int repeat) {
    if (g_canvas == nullptr || usage <= 0 || usage > 0xFFFF) return 0;
    return g_canvas->key(static_cast<uint16_t>(usage), static_cast<uint16_t>(mods),
                         static_cast<uint32_t>(layout_char), repeat != 0);
}
}

// The page's program has no process signals to take over.
void take_over_process_signals() {}

std::unique_ptr<Device> open_host_device() {
    return std::make_unique<CanvasDevice>();
}
