// The kept pictures of tests/golden/ and what compares a screen with them: PNG reading and
// writing, the composed screen as colour indices, and a pixel-for-pixel comparison that
// leaves the actual picture and the differing pixels in the build tree on a mismatch.
//
// A test that includes this needs zlib and STRELNICE_GOLDEN_OUT (tests/unit/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

#ifndef STRELNICE_GOLDEN_OUT
#error "STRELNICE_GOLDEN_OUT names where mismatching pictures go; tests/unit/CMakeLists.txt sets it"
#endif

inline const char* const REGENERATE_GOLDEN = "scripts/regenerate-golden";

// 640x480 colour indices, row by row.
using Picture = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// PNG, only as these tests write it: 8-bit indexed colour with the 16-colour palette, no
// interlace, every row unfiltered. Anything else is refused with a message.

namespace png_detail {

inline void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

inline uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
    return v;
}

inline void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

inline const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

}  // namespace png_detail

inline void write_png(const std::filesystem::path& path, const Picture& pic) {
    using namespace png_detail;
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
inline Picture read_png(const std::filesystem::path& path, std::string& error) {
    using namespace png_detail;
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

inline uint8_t palette_index(uint32_t rgb) {
    for (uint8_t k = 0; k < 16; ++k) {
        if (PC_PALETTE[k] == rgb) return k;
    }
    ADD_FAILURE() << "composed colour " << std::hex << rgb << " is not in the palette";
    return 0;
}

inline Picture to_indices(const std::vector<uint32_t>& rgb) {
    Picture pic(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) pic[i] = palette_index(rgb[i]);
    return pic;
}

// The screen as the player sees it this moment, cursor included.
inline Picture compose_screen() {
    std::vector<uint32_t> rgb(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    compose(rgb.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
    return to_indices(rgb);
}

// The framebuffer itself, without the cursor and before colour 0 becomes the background.
inline Picture framebuffer_picture() {
    const Machine& m = machine();
    return Picture(&m.fb[0][0], &m.fb[0][0] + SCREEN_W * SCREEN_H);
}

// ---------------------------------------------------------------------------------------
// Comparison.

inline std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(STRELNICE_SOURCE_DIR) / "tests/golden" / (name + ".png");
}

// tests/golden/<name>.png; empty, with `error` saying why, when it cannot be read.
inline Picture read_golden(const std::string& name, std::string& error) {
    const std::filesystem::path golden = golden_path(name);
    if (!std::filesystem::exists(golden)) {
        error = golden.string() + " is missing; " + REGENERATE_GOLDEN +
                " makes it (look at it before committing)";
        return {};
    }
    Picture pic = read_png(golden, error);
    if (pic.empty())
        error = golden.string() + ": " + error + "; " + REGENERATE_GOLDEN + " writes it anew";
    return pic;
}

// Pixel for pixel. On a mismatch <label>.actual.png and <label>.diff.png (differing pixels
// white on black) go into the build tree's golden-out directory; a match removes those of
// an earlier mismatch, which would only mislead now.
inline testing::AssertionResult same_picture(const Picture& actual, const Picture& expected,
                                             const std::string& label) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << label << ": " << actual.size() << " pixels where "
                                           << expected.size() << " were expected";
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
    const std::filesystem::path actual_png = out / (label + ".actual.png");
    const std::filesystem::path diff_png = out / (label + ".diff.png");
    if (differing == 0) {
        std::filesystem::remove(actual_png);
        std::filesystem::remove(diff_png);
        return testing::AssertionSuccess();
    }
    write_png(actual_png, actual);
    write_png(diff_png, diff);
    return testing::AssertionFailure()
           << label << ": " << differing << " pixels differ; the first at (" << first % SCREEN_W
           << ", " << first / SCREEN_W << "), colour " << int(actual[first]) << " where "
           << int(expected[first]) << " was expected.\nWritten: " << actual_png << " and "
           << diff_png;
}

// Against tests/golden/<name>.png; `label` names the pictures a mismatch leaves.
inline testing::AssertionResult matches_golden(const Picture& actual, const std::string& name,
                                               const std::string& label) {
    std::string error;
    const Picture expected = read_golden(name, error);
    if (expected.empty()) return testing::AssertionFailure() << error;
    testing::AssertionResult same = same_picture(actual, expected, label);
    if (!same) {
        same << "\nThe kept picture is " << golden_path(name) << "; if the change is meant, "
             << REGENERATE_GOLDEN << " takes the new pictures.";
    }
    return same;
}
