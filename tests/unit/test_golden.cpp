// Whole pictures as the player sees them: every screen of a scripted run, the playing
// screens, the six cursor shapes and the font, each compared pixel for pixel (colour
// indices, cursor composed) with a picture kept in tests/golden/.
//
// Run with STRELNICE_WRITE_GOLDEN=1 (scripts/regenerate-golden does) to write the kept
// pictures anew; look at each one before committing it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/status.h"
#include "game/targets.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"

namespace {

// Writes the kept picture when STRELNICE_WRITE_GOLDEN=1, else compares with it.
void expect_golden(const std::string& name, const Picture& actual) {
    const char* writing = std::getenv("STRELNICE_WRITE_GOLDEN");
    if (writing != nullptr && std::string(writing) == "1") {
        write_png(golden_path(name), actual);
        std::printf("wrote %s\n", golden_path(name).c_str());
        return;
    }
    EXPECT_TRUE(matches_golden(actual, name, name));
}

// ---------------------------------------------------------------------------------------
// A scripted run that keeps the composed picture of given moments of its virtual clock.

class FrameCatcher : public ScriptedDevice {
   public:
    // Pictures the screen at `ms`, after everything before that moment and before any
    // input scheduled for it.
    void capture_at(uint64_t ms, const std::string& name) {
        captures_.push_back({ms * 1000, name});
    }

    std::map<std::string, Picture> frames;

    void wait(uint64_t deadline_us) override {
        while (next_ < captures_.size() && captures_[next_].at_us <= deadline_us) {
            ScriptedDevice::wait(captures_[next_].at_us);
            if (now_us() < captures_[next_].at_us) return;  // input came first
            frames[captures_[next_].name] = compose_screen();
            ++next_;
        }
        ScriptedDevice::wait(deadline_us);
    }

   private:
    struct Capture {
        uint64_t at_us;
        std::string name;
    };
    std::vector<Capture> captures_;  // in order of time
    size_t next_ = 0;
};

void click(ScriptedDevice& dev, uint64_t ms, uint16_t buttons) {
    dev.buttons_at(ms, buttons);
    dev.buttons_at(ms + 50, 0);
}

// The whole program at the fastest pace, where every man fires at once: each screen is
// pictured a moment before the input that ends it. The record file holds `record`; the
// player's settings are `english` and `fewer_flashes`.
std::map<std::string, Picture> scripted_run(const std::string& record, bool whole, bool english,
                                            bool fewer_flashes) {
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(STRELNICE_SOURCE_DIR) / "data/logo.dat",
                               "logo.dat");
    write_file("score.dat", record);
    FrameCatcher dev;
    dev.time_of_day = 4321;
    dev.pointer_at(0, 333, 222);
    if (whole) dev.capture_at(999, "logo");
    click(dev, 1000, 1);
    dev.pointer_at(2000, 300, 230);
    if (whole) dev.capture_at(2999, "title");
    click(dev, 3000, 2);
    dev.pointer_at(4000, 200, 260);
    if (whole) dev.capture_at(4999, "menu");
    dev.key_at(5000, '5');
    dev.pointer_at(6000, 330, 250);
    if (whole) dev.capture_at(9999, "death");
    for (uint64_t t : {10000, 15000, 20000}) dev.key_at(t, ' ');
    dev.pointer_at(22000, 150, 320);
    dev.capture_at(24999, "result");
    click(dev, 25000, 1);
    dev.pointer_at(26000, 420, 180);
    if (whole) dev.capture_at(26999, "end");
    click(dev, 27000, 1);

    reset_program_state();
    game.english = english;
    game.fewer_flashes = fewer_flashes;
    testing::internal::CaptureStdout();  // the logo screen's echo
    const int status = run_scripted(dev, [] { main_program(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << "the run ended before its last screen";
    EXPECT_EQ(game.lives, 0);
    return dev.frames;
}

// In Czech as the game always was, in English (en_) and with fewer flashes (ff_); the logo
// screen is the logo file's in each.
TEST(Golden, ScreensOfAWholeRun) {
    struct Case {
        const char* record;  // what score.dat holds; the game scores 0
        const char* verdict;
        bool whole;  // the other screens too
        bool english;
        bool fewer_flashes;
    };
    const Case cases[] = {
        {"-7", "result_new_record", true, false, false},
        {"0", "result_equal", false, false, false},
        {"120\r\n", "result_less", false, false, false},
        {"-7", "result_new_record", true, true, false},
        {"0", "result_equal", false, true, false},
        {"120\r\n", "result_less", false, true, false},
        {"-7", "result_new_record", true, false, true},
    };
    for (const Case& c : cases) {
        const std::string prefix = c.english ? "en_" : c.fewer_flashes ? "ff_" : "";
        SCOPED_TRACE(prefix + c.verdict);
        std::map<std::string, Picture> frames =
            scripted_run(c.record, c.whole, c.english, c.fewer_flashes);
        std::vector<std::string> names = {"result"};
        if (c.whole) names = {"logo", "title", "menu", "death", "result", "end"};
        for (const std::string& name : names) {
            ASSERT_EQ(frames.count(name), 1u) << name << " was never pictured";
            // One logo screen for every setting: the logo file's.
            if (name == "logo") {
                if (prefix.empty() || std::getenv("STRELNICE_WRITE_GOLDEN") == nullptr)
                    expect_golden("logo", frames[name]);
                continue;
            }
            expect_golden(prefix + (name == "result" ? c.verdict : name), frames[name]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The playing screens: the status line of the given counters and one target placed from
// a fixed seed, the cursor as the game loop sets it for where the pointer is.

TEST(Golden, PlayingScreens) {
    struct Case {
        const char* name;
        TargetKind kind;
        int32_t ammo, lives, hits, score;
        bool pointer_on_target;
        bool english;
    };
    const Case cases[] = {
        {"playing_man", TARGET_MAN, 40, 3, 105, 1365, true, false},
        {"playing_box", TARGET_BOX, -3, 1, 7, -2147483647 - 1, false, false},
        {"en_playing_box", TARGET_BOX, 12, 2, 31, 407, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedDevice dev;
        dev.time_of_day = 777;
        reset_program_state();
        machine_power_on();
        set_device(&dev);
        start_graphics_and_mouse();
        game.english = c.english;
        game.ammo = c.ammo;
        game.lives = c.lives;
        game.hits = c.hits;
        game.score = c.score;
        randomize();
        draw_status();
        uint16_t x = 0, y = 0;
        uint8_t stay = 0;
        if (c.kind == TARGET_MAN) {
            place_man(x, y, stay);
        } else {
            place_box(x, y, stay);
        }
        MouseDriverState& m = machine().mouse;
        m.x = c.pointer_on_target ? x : 600;
        m.y = c.pointer_on_target ? y - 40 : 400;
        if (c.pointer_on_target) {
            mouse_set_cursor(7, 7, CURSOR_OVER_MAN);
        } else {
            mouse_set_cursor(7, 7, CURSOR_SIGHT);
        }
        expect_golden(c.name, compose_screen());
    }
}

// ---------------------------------------------------------------------------------------
// Each cursor shape at its hot spot over three backgrounds, one band each: black; colour
// 0 showing blue (so do the shape's colour-0 pixels); light grey pixels (inverted, dark
// grey).

TEST(Golden, CursorShapesOverThreeBackgrounds) {
    struct Shape {
        const CursorShape& shape;
        int16_t hot_x, hot_y;
    };
    const Shape shapes[] = {
        {CURSOR_SIGHT, 7, 7},        {CURSOR_XOR_ARROW, 0, 0}, {CURSOR_ARROW, 0, 0},
        {CURSOR_HOLLOW_ARROW, 0, 0}, {CURSOR_OVER_MAN, 7, 7},  {CURSOR_OVER_BOX, 8, 8},
    };
    struct Band {
        uint8_t fill;
        uint8_t bkcolor;
    };
    const Band bands[] = {{0, 0}, {0, 1}, {7, 0}};
    constexpr int BAND_H = SCREEN_H / 3;
    constexpr int TILE_W = SCREEN_W / 6;

    ScriptedDevice dev;
    machine_power_on();
    set_device(&dev);
    start_graphics_and_mouse();
    std::vector<uint32_t> rgb(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    for (int b = 0; b < 3; ++b) {
        for (int s = 0; s < 6; ++s) {
            const Rect tile{s * TILE_W, b * BAND_H, s == 5 ? SCREEN_W - 5 * TILE_W : TILE_W,
                            BAND_H};
            const int px = tile.x + tile.w / 2;
            const int py = tile.y + tile.h / 2;
            for (int y = tile.y; y < tile.y + tile.h; ++y) {
                std::memset(&machine().fb[y][tile.x], bands[b].fill, static_cast<size_t>(tile.w));
            }
            // White ticks left of the block in the pointer's row and above it in its
            // column, so the hot spot can be read off the picture.
            machine().fb[py][px - shapes[s].hot_x - 3] = 15;
            machine().fb[py - shapes[s].hot_y - 3][px] = 15;
            machine().gfx.bkcolor = bands[b].bkcolor;
            machine().mouse.x = px;
            machine().mouse.y = py;
            mouse_set_cursor(shapes[s].hot_x, shapes[s].hot_y, shapes[s].shape);
            compose(rgb.data(), tile);
        }
    }
    expect_golden("cursors", to_indices(rgb));
}

// ---------------------------------------------------------------------------------------
// All 256 glyphs of the font, 16 to a row at size 2, drawn by outtextxy one at a time.

TEST(Golden, AllGlyphsOfTheFont) {
    ScriptedDevice dev;
    machine_power_on();
    set_device(&dev);
    start_graphics();
    settextstyle(0, 0, 2);
    settextjustify(0, 2);
    setcolor(15);
    for (int c = 0; c < 256; ++c) {
        Str255 s;
        s.push_back(static_cast<char>(c));
        outtextxy(40 + (c % 16) * 36, 16 + (c / 16) * 28, s);
    }
    expect_golden("font", compose_screen());
}

}  // namespace
