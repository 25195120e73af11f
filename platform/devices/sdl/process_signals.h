// The desktop process's stop signals, as the window's waits see them.
#pragma once

// A descriptor that becomes readable once a stop signal has come (and stays so): a sleep
// that polls it cannot miss a signal that came just before it began. -1 before the
// process's signals are taken over.
int stop_signal_fd();
