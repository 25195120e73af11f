/*
 * Turns failures into a console report and an exit status. An errno is first mapped to a classic
 * code; io_check lets 0 pass and hands anything else to runtime_error, which halts with that code.
 */
#include "platform/runtime.h"

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/pcstring.h"

int io_code_from_errno(int err) {
    switch (err) {
        case ENOENT:
            return IO_FILE_NOT_FOUND;
        case ENOTDIR:
            return IO_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return IO_TOO_MANY_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
        case EEXIST:
            return IO_ACCESS_DENIED;
        case EBADF:
            return IO_FILE_NOT_OPEN;
        // Lack of space or quota counts as a write failure even when an open reports it.
        case ENOSPC:
        case EIO:
        case EDQUOT:
        case EFBIG:
            return IO_DISK_WRITE;
        default:
            // What the old run-time said for any refused open it had no better word for.
            return IO_ACCESS_DENIED;
    }
}

[[noreturn]] void runtime_error(int code, const char* place) {
    char digits[16] = {};
    // Pads to three digits: code 5 prints as 005, while the exit status stays 5.
    std::snprintf(digits, sizeof digits, "%03d", code);
    Str255 report = "Runtime error ";
    report.append(digits);
    report.append(" at ");
    if (place != nullptr) report.append(place);
    report.append(".");
    write_str(report);
    write_line_end();
    halt(code);
}

void io_check(int code, const char* place) {
    if (code != 0) runtime_error(code, place);
}

[[noreturn]] void fail_with_message(uint8_t color, const char* message, int status) {
    textcolor(color);
    write_line_end();
    write_str(message);
    write_line_end();
    // Comes after the message, which has to be written in the caller's colour.
    textcolor(7);
    textbackground(0);
    halt(status);
}
