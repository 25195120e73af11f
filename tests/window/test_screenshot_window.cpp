// The screenshot key in the real window, on an X server of the test's own: F12 writes
// what the machine's screen holds as a palette PNG into screenshots/ of the game
// directory, pixel for pixel, never reaches the game's keyboard, and a screenshots/ that
// cannot be written is one line while the game goes on.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/font8x8.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"
#include "tests/window/probe_run.h"

// After our headers: X.h defines names of its own as macros.
#include <X11/keysym.h>

#include "tests/support/x11_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What read_png returns: a filled error means the other fields are not to be relied on, so the
// tests assert on it before they compare anything. Otherwise palette holds 0xRRGGBB entries and
// index holds w * h bytes, row after row.
struct Png {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index;
    std::string error;
};

Png read_png(const std::string& path) {
    Png out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        out.error = "cannot open " + path;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to here, so this must stand before the first
    // read. Whichever later call fails, this branch frees both structures and closes the file.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        out.error = "not a PNG libpng reads";
        return out;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        out.error = "not a palette PNG";
    } else {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        // Packed the way PC_PALETTE is, so the two compare directly: red 0xAA with no green or
        // blue gives 0xAA0000.
        for (int i = 0; i < count; ++i)
            out.palette.push_back(static_cast<uint32_t>(colours[i].red) << 16 |
                                  static_cast<uint32_t>(colours[i].green) << 8 | colours[i].blue);
        // One byte an index, whatever the depth it was written at.
        png_set_packing(png);
        // Has to come after png_set_packing: from here on rows have the unpacked layout. A 640
        // pixel row at 4 bits takes 320 bytes in the file but 640 here, which the size of index
        // relies on.
        png_read_update_info(png, info);
        out.w = static_cast<int>(png_get_image_width(png, info));
        out.h = static_cast<int>(png_get_image_height(png, info));
        out.index.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h));
        for (int y = 0; y < out.h; ++y)
            png_read_row(png, &out.index[static_cast<size_t>(y) * static_cast<size_t>(out.w)],
                         nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

// The probe's window up and the pointer in it, so that the keyboard goes to it (no window
// manager: the focus follows the pointer).
class ShotWindow : public ::testing::Test {
   protected:
    // A failed ASSERT only leaves this method, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void start(const std::string& mode) {
        ASSERT_TRUE(x_.ok()) << x_.error();
        probe_ = std::make_unique<ProbeRun>(x_.name(), mode, dir_.path().string());
        ASSERT_GE(probe_->wait_line(0, [](const std::string& l) { return l == "ready"; }), 0)
            << "the probe did not start: " << read_file(err_path());
        Display* dpy = x_.dpy();
        // One deadline for both loops below: time spent finding the window is taken from the time
        // left for it to be mapped.
        const auto give_up = Clock::now() + std::chrono::seconds(20);
        Window win = 0;
        while ((win = find_window_of(dpy, DefaultRootWindow(dpy), probe_->pid())) == 0 &&
               Clock::now() < give_up)
            usleep(10000);
        ASSERT_NE(win, 0u);
        XWindowAttributes attrs{};
        // A window not yet viewable cannot hold the pointer, so the move below waits for that.
        while (XGetWindowAttributes(dpy, win, &attrs) != 0 && attrs.map_state != IsViewable &&
               Clock::now() < give_up)
            usleep(10000);
        int wx = 0;
        int wy = 0;
        Window child = 0;
        // The fake motion takes root coordinates. For a 640x480 window at (100, 50) the middle
        // (320, 240) becomes (420, 290).
        XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), attrs.width / 2, attrs.height / 2,
                              &wx, &wy, &child);
        XTestFakeMotionEvent(dpy, -1, wx, wy, 0);
        // Waits until the server has handled the move, so that a key typed next finds the pointer
        // already in the window.
        XSync(dpy, False);
    }

    // XTest takes key codes, so the symbol goes through the server's keyboard map first. The
    // events are only flushed; callers learn of their effect from the probe's output.
    void type(KeySym sym) {
        Display* dpy = x_.dpy();
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
        XFlush(dpy);
    }

    // Types F12 and waits for the line that names the screenshot; its name, empty if none.
    std::string shoot() {
        // Counted before the key is sent: the search then skips the lines of earlier screenshots
        // and cannot miss a quick answer.
        const size_t from = probe_->lines().size();
        type(XK_F12);
        const int at = probe_->wait_line(from, [](const std::string& l) {
            return l.find("screenshots/strelnice-") != std::string::npos;
        });
        if (at < 0) return "";
        const std::string& line = probe_->lines()[static_cast<size_t>(at)];
        // Cuts off what stands before the path, leaving a name relative to the game directory that
        // the tests can append to dir_.
        return line.substr(line.find("screenshots/"));
    }

    // The game goes on: a key typed now is the next one it reads, and F12 came as none.
    void expect_game_goes_on() {
        const size_t from = probe_->lines().size();
        type(XK_x);
        const int at =
            probe_->wait_line(from, [](const std::string& l) { return l.rfind("key ", 0) == 0; });
        ASSERT_GE(at, 0) << "the game read no key after the screenshot key";
        // 120 is the ASCII code of x. An F12 let through earlier would have been read before it
        // and taken its place here.
        EXPECT_EQ(probe_->lines()[static_cast<size_t>(at)], "key 120");
        // An extended key is read as 0 and then a second code, so a leaked F12 would show as "key
        // 0". All lines since the start are searched, not just the new ones.
        for (const std::string& l : probe_->lines())
            EXPECT_NE(l, "key 0") << "F12 reached the game";
    }

    std::string err_path() const { return (dir_.path() / "stderr.txt").string(); }
    // The probe's raw screen contents: one byte a pixel in graphics mode, an array of TextCell in
    // text mode.
    std::string fb() const { return read_file((dir_.path() / "fb.raw").string()); }

    // Members are destroyed in reverse order, so probe_ goes first, while the directory and the
    // server it was given still exist. Keep it last.
    XServer x_{1280, 1024};
    TempDir dir_;
    std::unique_ptr<ProbeRun> probe_;
};

TEST_F(ShotWindow, GraphicsScreenIsTheFramebufferInItsSixteenColours) {
    ASSERT_NO_FATAL_FAILURE(start("graphics"));
    const auto pressed = Clock::now();
    const std::string first = shoot();
    // Printed for information only; no limit is checked.
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    ASSERT_FALSE(first.empty()) << read_file(err_path());
    std::printf("key to line: %.1f ms\n", ms);

    const Png png = read_png((dir_.path() / first).string());
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.w, SCREEN_W);
    ASSERT_EQ(png.h, SCREEN_H);
    std::vector<uint32_t> colours(PC_PALETTE, PC_PALETTE + 16);
    colours[0] = PC_PALETTE[3];  // the background colour the probe set
    EXPECT_EQ(png.palette, colours);
    // Without the mouse cursor, which lies over the middle of the picture.
    const std::string fb_bytes = fb();
    ASSERT_EQ(fb_bytes.size(), png.index.size());
    // Differences are counted and checked once, so a wrong picture gives one failure instead of
    // one for each pixel.
    size_t differ = 0;
    for (size_t i = 0; i < png.index.size(); ++i)
        differ += png.index[i] != static_cast<uint8_t>(fb_bytes[i]);
    EXPECT_EQ(differ, 0u);

    // More in one second get -2, -3: never one written over another.
    const std::string second = shoot();
    const std::string third = shoot();
    ASSERT_FALSE(second.empty()) << read_file(err_path()) << probe_->lines().back();
    ASSERT_FALSE(third.empty()) << read_file(err_path()) << probe_->lines().back();
    const std::vector<std::string> names{first, second, third};
    for (size_t i = 1; i < names.size(); ++i) {
        // Only the length of the pattern matters: 37 characters, up to the end of the seconds.
        const std::string stamp =
            names[i - 1].substr(0, std::string("screenshots/strelnice-YYYYMMDD-HHMMSS").size());
        // When the clock's second changed between two shots the stamps differ and no number is
        // expected, only a different name.
        if (names[i].rfind(stamp, 0) == 0) {
            // A name of 41 characters is the stamp and ".png" alone, which counts as number 1.
            // Otherwise stoi reads the digits after the dash and stops at the dot: "-2.png" gives
            // 2, so "-3.png" must follow.
            const int n_before = names[i - 1].size() == stamp.size() + 4
                                     ? 1
                                     : std::stoi(names[i - 1].substr(stamp.size() + 1));
            EXPECT_EQ(names[i], stamp + "-" + std::to_string(n_before + 1) + ".png");
        }
        EXPECT_NE(names[i], names[i - 1]);
    }
    // Three shots leave exactly three files: a temporary one left behind would be a fourth.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path() / "screenshots"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 3u);
    ASSERT_NO_FATAL_FAILURE(expect_game_goes_on());
}

TEST_F(ShotWindow, TextScreenAtItsOwnPixelSize) {
    ASSERT_NO_FATAL_FAILURE(start("text"));
    const std::string name = shoot();
    ASSERT_FALSE(name.empty()) << read_file(err_path());
    const Png png = read_png((dir_.path() / name).string());
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.w, 640);
    ASSERT_EQ(png.h, 400);
    EXPECT_EQ(png.palette, std::vector<uint32_t>(PC_PALETTE, PC_PALETTE + 16));
    const std::string cells = fb();
    // Checked before the cast, so that the loops below stay inside the dump.
    ASSERT_EQ(cells.size(), sizeof(TextCell) * TEXT_ROWS * TEXT_COLS);
    const auto* text = reinterpret_cast<const TextCell*>(cells.data());
    size_t differ = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            // A cell is 8 pixels wide and 16 high, each of the font's 8 rows drawn twice. Pixel
            // (13, 37) lies in row 2, column 1, font row (37 % 16) / 2 = 2, bit 7 - 5 = 2, as the
            // leftmost pixel is the highest bit.
            const TextCell& c = text[(y / 16) * TEXT_COLS + x / 8];
            const bool ink = (FONT_8X8[c.ch][(y % 16) / 2] >> (7 - x % 8)) & 1;
            // The foreground has sixteen colours but the background only eight: a background of 9
            // is expected as 1.
            const uint8_t want = ink ? c.fg & 15 : c.bg & 7;
            differ += png.index[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)] != want;
        }
    }
    EXPECT_EQ(differ, 0u);
    ASSERT_NO_FATAL_FAILURE(expect_game_goes_on());
}

// One way for screenshots/ to be unusable. plant is a plain function pointer, so its lambdas can
// capture nothing and get both directories as arguments.
struct Planted {
    const char* what;
    // Makes screenshots/ in `game` with `outside` a directory beyond the game directory.
    void (*plant)(const fs::path& game, const fs::path& outside);
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of its raw
// bytes.
void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.what;
}

class PlantedShots : public ShotWindow, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedShots, OneLineNoWriteAndTheGameGoesOn) {
    TempDir outside_dir;
    const fs::path outside = outside_dir.path();
    GetParam().plant(dir_.path(), outside);
    ASSERT_NO_FATAL_FAILURE(start("graphics"));
    type(XK_F12);
    // The line on standard error, then a key read shows the game went on past it.
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    // Waits for the newline, not just for some output, so the message is complete when read. On a
    // timeout the count below fails.
    while (read_file(err_path()).find('\n') == std::string::npos && Clock::now() < give_up)
        usleep(10000);
    ASSERT_NO_FATAL_FAILURE(expect_game_goes_on());
    // Read again only after the game took a key, so that a second message written in between is
    // counted too.
    const std::string err = read_file(err_path());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("screenshot"), std::string::npos) << err;
    for (const std::string& l : probe_->lines())
        EXPECT_EQ(l.find("screenshots/strelnice-"), std::string::npos) << l;
    // Had the link been followed, the picture would have landed here.
    EXPECT_TRUE(fs::is_empty(outside));
    std::error_code ec;
    // is_directory follows links, so the link case passes the first test and needs the second to
    // keep it out; the plain file fails the first. Only the read-only directory gets inside.
    if (fs::is_directory(dir_.path() / "screenshots", ec) &&
        !fs::is_symlink(dir_.path() / "screenshots")) {
        EXPECT_TRUE(fs::is_empty(dir_.path() / "screenshots"));
        // Gives the owner back the write permission that the planting took away.
        fs::permissions(dir_.path() / "screenshots", fs::perms::owner_all, fs::perm_options::add);
    }
}

// Becomes part of the test's name, so each what must be unique and hold only letters, digits and
// underscores.
std::string planted_name(const ::testing::TestParamInfo<Planted>& p) {
    return p.param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Screenshots, PlantedShots,
    ::testing::Values(Planted{"link_to_outside",
                              [](const fs::path& game, const fs::path& outside) {
                                  fs::create_directory_symlink(outside, game / "screenshots");
                              }},
                      Planted{"file",
                              [](const fs::path& game, const fs::path&) {
                                  // A plain file takes the name, so no directory can be made there
                                  // and nothing opened below it.
                                  write_file((game / "screenshots").string(), "not a directory\n");
                              }},
                      Planted{"read_only_directory",
                              [](const fs::path& game, const fs::path&) {
                                  fs::create_directory(game / "screenshots");
                                  // Readable and searchable but not writable: the directory is
                                  // found, yet creating a file in it is refused.
                                  chmod((game / "screenshots").c_str(), 0555);
                              }}),
    planted_name);

}  // namespace
