// The run-time system's error report and the failure message of the program's own checks.
#pragma once

#include <cstdint>

// The classic I/O error codes.
constexpr int IO_FILE_NOT_FOUND = 2;
constexpr int IO_PATH_NOT_FOUND = 3;
constexpr int IO_TOO_MANY_FILES = 4;
constexpr int IO_ACCESS_DENIED = 5;
constexpr int IO_DISK_READ = 100;
constexpr int IO_DISK_WRITE = 101;
constexpr int IO_FILE_NOT_OPEN = 103;
constexpr int IO_INVALID_NUMBER = 106;

// Maps an errno value onto the classic code.
int io_code_from_errno(int err);

// Writes "Runtime error NNN at PLACE." and a line end to the console and ends the
// program with the code as status.
[[noreturn]] void runtime_error(int code, const char* place);

// The run-time I/O check: does nothing for 0, else runtime_error.
void io_check(int code, const char* place);

// The program's own failure report: sets the text colour, ends the current line,
// writes the message as one line, sets light grey on black and halts with `status`.
[[noreturn]] void fail_with_message(uint8_t color, const char* message, int status);
