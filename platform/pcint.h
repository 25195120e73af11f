// 32-bit signed counters with the two's-complement wrap of the original arithmetic:
// adding past 2147483647 gives -2147483648 instead of undefined behaviour.
#pragma once

#include <cstdint>

class Int32 {
   public:
    constexpr Int32(int32_t v = 0) : v_(v) {}          // NOLINT(google-explicit-constructor)
    constexpr operator int32_t() const { return v_; }  // NOLINT(google-explicit-constructor)

    constexpr Int32& operator+=(int32_t d) {
        v_ = static_cast<int32_t>(static_cast<uint32_t>(v_) + static_cast<uint32_t>(d));
        return *this;
    }
    constexpr Int32& operator-=(int32_t d) {
        v_ = static_cast<int32_t>(static_cast<uint32_t>(v_) - static_cast<uint32_t>(d));
        return *this;
    }
    constexpr Int32& operator++() { return *this += 1; }
    constexpr Int32& operator--() { return *this -= 1; }

   private:
    int32_t v_;
};
