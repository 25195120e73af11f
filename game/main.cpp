// The executable: the game on whichever host device the build links (host_device.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/result.h"
#include "game/settings.h"
#include "game/texts.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/devices/replay/replay_device.h"
#include "platform/host_files.h"
#include "platform/journal.h"
#include "platform/journal_file.h"
#include "platform/machine/device.h"
#include "platform/machine/power_on.h"
#ifdef __EMSCRIPTEN__
#include "platform/devices/web/canvas.h"
#endif

namespace {

// Shown in the replay file's header.
constexpr const char* PROGRAM_VERSION = STRELNICE_VERSION;

void keep_game(const Journal& j, bool wrote_record) {
    keep_replays(j, wrote_record, game.score, RECORD_FILE, PROGRAM_VERSION);
}

// The replay's one line, then the end.
void end_replay(const Journal& j, bool /*wrote_record*/) {
    std::printf("%s\n", replay_verdict(j.level, game.score, j.record).c_str());
    halt(0);
}

// A replay's run has a directory of its own, so that the files the game writes on its
// way (the status screen's scratch file, the record's lock) never meet the player's.
std::string g_replay_dir;

void enter_replay_dir() {
    int error = 0;
    if (!enter_run_dir("strelnice-replay", g_replay_dir, error)) {
        std::fprintf(stderr, "strelnice: no directory for the replay's run (%s)\n",
                     std::strerror(error));
        std::exit(2);
    }
}

void leave_replay_dir(int /*status*/) {
    if (g_replay_dir.empty()) return;
    remove_run_dir(g_replay_dir);
    g_replay_dir.clear();
}

// The replay on the device given, to its end: the journal's answers, at their moments when
// there is a host to show them, else at full speed; `show_pace`, where the host shows the
// pace, hears it at the start and at every change.
[[noreturn]] void play_replay(const Journal& j, Device* host,
                              const std::function<void(int pace)>& show_pace = {}) {
    enter_replay_dir();
    journal_replay(j);
    set_journal_end_hook(end_replay);
    ReplayDevice replay(host);
    replay.next_event = journal_replay_event;
    replay.event_due = journal_next_event_us;
    replay.answer_due = journal_next_answer_us;
    replay.on_halt = leave_replay_dir;
    replay.on_pace = show_pace;
    if (show_pace) show_pace(replay.pace());
    set_device(&replay);
    replay_program();
}

// A game played, its journal kept by its end.
void play_game(Device& host) {
    journal_record_games();
    set_journal_end_hook(keep_game);
    // The game's journal learns when the machine takes in the pointer.
    JournalTap tap(host);
    set_device(&tap);
    main_program();
}

#ifndef __EMSCRIPTEN__
// The replay file, read before anything is shown; one that cannot be played ends the
// program with its line and status 2.
Journal read_replay_or_end(const std::string& path) {
    Journal j;
    std::string why;
    if (!read_replay_file(path.c_str(), j, why)) {
        std::fprintf(stderr, "strelnice: %s %s\n", path.c_str(), why.c_str());
        std::exit(2);
    }
    return j;
}

// The command line over the settings file; ends the program on --help or a bad option,
// before anything is shown.
Settings start_settings(int argc, char** argv) {
    std::string error;
    Settings checked;
    switch (parse_command_line(argc, argv, checked, error)) {
        case CommandLine::REFUSED:
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(2);
        case CommandLine::HELP:
            std::fputs(OPTIONS_HELP, stdout);
            std::exit(0);
        case CommandLine::PLAY:
            break;
    }
    Settings settings;
    SettingsMessages messages;
    const std::string path = settings_file_path();
    parse_settings_text(read_settings_file(path, messages), path, settings, messages);
    for (const std::string& message : messages) std::fprintf(stderr, "%s\n", message.c_str());
    parse_command_line(argc, argv, settings, error);
    return settings;
}

#endif

}  // namespace

// Start-up in its order: the player's settings, the process's signals, the console hooked
// into the machine core, the machine at power-on, then the device it is shown on. A replay
// reads its file first, so that one it cannot play ends the program before anything opens.
int main(int argc, char** argv) {
    DisplaySettings display;
#ifndef __EMSCRIPTEN__
    const Settings settings = start_settings(argc, argv);
    display.scale = settings.scale;
    display.fullscreen = settings.fullscreen;
    game.english = settings.english;
    game.fewer_flashes = settings.fewer_flashes;
    display.pause_when_away = settings.pause_when_away;
    display.paused_text = screen_texts().paused;
    if (settings.replay != Settings::Replay::NONE) {
        const Journal j = read_replay_or_end(settings.replay_file);
        take_over_process_signals();
        install_console();
        machine_power_on();
        std::unique_ptr<Device> host;
        if (settings.replay == Settings::Replay::WINDOW) {
            display.title = "Strelnice - replay (+/- pace, q ends)";
            host = open_host_device(display);
        }
        play_replay(j, host.get());
    }
    take_over_process_signals();
    install_console();
    machine_power_on();
    auto host = open_host_device(display);
    play_game(*host);
#else
    // The page's settings line, given as the desktop's options; the page gives only those
    // it knows, so a refusal here is the page's fault, said in its console.
    Settings settings;
    std::string error;
    if (parse_command_line(argc, argv, settings, error) == CommandLine::REFUSED)
        std::fprintf(stderr, "%s\n", error.c_str());
    game.english = settings.english;
    game.fewer_flashes = settings.fewer_flashes;
    display.pause_when_away = settings.pause_when_away;
    display.paused_text = screen_texts().paused;
    take_over_process_signals();
    install_console();
    machine_power_on();
    // The canvas first: it loads the game directory, where record.rep is.
    auto host = open_host_device(display);
    // The page starts a replay as `--replay FILE` (Module.arguments); the refusal of a
    // file it cannot play is the program's one line and its end, on the page.
    if (settings.replay != Settings::Replay::NONE) {
        Journal j;
        std::string why;
        if (!read_replay_file(settings.replay_file.c_str(), j, why)) {
            std::printf("strelnice: %s %s\n", settings.replay_file.c_str(), why.c_str());
            host->halt(2);
        }
        // The page's title and replay line show the pace (the window's title is set as it
        // opens, and says no pace).
        play_replay(j, host.get(), show_replay_pace);
    }
    play_game(*host);
#endif
}
