// The real window on the X server of $DISPLAY: what it presents is read back from the
// server, and the pointer, buttons and keys are driven through it.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/devices/sdl/letterbox.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

// After our headers: X.h defines CursorShape as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

// How many of the window's next surface requests find none, as when SDL cannot make one
// for a new size: this program's own SDL_GetWindowSurface, in front of SDL's.
std::atomic<int> g_surfaces_to_lose{0};

extern "C" SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) {
    using Real = SDL_Surface* (*)(SDL_Window*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_GetWindowSurface"));
    if (g_surfaces_to_lose > 0) {
        --g_surfaces_to_lose;
        return nullptr;
    }
    return real(window);
}

namespace {

constexpr uint64_t WAIT_BOUND_US = 10'000'000;

class SdlWindow : public ::testing::Test {
   protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
        dpy_ = open_test_display();
        ASSERT_NE(dpy_, nullptr) << "cannot reach the X server of $DISPLAY";
        // The server is shared with the tests before this one: a button or key they left
        // down would make this one's press no press.
        release_held_input(dpy_);
        device_ = open_host_device();
        ASSERT_TRUE(device_->pointer_available()) << "the window did not open";
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        machine_power_on();
        set_device(device_.get());

        ASSERT_TRUE(wait_for(
            [&] { return (win_ = find_window_of(dpy_, DefaultRootWindow(dpy_), getpid())) != 0; }));
        XWindowAttributes attrs;
        XGetWindowAttributes(dpy_, win_, &attrs);
        // Started at a whole multiple of the screen.
        EXPECT_EQ(attrs.width % SCREEN_W, 0);
        EXPECT_EQ(attrs.width * 3, attrs.height * 4);

        int16_t driver = VGA;
        int16_t mode = VGAHI;
        initgraph(driver, mode, " ");
        ASSERT_EQ(graphresult(), GR_OK);
        // Red, with a blue top-left quarter and a green bottom row.
        setfillstyle(1, 4);
        bar(0, 0, 639, 479);
        setfillstyle(1, 1);
        bar(0, 0, 319, 239);
        setfillstyle(1, 2);
        bar(0, 479, 639, 479);
    }

    void TearDown() override {
        device_.reset();
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }

    // Services the display (a short delay is a waiting call) until `done` holds.
    bool wait_for(const std::function<bool()>& done) {
        const uint64_t start = device_->now_us();
        while (device_->now_us() - start < WAIT_BOUND_US) {
            if (done()) return true;
            delay(10);
        }
        return done();
    }

    uint32_t window_pixel(int x, int y) {
        XImage* img = XGetImage(dpy_, win_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) return 0xFF000000;
        const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    bool shows(int x, int y, uint32_t rgb) {
        return wait_for([&] { return window_pixel(x, y) == rgb; });
    }

    void place_window(int x, int y, int w, int h) {
        XMoveResizeWindow(dpy_, win_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSync(dpy_, False);
    }

    // The pointer onto window point (x, y) wherever the window is now.
    void warp(int x, int y) { move_pointer_in(dpy_, place_of(dpy_, win_), x, y); }

    void key(KeySym sym) { press_key(dpy_, sym); }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    std::unique_ptr<Device> device_;
};

TEST_F(SdlWindow, PresentsThePictureScaledAndLetterboxed) {
    // 1280x1000: scale 2, 20 black rows above and below.
    place_window(0, 0, 1280, 1000);
    EXPECT_TRUE(shows(320, 20 + 240, PC_PALETTE[1]));
    EXPECT_TRUE(shows(960, 20 + 720, PC_PALETTE[4]));
    EXPECT_TRUE(shows(1279, 20 + 959, PC_PALETTE[2]));
    EXPECT_TRUE(shows(640, 10, 0x000000));
    EXPECT_TRUE(shows(640, 990, 0x000000));
    // Scaled by exactly 2: the quarter's edge falls between window columns 639 and 640.
    EXPECT_TRUE(shows(639, 100, PC_PALETTE[1]));
    EXPECT_TRUE(shows(640, 100, PC_PALETTE[4]));

    // Smaller than the screen: scaled down to 400x300, not cropped.
    place_window(0, 0, 400, 400);
    EXPECT_TRUE(shows(100, 50 + 75, PC_PALETTE[1]));
    EXPECT_TRUE(shows(300, 50 + 225, PC_PALETTE[4]));
    EXPECT_TRUE(shows(399, 50 + 299, PC_PALETTE[2]));
    EXPECT_TRUE(shows(200, 20, 0x000000));

    // A later drawing reaches the window by itself through the next waiting call.
    setbkcolor(14);
    setfillstyle(1, 0);
    bar(320, 0, 639, 239);
    EXPECT_TRUE(shows(300, 50 + 75, PC_PALETTE[14]));
}

TEST_F(SdlWindow, PointerButtonsAndCursorThroughTheLetterbox) {
    place_window(0, 0, 1280, 1000);
    // Red there shows at the window's first size too; the bar above only at the new one.
    ASSERT_TRUE(shows(960, 20 + 720, PC_PALETTE[4]));
    ASSERT_TRUE(shows(640, 10, 0x000000));
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));

    warp(2 * 100 + 1, 20 + 2 * 150 + 1);
    EXPECT_TRUE(wait_for([] { return mouse_x() == 100 && mouse_y() == 150; }))
        << mouse_x() << "," << mouse_y();
    // Above the picture: clamped to its top row.
    warp(2 * 500, 5);
    EXPECT_TRUE(wait_for([] { return mouse_x() == 500 && mouse_y() == 0; }))
        << mouse_x() << "," << mouse_y();

    // The cursor is composed over the picture: the arrow's body one pixel in from the tip.
    warp(2 * 400, 20 + 2 * 300);
    ASSERT_TRUE(wait_for([] { return mouse_x() == 400 && mouse_y() == 300; }));
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    mouse_show(true);
    EXPECT_TRUE(shows(2 * 401, 20 + 2 * 303, 0xFFFFFF));
    EXPECT_TRUE(shows(2 * 400, 20 + 2 * 300, PC_PALETTE[0]));  // the colour-0 outline
    // It follows the pointer and leaves the picture as it was.
    warp(2 * 200, 20 + 2 * 300);
    EXPECT_TRUE(shows(2 * 401, 20 + 2 * 303, PC_PALETTE[4]));
    EXPECT_TRUE(shows(2 * 201, 20 + 2 * 303, 0xFFFFFF));

    struct Step {
        unsigned button;
        bool press;
        uint16_t level;
    };
    const Step steps[] = {{1, true, 1}, {3, true, 3},  {1, false, 2},
                          {2, true, 6}, {3, false, 4}, {2, false, 0}};
    for (const Step& s : steps) {
        press_button(dpy_, s.button, s.press);
        EXPECT_TRUE(wait_for([&] { return mouse_buttons() == s.level; }))
            << "button " << s.button << " gives " << mouse_buttons();
    }
}

// A button pressed outside the window and held while the pointer comes in is held in the
// game's mouse too; let go inside, it is released.
TEST_F(SdlWindow, ButtonsHeldOnReEntryAreHeld) {
    place_window(100, 100, SCREEN_W, SCREEN_H);
    ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_) == WindowPlace{100, 100, 640, 480}; }));
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    const struct {
        unsigned button;
        uint16_t level;
    } held[] = {{1, 1}, {3, 2}, {2, 4}};
    for (const auto& h : held) {
        SCOPED_TRACE("button " + std::to_string(h.button));
        move_pointer(dpy_, 50, 50);
        press_button(dpy_, h.button, true);
        warp(300, 200);
        EXPECT_TRUE(wait_for([&] { return mouse_buttons() == h.level; })) << mouse_buttons();
        press_button(dpy_, h.button, false);
        EXPECT_TRUE(wait_for([] { return mouse_buttons() == 0; })) << mouse_buttons();
    }
}

// A present that finds no window surface says so (the machine then sends the next frame
// whole); the next one that finds it shows the frame.
TEST_F(SdlWindow, APresentWithNoSurfaceIsNotShown) {
    ASSERT_TRUE(shows(10, 10, PC_PALETTE[1]));
    const std::vector<uint32_t> magenta(static_cast<size_t>(SCREEN_W) * SCREEN_H, PC_PALETTE[5]);
    g_surfaces_to_lose = 1;
    EXPECT_FALSE(device_->present(magenta.data(), nullptr, 0));
    EXPECT_EQ(g_surfaces_to_lose, 0);
    EXPECT_TRUE(device_->present(magenta.data(), nullptr, 0));
}

TEST_F(SdlWindow, KeysReachTheBufferButTheFullscreenToggleDoesNot) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy_, win_, &attrs);
    warp(attrs.width / 2, attrs.height / 2);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    key(XK_a);
    ASSERT_TRUE(wait_for([] { return keypressed(); })) << "no key arrived";
    EXPECT_EQ(readkey(), 'a');

    key(XK_F11);
    key(XK_F11);
    key(XK_Up);
    ASSERT_TRUE(wait_for([] { return keypressed(); }));
    EXPECT_EQ(readkey(), 0);
    EXPECT_EQ(readkey(), 72);
    EXPECT_FALSE(keypressed());
}

// A window manager that says it offers the fullscreen state and then does nothing: its
// check window and the root's list of states, removed again with the object. Left behind
// by one that has gone, the check window names another window than itself.
class IgnoringWindowManager {
   public:
    IgnoringWindowManager(Display* dpy, bool live) : dpy_(dpy) {
        const Window root = DefaultRootWindow(dpy);
        check_ = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        XChangeProperty(dpy, root, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XChangeProperty(dpy, check_, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(live ? &check_ : &root), 1);
        const Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE", False),
                               XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False)};
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
        XSync(dpy, False);
    }
    ~IgnoringWindowManager() {
        const Window root = DefaultRootWindow(dpy_);
        XDeleteProperty(dpy_, root, XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False));
        XDeleteProperty(dpy_, root, XInternAtom(dpy_, "_NET_SUPPORTED", False));
        XDestroyWindow(dpy_, check_);
        XSync(dpy_, False);
    }
    IgnoringWindowManager(const IgnoringWindowManager&) = delete;
    IgnoringWindowManager& operator=(const IgnoringWindowManager&) = delete;

   private:
    Display* dpy_;
    Window check_ = 0;
};

// Whether the window asks the window manager for its decorations (SDL's Motif hints: none
// set asks for them too). SDL sets the hints only where their atom exists, as it does
// where any toolkit has run: the tests make it before the window changes its borders.
bool decorated(Display* dpy, Window win) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, win, XInternAtom(dpy, "_MOTIF_WM_HINTS", False), 0, 5, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
        data == nullptr)
        return true;
    const auto* hints = reinterpret_cast<const unsigned long*>(data);
    // Flags, functions, decorations: the decorations count only where the flags say so.
    const bool yes = format != 32 || count < 3 || (hints[0] & 2) == 0 || hints[2] != 0;
    XFree(data);
    return yes;
}

// The fullscreen key on a server with no window manager (the test's own, or one whose
// check window is left behind) fills the screen with a borderless window and comes back
// to the old size, place and borders; where a window manager ignores the request the
// window keeps its size. In every case the picture and the pointer follow the window's
// real size.
TEST_F(SdlWindow, FullscreenFollowsTheWindowsRealSize) {
    const int screen_w = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int screen_h = DisplayHeight(dpy_, DefaultScreen(dpy_));
    const WindowPlace windowed{40, 20, 1200, 1000};
    XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    enum class Wm { NONE, IGNORING, GONE };
    for (const Wm kind : {Wm::NONE, Wm::GONE, Wm::IGNORING}) {
        const bool ignoring_wm = kind == Wm::IGNORING;
        SCOPED_TRACE(kind == Wm::NONE       ? "no window manager"
                     : kind == Wm::IGNORING ? "a window manager that ignores it"
                                            : "the check window of one that has gone");
        std::unique_ptr<IgnoringWindowManager> wm;
        if (kind != Wm::NONE) wm = std::make_unique<IgnoringWindowManager>(dpy_, ignoring_wm);
        place_window(windowed.x, windowed.y, windowed.w, windowed.h);
        ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_) == windowed; }));
        // Blue there shows at the window's first size too; the bar above only at this one.
        ASSERT_TRUE(shows(280 + 160, 260 + 120, PC_PALETTE[1]));
        ASSERT_TRUE(shows(600, 259, 0x000000));
        XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);

        // The picture is checked at its corners and the pointer mapped through its middle.
        auto shows_picture_in = [&](const WindowPlace& g) {
            const PicturePlace pic = PicturePlace::in(g.w, g.h);
            EXPECT_TRUE(shows(pic.window_x(160), pic.window_y(120), PC_PALETTE[1]));
            EXPECT_TRUE(shows(pic.x + SCREEN_W * pic.scale - 1, pic.y + SCREEN_H * pic.scale - 1,
                              PC_PALETTE[2]));
            EXPECT_TRUE(shows(pic.window_x(480), pic.window_y(241), PC_PALETTE[4]));
            if (pic.y > 0) {
                EXPECT_TRUE(shows(g.w / 2, pic.y - 1, 0x000000));
            }
            warp(pic.window_x(100), pic.window_y(150));
            EXPECT_TRUE(wait_for([] { return mouse_x() == 100 && mouse_y() == 150; }))
                << mouse_x() << "," << mouse_y();
        };
        key(XK_F11);
        const WindowPlace full = ignoring_wm ? windowed : WindowPlace{0, 0, screen_w, screen_h};
        EXPECT_TRUE(wait_for([&] { return place_of(dpy_, win_) == full; }))
            << place_of(dpy_, win_).w << "x" << place_of(dpy_, win_).h;
        shows_picture_in(full);

        EXPECT_EQ(decorated(dpy_, win_), ignoring_wm);

        key(XK_F11);
        EXPECT_TRUE(wait_for([&] { return place_of(dpy_, win_) == windowed; }))
            << place_of(dpy_, win_).w << "x" << place_of(dpy_, win_).h;
        shows_picture_in(windowed);
        EXPECT_TRUE(decorated(dpy_, win_));
    }
}

// A held fullscreen key toggles once, whatever its repeats: F11 and Alt+Enter, held until
// the server has repeated it twice, never bring the window back on the way.
TEST_F(SdlWindow, AHeldFullscreenKeyTogglesOnce) {
    const WindowPlace full{0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)),
                           DisplayHeight(dpy_, DefaultScreen(dpy_))};
    const WindowPlace windowed{40, 20, 1200, 1000};
    // The test sees the key's presses and the window's sizes as the game's window gets them.
    XSelectInput(dpy_, win_, StructureNotifyMask | KeyPressMask);
    for (const bool alt_enter : {false, true}) {
        SCOPED_TRACE(alt_enter ? "Alt+Enter" : "F11");
        place_window(windowed.x, windowed.y, windowed.w, windowed.h);
        ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_) == windowed; }));
        warp(600, 500);
        XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
        const KeyCode alt = XKeysymToKeycode(dpy_, XK_Alt_L);
        const KeyCode toggle = XKeysymToKeycode(dpy_, alt_enter ? XK_Return : XK_F11);
        int presses = 0;
        bool was_full = false;
        bool came_back = false;
        auto take_events = [&] {
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == KeyPress && ev.xkey.keycode == toggle) ++presses;
                if (ev.type != ConfigureNotify) continue;
                if (ev.xconfigure.width == full.w && ev.xconfigure.height == full.h)
                    was_full = true;
                else if (was_full)
                    came_back = true;
            }
        };
        take_events();
        if (alt_enter) XTestFakeKeyEvent(dpy_, alt, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, toggle, True, CurrentTime);
        XSync(dpy_, False);
        EXPECT_TRUE(wait_for([&] {
            take_events();
            return presses >= 3;
        })) << presses
            << " presses";
        XTestFakeKeyEvent(dpy_, toggle, False, CurrentTime);
        if (alt_enter) XTestFakeKeyEvent(dpy_, alt, False, CurrentTime);
        // A key behind them says when the game has taken them all.
        key(XK_a);
        ASSERT_TRUE(wait_for([] { return keypressed(); }));
        EXPECT_EQ(readkey(), 'a');
        EXPECT_TRUE(wait_for([&] { return place_of(dpy_, win_) == full; }))
            << place_of(dpy_, win_).w << "x" << place_of(dpy_, win_).h;
        take_events();
        EXPECT_TRUE(was_full);
        EXPECT_FALSE(came_back);
        key(XK_F11);
        ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_) == windowed; }));
    }
}

// A window shrunk to a pixel shows nothing and goes on; one larger than the screen shows
// the picture at the scale that fits it.
TEST_F(SdlWindow, WindowsOfNoRoomAndOfMoreThanTheScreenGoOn) {
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    place_window(0, 0, 1, 1);
    ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_).w == 1; }));
    setfillstyle(1, 14);
    bar(0, 0, 319, 239);
    for (int i = 0; i < 10; ++i) delay(10);
    // 3000x2400: scale 4, the picture from (220, 240). Placed so that the middle of the
    // picture is on the screen: window point (1500, 1200) shows screen pixel (320, 240).
    place_window(-1400, -1000, 3000, 2400);
    ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_).w == 3000; }));
    EXPECT_TRUE(shows(1499, 1199, PC_PALETTE[14]));
    EXPECT_TRUE(shows(1500, 1199, PC_PALETTE[4]));
    EXPECT_TRUE(shows(1499, 1200, PC_PALETTE[4]));
    warp(1500 + 4 * 10 + 3, 1200 + 4 * 20 + 3);
    EXPECT_TRUE(wait_for([] { return mouse_x() == 330 && mouse_y() == 260; }))
        << mouse_x() << "," << mouse_y();
    place_window(0, 0, 1280, 960);
    EXPECT_TRUE(shows(320, 240, PC_PALETTE[14]));
}

// Every window pixel, read back whole, shows the screen pixel under it, at whole scales,
// scaled down and letterboxed: where the server fills areas of one colour and where the
// pixels themselves go, in a whole frame and in parts after it.
TEST_F(SdlWindow, EveryWindowPixelShowsTheScreenPixelUnderIt) {
    // Dots and lines across the tiles' edges, in areas of one colour and between them.
    for (int i = 0; i < 4000; ++i) putpixel((i * 97) % SCREEN_W, (i * 57) % SCREEN_H, i % 16);
    setcolor(15);
    line(0, 17, 639, 17);
    line(33, 0, 33, 479);
    auto window_matches = [&](int w, int h, std::string& why) {
        XImage* img = XGetImage(dpy_, win_, 0, 0, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        const SDL_Rect pic = place_picture(w, h);
        bool same = true;
        for (int y = 0; y < h && same; ++y) {
            for (int x = 0; x < w && same; ++x) {
                const bool inside =
                    x >= pic.x && x < pic.x + pic.w && y >= pic.y && y < pic.y + pic.h;
                const uint32_t want =
                    inside ? PC_PALETTE[getpixel(source_of(x - pic.x, pic.w, SCREEN_W),
                                                 source_of(y - pic.y, pic.h, SCREEN_H)) &
                                        15]
                           : 0x000000;
                const uint32_t got = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
                if (got != want) {
                    same = false;
                    why = std::to_string(x) + "," + std::to_string(y) + " shows " +
                          std::to_string(got) + " for " + std::to_string(want);
                }
            }
        }
        XDestroyImage(img);
        return same;
    };
    const struct {
        int w;
        int h;
    } sizes[] = {{1280, 960}, {1000, 700}, {500, 400}, {640, 480}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        place_window(0, 0, size.w, size.h);
        ASSERT_TRUE(wait_for([&] { return place_of(dpy_, win_).w == size.w; }));
        std::string why;
        EXPECT_TRUE(wait_for([&] { return window_matches(size.w, size.h, why); })) << why;
        // A part: a new block of one colour over dots and a line, off the tiles' grid.
        setfillstyle(1, (size.w / 10) % 16);
        bar(90, 10, 250, 131);
        EXPECT_TRUE(wait_for([&] { return window_matches(size.w, size.h, why); })) << why;
    }
}

// The real program on the logo screen, stopped from outside: a signal or the window's
// close button ends it as a Ctrl-Break noticed at once.
TEST(SdlProgram, StopRequestsEndTheProgramWithCtrlBreak) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
    enum class How { SIGNAL_TERM, SIGNAL_INT, CLOSE_BUTTON };
    for (How how : {How::SIGNAL_TERM, How::SIGNAL_INT, How::CLOSE_BUTTON}) {
        SCOPED_TRACE(static_cast<int>(how));
        TempDir dir;
        std::filesystem::copy_file(
            std::filesystem::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", "logo.dat");
        Display* dpy = open_test_display();
        ASSERT_NE(dpy, nullptr);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);

        ChildProcess program({STRELNICE_EXE});
        ASSERT_GT(program.pid(), 0);
        const pid_t pid = program.pid();
        Window win = 0;
        while ((win = find_window_of(dpy, DefaultRootWindow(dpy), pid)) == 0 &&
               std::chrono::steady_clock::now() < give_up)
            usleep(20000);
        EXPECT_NE(win, 0u) << "the program's window did not appear";
        if (how == How::CLOSE_BUTTON && win != 0) {
            send_close_request(dpy, win);
        } else {
            kill(pid, how == How::SIGNAL_INT ? SIGINT : SIGTERM);
        }

        const ChildResult run = program.finish(give_up);
        XCloseDisplay(dpy);

        ASSERT_FALSE(run.killed) << "the program did not stop";
        EXPECT_EQ(run.term_signal, 0);
        EXPECT_EQ(run.status, 255);
        EXPECT_GE(run.out.size(), 3u);
        EXPECT_EQ(run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 3)), "^C\n")
            << run.out;
    }
}

// The X server going away under the running program ends it as the close button does,
// not with the window system library's own fatal message.
TEST(SdlProgram, ALostDisplayEndsTheProgramAsTheCloseDoes) {
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat",
                               "logo.dat");
    XServer server(1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string display = server.name();
    Display* dpy = server.dpy();

    ChildOptions options;
    options.env = {{"DISPLAY", display}};
    ChildProcess program({STRELNICE_EXE}, options);
    ASSERT_GT(program.pid(), 0);
    const pid_t pid = program.pid();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Window win = 0;
    while ((win = find_window_of(dpy, DefaultRootWindow(dpy), pid)) == 0 &&
           std::chrono::steady_clock::now() < give_up)
        usleep(20000);
    EXPECT_NE(win, 0u) << "the program's window did not appear";
    // The window is there before the program has finished opening it: the server goes
    // only once the logo is on the screen, so it is lost under the running program.
    // A window not yet mapped answers XGetImage with an error, which the server's handler
    // lets pass: looked at again later.
    auto logo_shown = [&] {
        XWindowAttributes wa{};
        if (win == 0 || XGetWindowAttributes(dpy, win, &wa) == 0) return false;
        XImage* img = XGetImage(dpy, win, 0, 0, static_cast<unsigned>(wa.width),
                                static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        bool lit = false;
        for (int y = 0; y < wa.height && !lit; ++y)
            for (int x = 0; x < wa.width && !lit; ++x) lit = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(img);
        return lit;
    };
    while (!logo_shown() && std::chrono::steady_clock::now() < give_up) usleep(20000);
    EXPECT_TRUE(logo_shown()) << "the program showed no logo";
    server.stop();

    const ChildResult run = program.finish(give_up);
    ASSERT_FALSE(run.killed) << "the program did not end";
    ASSERT_EQ(run.term_signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 3)), "^C\n")
        << run.out;
}

// A connection to an X server passed through this process and cut after the client's
// `cut_after`-th request (counted over all its connections, from the first set-up, which
// is the 0th): the display lost at that moment of the program's life, deterministically. It listens
// on an abstract socket of a free display number, where Xlib looks first.
class CuttingProxy {
   public:
    CuttingProxy(const std::string& server, int cut_after) : cut_after_(cut_after) {
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int n = 600; n < 700 && name_.empty(); ++n) {
            const Address at = abstract_address(n);
            // Appended, not ":" + ...: GCC 12 at -O3 takes that operator+ for overlapping
            // copies (-Wrestrict, a false alarm of that compiler).
            if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&at.a), at.len) == 0)
                name_.append(":").append(std::to_string(n));
        }
        if (name_.empty() || listen(listen_fd_, 4) != 0) return;
        server_number_ = std::stoi(server.substr(server.find(':') + 1));
        thread_ = std::thread([this] { run(); });
    }
    ~CuttingProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listen_fd_);
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    const std::string& name() const { return name_; }
    bool cut() const { return cut_; }

   private:
    // An abstract name is all of its length: the address is as long as the name.
    struct Address {
        sockaddr_un a{};
        socklen_t len = 0;
    };
    static Address abstract_address(int display) {
        Address at;
        at.a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
        std::memcpy(at.a.sun_path + 1, path.data(), path.size());
        at.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        return at;
    }

    // Passes the clients' connections through (SDL opens more than one), until the
    // requests of all of them together reach the cut; connections after it find no server.
    void run() {
        struct Connection {
            int client = -1;
            int server = -1;
            std::string from_client;  // not yet passed on: an incomplete request
            bool set_up = false;
        };
        std::vector<Connection> conns;
        int requests = -1;  // the first set-up is the 0th
        auto drop_all = [&] {
            for (Connection& c : conns) {
                close(c.client);
                close(c.server);
            }
            conns.clear();
        };
        while (!stop_) {
            std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
            for (const Connection& c : conns) {
                fds.push_back({c.client, POLLIN, 0});
                fds.push_back({c.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (cut_) {
                    close(c);
                } else {
                    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const Address at = abstract_address(server_number_);
                    connect(server, reinterpret_cast<const sockaddr*>(&at.a), at.len);
                    conns.push_back(Connection{c, server, {}, false});
                }
            }
            char buf[65536];
            for (size_t i = 0; i < conns.size() && !cut_; ++i) {
                Connection& c = conns[i];
                bool gone = false;
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
                    const ssize_t n = read(c.server, buf, sizeof buf);
                    gone = n <= 0 || write(c.client, buf, static_cast<size_t>(n)) != n;
                }
                if (!gone && (fds[1 + 2 * i].revents & (POLLIN | POLLHUP))) {
                    const ssize_t n = read(c.client, buf, sizeof buf);
                    gone = n <= 0;
                    if (n > 0) c.from_client.append(buf, static_cast<size_t>(n));
                    size_t whole = 0;  // bytes of complete requests
                    while (requests < cut_after_) {
                        const size_t len = next_length(c.from_client, whole, !c.set_up);
                        if (len == 0 || whole + len > c.from_client.size()) break;
                        whole += len;
                        c.set_up = true;
                        ++requests;
                    }
                    gone = gone || write(c.server, c.from_client.data(), whole) !=
                                       static_cast<ssize_t>(whole);
                    c.from_client.erase(0, whole);
                    if (requests >= cut_after_) cut_ = true;
                }
                if (gone) {
                    // The client closed it (SDL's first look at the display): gone alone.
                    close(c.client);
                    close(c.server);
                    conns.erase(conns.begin() + static_cast<ptrdiff_t>(i));
                    break;
                }
            }
            if (cut_) drop_all();
        }
        drop_all();
    }

    // The length of the set-up or request at `at`, 0 while its header is incomplete (the
    // client's byte order is the machine's own, as it is for a local client).
    static size_t next_length(const std::string& s, size_t at, bool setup) {
        auto u16 = [&](size_t i) {
            uint16_t v = 0;
            std::memcpy(&v, s.data() + at + i, 2);
            return static_cast<size_t>(v);
        };
        if (setup) {
            if (s.size() < at + 12) return 0;
            return 12 + (u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4;
        }
        if (s.size() < at + 4) return 0;
        if (u16(2) != 0) return u16(2) * 4;
        // A big request: its length in the next four bytes.
        if (s.size() < at + 8) return 0;
        uint32_t words = 0;
        std::memcpy(&words, s.data() + at + 4, 4);
        return static_cast<size_t>(words) * 4;
    }

    int cut_after_;
    int listen_fd_ = -1;
    int server_number_ = 0;
    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
};

// The display lost at any moment of the program's start, inside SDL's set-up and the
// window's creation among them: the program ends as a close ends it ("^C", 255), or, when
// no window system was reached at all, with its message that it needs a mouse; never with
// the window system library's own message.
TEST(SdlProgram, ADisplayLostWhileOpeningEndsTheProgramSoundly) {
    XServer server(1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    for (const int cut_after :
         {0, 1, 2, 5, 10, 20, 40, 60, 80, 100, 120, 140, 150, 160, 170, 180}) {
        SCOPED_TRACE("cut after request " + std::to_string(cut_after));
        TempDir dir;
        std::filesystem::copy_file(
            std::filesystem::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", "logo.dat");
        CuttingProxy proxy(server.name(), cut_after);
        ASSERT_FALSE(proxy.name().empty()) << "no free display number for the proxy";
        ChildOptions options;
        options.err = ChildOptions::Err::KEPT;
        options.env = {{"DISPLAY", proxy.name()}};
        ChildProcess program({STRELNICE_EXE}, options);
        ASSERT_GT(program.pid(), 0);
        const pid_t pid = program.pid();
        // A program never cut (it made fewer requests) is stopped as a signal stops it.
        const auto cut_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto running = [pid] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        };
        while (!proxy.cut() && std::chrono::steady_clock::now() < cut_by && running())
            usleep(10000);
        if (!proxy.cut()) kill(pid, SIGTERM);
        const ChildResult run =
            program.finish(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        const std::string& out = run.out;
        const std::string& err = run.err;
        ASSERT_FALSE(run.killed) << "the program did not end";
        ASSERT_EQ(run.term_signal, 0) << "signal " << run.term_signal << ": " << err;
        EXPECT_EQ(err.find("X connection"), std::string::npos) << err;
        EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
        const bool as_close =
            run.status == 255 && out.size() >= 3 && out.substr(out.size() - 3) == "^C\n";
        const bool no_mouse = out.find("Tento program vyzaduje mys") != std::string::npos;
        EXPECT_TRUE(as_close || no_mouse) << "status " << run.status << ": " << out;
    }
}

}  // namespace
