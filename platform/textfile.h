// Text files of the old run-time. Every call returns the classic I/O code (0 = done);
// the game wraps a call in io_check where the run-time system guards it, and looks at
// the code itself where the program does its own check.
//
// The rules: writing a number writes its decimal form, a line end is CR LF. Reading a
// line takes the characters before the first CR, code 26 or the end, at most 255. Skipping
// a line goes past the next CR and one LF right behind it. Reading a whole number skips
// everything of code 32 or less but 26, across lines, then takes the run of characters
// above 32: "+"/"-", then decimal digits within 32 bits signed, or "$" and hex digits
// within 32 bits; end of file or 26 first gives 0 without error; anything else is 106.
// The end-of-file test is true at the end of the data and before a code 26.
#pragma once

#include <cstdint>

#include "platform/dir_lock.h"
#include "platform/pcint.h"
#include "platform/pcstring.h"

constexpr int IO_NOT_FOR_INPUT = 104;
constexpr int IO_NOT_FOR_OUTPUT = 105;

// The fuzz build reads through a tiny buffer, so that its inputs meet the block edges
// while they are still small and cheap.
#ifndef STRELNICE_TEXT_BUFFER_BYTES
#define STRELNICE_TEXT_BUFFER_BYTES 16384
#endif

struct TextFile {
    enum class Mode : uint8_t { CLOSED, READ, WRITE, REPLACE };
    static constexpr int BUFFER_BYTES = STRELNICE_TEXT_BUFFER_BYTES;
    // A replacement needs the lock named for its file.
    static constexpr int NAME_BYTES = DirLock::NAME_BYTES;
    // Room for ".tmp", or a lone copy's ".XXXXXXXX.tmp", behind the name.
    static constexpr int TEMP_NAME_BYTES = NAME_BYTES + 16;
    // A reader going through a huge file looks for a stop request this often.
    static constexpr int SERVICE_EVERY_BYTES = 256 * 1024;

    Mode mode = Mode::CLOSED;
    int fd = -1;
    char name[NAME_BYTES] = {};
    char temp_name[TEMP_NAME_BYTES] = {};  // REPLACE: the file written before the rename
    bool under_lock = false;               // REPLACE: no other copy is replacing; leftovers may go
    int buffer_pos = 0;
    int buffer_len = 0;
    int read_since_service = 0;  // READ: bytes taken in since the last look for a stop
    bool at_end = false;         // READ: the last read reached the end of the data
    uint8_t buffer[BUFFER_BYTES] = {};
};

// Opens an existing regular file for reading (a directory, FIFO or device is refused
// with code 5, so that no planted file can block or feed the game without end; it is
// opened without waiting and without becoming the program's terminal before that).
int text_reset(TextFile& f, const char* name);

// Creates a new empty file for writing. Whatever entry has that name is removed first
// and the file is then created exclusively, so a planted symbolic link is never followed
// and nothing put under the name in between is written through.
int text_rewrite(TextFile& f, const char* name);

// Starts replacing a file's content so that a crash at any moment leaves either the old
// or the new content: writes go to a temporary file beside it, which text_close flushes
// to disk and renames over the name. Needs `lock` held on the same name (5 otherwise).
// Under a lock no other copy is writing a temporary file, so the one temporary name
// "NAME.tmp" serves, and whatever entry has that name is a dead copy's leftover (or
// something planted), removed as a name first; and once the rename is made, the
// temporary files that lone copies left are removed too. A copy that could take no lock
// at all writes a temporary file of its own, "NAME.XXXXXXXX.tmp", and renames only that.
// Either is created exclusively. Fails with 5 when the existing file may not be written,
// as an ordinary rewrite would have. The new file is this user's own: with the
// permission bits of the file it replaces where that is this user's (never set-user-ID,
// set-group-ID or sticky), otherwise as the user's umask makes a new file; a symbolic
// link is replaced as a name, never written through, and lends its target's bits only
// when that target is this user's own file.
int text_rewrite_replace(TextFile& f, const char* name, DirLock& lock);

int text_close(TextFile& f);

int text_read_int(TextFile& f, Int32& value);
int text_read_line(TextFile& f, Str255& line);
int text_skip_line(TextFile& f);
int text_eof(TextFile& f, bool& at_end);

int text_write_int(TextFile& f, int32_t value);
int text_write_char(TextFile& f, uint8_t c);
int text_write_line_end(TextFile& f);

// Deletes a closed file by name.
int text_erase(const char* name);
