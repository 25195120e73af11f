// A journal as a replay file (README.md, "Replay files"): one header line, the answers in
// a compact binary body, deflated, zlib's CRC-32 over all of it at the end. The reader takes only
// what the writer could have written, and says in a few words what else it found.
#pragma once

#include <string>
#include <string_view>

#include "platform/dir_lock.h"
#include "platform/journal.h"

// Version 3 deflates the body that version 2 holds as it is; version 2 is still read (and
// written by a browser that cannot deflate). A file of version 1 holds no place of the
// pointer that the program did not ask about, nor the program's steps: it cannot be shown
// as its game looked, and is refused.
constexpr int REPLAY_FORMAT_VERSION = 3;
// No game of this program writes a journal near this size.
constexpr size_t REPLAY_FILE_LIMIT = 4 * 1024 * 1024;
// Nor a body that inflates past this: what a version 2 file could hold. The page's memory,
// which does not grow, holds it beside the file.
constexpr size_t REPLAY_BODY_LIMIT = REPLAY_FILE_LIMIT;

std::string journal_to_bytes(const Journal& j, std::string_view program_version);

// False with `why` (a few words, no file name) when `bytes` is no replay this program plays.
bool journal_from_bytes(std::string_view bytes, Journal& j, std::string& why);

// Reads the replay file at `path`: never blocks on a FIFO or a device, never reads past
// REPLAY_FILE_LIMIT. False with `why` as above.
bool read_replay_file(const char* path, Journal& j, std::string& why);

// Replaces the file `name` in the working directory atomically (a temporary file beside
// it, fsync, rename, the directory synced); a link, FIFO or directory under the name is
// never followed or written through. False with `why` when it could not be kept, and then
// nothing but perhaps the temporary file's removal has happened.
bool write_replay_file(const char* name, const Journal& j, std::string_view program_version,
                       std::string& why);

// The game just played, kept in the working directory: "last.rep" always, "record.rep"
// (under the lock named for `record_file`, after it was replaced) when the game wrote a
// new record, `score`, and the record file still holds it. A file that cannot be kept
// costs that file and one line on standard output.
void keep_replays(const Journal& j, bool wrote_record, int32_t score, const char* record_file,
                  std::string_view program_version);

// The line --verify-replay prints: "level 5: 143 points, a new record over 130", "...,
// equal to the record 130" or "..., short of the record 130".
std::string replay_verdict(uint32_t level, int32_t points, int32_t record);
