// The executable: the game on whichever device the build links (window.h).
#include "game/flow.h"
#include "platform/device.h"
#include "platform/window.h"

int main() {
    auto window = open_window_device();
    set_device(window.get());
    main_program();
}
