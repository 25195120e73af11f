// Whole pictures as the player sees them: every screen of a scripted run, the playing
// screens, the six cursor shapes and the font, each compared pixel for pixel (colour
// indices, cursor composed) with a picture kept in tests/golden/.
//
// Run with STRELNICE_WRITE_GOLDEN=1 (scripts/regenerate-golden does) to write the kept
// pictures anew; look at each one before committing it.
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "test_support.h"

namespace {

const char* const REGENERATE = "scripts/regenerate-golden";

// 640x480 colour indices, row by row.
using Picture = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// PNG, only as these tests write it: 8-bit indexed colour with the 16-colour palette, no
// interlace, every row unfiltered. Anything else is refused with a message.

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
    return v;
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

void write_png(const std::filesystem::path& path, const Picture& pic) {
    std::string out(PNG_SIGNATURE, 8);
    std::string header;
    put_u32(header, SCREEN_W);
    put_u32(header, SCREEN_H);
    header += std::string("\x08\x03\x00\x00\x00", 5);  // depth 8, indexed, no interlace
    put_chunk(out, "IHDR", header);
    std::string palette;
    for (uint32_t rgb : PC_PALETTE) {
        palette += static_cast<char>((rgb >> 16) & 0xFF);
        palette += static_cast<char>((rgb >> 8) & 0xFF);
        palette += static_cast<char>(rgb & 0xFF);
    }
    put_chunk(out, "PLTE", palette);
    std::string raw;
    raw.reserve(static_cast<size_t>(SCREEN_H) * (SCREEN_W + 1));
    for (int y = 0; y < SCREEN_H; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&pic[static_cast<size_t>(y) * SCREEN_W]),
                   SCREEN_W);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", "");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << out;
}

// Reads a picture written by write_png; an empty result and `error` otherwise.
Picture read_png(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || file.compare(0, 8, PNG_SIGNATURE, 8) != 0) {
        error = "not a PNG file";
        return {};
    }
    std::string packed;
    bool header_ok = false;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = get_u32(file, at);
        if (at + 12 + length > file.size()) break;
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, length);
        if (type == "IHDR") {
            header_ok = length == 13 && get_u32(data, 0) == SCREEN_W &&
                        get_u32(data, 4) == SCREEN_H &&
                        data.compare(8, 5, "\x08\x03\x00\x00\x00", 5) == 0;
        } else if (type == "IDAT") {
            packed += data;
        }
        at += 12 + length;
    }
    if (!header_ok) {
        error = "not a 640x480 8-bit indexed PNG as this test writes it";
        return {};
    }
    std::string raw(static_cast<size_t>(SCREEN_H) * (SCREEN_W + 1), '\0');
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                   reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        raw_size != raw.size()) {
        error = "its picture data does not unpack to 640x480 pixels";
        return {};
    }
    Picture pic(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y) {
        const size_t row = static_cast<size_t>(y) * (SCREEN_W + 1);
        if (raw[row] != '\0') {
            error = "row " + std::to_string(y) + " is filtered; only unfiltered rows are read";
            return {};
        }
        std::memcpy(&pic[static_cast<size_t>(y) * SCREEN_W], &raw[row + 1], SCREEN_W);
    }
    return pic;
}

// ---------------------------------------------------------------------------------------
// Composed pictures as colour indices: every colour the palette shows is one index, so
// the colour-0 pixels take the index of the background colour of the moment.

uint8_t palette_index(uint32_t rgb) {
    for (uint8_t k = 0; k < 16; ++k) {
        if (PC_PALETTE[k] == rgb) return k;
    }
    ADD_FAILURE() << "composed colour " << std::hex << rgb << " is not in the palette";
    return 0;
}

Picture to_indices(const std::vector<uint32_t>& rgb) {
    Picture pic(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) pic[i] = palette_index(rgb[i]);
    return pic;
}

Picture compose_screen() {
    std::vector<uint32_t> rgb(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    compose(rgb.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
    return to_indices(rgb);
}

// Compares with tests/golden/<name>.png; on a mismatch writes <name>.actual.png and
// <name>.diff.png (differing pixels white on black) into the build tree.
void expect_golden(const std::string& name, const Picture& actual) {
    const std::filesystem::path golden =
        std::filesystem::path(STRELNICE_SOURCE_DIR) / "tests/golden" / (name + ".png");
    const char* writing = std::getenv("STRELNICE_WRITE_GOLDEN");
    if (writing != nullptr && std::string(writing) == "1") {
        write_png(golden, actual);
        std::printf("wrote %s\n", golden.c_str());
        return;
    }
    if (!std::filesystem::exists(golden)) {
        ADD_FAILURE() << golden << " is missing; " << REGENERATE
                      << " makes it (look at it before committing)";
        return;
    }
    std::string error;
    const Picture expected = read_png(golden, error);
    if (expected.empty()) {
        ADD_FAILURE() << golden << ": " << error << "; " << REGENERATE << " writes it anew";
        return;
    }
    size_t first = actual.size();
    size_t differing = 0;
    Picture diff(actual.size(), 0);
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (first == actual.size()) first = i;
        ++differing;
        diff[i] = 15;
    }
    const std::filesystem::path out = std::filesystem::path(STRELNICE_GOLDEN_OUT);
    if (differing == 0) {
        // Pictures of an earlier mismatch would only mislead now.
        std::filesystem::remove(out / (name + ".actual.png"));
        std::filesystem::remove(out / (name + ".diff.png"));
        return;
    }
    write_png(out / (name + ".actual.png"), actual);
    write_png(out / (name + ".diff.png"), diff);
    ADD_FAILURE() << name << ": " << differing << " pixels differ from " << golden
                  << "; the first at (" << first % SCREEN_W << ", " << first / SCREEN_W
                  << "), colour " << int(actual[first]) << " where " << int(expected[first])
                  << " was expected.\n"
                  << "Written: " << (out / (name + ".actual.png")) << " and "
                  << (out / (name + ".diff.png")) << "; if the change is meant, " << REGENERATE
                  << " takes the new pictures.";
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
// pictured a moment before the input that ends it. The record file holds `record`.
std::map<std::string, Picture> scripted_run(const std::string& record, bool whole) {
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
    testing::internal::CaptureStdout();  // the logo screen's echo
    const int status = run_scripted(dev, [] { main_program(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << "the run ended before its last screen";
    EXPECT_EQ(game.lives, 0);
    return dev.frames;
}

TEST(Golden, ScreensOfAWholeRun) {
    struct Case {
        const char* record;  // what score.dat holds; the game scores 0
        const char* verdict;
        bool whole;  // the other screens too
    };
    const Case cases[] = {
        {"-7", "result_new_record", true},
        {"0", "result_equal", false},
        {"120\r\n", "result_less", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        std::map<std::string, Picture> frames = scripted_run(c.record, c.whole);
        std::vector<std::string> names = {"result"};
        if (c.whole) names = {"logo", "title", "menu", "death", "result", "end"};
        for (const std::string& name : names) {
            ASSERT_EQ(frames.count(name), 1u) << name << " was never pictured";
            expect_golden(name == "result" ? c.verdict : name, frames[name]);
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
    };
    const Case cases[] = {
        {"playing_man", TARGET_MAN, 40, 3, 105, 1365, true},
        {"playing_box", TARGET_BOX, -3, 1, 7, -2147483647 - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedDevice dev;
        dev.time_of_day = 777;
        reset_program_state();
        machine_reset();
        set_device(&dev);
        start_graphics_and_mouse();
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
    machine_reset();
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
    machine_reset();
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
