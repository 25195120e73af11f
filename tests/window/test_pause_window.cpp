// The pause when away in the real window on the X server of $DISPLAY: a second window of
// the test's own takes the focus in the middle of a delay and gives it back later. The
// delay is held with what was left of it, the game's clock stands still meanwhile, and
// the picture shows the paused line until the window is back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

// After our headers: X.h defines CursorShape as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/x11_window.h"

namespace {

constexpr uint64_t BOUND_US = 10'000'000;
constexpr uint32_t RED = 0xAA0000;

class PauseWindow : public ::testing::Test {
   protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
        dpy_ = open_test_display();
        ASSERT_NE(dpy_, nullptr) << "cannot reach the X server of $DISPLAY";
        DisplaySettings display;
        display.scale = 1;
        display.pause_when_away = true;
        display.paused_text = "PAUSED";
        device_ = open_host_device(display);
        ASSERT_TRUE(device_->pointer_available()) << "the window did not open";
        machine_power_on();
        set_device(device_.get());
        ASSERT_TRUE(serve_until(
            [&] { return (win_ = find_window_of(dpy_, DefaultRootWindow(dpy_), getpid())) != 0; }));

        int16_t driver = VGA;
        int16_t mode = VGAHI;
        initgraph(driver, mode, " ");
        ASSERT_EQ(graphresult(), GR_OK);
        setfillstyle(1, 4);
        bar(0, 0, 639, 479);
        ASSERT_TRUE(serve_until([&] { return pixel(dpy_, 5, 240) == RED; }));

        other_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 700, 0, 100, 100, 0, 0, 0);
        XMapWindow(dpy_, other_);
        XSync(dpy_, False);
        // Under a server without a window manager the test gives the focus itself.
        XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
        ASSERT_TRUE(serve_until([] { return SDL_GetKeyboardFocus() != nullptr; }))
            << "the window never had the focus";
    }

    void TearDown() override {
        device_.reset();
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }

    // Services the window (a short delay is a waiting call) until `done` holds.
    bool serve_until(const std::function<bool()>& done) {
        const uint64_t start = host_now_us();
        while (host_now_us() - start < BOUND_US) {
            if (done()) return true;
            delay(10);
        }
        return done();
    }

    uint32_t pixel(Display* dpy, int x, int y) const {
        XImage* img = XGetImage(dpy, win_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) return 0xFF000000;
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    Window other_ = 0;
    std::unique_ptr<Device> device_;
};

TEST_F(PauseWindow, ADelayIsHeldWhileTheWindowIsAwayAndFinishesAfter) {
    constexpr uint64_t AWAY_US = 1'500'000;
    std::atomic<bool> band_shown{false};
    std::atomic<bool> band_seen_in_time{true};
    // From a connection of its own: the test's thread is inside the delay meanwhile.
    std::thread away([&] {
        Display* dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return;
        usleep(300'000);
        XSetInputFocus(dpy, other_, RevertToParent, CurrentTime);
        XSync(dpy, False);
        const uint64_t gone = host_now_us();
        // The band across the middle: black where the picture is red, the text white.
        while (host_now_us() - gone < BOUND_US && !band_shown) {
            if (pixel(dpy, 5, 240) == 0 && pixel(dpy, 5, 100) == RED) band_shown = true;
            usleep(10'000);
        }
        if (host_now_us() - gone > AWAY_US) band_seen_in_time = false;
        // Away that long from the moment the pause shows, so at least that long paused.
        usleep(static_cast<useconds_t>(AWAY_US));
        XSetInputFocus(dpy, win_, RevertToParent, CurrentTime);
        XSync(dpy, False);
        XCloseDisplay(dpy);
    });
    const uint64_t game_from = device_->now_us();
    const uint64_t host_from = host_now_us();
    delay(2000);
    const uint64_t game_spent = device_->now_us() - game_from;
    const uint64_t host_spent = host_now_us() - host_from;
    away.join();

    EXPECT_TRUE(band_shown) << "the paused line never showed";
    EXPECT_TRUE(band_seen_in_time) << "the paused line came late";
    // The delay took its 2000 ms of the game's time, and the time away on top of that.
    EXPECT_GE(game_spent, 2'000'000u);
    EXPECT_LT(game_spent, 2'400'000u);
    EXPECT_GE(host_spent, 2'000'000u + AWAY_US);
    // Back: the picture as it was.
    EXPECT_TRUE(serve_until([&] { return pixel(dpy_, 5, 240) == RED; }));
}

}  // namespace
