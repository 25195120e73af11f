// The record's files as the text-file and lock tests look at them: what stands under a
// name, whether a copy's temporary file was left behind, and a replacement started as the
// game starts it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/dir_lock.h"
#include "platform/textfile.h"

inline bool is_regular_not_link(const char* name) {
    return std::filesystem::symlink_status(name).type() == std::filesystem::file_type::regular;
}

// No temporary file of any copy's record update is left in the directory.
inline bool no_temp_file() {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("score.dat.") && n.ends_with(".tmp")) return false;
    }
    return true;
}

// A record replacement as the game starts it: under the record's lock.
inline int replace(TextFile& f, DirLock& lock, const char* name = "score.dat") {
    const int code = dir_lock(lock, name);
    return code != 0 ? code : text_rewrite_replace(f, name, lock);
}
