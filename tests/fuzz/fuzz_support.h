// What both fuzz targets share: the input bytes as a file the reader opens by name, and a
// model of the text-file rules written without looking at the reader, so that a wrong
// answer stops the run as surely as a crash.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/textfile.h"

namespace fuzz {

// The first two input bytes shape the file: with the top bit of the first set, the rest is
// put behind a run of the second byte long enough that it meets the end of the reader's
// first buffer, so block edges are reached without slow, huge inputs.
inline std::vector<uint8_t> file_bytes(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] < 128) return {data, data + size};
    const size_t pad = static_cast<size_t>(TextFile::BUFFER_BYTES) - (data[0] - 128u);
    std::vector<uint8_t> bytes(pad, data[1]);
    bytes.insert(bytes.end(), data + 2, data + size);
    return bytes;
}

// One memory file for the whole run, refilled for every input and opened through its
// /proc name, so each open starts at the beginning like a fresh file.
class InputFile {
   public:
    InputFile() {
        fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const char* fill(const std::vector<uint8_t>& bytes) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        return name_.c_str();
    }

   private:
    int fd_ = -1;
    std::string name_;
};

// The rules, straight from their wording: blanks are codes 0 to 32 but 26; 26 ends the data.
class Model {
   public:
    explicit Model(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    void rewind() { pos_ = 0; }

    // Returns the I/O code and sets value when it is 0.
    int read_int(int32_t& value) {
        while (pos_ < b_.size() && b_[pos_] <= 32 && b_[pos_] != 26) ++pos_;
        if (pos_ == b_.size() || b_[pos_] == 26) {
            value = 0;
            return 0;
        }
        std::string run;
        while (pos_ < b_.size() && b_[pos_] > 32) run += static_cast<char>(b_[pos_++]);
        return parse(run, value);
    }

    void skip_line() {
        while (pos_ < b_.size() && b_[pos_] != 13 && b_[pos_] != 26) ++pos_;
        if (pos_ < b_.size() && b_[pos_] == 13) {
            ++pos_;
            if (pos_ < b_.size() && b_[pos_] == 10) ++pos_;
        }
    }

    std::string read_line() {
        std::string line;
        while (line.size() < 255 && pos_ < b_.size() && b_[pos_] != 13 && b_[pos_] != 26) {
            line += static_cast<char>(b_[pos_++]);
        }
        return line;
    }

    bool eof() const { return pos_ == b_.size() || b_[pos_] == 26; }

   private:
    static int digit_value(char c, int base) {
        int d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        return d < base ? d : -1;
    }

    // Sign, then decimal in the signed range or "$" hex within 32 bits, two's complement.
    static int parse(const std::string& run, int32_t& value) {
        size_t i = 0;
        bool negative = false;
        if (run[i] == '+' || run[i] == '-') negative = run[i++] == '-';
        int base = 10;
        if (i < run.size() && run[i] == '$') {
            base = 16;
            ++i;
        }
        if (i == run.size()) return 106;
        // Exact while the value can still be in range; past that it only has to stay too big.
        uint64_t magnitude = 0;
        for (; i < run.size(); ++i) {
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

    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

[[noreturn]] inline void mismatch(const char* what, long got, long expected) {
    std::fprintf(stderr, "reader and model differ: %s: reader %ld, model %ld\n", what, got,
                 expected);
    std::abort();
}

inline void expect_code(const char* what, int got, int expected) {
    if (got != expected) mismatch(what, got, expected);
}

inline void expect_line(const char* what, const Str255& got, const std::string& expected) {
    if (got.view() != expected) {
        std::fprintf(
            stderr, "reader and model differ: %s: reader \"%.*s\" (%d), model \"%s\" (%zu)\n", what,
            static_cast<int>(got.len), got.data, got.len, expected.c_str(), expected.size());
        std::abort();
    }
}

}  // namespace fuzz
