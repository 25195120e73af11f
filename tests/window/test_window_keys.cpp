// Keys typed through XTEST into the real window, on an X server of the test's own, at
// moments that fall anywhere in the screens of a probe program (cycles of delays, busy
// waits, waits for a key, delays that leave keys unread): every key reaches readkey, in
// the order typed. The buffer is never let fill up, so no key may be dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/output_lines.h"
#include "tests/support/xvfb.h"

// After our headers: X.h defines names of its own as macros.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// What a key gives readkey: one character, or 0 and the scan code.
struct TypedKey {
    KeySym sym;
    std::vector<int> codes;
    bool shift = false;
};

const std::vector<TypedKey>& keys() {
    static const std::vector<TypedKey> table = [] {
        std::vector<TypedKey> t;
        for (char c = 'a'; c <= 'z'; ++c) t.push_back({static_cast<KeySym>(c), {c}});
        for (char c = '0'; c <= '9'; ++c) t.push_back({static_cast<KeySym>(c), {c}});
        t.push_back({XK_space, {' '}});
        t.push_back({XK_Return, {13}});
        t.push_back({XK_BackSpace, {8}});
        t.push_back({XK_Up, {0, 72}});
        t.push_back({XK_Left, {0, 75}});
        t.push_back({XK_F1, {0, 59}});
        t.push_back({XK_a, {'A'}, true});
        t.push_back({XK_q, {'Q'}, true});
        t.push_back({XK_1, {'!'}, true});
        return t;
    }();
    return table;
}

// Keys typed but not yet read, at most: the buffer (15 keys) always has room.
constexpr size_t UNREAD_AT_MOST = 8;

// The probe program on the server, its output read as it comes.
class Probe {
   public:
    Probe(const std::string& display, unsigned seed) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const std::string exe = helper_program("key_probe");
        const std::string seed_arg = std::to_string(seed);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            setenv("DISPLAY", display.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), seed_arg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_.take(out[0]);
    }
    ~Probe() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t pid() const { return pid_; }
    const std::vector<std::string>& lines() const { return out_.lines(); }

    // Takes in what the probe has printed, waiting up to `ms` for something; false once
    // its output has closed.
    bool read_some(int ms) { return out_.read_some(ms); }

    // The exit status once the probe has ended within the bound, else -1.
    int wait_exit(seconds bound) {
        const auto give_up = Clock::now() + bound;
        while (read_some(20) && Clock::now() < give_up) {
        }
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= give_up) return -1;
            usleep(5000);
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

   private:
    pid_t pid_ = -1;
    OutputLines out_;
    bool ended_ = false;
};

void pause_us(int us) {
    if (us > 0) usleep(static_cast<useconds_t>(us));
}

struct Typing {
    const char* how;
    unsigned seed;
    int keys;
    // Of 8 keys, how many keep their release back a while (1 to 60 ms), the others are
    // pressed and released in one request; and how many follow the last at once.
    int held_of_8;
    int at_once_of_8;
};

// Waits until fewer than `unread_below` of the keys typed are left unread. `read_after[i]`
// is the number of lines the probe has printed once it has read the first i keys.
void wait_for_reads(Probe& probe, const std::vector<size_t>& read_after, size_t unread_below,
                    int typed) {
    const auto stuck = Clock::now() + seconds(20);
    for (;;) {
        size_t unread = 0;
        while (unread < read_after.size() - 1 &&
               read_after[read_after.size() - 1 - unread] > probe.lines().size())
            ++unread;
        if (unread < unread_below) return;
        ASSERT_TRUE(probe.read_some(5)) << "the probe ended after key " << typed;
        ASSERT_LT(Clock::now(), stuck)
            << "the probe read nothing more after " << probe.lines().size() - 1 << " characters of "
            << typed << " keys: a key was lost or held back";
    }
}

void PrintTo(const Typing& t, std::ostream* os) {
    *os << t.how;
}

class WindowKeys : public ::testing::TestWithParam<Typing> {};

TEST_P(WindowKeys, EveryKeyTypedIsReadInOrder) {
    const Typing t = GetParam();
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    Display* dpy = x.dpy();
    Probe probe(x.name(), t.seed);
    ASSERT_GT(probe.pid(), 0);

    const auto give_up = Clock::now() + seconds(20);
    while (probe.lines().empty() && probe.read_some(20) && Clock::now() < give_up) {
    }
    ASSERT_FALSE(probe.lines().empty()) << "the probe did not start";
    ASSERT_EQ(probe.lines()[0], "ready");
    Window win = 0;
    while ((win = find_window_of(dpy, DefaultRootWindow(dpy), probe.pid())) == 0 &&
           Clock::now() < give_up)
        usleep(10000);
    ASSERT_NE(win, 0u) << "no window of the probe";
    XWindowAttributes attrs{};
    while (XGetWindowAttributes(dpy, win, &attrs) != 0 && attrs.map_state != IsViewable &&
           Clock::now() < give_up)
        usleep(10000);
    ASSERT_EQ(attrs.map_state, IsViewable);
    // No window manager: the keyboard follows the pointer, which goes into the window.
    int wx = 0;
    int wy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), attrs.width / 2, attrs.height / 2, &wx,
                          &wy, &child);
    XTestFakeMotionEvent(dpy, -1, wx, wy, 0);
    XSync(dpy, False);

    std::mt19937 rng(t.seed);
    auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::vector<int> expected;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    std::vector<size_t> read_after{1};
    for (int i = 0; i < t.keys; ++i) {
        // Now and then no key comes until all are read: a key held back on the way would
        // stay there. Else only while the buffer holds as many unread keys as it may.
        const size_t unread_below = below(4) == 0 ? 1 : UNREAD_AT_MOST;
        ASSERT_NO_FATAL_FAILURE(wait_for_reads(probe, read_after, unread_below, i));
        if (below(8) >= t.at_once_of_8) pause_us(below(25000));
        const TypedKey& k = keys()[static_cast<size_t>(below(static_cast<int>(keys().size())))];
        const KeyCode code = XKeysymToKeycode(dpy, k.sym);
        ASSERT_NE(code, 0) << "no key for keysym " << k.sym;
        if (k.shift) XTestFakeKeyEvent(dpy, shift, True, 0);
        XTestFakeKeyEvent(dpy, code, True, 0);
        if (below(8) < t.held_of_8) {
            XFlush(dpy);
            pause_us(1000 + below(59000));
        }
        XTestFakeKeyEvent(dpy, code, False, 0);
        if (k.shift) XTestFakeKeyEvent(dpy, shift, False, 0);
        XFlush(dpy);
        expected.insert(expected.end(), k.codes.begin(), k.codes.end());
        read_after.push_back(read_after.back() + k.codes.size());
        probe.read_some(0);
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_reads(probe, read_after, 1, t.keys));
    const KeyCode esc = XKeysymToKeycode(dpy, XK_Escape);
    XTestFakeKeyEvent(dpy, esc, True, 0);
    XTestFakeKeyEvent(dpy, esc, False, 0);
    XFlush(dpy);
    ASSERT_EQ(probe.wait_exit(seconds(30)), 0) << "the probe did not end at Esc";

    std::vector<int> seen;
    for (size_t i = 1; i < probe.lines().size(); ++i) seen.push_back(std::stoi(probe.lines()[i]));
    size_t same = 0;
    while (same < seen.size() && same < expected.size() && seen[same] == expected[same]) ++same;
    EXPECT_EQ(same, expected.size()) << "the characters differ from number " << same << " on, of "
                                     << expected.size() << " typed and " << seen.size() << " read";
    EXPECT_EQ(seen.size(), expected.size());
}

std::string typing_name(const ::testing::TestParamInfo<Typing>& param) {
    return param.param.how;
}

INSTANTIATE_TEST_SUITE_P(Typed, WindowKeys,
                         ::testing::Values(Typing{"back_to_back", 1, 400, 0, 3},
                                           Typing{"some_held", 2, 300, 3, 2},
                                           Typing{"mixed", 3, 300, 1, 4}),
                         typing_name);

}  // namespace
