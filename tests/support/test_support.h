// Shared by the tests: a fresh temporary working directory, small file helpers, and the
// graphics and mouse start that the game's screens expect.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mouse/mouse.h"
#include "platform/graphics.h"

// Creates a fresh directory under the system's temporary folder and makes it the current
// directory for the life of the object; removes it afterwards.
class TempDir {
   public:
    TempDir() {
        old_ = std::filesystem::current_path();
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "strelnice-test-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        if (made == nullptr) std::abort();
        path_ = made;
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path old_;
    std::filesystem::path path_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::symlink_status(name, ec).type() !=
           std::filesystem::file_type::not_found;
}

// The graphics start of the program, on the device already installed.
inline void start_graphics() {
    int16_t driver = VGA;
    int16_t mode = VGAHI;
    initgraph(driver, mode, " ");
}

// The graphics start followed by the second mouse reset, as start-up leaves the machine
// for the game: graphics active, the mouse driver reset and its cursor shown.
inline void start_graphics_and_mouse() {
    start_graphics();
    uint16_t buttons = 0;
    mouse_reset(buttons);
    mouse_show(true);
}
