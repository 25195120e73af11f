// The browser device: the emulated PC's monitor, keyboard and mouse on the page's canvas,
// and the browser's game pads, for the program compiled to WebAssembly. The program runs
// on the page's only thread, so every wait suspends it (ASYNCIFY) and gives the browser
// its turn: that is when input events come in, and an event that comes ends the wait at
// once. The game directory is the browser's persistent storage, loaded before the program
// starts; the record's fsync writes it back (storage.js).
#include "platform/devices/web/canvas.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/event_queue.h"
#include "platform/devices/host_device.h"
#include "platform/devices/pad_sight.h"
#include "platform/devices/pause_band.h"
#include "platform/devices/pc_keys.h"
#include "platform/machine/compose.h"
#include "platform/machine/frame_log.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/shared_lock.h"
#include "platform/machine/zlib_codec.h"

// The JavaScript half (canvas.js). js_wait, js_mount_game_dir, js_tabs_lock, js_deflate,
// js_inflate and js_sleep_forever suspend the program until the page wakes it.
extern "C" {
void js_install();
int js_time_of_day_cs();
int js_pointer_present();
int js_away();
void js_wait(double deadline_ms, int exact);
void js_present(const uint8_t* rgba, int x, int y, int w, int h);
int js_mount_game_dir();
void js_ended(int status);
void js_replay_pace(int pace);
int js_frame_log_wanted();
void js_frame_log_line(const char* line);
void js_sleep_forever();
int js_tabs_lock(const char* name, double wait_ms);
void js_tabs_unlock(const char* name);
int js_deflate(const char* data, int size);
int js_inflate(const char* data, int size, int limit);
void js_zlib_take(char* out);
}

namespace {

constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

class CanvasDevice;
CanvasDevice* g_canvas = nullptr;

// The record's lock for every tab of the site: each tab's game directory is a copy in
// its own memory, so the lock file there serialises nothing. Once held, the tab reads the
// locked file afresh from the store, so that it never replaces what another tab wrote.
class TabsLock : public SharedDirLock {
   public:
    bool take(const char* name, uint64_t give_up_us) override {
        const uint64_t now = host_now_us();
        const double wait_ms =
            give_up_us > now ? static_cast<double>(give_up_us - now) / 1000.0 : 0.0;
        return js_tabs_lock(name, wait_ms) == 0;
    }
    void release(const char* name) override { js_tabs_unlock(name); }
};

// The page's build has no zlib: the browser's CompressionStream and DecompressionStream
// make and read the same format.
class BrowserZlib : public ZlibCodec {
   public:
    bool deflate(std::string_view data, std::string& out) override {
        const int made = js_deflate(data.data(), static_cast<int>(data.size()));
        if (made < 0) return false;
        take(made, out);
        return true;
    }
    Inflated inflate(std::string_view stream, size_t limit, std::string& out) override {
        const int made = js_inflate(stream.data(), static_cast<int>(stream.size()),
                                    static_cast<int>(std::min<size_t>(limit, INT32_MAX)));
        switch (made) {
            case -1:
                return Inflated::UNAVAILABLE;
            case -3:
                return Inflated::TOO_LARGE;
            default:
                if (made < 0) return Inflated::DAMAGED;
                take(made, out);
                return Inflated::OK;
        }
    }

   private:
    static void take(int size, std::string& out) {
        out.resize(static_cast<size_t>(size));
        js_zlib_take(out.data());
    }
};

// 0x00RRGGBB as the canvas's bytes R, G, B, A in memory.
uint32_t canvas_pixel(uint32_t rgb) {
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// The Gamepad API's standard mapping, button by button, as the pads' sight names them;
// -1 for one that does nothing (the stick presses, the middle button).
constexpr int STANDARD_BUTTONS[] = {PAD_A,  PAD_B,    PAD_X,    PAD_Y,     PAD_LB, PAD_RB,
                                    PAD_LT, PAD_RT,   PAD_BACK, PAD_START, -1,     -1,
                                    PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT};

uint32_t pad_held(uint32_t standard) {
    uint32_t held = 0;
    for (int i = 0; i < static_cast<int>(std::size(STANDARD_BUTTONS)); ++i)
        if ((standard & (uint32_t{1} << i)) != 0 && STANDARD_BUTTONS[i] >= 0)
            held |= uint32_t{1} << STANDARD_BUTTONS[i];
    return held;
}

class CanvasDevice : public Device, private PadOutput {
   public:
    explicit CanvasDevice(const DisplaySettings& display)
        : rgba_(SCREEN_PIXELS, canvas_pixel(0)), display_(display) {
        g_canvas = this;
        js_install();
        pointer_ = js_pointer_present() != 0;
        js_mount_game_dir();
        set_shared_dir_lock(&tabs_lock_);
        set_zlib_codec(&zlib_);
        if (js_frame_log_wanted() != 0) frame_log_to(js_frame_log_line);
    }

    ~CanvasDevice() override {
        frame_log_to(nullptr);
        set_zlib_codec(nullptr);
        set_shared_dir_lock(nullptr);
        g_canvas = nullptr;
    }

    CanvasDevice(const CanvasDevice&) = delete;
    CanvasDevice& operator=(const CanvasDevice&) = delete;

    bool pointer_available() override { return pointer_; }

    bool start_graphics() override { return true; }

    // emscripten's CLOCK_MONOTONIC is performance.now(), as the page's waits count it; the
    // game's clock leaves out the time the page was away.
    uint64_t now_us() override {
        last_now_us_ = std::max(last_now_us_, host_now_us() - away_us_);
        return last_now_us_;
    }

    uint32_t time_of_day_cs() override { return static_cast<uint32_t>(js_time_of_day_cs()); }

    bool poll(DeviceEvent& ev) override {
        hold_if_away();
        return queue_.pop(ev);
    }

    void wait(uint64_t deadline_us) override { suspend(deadline_us, true); }

    void wait_coarse(uint64_t deadline_us) override { suspend(deadline_us, false); }

    // Nothing but the page's input events can end it (the page has no signals): no
    // timer wakes the program meanwhile, so a screen that waits for the player costs
    // nothing.
    void wait_for_input(uint64_t /*deadline_us*/) override {
        hold_if_away();
        if (!queue_.empty()) return;
        js_wait(std::numeric_limits<double>::infinity(), 0);
        hold_if_away();
    }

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
        frame_log_picture(rgb);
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
        push_pointer(std::clamp(static_cast<int>(x * SCREEN_W / w), 0, SCREEN_W - 1),
                     std::clamp(static_cast<int>(y * SCREEN_H / h), 0, SCREEN_H - 1));
    }

    void buttons(uint16_t buttons) {
        mouse_buttons_ = buttons;
        push_buttons();
    }

    // Pad `index`'s state as the page read it: the standard mapping's buttons (bit n for
    // button n) and its left stick, in the sight's range. `fresh`: the page sees it first.
    void pad(int index, bool fresh, uint32_t standard, int x, int y) {
        const uint64_t now = host_now_us();
        if (fresh) pads_.arrive(index, pad_held(standard));
        pads_.hold(index, pad_held(standard), now);
        pads_.stick(index, PAD_STICK_X, x);
        pads_.stick(index, PAD_STICK_Y, y);
    }

    void pad_gone(int index) { pads_.leave(index); }

    // The sight moved on for the time since its last step; whether the pads put anything
    // in the queue since the last call, for the page to wake the program.
    bool pad_step() {
        pads_.step(host_now_us(), pointer_x_, pointer_y_);
        const bool pushed = pad_pushed_;
        pad_pushed_ = false;
        return pushed;
    }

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
    void push_buttons() {
        queue_.push_buttons(static_cast<uint16_t>(mouse_buttons_ | pad_buttons_));
    }

    void push_pointer(int x, int y) {
        pointer_x_ = x;
        pointer_y_ = y;
        queue_.push_pointer(x, y);
    }

    void pad_pointer(int x, int y) override {
        push_pointer(x, y);
        pad_pushed_ = true;
    }

    void pad_buttons(uint16_t buttons) override {
        pad_buttons_ = buttons;
        push_buttons();
        pad_pushed_ = true;
    }

    void pad_key(char ch) override {
        PcKey pc;
        if (translate_char(static_cast<unsigned char>(ch), pc)) queue_.push_key(pc);
        pad_pushed_ = true;
    }

    // The page's leaving wakes the wait (canvas.js), which is then held and goes on with
    // what was left of it.
    void suspend(uint64_t deadline_us, bool exact) {
        for (;;) {
            hold_if_away();
            if (!queue_.empty()) return;
            if (now_us() >= deadline_us) return;
            js_wait(static_cast<double>(deadline_us + away_us_) / 1000.0, exact ? 1 : 0);
            if (!display_.pause_when_away || js_away() == 0) return;
        }
    }

    // With the pause when away, while the page is hidden or without the focus it has had,
    // the game's clock stands still and its input is let go: only where the pointer and
    // the buttons are when the player is back is kept.
    void hold_if_away() {
        if (!display_.pause_when_away || js_away() == 0) return;
        const uint64_t from = host_now_us();
        show_pause_band(true);
        KeptWhileAway kept;
        for (;;) {
            DeviceEvent ev;
            while (queue_.pop(ev)) kept.take(ev);
            if (js_away() == 0) break;
            js_wait(std::numeric_limits<double>::infinity(), 0);
        }
        if (kept.pointer) queue_.push(*kept.pointer);
        if (kept.buttons) queue_.push(*kept.buttons);
        show_pause_band(false);
        away_us_ += host_now_us() - from;
    }

    // The band with the paused text in the status line's white on black over the picture
    // shown, or the picture shown again.
    void show_pause_band(bool on) {
        const size_t band_at = static_cast<size_t>(PAUSE_BAND_Y) * SCREEN_W;
        const size_t band_pixels = static_cast<size_t>(PAUSE_BAND_H) * SCREEN_W;
        const auto band_begin = rgba_.begin() + static_cast<std::ptrdiff_t>(band_at);
        if (!on) {
            std::copy(under_band_.begin(), under_band_.end(), band_begin);
        } else {
            under_band_.assign(band_begin, band_begin + static_cast<std::ptrdiff_t>(band_pixels));
            draw_pause_band(rgba_.data(), display_.paused_text, canvas_pixel(PC_PALETTE[0]),
                            canvas_pixel(PC_PALETTE[15]));
        }
        js_present(reinterpret_cast<const uint8_t*>(rgba_.data()), 0, PAUSE_BAND_Y, SCREEN_W,
                   PAUSE_BAND_H);
    }

    std::vector<uint32_t> rgba_;
    DisplaySettings display_;
    // The picture under the paused band, while it is shown.
    std::vector<uint32_t> under_band_;
    // How long the page has been away, with the pause when away.
    uint64_t away_us_ = 0;
    TabsLock tabs_lock_;
    BrowserZlib zlib_;
    EventQueue queue_;
    uint64_t last_now_us_ = 0;
    bool pointer_ = false;
    // The mouse's buttons and the pads', pushed as one level; where the pointer was put
    // last, by either.
    uint16_t mouse_buttons_ = 0;
    uint16_t pad_buttons_ = 0;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    PadSight pads_{*this};
    bool pad_pushed_ = false;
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

EMSCRIPTEN_KEEPALIVE void web_pad(int index, int fresh, int standard_buttons, int x, int y) {
    if (g_canvas != nullptr)
        g_canvas->pad(index, fresh != 0, static_cast<uint32_t>(standard_buttons), x, y);
}

EMSCRIPTEN_KEEPALIVE void web_pad_gone(int index) {
    if (g_canvas != nullptr) g_canvas->pad_gone(index);
}

EMSCRIPTEN_KEEPALIVE int web_pad_step() {
    return g_canvas != nullptr && g_canvas->pad_step() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int web_key(int usage, int mods, int layout_char, int repeat) {
    if (g_canvas == nullptr || usage <= 0 || usage > 0xFFFF) return 0;
    return g_canvas->key(static_cast<uint16_t>(usage), static_cast<uint16_t>(mods),
                         static_cast<uint32_t>(layout_char), repeat != 0);
}
}

// The page's program has no process signals to take over.
void take_over_process_signals() {}

void show_replay_pace(int pace) {
    js_replay_pace(pace);
}

// The page sizes and shows its picture itself.
std::unique_ptr<Device> open_host_device(const DisplaySettings& display) {
    return std::make_unique<CanvasDevice>(display);
}
