// What really differs between the picture of the moment and the frame last shown, within
// the boxes marked as changed: a drawing that paints the same pixels again, or a screen
// cleared and drawn again, sends only the pixels whose colour is new.
#pragma once

#include <cstdint>

#include "platform/machine/boxes.h"
#include "platform/machine/machine.h"

// Composes the picture of machine state `m` within `marked` a band of rows at a time and
// compares it with `shown`, a whole 640x480 picture. Nearby differences come as one box, at
// most MAX_DIRTY_RECTS of them; none when the picture within the marks is as shown. The
// picture within the marks, as composed, is left in `composed` (a whole 640x480 picture),
// so that what is sent of it need not be composed again; with nullptr it is composed into
// a band of rows and not kept.
BoxList find_difference(const uint32_t* shown, const Box* marked, int marked_count,
                        const Machine& m, uint32_t* composed);
