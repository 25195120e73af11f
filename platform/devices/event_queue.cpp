/*
 * Turns device input into DeviceEvents on one list that pop empties oldest first, so the order
 * across all kinds of input is kept.
 */
#include "platform/devices/event_queue.h"

void EventQueue::push_pointer(int x, int y) {
    pending_.push_back(DeviceEvent::pointer(x, y));
}

void EventQueue::push_buttons(uint16_t buttons) {
    if (buttons == buttons_) return;
    buttons_ = buttons;
    pending_.push_back(DeviceEvent::button_level(buttons));
}

void EventQueue::push_key(const PcKey& key) {
    pending_.push_back(DeviceEvent::key(key.ascii, key.scan));
}

void EventQueue::push_ctrl_break() {
    pending_.push_back(DeviceEvent::ctrl_break());
}

void EventQueue::push_stop() {
    pending_.push_back(DeviceEvent::stop());
}

// Skips the repeat check and leaves buttons_ alone, so buttons() does not reflect a level pushed
// this way.
void EventQueue::push(const DeviceEvent& ev) {
    pending_.push_back(ev);
}

bool EventQueue::pop(DeviceEvent& ev) {
    if (pending_.empty()) return false;
    ev = pending_.front();
    pending_.pop_front();
    return true;
}
