// The test device: a virtual clock that waits advance without sleeping, input scheduled
// on that clock, and a record of every delay and present. A whole game runs in
// milliseconds and, with the seed given by the time of day, repeatably.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/devices/event_queue.h"
#include "platform/machine/device.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

// What halt throws under the scripted device, so a test can run a program to its end.
struct HaltException : std::exception {
    explicit HaltException(int s) : status(s) {}
    const char* what() const noexcept override { return "halt"; }
    int status;
};

// Thrown when the program waits for input that the script will never give.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("script exhausted: the program waits for input") {}
};

class ScriptedDevice : public Device {
   public:
    ScriptedDevice();

    // --- the script, all times in virtual milliseconds from the device's creation ---
    void at(uint64_t ms, const DeviceEvent& ev);
    void pointer_at(uint64_t ms, int x, int y);
    void buttons_at(uint64_t ms, uint16_t buttons);
    void key_at(uint64_t ms, uint8_t ascii, uint8_t scan = 0);
    void ctrl_break_at(uint64_t ms);
    void stop_at(uint64_t ms);

    bool has_mouse = true;          // what mouse resets report (pointer_available)
    int mouse_resets_allowed = -1;  // after this many resets the mouse is gone (-1: never)
    bool graphics_ok = true;        // what initgraph finds
    uint32_t time_of_day = 12345;   // the seed randomize takes
    // How long the program may wait after the last scripted event before the script is
    // taken as exhausted (virtual ms).
    uint64_t idle_limit_ms = 600000;
    int lose_presents = 0;  // presents still to lose, as a window whose surface has gone

    // --- what happened ---
    std::vector<uint16_t> delays;  // every delay asked for, in order
    int presents = 0;
    int waits = 0;  // sleeps the machine asked for, wait and wait_coarse alike
    // What the device shows: the picture built from the rectangles it was given alone
    // (a lost present changes nothing), as a window that keeps its last frame.
    std::vector<uint32_t> screen = std::vector<uint32_t>(SCREEN_W * SCREEN_H, 0);
    // Called after every present with whether it was shown: a test watches the screen
    // through it, at the virtual moment of each frame.
    std::function<void(bool shown)> on_present;
    uint64_t now_ms() const { return now_us_ / 1000; }

    // --- Device ---
    bool pointer_available() override;
    bool start_graphics() override { return graphics_ok; }
    uint64_t now_us() override { return now_us_; }
    uint32_t time_of_day_cs() override { return time_of_day; }
    bool poll(DeviceEvent& ev) override;
    void wait(uint64_t deadline_us) override;
    bool present(const uint32_t* rgb, const Rect* rects, int count) override;
    void note_delay(uint16_t ms) override { delays.push_back(ms); }
    [[noreturn]] void halt(int status) override;

   private:
    struct Scheduled {
        uint64_t at_us;
        DeviceEvent ev;
    };
    std::vector<Scheduled> script_;  // kept sorted by time, stable
    size_t next_ = 0;
    EventQueue queue_;
    uint64_t now_us_ = 0;
    int resets_ = 0;
};

// Runs `body` (usually main_program) on a fresh machine with this device installed, and
// returns the exit status it ends with. Program-wide game state is not touched here.
int run_scripted(ScriptedDevice& dev, void (*body)());
