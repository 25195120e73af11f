// The settings file's reader on any bytes: it never fails, every message is one printable
// line and there are at most ten, every setting stays in its range, and lines added after
// the bytes still take effect (a key given again wins, whatever came before).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/settings.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "settings reader: %s: %s\n", what, detail.c_str());
    std::abort();
}

void check_messages(const SettingsMessages& messages) {
    if (messages.size() > MAX_SETTINGS_MESSAGES)
        fail("too many messages", std::to_string(messages.size()));
    for (const std::string& m : messages) {
        for (char c : m) {
            if (c < 0x20 || c >= 0x7F) fail("a message that is not one printable line", m);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Settings settings;
    SettingsMessages messages;
    parse_settings_text(text, "strelnice.conf", settings, messages);
    check_messages(messages);
    if (settings.scale < 0 || settings.scale > 8)
        fail("scale out of range", std::to_string(settings.scale));

    Settings again;
    SettingsMessages more;
    parse_settings_text(std::string(text) + "\nscale = 3\nenglish = yes\nfewer-flashes = no\n",
                        "strelnice.conf", again, more);
    check_messages(more);
    if (again.scale != 3 || !again.english || again.fewer_flashes)
        fail("the last lines did not win", std::to_string(again.scale));
    if (again.fullscreen != settings.fullscreen) fail("fullscreen changed by other lines", "");
    return 0;
}
