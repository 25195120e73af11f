/*
 * Keeps one unowned pointer to the installed codec, null until one is set.
 */
#include "platform/machine/zlib_codec.h"

namespace {

ZlibCodec* g_codec = nullptr;

}  // namespace

void set_zlib_codec(ZlibCodec* codec) {
    g_codec = codec;
}

ZlibCodec* zlib_codec() {
    return g_codec;
}
