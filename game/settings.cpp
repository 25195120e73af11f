// The player's settings from the command line and the settings file. The file's lines are
// read by Debian's libinih, one line at a time, so that every line that cannot be used is
// told apart with its own number.
#include "game/settings.h"

// The page in the browser has no settings file, only the options the page gives it.
#ifndef __EMSCRIPTEN__
#include <ini.h>

#include "platform/host_files.h"
#endif

#include <cstdlib>
#include <cstring>

// Turns the settings file and the command line into values in a Settings. read_settings_file
// fetches a bounded text, and parse_settings_text cuts it into lines and sends each through
// apply_line and apply_setting; a non-empty answer from them becomes a message, and reading goes
// on. parse_command_line instead stops at the first argument it cannot use. Both write over what
// they find, so the options win over the file only when the file is applied first.
const char* const OPTIONS_HELP =
    "Options (each off unless given; the command line wins over the settings file):\n"
    "  --fullscreen       start in fullscreen\n"
    "  --window           start in a window (over fullscreen = yes in the file)\n"
    "  --scale N          the window N times 640x480, N from 1 to 8 (at most what\n"
    "                     fits the screen); by default the largest that fits\n"
    "  --english          every screen and message in English\n"
    "  --fewer-flashes    no bright colour over the whole screen: the red screen\n"
    "                     and the others stay dark\n"
    "  --pause-when-away  the game's time stands still while its window has lost\n"
    "                     the focus or is minimised\n"
    "  --replay [FILE]    watch a kept game in the window (by default record.rep, the\n"
    "                     record's game; last.rep is the last game played): + and -\n"
    "                     change its pace (1x, 2x, 4x, 8x), q or Escape end it; a\n"
    "                     replay never reads or writes the record\n"
    "  --verify-replay FILE  play FILE without a window at full speed and print its\n"
    "                     level, points and how they stand to the record it started\n"
    "                     from; status 0, 2 for a file that is no replay, 3 for one\n"
    "                     that departs from its game\n"
    "\n"
    "Settings file: $XDG_CONFIG_HOME/strelnice/strelnice.conf (by default\n"
    "~/.config/strelnice/strelnice.conf), one \"key = value\" a line, # for comments:\n"
    "  fullscreen = yes        (yes or no)\n"
    "  scale = 2               (1 to 8)\n"
    "  english = yes           (yes or no)\n"
    "  fewer-flashes = yes     (yes or no)\n"
    "  pause-when-away = yes   (yes or no)\n"
    "\n"
    "Window keys: F11 or Alt+Enter switches fullscreen; F12 writes a screenshot,\n"
    "screenshots/strelnice-YYYYMMDD-HHMMSS.png in the game directory.\n"
    "\n"
    "A game pad (any SDL knows, plugged in at any time) works beside the mouse: the\n"
    "left stick moves the sight (a full stroke crosses the screen in a second), the\n"
    "d-pad in steps of 8 pixels; A is the left button, B and X the right button,\n"
    "Start a space (go on), Back q. On the menu LB, RB, LT, RT and Y choose the\n"
    "levels 1 to 5.\n";

namespace {

constexpr const char* PROGRAM = "strelnice: ";
// How much of what the player wrote a message quotes.
constexpr size_t QUOTE_LIMIT = 40;

// What the player wrote, safe to print on one line: control characters and bytes outside
// ASCII become "?", and a long text is cut short.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // The limit counts bytes: a text of 40 is quoted whole, one of 41 shows its first 40 and then
    // "...". A two-byte UTF-8 letter becomes two question marks.
    for (size_t i = 0; i < text.size() && i < QUOTE_LIMIT; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    if (text.size() > QUOTE_LIMIT) out += "...";
    return out + "\"";
}

#ifndef __EMSCRIPTEN__
// Unlike quoted(), keeps the whole length and the bytes from 0x80 up, so a path with UTF-8 letters
// stays readable. Line ends and other control characters still become "?", which holds the message
// to one line.
std::string shown_name(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c == 0x7F) ? '?' : ch;
    }
    return out;
}
#endif

// Exactly one character is accepted, so "", "08", "+2" and "2 " all fail, and the size test comes
// first because value[0] needs a character. On failure scale keeps its old value; the caller
// decides what that means.
bool parse_scale(std::string_view value, int& scale) {
    if (value.size() != 1 || value[0] < '1' || value[0] > '8') return false;
    scale = value[0] - '0';
    return true;
}

#ifndef __EMSCRIPTEN__
// Ignores case. The lengths must be compared first: strncasecmp looks only at a.size() bytes, so
// "ye" would otherwise match "yes".
bool same_word(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// A false return means the word is neither yes nor no, and `on` is then untouched; the answer
// itself is only in `on`.
bool parse_yes_no(std::string_view value, bool& on) {
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (same_word(value, yes)) {
            on = true;
            return true;
        }
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (same_word(value, no)) {
            on = false;
            return true;
        }
    }
    return false;
}

// Ends the messages for lines that change no setting, as against a bad value, which resets its
// setting.
constexpr const char* LEFT_OUT = "; the line is left out";

// Why the setting cannot be used, or empty when it was applied. A value that cannot be
// used puts its setting back to the default, whatever an earlier line said.
std::string apply_setting(std::string_view key, std::string_view value, Settings& settings) {
    if (same_word(key, "scale")) {
        if (parse_scale(value, settings.scale)) return {};
        // Taken from a fresh Settings so that the default is written in one place: "scale = 3"
        // followed by "scale = 9" ends at 0.
        settings.scale = Settings{}.scale;
        return "scale must be a whole number from 1 to 8, not " + quoted(value) +
               "; scale stays at its default";
    }
    // Points into the caller's settings at the one switch the key names; still null after the four
    // tests, the key is unknown.
    bool* flag = nullptr;
    if (same_word(key, "fullscreen")) flag = &settings.fullscreen;
    if (same_word(key, "english")) flag = &settings.english;
    if (same_word(key, "fewer-flashes")) flag = &settings.fewer_flashes;
    if (same_word(key, "pause-when-away")) flag = &settings.pause_when_away;
    if (flag == nullptr) return "no setting is called " + quoted(key) + LEFT_OUT;
    // A bad value leaves the switch as an earlier line set it, hence the reset that follows:
    // "english = yes" and then "english = maybe" ends at false. That false has to agree with the
    // defaults in Settings.
    if (parse_yes_no(value, *flag)) return {};
    *flag = false;
    // The key can be printed without quoted(), since it has just matched one of the known names,
    // in whatever case the player typed.
    const std::string name(key);
    return name + " must be yes or no, not " + quoted(value) + "; " + name +
           " stays at its default";
}

// One line as libinih hands it over.
struct LineRead {
    // Stays false when the library calls no handler, which tells a blank line or a comment from a
    // pair with an empty key.
    bool found = false;
    std::string section;
    std::string key;
    std::string value;
};

// The handler libinih calls for a pair. It copies the strings because the library's pointers serve
// only during the call, and returns 1 because libinih takes 0 for an error.
int take_pair(void* user, const char* section, const char* name, const char* value) {
    auto& line = *static_cast<LineRead*>(user);
    line.found = true;
    line.section = section;
    line.key = name;
    line.value = value;
    return 1;
}

// Why the line cannot be used, or empty when it was applied or says nothing.
std::string apply_line(std::string_view line, Settings& settings) {
    // Tested before the library sees the line, so that its own line limit never comes into play:
    // 190 bytes pass, 191 do not.
    if (line.size() > SETTINGS_LINE_LIMIT)
        return "the line is longer than " + std::to_string(SETTINGS_LINE_LIMIT) + " characters" +
               LEFT_OUT;
    // A zero byte is refused here too; otherwise c_str() below would end the line early and hide
    // the rest. Bytes from 0x80 up pass, so comments may hold UTF-8.
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return std::string("the line is not text") + LEFT_OUT;
    }
    // Blanks are skipped so that an indented "[" is caught as well. The library normally reports
    // no pair for a section header, so it would otherwise pass for a blank line.
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '[')
        return std::string("sections are not used here, only key = value lines") + LEFT_OUT;
    // The view is not null-terminated, and the rest of the file lies right behind it, so the
    // library needs a copy.
    const std::string text(line);
    LineRead read;
    // Each line is a parse of its own, so an indented line is never taken as continuing the one
    // before. "= yes" parses without an error but with an empty key, hence the second test.
    if (ini_parse_string(text.c_str(), take_pair, &read) != 0 || (read.found && read.key.empty()))
        return std::string("not a key = value line") + LEFT_OUT;
    if (!read.found) return {};  // blank or a comment
    return apply_setting(read.key, read.value, settings);
}
#endif

}  // namespace

#ifndef __EMSCRIPTEN__

void parse_settings_text(std::string_view text, const std::string& file_name, Settings& settings,
                         SettingsMessages& messages) {
    size_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps over the line end. For "a\nb" the starts are 0 and 2, then 4 ends the loop; a
        // final line end adds no empty line.
        at = end + 1;
        // Blank lines and comments count too, so the number matches what an editor shows.
        ++number;
        // Without this every line of a file with CR LF ends would be refused as not text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string why = apply_line(line, settings);
        // The line has already been applied, so a full list only silences messages. The limit also
        // counts those already in the list, such as one from read_settings_file.
        if (why.empty() || messages.size() >= MAX_SETTINGS_MESSAGES) continue;
        messages.push_back(PROGRAM + shown_name(file_name) + ":" + std::to_string(number) + ": " +
                           why);
    }
}

std::string settings_file_path() {
    return config_file_path("strelnice/strelnice.conf");
}

std::string read_settings_file(const std::string& path, SettingsMessages& messages) {
    const std::string name = PROGRAM + shown_name(path) + ": ";
    // No place for a settings file is treated like a missing one: no text and no message.
    if (path.empty()) return {};
    SmallFile file = read_small_file(path, SETTINGS_FILE_LIMIT);
    switch (file.result) {
        case SmallFile::Result::MISSING:
        case SmallFile::Result::READ:
            break;
        case SmallFile::Result::UNREADABLE:
            messages.push_back(name + "cannot be read (" + std::strerror(file.error) +
                               "); every setting stays at its default");
            break;
        case SmallFile::Result::DIRECTORY:
        case SmallFile::Result::NOT_REGULAR:
            messages.push_back(name + "is not a regular file; every setting stays at its default");
            break;
        case SmallFile::Result::TOO_LARGE: {
            // Only whole lines count: the one cut at the limit is left out with the rest.
            const size_t last_end = file.text.rfind('\n');
            // Keeps the last line end itself: in "a=1\nb=" it is at 3, so 4 bytes stay. With no
            // line end at all nothing is kept.
            file.text.resize(last_end == std::string::npos ? 0 : last_end + 1);
            messages.push_back(name + "is larger than " +
                               std::to_string(SETTINGS_FILE_LIMIT / 1024) +
                               " kB; only its first lines are read");
            break;
        }
    }
    return file.text;
}

#endif

// Arguments apply from left to right and a later one wins. On HELP or REFUSED the earlier ones
// have already changed `settings`.
CommandLine parse_command_line(int argc, const char* const* argv, Settings& settings,
                               std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            if (argc == 2) return CommandLine::HELP;
            error = std::string(PROGRAM) + "--help goes alone; try strelnice --help";
            return CommandLine::REFUSED;
        }
        if (arg == "--fullscreen") {
            settings.fullscreen = true;
        } else if (arg == "--window") {
            // The other switches can only be turned on here; this is the one option that undoes a
            // yes from the file.
            settings.fullscreen = false;
        } else if (arg == "--english") {
            settings.english = true;
        } else if (arg == "--fewer-flashes") {
            settings.fewer_flashes = true;
        } else if (arg == "--pause-when-away") {
            settings.pause_when_away = true;
        } else if (arg == "--replay") {
            settings.replay = Settings::Replay::WINDOW;
            settings.replay_file = DEFAULT_REPLAY_FILE;
            // The file name is optional, so the next argument is taken only if it does not start
            // with "--": "--replay --english" shows the default file in English.
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--"))
                settings.replay_file = argv[++i];
        } else if (arg == "--verify-replay") {
            if (i + 1 >= argc) {
                error = std::string(PROGRAM) + "--verify-replay needs a replay file";
                return CommandLine::REFUSED;
            }
            settings.replay = Settings::Replay::VERIFY;
            // The name is required here, so the next argument is taken whatever it looks like.
            settings.replay_file = argv[++i];
        } else if (arg == "--scale" || arg.starts_with("--scale=")) {
            // Both "--scale 3" and "--scale=3" arrive at the value "3"; "--scale=" gives an empty
            // one, which parse_scale refuses.
            std::string_view value;
            if (arg != "--scale") {
                value = arg.substr(std::strlen("--scale="));
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                error = std::string(PROGRAM) + "--scale needs a number from 1 to 8";
                return CommandLine::REFUSED;
            }
            if (!parse_scale(value, settings.scale)) {
                error = std::string(PROGRAM) + "--scale takes a whole number from 1 to 8, not " +
                        quoted(value);
                return CommandLine::REFUSED;
            }
        } else {
            // Stray words land here too, such as a file name that no option before it has taken.
            error =
                std::string(PROGRAM) + "unknown option " + quoted(arg) + "; try strelnice --help";
            return CommandLine::REFUSED;
        }
    }
    return CommandLine::PLAY;
}
