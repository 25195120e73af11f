// The real window on the X server of $DISPLAY: what it presents is read back from the
// server, and the pointer, buttons and keys are driven through it.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

// After our headers: X.h defines CursorShape as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

namespace {

constexpr uint64_t WAIT_BOUND_US = 10'000'000;

class SdlWindow : public ::testing::Test {
   protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
        // A server started without -noreset refuses connections for a moment while it
        // resets after its last client (the previous test) has gone.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((dpy_ = XOpenDisplay(nullptr)) == nullptr &&
               std::chrono::steady_clock::now() < give_up)
            usleep(20000);
        ASSERT_NE(dpy_, nullptr) << "cannot reach the X server of $DISPLAY";
        device_ = open_host_device();
        ASSERT_TRUE(device_->pointer_available()) << "the window did not open";
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        machine_reset();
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

    void warp(int x, int y) {
        XWarpPointer(dpy_, None, win_, 0, 0, 0, 0, x, y);
        XSync(dpy_, False);
    }

    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        XTestFakeKeyEvent(dpy_, code, True, 0);
        XTestFakeKeyEvent(dpy_, code, False, 0);
        XSync(dpy_, False);
    }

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
    ASSERT_TRUE(shows(960, 20 + 720, PC_PALETTE[4]));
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
        XTestFakeButtonEvent(dpy_, s.button, s.press ? True : False, 0);
        XSync(dpy_, False);
        EXPECT_TRUE(wait_for([&] { return mouse_buttons() == s.level; }))
            << "button " << s.button << " gives " << mouse_buttons();
    }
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

// Waits for the child until `give_up` (killing it then), and reads what it wrote to the
// pipe `out_fd`, which is closed. True when it ended by itself.
bool wait_for_exit(pid_t pid, int out_fd, std::chrono::steady_clock::time_point give_up,
                   int& wstatus, std::string& out) {
    bool ended = false;
    while (!(ended = waitpid(pid, &wstatus, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < give_up)
        usleep(10000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    char buf[512];
    ssize_t n = 0;
    while ((n = read(out_fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(out_fd);
    return ended;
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
        Display* dpy = nullptr;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((dpy = XOpenDisplay(nullptr)) == nullptr &&
               std::chrono::steady_clock::now() < give_up)
            usleep(20000);
        ASSERT_NE(dpy, nullptr);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(STRELNICE_EXE, STRELNICE_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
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

        int wstatus = 0;
        std::string out;
        const bool ended = wait_for_exit(pid, fds[0], give_up, wstatus, out);
        XCloseDisplay(dpy);

        ASSERT_TRUE(ended) << "the program did not stop";
        EXPECT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 255);
        EXPECT_GE(out.size(), 3u);
        EXPECT_EQ(out.substr(out.size() - std::min<size_t>(out.size(), 3)), "^C\n") << out;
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

    int out_fds[2];
    ASSERT_EQ(pipe(out_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fds[1], STDOUT_FILENO);
        close(out_fds[0]);
        close(out_fds[1]);
        setenv("DISPLAY", display.c_str(), 1);
        execl(STRELNICE_EXE, STRELNICE_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_fds[1]);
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

    int wstatus = 0;
    std::string out;
    const bool ended = wait_for_exit(pid, out_fds[0], give_up, wstatus, out);
    ASSERT_TRUE(ended) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 255);
    EXPECT_EQ(out.substr(out.size() - std::min<size_t>(out.size(), 3)), "^C\n") << out;
}

}  // namespace
