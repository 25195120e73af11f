/*
 * Grows fixed-size strings in place: both constructors and operator+ go through append, whose
 * clamp keeps len within its one byte.
 */
#include "platform/pcstring.h"

#include <cstring>

Str255::Str255(const char* s) {
    if (s != nullptr) append(std::string_view(s));
}

Str255::Str255(std::string_view s) {
    append(s);
}

void Str255::push_back(char c) {
    if (len < CAPACITY) data[len++] = c;
}

void Str255::append(std::string_view s) {
    size_t room = static_cast<size_t>(CAPACITY - len);
    // With len 250 and 10 bytes coming, room is 5: five are copied, five dropped.
    size_t n = s.size() < room ? s.size() : room;
    if (n == 0) return;
    std::memcpy(data + len, s.data(), n);
    len = static_cast<uint8_t>(len + n);
}

Str255 operator+(const Str255& a, const Str255& b) {
    Str255 sum = a;
    sum.append(b.view());
    return sum;
}
