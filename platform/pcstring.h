// The 255-character strings of the old run-time: a length byte and up to 255 bytes
// of code page 437 text, kept inline (no heap). Everything that would grow past 255
// is cut there, as the original run-time did.
#pragma once

#include <cstdint>
#include <string_view>

struct Str255 {
    static constexpr int CAPACITY = 255;

    uint8_t len = 0;
    char data[CAPACITY] = {};

    Str255() = default;
    Str255(const char* s);  // NOLINT(google-explicit-constructor): texts are written as literals
    Str255(std::string_view s);

    void push_back(char c);  // ignored when full
    void append(std::string_view s);
    std::string_view view() const { return {data, len}; }
    uint8_t operator[](int i) const { return static_cast<uint8_t>(data[i]); }

    friend bool operator==(const Str255& a, const Str255& b) { return a.view() == b.view(); }
    friend bool operator==(const Str255& a, const char* b) {
        return a.view() == std::string_view(b);
    }
};

// Concatenation, cut at 255 characters.
Str255 operator+(const Str255& a, const Str255& b);
