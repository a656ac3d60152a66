#pragma once

#include <functional>

namespace qv::rvb::room::design
{
/** A room's decay time in seconds (60 dB) as a function of frequency in Hz. */
using DecayFunction = std::function<double (double hz)>;
} // namespace qv::rvb::room::design
