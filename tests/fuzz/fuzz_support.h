// What both fuzz targets share: the input bytes as a file the reader opens by name, and a
// model of the text-file rules written without looking at the reader, so that a wrong
// answer stops the run as surely as a crash.
//
// The fuzz build reads through a 64-byte buffer (STRELNICE_TEXT_BUFFER_BYTES), so small
// inputs cross many block edges. The model and the checks are left out of the coverage
// instrumentation: only the reader's branches guide the fuzzer, and the model's per-byte
// work costs no comparison tracing.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/textfile.h"

#define FUZZ_MODEL __attribute__((no_sanitize("coverage")))

namespace fuzz {

// Larger than any input (scripts/fuzz runs with -max_len=1024) with its padding.
constexpr size_t MAX_FILE_BYTES = 1 << 16;

// The first two input bytes shape the file: with the top bit of the first set, the rest is
// put behind a run of the second byte, as long as the low 7 bits of the first say, so
// that every place in the reader's first blocks can meet a block edge.
struct FileBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

FUZZ_MODEL inline FileBytes file_bytes(const uint8_t* data, size_t size) {
    static uint8_t shaped[MAX_FILE_BYTES];
    if (size < 2 || data[0] < 128) return {data, size};
    const size_t pad = data[0] & 0x7Fu;
    if (pad + size - 2 > MAX_FILE_BYTES) std::abort();
    std::memset(shaped, data[1], pad);
    std::memcpy(shaped + pad, data + 2, size - 2);
    return {shaped, pad + size - 2};
}

// One memory file for the whole run, mapped once and refilled for every input by a
// single size change and a copy; opened through its /proc name, so each open starts at
// the beginning like a fresh file.
class InputFile {
   public:
    FUZZ_MODEL InputFile() {
        fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        if (ftruncate(fd_, MAX_FILE_BYTES) != 0) std::abort();
        void* map = mmap(nullptr, MAX_FILE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED) std::abort();
        map_ = static_cast<uint8_t*>(map);
        std::snprintf(name_, sizeof name_, "/proc/self/fd/%d", fd_);
    }
    FUZZ_MODEL const char* fill(const FileBytes& bytes) {
        if (ftruncate(fd_, static_cast<off_t>(bytes.size)) != 0) std::abort();
        if (bytes.size > 0) std::memcpy(map_, bytes.data, bytes.size);
        return name_;
    }

   private:
    int fd_ = -1;
    uint8_t* map_ = nullptr;
    char name_[32] = {};
};

// The rules, straight from their wording: blanks are codes 0 to 32 but 26; 26 ends the data.
class Model {
   public:
    FUZZ_MODEL explicit Model(const FileBytes& bytes) : b_(bytes.data), n_(bytes.size) {}

    FUZZ_MODEL void rewind() { pos_ = 0; }

    // Returns the I/O code and sets value when it is 0.
    FUZZ_MODEL int read_int(int32_t& value) {
        while (pos_ < n_ && b_[pos_] <= 32 && b_[pos_] != 26) ++pos_;
        if (pos_ == n_ || b_[pos_] == 26) {
            value = 0;
            return 0;
        }
        const size_t start = pos_;
        while (pos_ < n_ && b_[pos_] > 32) ++pos_;
        return parse(b_ + start, pos_ - start, value);
    }

    FUZZ_MODEL void skip_line() {
        while (pos_ < n_ && b_[pos_] != 13 && b_[pos_] != 26) ++pos_;
        if (pos_ < n_ && b_[pos_] == 13) {
            ++pos_;
            if (pos_ < n_ && b_[pos_] == 10) ++pos_;
        }
    }

    // The line's bytes stay in the file's bytes: start and length.
    FUZZ_MODEL size_t read_line(const uint8_t*& line) {
        line = b_ + pos_;
        size_t len = 0;
        while (len < 255 && pos_ < n_ && b_[pos_] != 13 && b_[pos_] != 26) {
            ++pos_;
            ++len;
        }
        return len;
    }

    FUZZ_MODEL bool eof() const { return pos_ == n_ || b_[pos_] == 26; }

   private:
    FUZZ_MODEL static int digit_value(uint8_t c, int base) {
        int d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        return d < base ? d : -1;
    }

    // Sign, then decimal in the signed range or "$" hex within 32 bits, two's complement.
    FUZZ_MODEL static int parse(const uint8_t* run, size_t len, int32_t& value) {
        size_t i = 0;
        bool negative = false;
        if (run[i] == '+' || run[i] == '-') negative = run[i++] == '-';
        int base = 10;
        if (i < len && run[i] == '$') {
            base = 16;
            ++i;
        }
        if (i == len) return 106;
        // Exact while the value can still be in range; past that it only has to stay too big.
        uint64_t magnitude = 0;
        for (; i < len; ++i) {
            int d = digit_value(run[i], base);
            if (d < 0) return 106;
            if (magnitude <= (1ULL << 40))
                magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
        if (base == 16) {
            if (magnitude > 0xFFFFFFFFULL) return 106;
            uint32_t bits = static_cast<uint32_t>(magnitude);
            value = static_cast<int32_t>(negative ? 0u - bits : bits);
            return 0;
        }
        if (negative ? magnitude > 2147483648ULL : magnitude > 2147483647ULL) return 106;
        const auto signed_value = static_cast<int64_t>(magnitude);
        value = static_cast<int32_t>(negative ? -signed_value : signed_value);
        return 0;
    }

    const uint8_t* b_;
    size_t n_;
    size_t pos_ = 0;
};

[[noreturn]] FUZZ_MODEL inline void mismatch(const char* what, long got, long expected) {
    std::fprintf(stderr, "reader and model differ: %s: reader %ld, model %ld\n", what, got,
                 expected);
    std::abort();
}

FUZZ_MODEL inline void expect_code(const char* what, int got, int expected) {
    if (got != expected) mismatch(what, got, expected);
}

FUZZ_MODEL inline void expect_line(const char* what, const Str255& got, const uint8_t* line,
                                   size_t len) {
    if (got.len != len || std::memcmp(got.data, line, len) != 0) {
        std::fprintf(stderr,
                     "reader and model differ: %s: reader \"%.*s\" (%d), model \"%.*s\" (%zu)\n",
                     what, static_cast<int>(got.len), got.data, got.len, static_cast<int>(len),
                     reinterpret_cast<const char*>(line), len);
        std::abort();
    }
}

}  // namespace fuzz
