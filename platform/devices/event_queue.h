// The one queue that every device puts its input into, in PC terms, and that the machine
// takes it from (through Device::poll). The devices differ in how input reaches them; what
// they push, and what the machine sees, is the same.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/devices/pc_keys.h"
#include "platform/machine/device.h"

class EventQueue {
   public:
    // A pointer position already mapped onto the 640x480 screen.
    void push_pointer(int x, int y);
    // The level of all buttons; a level equal to the last one pushed is no event.
    void push_buttons(uint16_t buttons);
    void push_key(const PcKey& key);
    void push_ctrl_break();
    // The window's close, or the program asked to end.
    void push_stop();
    // An event as it is (the scripted device gives out its script unchanged).
    void push(const DeviceEvent& ev);

    // The button level last pushed.
    uint16_t buttons() const { return buttons_; }
    bool empty() const { return pending_.empty(); }
    // Takes the oldest event; false when none is pending.
    bool pop(DeviceEvent& ev);

   private:
    std::deque<DeviceEvent> pending_;
    uint16_t buttons_ = 0;
};
