// The player's settings: the command line's options and the settings file's lines, read
// once at start-up. Every setting is off by default, and the game is then exactly as it
// always was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Settings {
    int scale = 0;  // whole window scale 1 to 8; 0: the largest that fits the desktop
    bool fullscreen = false;
    bool english = false;
    bool fewer_flashes = false;
    bool pause_when_away = false;
    // A replay instead of a game: shown in the window, or checked without one.
    enum class Replay { NONE, WINDOW, VERIFY } replay = Replay::NONE;
    std::string replay_file;  // --replay's default: record.rep
};

constexpr const char* DEFAULT_REPLAY_FILE = "record.rep";

// What reading the settings left to say: one line each, at most MAX_SETTINGS_MESSAGES.
using SettingsMessages = std::vector<std::string>;
constexpr size_t MAX_SETTINGS_MESSAGES = 10;
// Beyond this much the file is not read: a settings file is a few lines.
constexpr size_t SETTINGS_FILE_LIMIT = 64 * 1024;
// A longer line cannot be one of ours (the library reads lines up to 200 bytes).
constexpr size_t SETTINGS_LINE_LIMIT = 190;

// Applies the settings file's text to `settings`, a line at a time: a line that cannot be
// used adds a message naming `file_name`, the line and why, and a value that cannot be
// used puts its setting back to the default; a key given twice takes the last. Touches
// nothing else (the fuzzer drives it).
void parse_settings_text(std::string_view text, const std::string& file_name, Settings& settings,
                         SettingsMessages& messages);

// Where the settings file is: $XDG_CONFIG_HOME/strelnice/strelnice.conf, else under
// $HOME/.config; empty when neither is an absolute path.
std::string settings_file_path();

// The settings file's text, at most SETTINGS_FILE_LIMIT bytes of it. A missing file is an
// empty text without a message; one that is no regular file or cannot be read is an empty
// text with one message. Never waits on a FIFO or a device.
std::string read_settings_file(const std::string& path, SettingsMessages& messages);

// What the command line asks for.
enum class CommandLine { PLAY, HELP, REFUSED };

// Applies the options to `settings`; on REFUSED, `error` holds the one line to print.
CommandLine parse_command_line(int argc, const char* const* argv, Settings& settings,
                               std::string& error);

// The options and the settings file, as --help prints them.
extern const char* const OPTIONS_HELP;
