// The real program in a real X server of the test's own: Xvfb on a free display, the
// game started as a child process in a game directory, real pointer and key events
// through XTest, and the window's picture read back from the server.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/font8x8.h"
#include "tests/support/read_file.h"
#include "tests/support/test_support.h"

// After our headers: X.h defines names of its own as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int GAME_W = PICTURE_W;
constexpr int GAME_H = PICTURE_H;

// The standard 16-colour palette as the window shows it.
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t BLUE = 0x0000AA;
constexpr uint32_t GREEN = 0x00AA00;
constexpr uint32_t RED = 0xAA0000;
constexpr uint32_t BROWN = 0xAA5500;
constexpr uint32_t LIGHT_GREY = 0xAAAAAA;
constexpr uint32_t DARK_GREY = 0x555555;
constexpr uint32_t LIGHT_BLUE = 0x5555FF;
constexpr uint32_t LIGHT_GREEN = 0x55FF55;
constexpr uint32_t LIGHT_RED = 0xFF5555;
constexpr uint32_t YELLOW = 0xFFFF55;
constexpr uint32_t WHITE = 0xFFFFFF;

// Polling pace: short enough to see a frame that shows for one display refresh.
constexpr milliseconds POLL_PAUSE{3};

// Our own requests may name a window that has just gone with the program; such errors
// are expected and must not end the test process.
inline int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

inline void pause_ms(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000u);
}

// The program as a child process in its game directory, its standard output going to a
// file. Killed with SIGKILL when the object goes while it still runs.
class GameProcess {
   public:
    struct Env {
        std::string name;
        std::optional<std::string> value;  // no value: unset
    };

    GameProcess(const std::string& exe, const std::filesystem::path& dir,
                const std::filesystem::path& out, const std::vector<Env>& env,
                const std::vector<std::string>& args = {}) {
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string err_path = out.string() + ".stderr";
            const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            for (const Env& v : env) {
                if (v.value) {
                    setenv(v.name.c_str(), v.value->c_str(), 1);
                } else {
                    unsetenv(v.name.c_str());
                }
            }
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }

    ~GameProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t pid() const { return pid_; }

    bool running() {
        if (pid_ <= 0 || status_) return false;
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return true;
        // A death by a signal shows as 128 + its number, as a shell would say.
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return false;
    }

    // The exit status once the program has ended within `bound`; otherwise it is killed
    // and there is none.
    std::optional<int> wait_exit(Clock::duration bound) {
        const auto give_up = Clock::now() + bound;
        while (running()) {
            if (Clock::now() > give_up) {
                kill(pid_, SIGKILL);
                int wstatus = 0;
                waitpid(pid_, &wstatus, 0);
                pid_ = -1;
                return std::nullopt;
            }
            pause_ms(2);
        }
        return status_;
    }

   private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A rectangle of pixels found on the screen, inclusive.
struct Found {
    int x1 = 0;
    int y1 = 0;
    int x2 = -1;
    int y2 = -1;
    int cx() const { return (x1 + x2) / 2; }
    int cy() const { return (y1 + y2) / 2; }
};

// The game's 640x480 picture as the window shows it, one RGB value per game pixel.
struct Frame {
    std::vector<uint32_t> px = std::vector<uint32_t>(static_cast<size_t>(GAME_W) * GAME_H, 0);

    uint32_t at(int x, int y) const {
        return px[static_cast<size_t>(y) * GAME_W + static_cast<size_t>(x)];
    }

    int count(uint32_t c, int x1 = 0, int y1 = 0, int x2 = GAME_W - 1, int y2 = GAME_H - 1) const {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += at(x, y) == c ? 1 : 0;
        return n;
    }

    std::optional<Found> find(uint32_t c, int x1 = 0, int y1 = 0, int x2 = GAME_W - 1,
                              int y2 = GAME_H - 1) const {
        Found f{GAME_W, GAME_H, -1, -1};
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (at(x, y) == c) {
                    f.x1 = std::min(f.x1, x);
                    f.y1 = std::min(f.y1, y);
                    f.x2 = std::max(f.x2, x);
                    f.y2 = std::max(f.y2, y);
                }
        if (f.x2 < 0) return std::nullopt;
        return f;
    }

    // The characters of the built-in 8x8 font drawn in colour `c` at `size` from (x0, y0),
    // one 8*size wide cell each; '?' for a cell that shows no glyph.
    std::string text(int x0, int y0, int n, int size, uint32_t c) const {
        std::string s;
        for (int i = 0; i < n; ++i) {
            uint8_t rows[8] = {};
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) {
                    const int x = x0 + (i * 8 + col) * size + size / 2;
                    const int y = y0 + r * size + size / 2;
                    if (x >= 0 && x < GAME_W && y >= 0 && y < GAME_H && at(x, y) == c)
                        rows[r] = static_cast<uint8_t>(rows[r] | (0x80 >> col));
                }
            s += glyph_char(rows);
        }
        return s;
    }

    // A line centred on (cx, cy) as the game centres text: the one length whose cells
    // all show glyphs and outside which the band holds no pixel of colour `c`.
    std::string centred_text(int cx, int cy, int size, uint32_t c) const {
        const int y0 = cy - 4 * size;
        for (int n = 1; n * 8 * size <= GAME_W; ++n) {
            const int x0 = cx - n * 4 * size;
            const std::string s = text(x0, y0, n, size, c);
            if (s.find('?') != std::string::npos) continue;
            const int x_end = x0 + n * 8 * size;
            const int y_end = std::min(y0 + 8 * size - 1, GAME_H - 1);
            const bool left_clear = x0 <= 0 || count(c, 0, std::max(y0, 0), x0 - 1, y_end) == 0;
            const bool right_clear =
                x_end >= GAME_W || count(c, x_end, std::max(y0, 0), GAME_W - 1, y_end) == 0;
            if (left_clear && right_clear) return s;
        }
        return "?";
    }

   private:
    static char glyph_char(const uint8_t (&rows)[8]) {
        // Printable ASCII first: several codes share the blank glyph.
        for (int c = 32; c < 127; ++c)
            if (std::memcmp(FONT_8X8[c], rows, 8) == 0) return static_cast<char>(c);
        return '?';
    }
};

// The game's window on our X server: found by the program's process id, read back with
// XGetImage and driven through XTest.
class GameWindow {
   public:
    GameWindow(Display* dpy, pid_t pid) : dpy_(dpy), pid_(pid) {}

    // Waits until the program's top-level window is on the screen.
    bool find(Clock::duration bound) {
        const auto give_up = Clock::now() + bound;
        while (Clock::now() < give_up) {
            win_ = find_window_of(dpy_, DefaultRootWindow(dpy_), pid_);
            if (win_ != 0 && locate(dpy_, win_, layout_)) {
                // Keys go to the game window whatever the pointer does.
                XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
                XSync(dpy_, False);
                return true;
            }
            pause_ms(10);
        }
        return false;
    }

    Window id() const { return win_; }
    int scale() const { return layout_.picture.scale; }
    int width() const { return layout_.place.w; }
    int height() const { return layout_.place.h; }

    // The picture now shown; false when the window cannot be read (it has gone).
    bool grab(Frame& f) {
        if (win_ == 0 || !locate(dpy_, win_, layout_)) return false;
        const PicturePlace& pic = layout_.picture;
        XImage* img = XGetImage(dpy_, win_, 0, 0, static_cast<unsigned>(layout_.place.w),
                                static_cast<unsigned>(layout_.place.h), AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        const bool plain = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                           img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
        for (int y = 0; y < GAME_H; ++y) {
            const int wy = pic.window_y(y);
            for (int x = 0; x < GAME_W; ++x) {
                const int wx = pic.window_x(x);
                uint32_t p = 0;
                if (plain) {
                    std::memcpy(
                        &p, img->data + static_cast<ptrdiff_t>(wy) * img->bytes_per_line + wx * 4,
                        4);
                } else {
                    p = static_cast<uint32_t>(XGetPixel(img, wx, wy));
                }
                f.px[static_cast<size_t>(y) * GAME_W + static_cast<size_t>(x)] = p & 0xFFFFFF;
            }
        }
        XDestroyImage(img);
        return true;
    }

    // The pointer onto the middle of game pixel (x, y).
    void move(int x, int y) { move_pointer_to_pixel(dpy_, layout_, x, y); }

    void button(unsigned b, bool down) { press_button(dpy_, b, down); }

    void key(KeySym sym) { press_key(dpy_, sym); }

    // What a window manager sends when the player clicks the close button.
    void close() { send_close_request(dpy_, win_); }

   private:
    Display* dpy_;
    pid_t pid_;
    Window win_ = 0;
    WindowLayout layout_;
};

// The screens a player meets, told apart by their colours.
enum class Stage { OTHER, LOGO, TITLE, MENU, PLAYING, DEATH, RESULT, END };

inline const char* stage_name(Stage s) {
    switch (s) {
        case Stage::OTHER:
            return "something else";
        case Stage::LOGO:
            return "the logo screen";
        case Stage::TITLE:
            return "the title screen";
        case Stage::MENU:
            return "the menu";
        case Stage::PLAYING:
            return "the playing screen";
        case Stage::DEATH:
            return "the death screen";
        case Stage::RESULT:
            return "the result screen";
        case Stage::END:
            return "the end screen";
    }
    return "?";
}

// The pointer is kept at the bottom right while the test only watches: no target, no
// text and no sampled pixel lies under the cursor there.
constexpr int PARK_X = 635;
constexpr int PARK_Y = 475;

inline Stage classify(const Frame& f) {
    // A row below every target and every line of text; its left end is clear of the cursor.
    const uint32_t ground = f.at(8, 470);
    const int text_pixels = f.count(LIGHT_RED) + f.count(RED);
    if (ground == BLACK && f.count(WHITE, 520, 20, 575, 47) > 40) return Stage::PLAYING;
    if (ground == BROWN && f.count(YELLOW, 0, 184, 639, 215) > 300) return Stage::TITLE;
    if (ground == RED && f.count(YELLOW, 0, 242, 639, 257) > 300 &&
        f.count(WHITE, 0, 99, 639, 122) > 300)
        return Stage::MENU;
    if (ground == RED && f.count(DARK_GREY, 0, 228, 639, 251) > 300) return Stage::DEATH;
    if (f.at(1, 1) == LIGHT_GREY && f.at(320, 460) == DARK_GREY &&
        f.count(RED, 0, 88, 639, 111) > 100)
        return Stage::RESULT;
    if (ground == BLUE && f.count(LIGHT_BLUE, 0, 184, 639, 215) > 300) return Stage::END;
    if (ground == BLACK && f.count(LIGHT_RED) > 20 && f.count(RED) > 20 && text_pixels < 5000 &&
        f.count(BLACK) > GAME_W * GAME_H * 9 / 10)
        return Stage::LOGO;
    return Stage::OTHER;
}

// The status line's three numbers in light green right of their labels.
struct StatusLine {
    int lives = 0;
    int hits = 0;
    int score = 0;
    bool operator==(const StatusLine&) const = default;
};

inline std::optional<int> number_at(const Frame& f, int x, int y) {
    std::string s = f.text(x, y, 7, 1, LIGHT_GREEN);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(s);
}

inline std::optional<StatusLine> read_status(const Frame& f) {
    const auto lives = number_at(f, 580, 20);
    const auto hits = number_at(f, 580, 30);
    const auto score = number_at(f, 580, 40);
    if (!lives || !hits || !score) return std::nullopt;
    return StatusLine{*lives, *hits, *score};
}

// The target standing on a playing screen: a man by his green body, else a box by its
// dark grey face; the point is the middle of either, inside its hit zone.
struct Target {
    bool man = false;
    int x = 0;
    int y = 0;
    bool same_place(const Target& o) const {
        return man == o.man && std::abs(x - o.x) <= 3 && std::abs(y - o.y) <= 3;
    }
};

inline std::optional<Target> find_target(const Frame& f) {
    if (auto body = f.find(GREEN, 0, 50, GAME_W - 1, GAME_H - 1))
        return Target{true, body->cx(), body->cy()};
    if (auto face = f.find(DARK_GREY, 0, 50, GAME_W - 1, GAME_H - 1))
        return Target{false, face->cx(), face->cy()};
    return std::nullopt;
}

// What a played game showed and what the player did in it.
struct PlayLog {
    int deaths = 0;                    // death screens answered with a key
    std::vector<StatusLine> statuses;  // every status line read, in order, repeats left out
    int holds = 0;                     // times the left button was held over a target
    int men_held = 0;                  // of them over a man
    // A hold may have scored after the last status line that the test could read.
    bool unread_scoring = false;
};

// One run of the program: its game directory, its output file, its window.
class Session {
   public:
    Session(XServer& x, std::filesystem::path game_dir, std::filesystem::path out)
        : x_(x), dir_(std::move(game_dir)), out_(std::move(out)) {}

    // Starts `exe` (with `args`) on our X server and waits for its window; false with
    // why() otherwise.
    bool start(const std::string& exe, std::vector<GameProcess::Env> env = {},
               const std::vector<std::string>& args = {}) {
        env.push_back({"DISPLAY", x_.name()});
        process_.emplace(exe, dir_, out_, env, args);
        window_.emplace(x_.dpy(), process_->pid());
        if (!window_->find(seconds(20))) {
            why_ = "no window of the program appeared; its output: " + output() + stderr_text();
            return false;
        }
        window_->move(PARK_X, PARK_Y);
        return true;
    }

    GameProcess& process() { return *process_; }
    GameWindow& window() { return *window_; }
    const Frame& frame() const { return frame_; }
    Stage screen() const { return screen_; }
    const std::string& why() const { return why_; }
    std::string output() const { return read_whole(out_); }
    std::string stderr_text() const { return read_whole(out_.string() + ".stderr"); }

    // Reads the screen again; false when the window could not be read.
    bool look() {
        if (!window_->grab(frame_)) return false;
        screen_ = classify(frame_);
        return true;
    }

    // Polls the screen until `want` (or `also`) shows; false with why() when the bound
    // passes or the program ends first.
    bool wait_for(Stage want, Clock::duration bound = seconds(20),
                  std::optional<Stage> also = std::nullopt) {
        const auto give_up = Clock::now() + bound;
        while (Clock::now() < give_up) {
            if (!process_->running()) {
                why_ = std::string("the program ended before ") + stage_name(want) +
                       " showed; its output: " + output();
                return false;
            }
            if (look() && (screen_ == want || (also && screen_ == *also))) return true;
            pause_ms(static_cast<int>(POLL_PAUSE.count()));
        }
        why_ = std::string(stage_name(want)) + " did not show; the screen shows " +
               stage_name(screen_);
        return false;
    }

    // From the playing screen to the result screen: a key for each death screen and, when
    // `shoot`, the left button held over every target found until the screen changes.
    bool play_to_result(bool shoot, PlayLog& log, Clock::duration bound) {
        window_->move(PARK_X, PARK_Y);
        const auto give_up = Clock::now() + bound;
        // A death screen stays through the rest of its game cycle and one more after its
        // key (about 1.3 s at the slowest level); one still there well after that is the
        // next death.
        const auto same_death_bound = seconds(3);
        auto last_key = Clock::now() - seconds(60);
        bool other_since_key = true;

        bool holding = false;
        Target held;
        // What the last cycle of a hold scored shows only with the next target placed
        // after the button went up.
        bool await_placement = false;
        std::optional<Target> release_target;

        auto release = [&](const std::optional<Target>& now_showing) {
            window_->button(1, false);
            window_->move(PARK_X, PARK_Y);
            holding = false;
            await_placement = true;
            release_target = now_showing;
        };

        while (Clock::now() < give_up) {
            if (!process_->running()) {
                why_ = "the program ended during the game; its output: " + output();
                if (holding) window_->button(1, false);
                return false;
            }
            if (!look()) {
                pause_ms(static_cast<int>(POLL_PAUSE.count()));
                continue;
            }
            if (screen_ == Stage::RESULT) {
                if (holding) release(std::nullopt);
                return true;
            }
            if (screen_ == Stage::DEATH) {
                if (holding) release(std::nullopt);
                if (await_placement) release_target.reset();
                if (other_since_key || Clock::now() - last_key > same_death_bound) {
                    window_->key(XK_space);
                    ++log.deaths;
                    last_key = Clock::now();
                    other_since_key = false;
                }
                continue;
            }
            if (screen_ != Stage::PLAYING) continue;
            other_since_key = true;

            const std::optional<Target> target = find_target(frame_);
            const std::optional<StatusLine> status = read_status(frame_);
            if (status && (log.statuses.empty() || !(log.statuses.back() == *status)))
                log.statuses.push_back(*status);
            if (holding) {
                if (!target || !target->same_place(held)) release(target);
                continue;
            }
            const bool placed_since_release =
                !release_target || !target || !target->same_place(*release_target);
            if (await_placement && placed_since_release && status) {
                await_placement = false;
                log.unread_scoring = false;
            }
            if (shoot && target) {
                window_->move(target->x, target->y);
                window_->button(1, true);
                holding = true;
                held = *target;
                ++log.holds;
                if (target->man) ++log.men_held;
                log.unread_scoring = true;
            }
        }
        if (holding) window_->button(1, false);
        why_ = "the game did not end in time; the screen shows " + std::string(stage_name(screen_));
        return false;
    }

   private:
    XServer& x_;
    std::filesystem::path dir_;
    std::filesystem::path out_;
    std::optional<GameProcess> process_;
    std::optional<GameWindow> window_;
    Frame frame_;
    Stage screen_ = Stage::OTHER;
    std::string why_;
};

// The ten light-shade cells of the shipped logo, as the console echo writes them.
inline std::string logo_echo() {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "\u2591";
    return s;
}

inline std::set<std::string> files_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// From the start of `exe` into the game at menu key `level`: a key on the logo,
// a key on the title, the level in the menu.
inline void start_game(Session& s, KeySym level, const std::string& exe = STRELNICE_EXE,
                       const std::vector<GameProcess::Env>& env = {}) {
    ASSERT_TRUE(s.start(exe, env)) << s.why();
    ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::TITLE)) << s.why();
    // The logo's key is still pending, so the title may already be on its way out; this
    // key then reaches the menu, which drops it.
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::MENU)) << s.why();
    s.window().key(level);
    // At the fastest level a man may fire before his first frame is shown.
    ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();
}

// The result panel's three lines, then the end screen and the exit with status 0.
inline void finish_game(Session& s, const std::string& points, const std::string& verdict,
                        const std::string& previous) {
    const Frame& f = s.frame();
    EXPECT_EQ(f.centred_text(320, 100, 3, RED), "Dosahl si " + points + " bodu");
    EXPECT_EQ(f.centred_text(320, 200, 2, BLUE), verdict);
    EXPECT_EQ(f.centred_text(320, 300, 1, YELLOW), "Minuly rekord byl: " + previous);
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::END)) << s.why();
    EXPECT_EQ(s.frame().centred_text(320, 200, 4, LIGHT_BLUE), "KONEC hry");
    s.window().key(XK_space);
    const auto status = s.process().wait_exit(seconds(10));
    ASSERT_TRUE(status) << "the program did not end after the end screen";
    EXPECT_EQ(*status, 0);
}

}  // namespace e2e
