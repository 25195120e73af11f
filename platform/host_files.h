// The player's files outside the game directory, as the host keeps them: where the
// settings file is and its few bytes, and a directory of its own for a run that must leave
// the game directory alone (a replay). The game learns of the host through these only.
#pragma once

#include <cstddef>
#include <string>

// NAME under $XDG_CONFIG_HOME, else under $HOME/.config; empty when neither is an
// absolute path.
std::string config_file_path(const char* name);

// A small file read whole, never blocking on what is no regular file (a FIFO, a device).
struct SmallFile {
    enum class Result { READ, MISSING, DIRECTORY, NOT_REGULAR, UNREADABLE, TOO_LARGE } result;
    // READ: the whole file; TOO_LARGE: its first `limit` bytes.
    std::string text;
    int error = 0;  // MISSING, UNREADABLE: errno
};
SmallFile read_small_file(const std::string& path, size_t limit);

// Makes a new directory of the user's own in $TMPDIR (else /tmp), named PREFIX-XXXXXX, and
// makes it the current one; false with errno in `error` when it cannot.
bool enter_run_dir(const char* prefix, std::string& dir, int& error);
// Removes it with everything in it.
void remove_run_dir(const std::string& dir);
