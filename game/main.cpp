// The executable: the game on whichever host device the build links (host_device.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/texts.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/machine/device.h"
#include "platform/machine/power_on.h"

#ifndef __EMSCRIPTEN__
#include "game/settings.h"

namespace {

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

}  // namespace
#endif

// Start-up in its order: the player's settings, the process's signals, the console hooked
// into the machine core, the machine at power-on, then the device it is shown on.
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
#else
    (void)argc;
    (void)argv;
#endif
    take_over_process_signals();
    install_console();
    machine_power_on();
    auto host = open_host_device(display);
    set_device(host.get());
    main_program();
}
