// The device a replay runs on. With nothing to show on, a virtual clock that every wait
// moves on at once (the program at full speed, no window); over a host device, its window
// and clock at the replay's pace, its pointer and keys kept from the game: "+" and "-"
// change the pace (1x, 2x, 4x, 8x), "q" or Escape end the replay. A wait never runs past
// the moment the journal's next answer is due. While the host gives the replay no turn (the
// process stopped, the machine busy, a wait woken long after its time) the replay's clock
// stands still, so that it goes on from where it was, each picture shown as long as in its
// game, instead of hurrying through what the stall took.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/machine/device.h"

class ReplayDevice : public Device {
   public:
    // `shown_on` null: the virtual clock; else the device whose window the replay shows in
    // (not owned).
    explicit ReplayDevice(Device* shown_on = nullptr);

    // From the journal: its next event for the machine (false: none due by the time given),
    // when that is due, and when its next answer is (device microseconds; UINT64_MAX: none).
    std::function<bool(uint64_t now_us, DeviceEvent& ev)> next_event;
    std::function<uint64_t()> event_due;
    std::function<uint64_t()> answer_due;
    // Called with every presented picture (640x480 0x00RRGGBB) on the virtual clock.
    std::function<void(const uint32_t* rgb)> on_present;
    // Called instead of ending the process (tests throw from it).
    std::function<void(int status)> on_halt;
    // Called with the new pace whenever "+" or "-" changes it, for the host to show.
    std::function<void(int pace)> on_pace;
    int pace() const { return pace_; }

    bool pointer_available() override { return true; }
    bool start_graphics() override;
    uint64_t now_us() override;
    uint32_t time_of_day_cs() override { return 0; }
    bool poll(DeviceEvent& ev) override;
    void wait(uint64_t deadline_us) override;
    void wait_coarse(uint64_t deadline_us) override;
    bool present(const uint32_t* rgb, const Rect* rects, int count) override;
    uint64_t output_size() override;
    [[noreturn]] void halt(int status) override;

   private:
    void set_pace(int pace);
    uint64_t host_now();
    void host_wait(uint64_t host_deadline_us, bool coarse);
    uint64_t inner_deadline(uint64_t deadline_us);
    uint64_t until(uint64_t now, uint64_t deadline_us);

    Device* inner_;
    uint64_t now_us_ = 0;  // the virtual clock
    // Over a host device: replay time = base_ + (host time - inner_base_ - stalled_) * pace_.
    uint64_t base_ = 0;
    uint64_t inner_base_ = 0;
    int pace_ = 1;
    // The host's time since inner_base_ that the replay was given no turn (its stalls),
    // and when the replay last saw the host's clock.
    uint64_t stalled_ = 0;
    uint64_t seen_at_ = 0;
    // When the host last slept (its clock).
    uint64_t slept_at_ = 0;
};
