// The page's device, beyond what every host device offers (host_device.h).
#pragma once

// The pace a replay plays at (1, 2, 4, 8), for the page's title and its replay line; the
// page shows it until the program ends.
void show_replay_pace(int pace);
