// The zlib format (RFC 1950) where the build has no zlib: the page's, whose device
// installs the browser's own streams. The desktop links zlib and installs none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class Inflated { OK, DAMAGED, TOO_LARGE, UNAVAILABLE };

class ZlibCodec {
   public:
    virtual ~ZlibCodec() = default;
    // `data` as one zlib stream in `out`; false where the host has no way to make one.
    virtual bool deflate(std::string_view data, std::string& out) = 0;
    // The one zlib stream that is all of `stream`, inflated into `out`: TOO_LARGE as soon
    // as it passes `limit` bytes, DAMAGED for anything but one whole stream.
    virtual Inflated inflate(std::string_view stream, size_t limit, std::string& out) = 0;
};

// Installs the codec (not owned; nullptr for none).
void set_zlib_codec(ZlibCodec* codec);
// The codec installed, or nullptr.
ZlibCodec* zlib_codec();
