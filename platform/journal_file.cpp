// The replay file: the header line, the body deflated, the CRC.
#include "platform/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <zlib.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/host_files.h"
#include "platform/machine/zlib_codec.h"
#include "platform/textfile.h"

namespace {

// The header's first word. parse_header wants it followed by a space, and journal_from_bytes uses
// it to tell a replay cut off within its header from some other file.
constexpr std::string_view MAGIC = "strelnice-replay";
// The header's newline must lie within this many bytes. The longest record line, 255 bytes, takes
// 510 hex digits and leaves about half for the other fields.
constexpr size_t HEADER_LIMIT = 1024;
constexpr uint32_t MAX_LEVEL = 5;
// Version 2 holds the same body as it is, undeflated.
constexpr uint64_t PLAIN_FORMAT_VERSION = 2;

// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes AC
// 02. Zero still takes one byte, which the least run sizes in parse_body count on.
void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Folds the sign into the lowest bit, so that small moves either way stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// The lowest bit picks the mask, 0 or all ones: 3 gives 1 ^ -1 = -2.
int64_t unzigzag(uint64_t v) {
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// Lowest byte first whatever the host's own order, as Reader::u32 takes it back.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

#ifndef __EMSCRIPTEN__
uint32_t crc_of(std::string_view bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}
// zlib's own, at its best compression: a replay is written once.
bool deflate_body(std::string_view data, std::string& out) {
    // Room for the worst case, data that does not shrink. compress2 reads `size` as the room it
    // has and leaves the length it used there, to which `out` is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

// Never more than `limit` bytes out, whatever the stream claims: a few bytes of deflate
// stand for a thousand times as many.
Inflated inflate_body(std::string_view stream, size_t limit, std::string& out) {
    // The zeroed struct makes zlib use its own allocator and start with no input.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Inflated::DAMAGED;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    out.clear();
    constexpr size_t CHUNK = 64 * 1024;
    int status = Z_OK;
    // Runs until the stream ends, fails or passes the limit. A stream cut short ends it too: with
    // its input used up and nothing more to give, inflate answers Z_BUF_ERROR.
    while (status == Z_OK) {
        // Tested before the buffer grows, so it holds at most one chunk more than `limit`. Exactly
        // `limit` bytes are still accepted.
        if (out.size() > limit) break;
        const size_t had = out.size();
        out.resize(had + CHUNK);
        // Set anew in each round, because the resize may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(CHUNK);
        status = inflate(&z, Z_NO_FLUSH);
        // Drops the part of the chunk that inflate left unfilled, so the size is again the count
        // of bytes given out.
        out.resize(had + CHUNK - z.avail_out);
    }
    // Comes before the returns below, so zlib's state is freed whatever the result.
    inflateEnd(&z);
    if (out.size() > limit) return Inflated::TOO_LARGE;
    // Anything after the stream's end is no part of the body.
    if (status != Z_STREAM_END || z.avail_in != 0) return Inflated::DAMAGED;
    return Inflated::OK;
}
#else
// The page has no zlib: the same CRC-32 (reflected 0xEDB88320), bit by bit; a replay is a
// few kilobytes, read once. The browser tests play the desktop's files with it.
uint32_t crc_of(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        // The mask is all ones when the low bit is set and 0 otherwise, so the polynomial goes in
        // only for a 1 shifted out. With the start at all ones and the inversion at the end, this
        // gives the value of zlib's crc32.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The browser's streams, through its device; a browser without them writes version 2.
bool deflate_body(std::string_view data, std::string& out) {
    // Without a codec the answer is false, and journal_to_bytes then stores the body undeflated
    // under the older version number.
    ZlibCodec* codec = zlib_codec();
    return codec != nullptr && codec->deflate(data, out);
}

Inflated inflate_body(std::string_view stream, size_t limit, std::string& out) {
    ZlibCodec* codec = zlib_codec();
    // UNAVAILABLE is kept apart from DAMAGED, so the message blames the browser and not the file.
    return codec != nullptr ? codec->inflate(stream, limit, out) : Inflated::UNAVAILABLE;
}
#endif

// The record line may hold spaces, which would split the header into wrong words, so it goes in as
// hex: "A b" becomes 412062. An empty line gives no digits, which parse_hex accepts.
std::string hex_of(std::string_view s) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        // Through unsigned char, since a negative char would shift to a negative index.
        const auto c = static_cast<unsigned char>(ch);
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// The body as it is read: every take fails past the end.
struct Reader {
    // Only a view: the string behind it must outlive the reader.
    std::string_view bytes;
    // Never passes bytes.size(), so the subtractions in u32 and left cannot wrap.
    size_t at = 0;

    // Fails at the end of the bytes, after ten bytes that all ask for another, or when the value
    // is over `limit`. Callers pass the limit of the type they store into, so their casts lose
    // nothing.
    bool varint(uint64_t& v, uint64_t limit) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= bytes.size()) return false;
            const auto b = static_cast<unsigned char>(bytes[at++]);
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v <= limit;
        }
        return false;
    }
    bool byte(uint8_t& b) {
        if (at >= bytes.size()) return false;
        b = static_cast<uint8_t>(bytes[at++]);
        return true;
    }
    bool u32(uint32_t& v) {
        // All four bytes must be there before any is taken, so a failure moves nothing.
        if (bytes.size() - at < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at++])) << (8 * i);
        return true;
    }
    size_t left() const { return bytes.size() - at; }
};

// Takes a number only in the form std::to_string writes: "0" and "42" pass, while "", "007", "+5"
// and "12x" do not. Twenty digits are the most a 64-bit value has.
bool parse_number(std::string_view text, uint64_t& v, uint64_t limit) {
    if (text.empty() || text.size() > 20) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops quietly at the first character that is no digit, so its end must be the
    // text's end.
    return ec == std::errc{} && end == text.data() + text.size() && v <= limit;
}

bool parse_signed(std::string_view text, int32_t& v) {
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    // The negative side reaches one further: -2147483648 is an int32_t, 2147483648 is not.
    if (!parse_number(negative ? text.substr(1) : text, magnitude,
                      negative ? 2147483648ULL : 2147483647ULL))
        return false;
    // "-0" is refused, as the writer never puts it.
    if (negative && magnitude == 0) return false;
    // Negated in 64 bits, because the magnitude 2147483648 does not fit an int32_t.
    v = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                      : static_cast<int64_t>(magnitude));
    return true;
}

// The reverse of hex_of, lower case only: "4a" gives 4 * 16 + 10 = 74. At most 510 digits, the 255
// bytes a record line may have.
bool parse_hex(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0 || text.size() > 2 * 255) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return true;
}

// The header's "key=value" words in their order.
bool take_field(std::string_view& rest, std::string_view key, std::string_view& value) {
    if (!rest.starts_with(' ')) return false;
    rest.remove_prefix(1);
    // For the last word there is no space to find, and substr then takes all that is left.
    const size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(word.size());
    if (!word.starts_with(key) || word.size() <= key.size() || word[key.size()] != '=')
        return false;
    value = word.substr(key.size() + 1);
    return true;
}

// The two version checks come before the fields that follow them, so a replay from another version
// is named as such and not called damaged. On false, `j` may already be partly filled.
bool parse_header(std::string_view line, Journal& j, uint64_t& format, std::string& why) {
    std::string_view rest = line;
    if (!rest.starts_with(MAGIC)) {
        why = "is not a replay";
        return false;
    }
    rest.remove_prefix(MAGIC.size());
    if (!rest.starts_with(' ')) {
        why = "is not a replay";
        return false;
    }
    rest.remove_prefix(1);
    const size_t end = rest.find(' ');
    if (!parse_number(rest.substr(0, end), format, UINT32_MAX)) {
        why = "has a damaged header";
        return false;
    }
    if (format != REPLAY_FORMAT_VERSION && format != PLAIN_FORMAT_VERSION) {
        why = "is a replay of format version " + std::to_string(format) +
              "; this program reads versions " + std::to_string(PLAIN_FORMAT_VERSION) + " and " +
              std::to_string(REPLAY_FORMAT_VERSION);
        return false;
    }
    // When nothing follows the version, `rest` becomes empty and the first take_field below fails.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    std::string_view program, rules, level, seed, record;
    uint64_t rules_v = 0, level_v = 0, seed_v = 0;
    // The program's version must be present but is compared with nothing; only the rules version
    // decides whether the game can be replayed.
    if (!take_field(rest, "program", program) || !take_field(rest, "rules", rules) ||
        !parse_number(rules, rules_v, UINT32_MAX)) {
        why = "has a damaged header";
        return false;
    }
    if (rules_v != REPLAY_RULES_VERSION) {
        why = "was played by the game's rules version " + std::to_string(rules_v) +
              "; this program plays version " + std::to_string(REPLAY_RULES_VERSION);
        return false;
    }
    // The lower bound of the level is tested apart, since parse_number checks only the upper one.
    // The line field comes last and runs to the header's end; a further word would bring a space,
    // which parse_hex refuses.
    if (!take_field(rest, "level", level) || !parse_number(level, level_v, MAX_LEVEL) ||
        level_v < 1 || !take_field(rest, "seed", seed) || !parse_number(seed, seed_v, UINT32_MAX) ||
        !take_field(rest, "record", record) || !parse_signed(record, j.record) ||
        !rest.starts_with(" line=") || !parse_hex(rest.substr(6), j.record_line)) {
        why = "has a damaged header";
        return false;
    }
    j.level = static_cast<uint32_t>(level_v);
    j.seed = static_cast<uint32_t>(seed_v);
    return true;
}

// Flag bits of a mouse run: its buttons, x and y follow; it holds no answers.
constexpr unsigned MOUSE_BUTTONS = 1, MOUSE_X = 2, MOUSE_Y = 4, MOUSE_TAKEN_ONLY = 8;
// Every bit a long run may have set; parse_body refuses a flags byte with another one.
constexpr unsigned MOUSE_FLAGS = MOUSE_BUTTONS | MOUSE_X | MOUSE_Y | MOUSE_TAKEN_ONLY;
// A short run: the pointer's small move, taken in only, in two bytes: the flags byte with
// this bit, a step more (bit 6) or none and the moment's increase (bits 0-5, up to 63 ms),
// then x's and y's changes, each -8 to 7, in the high and the low half of a byte. A moving
// pointer is mostly these.
constexpr unsigned MOUSE_SHORT = 0x80, SHORT_STEP = 0x40, SHORT_DT_MAX = 63;
constexpr int SHORT_MOVE_MIN = -8, SHORT_MOVE_MAX = 7;

struct ShortRun {
    uint8_t flags = 0;
    uint8_t moves = 0;

    uint32_t dt() const { return flags & SHORT_DT_MAX; }
    // `run` as `last` moved, or false when it leaves the screen's numbers.
    bool apply(const MouseRun& last, MouseRun& run) const {
        // Copies the moment of `last` as well; parse_body sets the new one afterwards.
        run = last;
        run.count = 0;
        run.step = last.step + ((flags & SHORT_STEP) != 0 ? 1 : 0);
        // The step went past UINT32_MAX and wrapped to 0.
        if (run.step < last.step) return false;
        // Each half byte, 0 to 15, stands for -8 to 7: moves 0xB5 is x + 3 (11 - 8) and y - 3 (5 -
        // 8).
        const int x = last.x + (moves >> 4) + SHORT_MOVE_MIN;
        const int y = last.y + (moves & 15) + SHORT_MOVE_MIN;
        if (x < 0 || y < 0 || x > UINT16_MAX || y > UINT16_MAX) return false;
        run.x = static_cast<uint16_t>(x);
        run.y = static_cast<uint16_t>(y);
        return true;
    }
    // The short form of `run` after `last`, when it has one.
    bool make(const MouseRun& last, const MouseRun& run, uint32_t dt_ms) {
        const int dx = run.x - last.x;
        const int dy = run.y - last.y;
        // The step difference is unsigned: a step that went back wraps to a huge number and finds
        // no short form here.
        if (run.count != 0 || run.buttons != last.buttons || dt_ms > SHORT_DT_MAX ||
            run.step - last.step > 1 || dx < SHORT_MOVE_MIN || dx > SHORT_MOVE_MAX ||
            dy < SHORT_MOVE_MIN || dy > SHORT_MOVE_MAX)
            return false;
        // One step more and 10 ms later gives 0x80 | 0x40 | 10 = 0xCA.
        flags =
            static_cast<uint8_t>(MOUSE_SHORT | (run.step != last.step ? SHORT_STEP : 0) | dt_ms);
        moves = static_cast<uint8_t>(((dx - SHORT_MOVE_MIN) << 4) | (dy - SHORT_MOVE_MIN));
        return true;
    }
};

// Reads the keys, the mouse runs and the checks, each behind its count, in the order
// journal_to_bytes puts them. Moments, steps and places are stored as changes, so each run is
// rebuilt from the one before it.
bool parse_body(Reader& r, Journal& j) {
    uint64_t n = 0;
    uint64_t moment = 0;
    // Every run takes at least three bytes, every check four: no count beyond what is left.
    if (!r.varint(n, r.left() / 3)) return false;
    // The count was held to a third of the bytes left (300 bytes allow 100 runs), so a short file
    // cannot ask for a huge vector.
    j.keys.resize(n);
    for (KeyRun& run : j.keys) {
        uint64_t dt = 0, value = 0, more = 0;
        // 513 is the highest key value: readkey's byte 255 with no key at its first look. The
        // count is stored less one, and its limit leaves room to add the one back.
        if (!r.varint(dt, UINT32_MAX) || !r.varint(value, 2 + 2 * 255 + 1) ||
            !r.varint(more, UINT32_MAX - 1))
            return false;
        // Summed in 64 bits, so a moment past UINT32_MAX is seen and refused instead of wrapping.
        moment += dt;
        if (moment > UINT32_MAX) return false;
        run = KeyRun{static_cast<uint32_t>(moment), static_cast<uint32_t>(value),
                     static_cast<uint32_t>(more + 1)};
    }
    // A short run takes two bytes.
    if (!r.varint(n, r.left() / 2)) return false;
    j.mouse.resize(n);
    // The mouse runs count their moments from the game's start again, not from the last key.
    moment = 0;
    MouseRun last;
    for (MouseRun& run : j.mouse) {
        uint64_t dt = 0, more = 0, v = 0;
        uint8_t flags = 0;
        if (!r.byte(flags)) return false;
        if ((flags & MOUSE_SHORT) != 0) {
            uint8_t moves = 0;
            if (!r.byte(moves)) return false;
            ShortRun s{flags, moves};
            moment += s.dt();
            if (moment > UINT32_MAX || !s.apply(last, run)) return false;
            run.moment_ms = static_cast<uint32_t>(moment);
            last = run;
            continue;
        }
        if ((flags & ~MOUSE_FLAGS) != 0 || !r.varint(dt, UINT32_MAX)) return false;
        moment += dt;
        if (moment > UINT32_MAX) return false;
        // Starts as a copy of the run before, so whatever has no flag keeps its former value.
        run = last;
        run.moment_ms = static_cast<uint32_t>(moment);
        if ((flags & MOUSE_BUTTONS) != 0) {
            if (!r.varint(v, UINT16_MAX)) return false;
            run.buttons = static_cast<uint16_t>(v);
        }
        // MOUSE_X << 1 is MOUSE_Y, so the two rounds read x and then y, as written. The buttons
        // above are stored whole, but the places as zigzag changes.
        for (int axis = 0; axis < 2; ++axis) {
            if ((flags & (MOUSE_X << axis)) == 0) continue;
            uint16_t& c = axis == 0 ? run.x : run.y;
            if (!r.varint(v, UINT32_MAX)) return false;
            const int64_t next = static_cast<int64_t>(c) + unzigzag(v);
            if (next < 0 || next > UINT16_MAX) return false;
            c = static_cast<uint16_t>(next);
        }
        // The limit is what the step can still grow by, so the sum below cannot wrap.
        if (!r.varint(v, UINT32_MAX - run.step)) return false;
        run.step += static_cast<uint32_t>(v);
        // A count of 0 needs the flag, as the stored count less one starts at 1.
        if ((flags & MOUSE_TAKEN_ONLY) != 0) {
            run.count = 0;
        } else {
            if (!r.varint(more, UINT32_MAX - 1)) return false;
            run.count = static_cast<uint32_t>(more + 1);
        }
        last = run;
    }
    if (!r.varint(n, r.left() / 4)) return false;
    j.checks.resize(n);
    for (uint32_t& c : j.checks) {
        if (!r.u32(c)) return false;
    }
    // Bytes left over after the last check make the body damaged.
    return r.left() == 0;
}

}  // namespace

// Moments and steps must not fall from run to run, and a key run's count must be at least 1: the
// differences are unsigned, and parse_body refuses a wrapped one. `program_version` must hold no
// space or newline, or the header would no longer split into its fields.
std::string journal_to_bytes(const Journal& j, std::string_view program_version) {
    std::string out;
    put_varint(out, j.keys.size());
    uint32_t moment = 0;
    for (const KeyRun& run : j.keys) {
        put_varint(out, run.moment_ms - moment);
        moment = run.moment_ms;
        put_varint(out, run.value);
        put_varint(out, run.count - 1);
    }
    put_varint(out, j.mouse.size());
    moment = 0;
    // Both writer and reader start from a default run, with all at 0, and must move `last` on
    // after every run, short or long, or the changes would be taken from different places.
    MouseRun last;
    for (const MouseRun& run : j.mouse) {
        const uint32_t dt = run.moment_ms - moment;
        moment = run.moment_ms;
        ShortRun s;
        if (s.make(last, run, dt)) {
            out += static_cast<char>(s.flags);
            out += static_cast<char>(s.moves);
            last = run;
            continue;
        }
        // A first answer at x 160, y 100 with no buttons gets flags 2 | 4 = 6, the moment, then
        // 160 as zigzag 320 (C0 02), 100 as 200 (C8 01), the step and a count of 0 more.
        const unsigned flags = (run.buttons != last.buttons ? MOUSE_BUTTONS : 0U) |
                               (run.x != last.x ? MOUSE_X : 0U) | (run.y != last.y ? MOUSE_Y : 0U) |
                               (run.count == 0 ? MOUSE_TAKEN_ONLY : 0U);
        out += static_cast<char>(flags);
        put_varint(out, dt);
        if ((flags & MOUSE_BUTTONS) != 0) put_varint(out, run.buttons);
        if ((flags & MOUSE_X) != 0) put_varint(out, zigzag(int64_t{run.x} - int64_t{last.x}));
        if ((flags & MOUSE_Y) != 0) put_varint(out, zigzag(int64_t{run.y} - int64_t{last.y}));
        put_varint(out, run.step - last.step);
        if (run.count != 0) put_varint(out, run.count - 1);
        last = run;
    }
    put_varint(out, j.checks.size());
    for (uint32_t c : j.checks) put_u32(out, c);
    std::string body;
    const bool deflated = deflate_body(out, body);
    // The undeflated body takes its place, and the version number in the header tells the reader
    // which of the two follows.
    if (!deflated) body = std::move(out);
    std::string bytes = std::string(MAGIC) + " " +
                        std::to_string(deflated ? REPLAY_FORMAT_VERSION : PLAIN_FORMAT_VERSION) +
                        " program=" + std::string(program_version) +
                        " rules=" + std::to_string(REPLAY_RULES_VERSION) +
                        " level=" + std::to_string(j.level) + " seed=" + std::to_string(j.seed) +
                        " record=" + std::to_string(j.record) + " line=" + hex_of(j.record_line) +
                        "\n" + body;
    // The CRC covers the header and the stored body, and is computed before its own four bytes are
    // added.
    put_u32(bytes, crc_of(bytes));
    return bytes;
}

// Checks the size, then the header, the CRC and the body, each with its own words in `why`. `j` is
// cleared first and may be half filled on false, so it is of use only on true.
bool journal_from_bytes(std::string_view bytes, Journal& j, std::string& why) {
    j = Journal{};
    if (bytes.empty()) {
        why = "is empty";
        return false;
    }
    if (bytes.size() > REPLAY_FILE_LIMIT) {
        why = "is too large to be a replay";
        return false;
    }
    const size_t line_end = bytes.substr(0, HEADER_LIMIT).find('\n');
    if (line_end == std::string_view::npos) {
        why = bytes.starts_with(MAGIC) ? "is cut short" : "is not a replay";
        return false;
    }
    uint64_t format = 0;
    if (!parse_header(bytes.substr(0, line_end), j, format, why)) return false;
    // At least the four CRC bytes must follow the newline; with fewer, the length of the body
    // below would wrap.
    if (bytes.size() < line_end + 1 + 4) {
        why = "is cut short";
        return false;
    }
    Reader crc{bytes.substr(bytes.size() - 4)};
    uint32_t stored = 0;
    // Cannot fail, as the view is exactly four bytes long.
    crc.u32(stored);
    if (stored != crc_of(bytes.substr(0, bytes.size() - 4))) {
        why = "is damaged or cut short (its CRC does not match)";
        return false;
    }
    const std::string_view stored_body =
        bytes.substr(line_end + 1, bytes.size() - 4 - line_end - 1);
    std::string body;
    if (format == REPLAY_FORMAT_VERSION) {
        switch (inflate_body(stored_body, REPLAY_BODY_LIMIT, body)) {
            case Inflated::OK:
                break;
            case Inflated::DAMAGED:
                why = "has a damaged body (its deflate stream is broken)";
                return false;
            case Inflated::TOO_LARGE:
                // The shift turns bytes into megabytes: 4194304 >> 20 is 4.
                why = "inflates past " + std::to_string(REPLAY_BODY_LIMIT >> 20) +
                      " MB, larger than any replay";
                return false;
            case Inflated::UNAVAILABLE:
                why = "cannot be read here (this browser cannot inflate it)";
                return false;
        }
    }
    Reader r{format == REPLAY_FORMAT_VERSION ? std::string_view(body) : stored_body};
    if (!parse_body(r, j)) {
        why = "has a damaged body";
        return false;
    }
    return true;
}

bool read_replay_file(const char* path, Journal& j, std::string& why) {
    const SmallFile file = read_small_file(path, REPLAY_FILE_LIMIT);
    switch (file.result) {
        case SmallFile::Result::READ:
            return journal_from_bytes(file.text, j, why);
        case SmallFile::Result::MISSING:
        case SmallFile::Result::UNREADABLE:
            why = std::string("cannot be read (") + std::strerror(file.error) + ")";
            return false;
        case SmallFile::Result::DIRECTORY:
            why = "is a directory";
            return false;
        case SmallFile::Result::NOT_REGULAR:
            why = "is not a regular file";
            return false;
        case SmallFile::Result::TOO_LARGE:
            why = "is too large to be a replay";
            return false;
    }
    return false;
}

bool write_replay_file(const char* name, const Journal& j, std::string_view program_version,
                       std::string& why) {
    const std::string bytes = journal_to_bytes(j, program_version);
    // Beside the target, so the rename stays within one file system.
    const std::string temp = std::string(name) + ".tmp";
    // A leftover of a copy killed while writing is removed as a name, never followed.
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    // O_EXCL makes the open fail if the name has come back since the unlink, so what is written is
    // always a new file.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    int error = 0;
    // write may take only a part, so each round goes on from `done`; a call broken by a signal
    // took nothing and is repeated.
    while (done < bytes.size() && error == 0) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n > 0) done += static_cast<size_t>(n);
    }
    // Before the rename, so the final name does not come to stand for contents that have not
    // reached the disk.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // Closes after a failure too, but keeps the first error for the message.
    if (close(fd) != 0 && error == 0) error = errno;
    struct stat st {};
    // A directory under the name would take the rename's EISDIR; anything else but a file
    // is replaced as a name.
    if (error == 0 && lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
    if (error == 0 && rename(temp.c_str(), name) != 0) error = errno;
    if (error != 0) {
        // `error` was saved before this, as unlink may change errno.
        unlink(temp.c_str());
        why = std::strerror(error);
        return false;
    }
    // The rename itself reaches the disk with the directory. The new file is already in place, so
    // a failure here is not reported.
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void keep_replays(const Journal& j, bool wrote_record, int32_t score, const char* record_file,
                  std::string_view program_version) {
    std::string why;
    if (!write_replay_file("last.rep", j, program_version, why))
        std::printf("strelnice: the game could not be kept in last.rep (%s)\n", why.c_str());
    if (!wrote_record) return;
    DirLock lock;
    if (dir_lock(lock, record_file) != 0) {
        std::printf(
            "strelnice: the record's game could not be kept in record.rep (the record "
            "is locked)\n");
        return;
    }
    // Another copy may have set a newer record meanwhile: its game is the record's then.
    TextFile record;
    Int32 now_held = 0;
    // Read only when the reset succeeded. A record that cannot be read, or holds another score,
    // leaves record.rep as it was.
    const bool ours = text_reset(record, record_file) == 0 &&
                      text_read_int(record, now_held) == 0 && now_held == score;
    // The file may be open even though the read failed, so its mode decides, not `ours`.
    if (record.mode != TextFile::Mode::CLOSED) text_close(record);
    if (!ours) {
        dir_unlock(lock);
        return;
    }
    if (!write_replay_file("record.rep", j, program_version, why))
        std::printf("strelnice: the record's game could not be kept in record.rep (%s)\n",
                    why.c_str());
    // Held from the look at the record until the file is written, so a copy that takes the same
    // lock cannot change the record between the two.
    dir_unlock(lock);
    std::fflush(stdout);
}

// Only a higher score counts as new. With 120 points against 130 it gives "level 5: 120 points,
// short of the record 130".
std::string replay_verdict(uint32_t level, int32_t points, int32_t record) {
    std::string verdict;
    if (points > record) {
        verdict = "a new record over ";
    } else if (points == record) {
        verdict = "equal to the record ";
    } else {
        verdict = "short of the record ";
    }
    return "level " + std::to_string(level) + ": " + std::to_string(points) + " points, " +
           verdict + std::to_string(record);
}
