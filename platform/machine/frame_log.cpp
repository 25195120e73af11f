#include "platform/machine/frame_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/host_clock.h"
#include "platform/machine/screen.h"

namespace {

// The log file, opened at the first line; -1 for none.
int log_fd() {
    static const int fd = [] {
        const char* path = std::getenv("STRELNICE_FRAME_LOG");
        if (path == nullptr || path[0] == '\0') return -1;
        return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

FrameLogSink g_sink = nullptr;

bool logging() {
    return g_sink != nullptr || log_fd() >= 0;
}

// Written at once: the program may end by _Exit, past any buffer.
void write_line(const char* line, int length) {
    if (g_sink != nullptr) {
        if (length > 0) g_sink(line);
        return;
    }
    const int fd = log_fd();
    if (fd < 0 || length <= 0) return;
    ssize_t ignored = write(fd, line, static_cast<size_t>(length));
    (void)ignored;
}

// What the next present sends.
FrameKind g_kind = FrameKind::WHOLE;

// 64 bits of the picture, taken two pixels a step (a multiply and a rotation each), so
// that a test's log costs a present little.
uint64_t picture_hash(const uint32_t* rgb) {
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < SCREEN_PIXELS; i += 2) {
        const uint64_t v = (static_cast<uint64_t>(rgb[i]) << 32) | rgb[i + 1];
        h = (h ^ v) * 0xFF51AFD7ED558CCDULL;
        h = (h << 31) | (h >> 33);
    }
    return h ^ (h >> 29);
}

}  // namespace

void frame_log_next_kind(FrameKind kind) {
    g_kind = kind;
}

void frame_log_picture(const uint32_t* rgb) {
    const FrameKind kind = g_kind;
    g_kind = FrameKind::WHOLE;
    if (!logging()) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%016" PRIx64 " %" PRIu64 " %s\n",
                                picture_hash(rgb), host_now_us(),
                                kind == FrameKind::PART   ? "part"
                                : kind == FrameKind::KEPT ? "kept"
                                                          : "whole");
    write_line(line, n);
}

void frame_log_mark(const char* what) {
    if (!logging()) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %" PRIu64 "\n", what, host_now_us());
    write_line(line, n);
}

void frame_log_to(FrameLogSink sink) {
    g_sink = sink;
}
