/*
 * Turns the machine's screen into a palette PNG file. picture_of flattens either the framebuffer
 * or the text cells, drawn through the font, into one colour index a pixel; write_screenshot finds
 * a free file name, opens it and hands the stream to encode. The outer encode owns the row buffer
 * and the error record, while the inner one makes the libpng calls. A failure in libpng or in a
 * write comes back to the inner encode by a long jump, then travels up as false and a reason, and
 * the unfinished file is removed.
 */
#include "platform/devices/sdl/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/machine/font8x8.h"

namespace {

constexpr int TEXT_PIXELS_H = TEXT_ROWS * 16;
// More screenshots than this in one second say something else is wrong.
constexpr int NAMES_A_SECOND = 100;

// libpng reports an error by a long jump out of its call; the message is kept for the line.
struct PngErrors {
    std::jmp_buf back;
    char message[160] = {};
};

// Must not return: libpng does not expect to carry on after an error. The message is copied before
// the jump, cut to 159 characters if longer.
void on_png_error(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    std::longjmp(errors->back, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    // A short write, as on a full disk, ends the encoding here, since png_error does not come
    // back.
    if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

void flush_bytes(png_structp png) {
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fflush(file) != 0) png_error(png, std::strerror(errno));
}

// Four bits a pixel: the 16 colours are the palette's. Only plain data lives across the
// long jump back; `row` holds one packed row.
bool encode(FILE* file, const ScreenPicture& picture, png_byte* row, size_t row_size,
            PngErrors& errors) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(errors.message, sizeof errors.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Every later libpng error lands here a second time with a nonzero value. `png` and `info` are
    // set before this point and left alone until the end, so they are still valid to free after
    // the jump.
    if (setjmp(errors.back) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Raised only now, so that a null `info` takes the same cleanup path as other errors.
    if (info == nullptr) png_error(png, "out of memory");
    png_set_write_fn(png, file, write_bytes, flush_bytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.w),
                 static_cast<png_uint_32>(picture.h), 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        // The casts keep the low byte: 0x00AA5500 gives red 0xAA, green 0x55, blue 0x00.
        colours[i].red = static_cast<png_byte>(picture.palette[i] >> 16);
        colours[i].green = static_cast<png_byte>(picture.palette[i] >> 8);
        colours[i].blue = static_cast<png_byte>(picture.palette[i]);
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    for (int y = 0; y < picture.h; ++y) {
        const uint8_t* src =
            &picture.index[static_cast<size_t>(y) * static_cast<size_t>(picture.w)];
        // Pixels are ORed in, so the last row's bits must go first. The left pixel takes the high
        // half: indices 3 and 12 make 0x3C.
        std::memset(row, 0, row_size);
        for (int x = 0; x < picture.w; ++x)
            row[x / 2] |= static_cast<png_byte>((src[x] & 15) << (x % 2 == 0 ? 4 : 0));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool encode(FILE* file, const ScreenPicture& picture, std::string& why) {
    // Rounded up, so an odd width still has room for its last pixel: 5 pixels need 3 bytes. The
    // vector lives out here so that the long jump never skips its destructor.
    std::vector<png_byte> row(static_cast<size_t>(picture.w + 1) / 2);
    PngErrors errors;
    if (encode(file, picture, row.data(), row.size(), errors)) return true;
    why = errors.message;
    return false;
}

}  // namespace

ScreenPicture picture_of(const Machine& m) {
    ScreenPicture p;
    std::copy(PC_PALETTE, PC_PALETTE + 16, p.palette);
    p.w = SCREEN_W;
    if (m.graphics_active) {
        p.h = SCREEN_H;
        // The background colour changes what index 0 looks like, not the pixels: with bkcolor 1,
        // pixels of 0 show as PC_PALETTE[1].
        p.palette[0] = PC_PALETTE[m.gfx.bkcolor & 15];
        p.index.resize(static_cast<size_t>(SCREEN_PIXELS));
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                p.index[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)] =
                    m.fb[y][x] & 15;
        return p;
    }
    // Each 8x8 glyph row twice: the 8x16 cell the text screen shows.
    p.h = TEXT_PIXELS_H;
    p.index.resize(static_cast<size_t>(SCREEN_W) * TEXT_PIXELS_H);
    for (int y = 0; y < TEXT_PIXELS_H; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            const TextCell& cell = m.text[y / 16][x / 8];
            // Bit 7 is the glyph's leftmost pixel. For x = 10, y = 21: cell row 1, column 1, glyph
            // row 5 / 2 = 2, bit 5.
            const bool ink = ((FONT_8X8[cell.ch][(y % 16) / 2] >> (7 - x % 8)) & 1) != 0;
            p.index[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)] =
                static_cast<uint8_t>(ink ? cell.fg & 15 : cell.bg & 7);
        }
    }
    return p;
}

bool write_screenshot(int game_dir, const ScreenPicture& picture, time_t when, std::string& said) {
    constexpr const char* DIR = "screenshots";
    auto fail = [&said](const std::string& why) {
        said = "strelnice: no screenshot: " + why;
        return false;
    };
    // EEXIST is the usual case after the first screenshot; whether the name is really a directory
    // shows in the open below.
    if (mkdirat(game_dir, DIR, 0755) != 0 && errno != EEXIST)
        return fail(std::string(DIR) + "/: " + std::strerror(errno));
    const int dir = openat(game_dir, DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        // Kept at once, as building the message may change errno.
        const int err = errno;
        return fail(std::string(DIR) + " is not a directory of its own" +
                    (err == ELOOP || err == ENOTDIR ? "" : std::string(": ") + std::strerror(err)));
    }
    // A directory the player made read-only stays unwritten, even for root.
    struct stat st {};
    if (fstat(dir, &st) != 0 || (st.st_mode & S_IWUSR) == 0) {
        close(dir);
        return fail(std::string(DIR) + "/ is read-only");
    }
    tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "strelnice-%Y%m%d-%H%M%S", &local);
    int fd = -1;
    std::string name;
    // Only a taken name moves on to the next number; another error stops the loop, and its errno
    // is what gets reported.
    for (int n = 1; n <= NAMES_A_SECOND && fd < 0; ++n) {
        char numbered[48];
        if (n == 1)
            std::snprintf(numbered, sizeof numbered, "%s.png", stamp);
        else
            std::snprintf(numbered, sizeof numbered, "%s-%d.png", stamp, n);
        name = numbered;
        // O_EXCL checks and creates in one step, so an existing picture is never overwritten.
        fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        close(dir);
        return fail(std::string(DIR) + "/" + name + ": " + why);
    }
    // On success the stream owns `fd` and fclose closes it; on failure it is still ours to close.
    FILE* file = fdopen(fd, "wb");
    std::string why;
    bool written = file != nullptr && encode(file, picture, why);
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
    } else if (std::fclose(file) != 0 && written) {
        // The last buffered bytes may fail only at the close. An earlier reason from encode is
        // kept, as this branch needs `written` to be true.
        why = std::strerror(errno);
        written = false;
    }
    // A part of a picture is no screenshot.
    if (!written) unlinkat(dir, name.c_str(), 0);
    close(dir);
    if (!written) return fail(std::string(DIR) + "/" + name + ": " + why);
    said = std::string(DIR) + "/" + name;
    return true;
}
