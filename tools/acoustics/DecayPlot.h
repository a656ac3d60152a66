#pragma once

// PNG pictures of one measurement, so that a person can look instead of read: the octave-band
// decay curves and the impulse response. [message thread of the test host's Session]

#include "RoomMeasurement.h"

#include <string>

namespace qv::measure
{
// Writes <prefix>-decay.png and <prefix>-ir.png; false with a message when a file cannot be written.
bool writePlots (const RoomMeasurement& m, const std::string& prefix, std::string& error);
} // namespace qv::measure
