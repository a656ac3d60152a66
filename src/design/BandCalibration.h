#pragma once

#include "design/S1Plan.h"

#include <array>

// The plan's step after the tap gains: scales the late field so that its tail energy in every band matches the
// scene's, applies the case model's correction, keeps it well below a scene whose early energy
// carries everything, and fits the late input equalisers that realise the result. Design threads.

namespace qv::rvb::room::design::sb
{
struct SceneModel;
}

namespace qv::rvb::room::design::cp
{
struct PlanModel;

/** Calibrated band envelopes, band corrections and the late scale of a plan with its tap weights. [worker] */
void calibrateBandEnvelopes (S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene,
                             const std::array<double, 7>& modelDb);

/** The calibration passes (at most five, stopping at 0.02 dB) and the late equalisers eqMid and
    eqSide with their targets and band responses. [worker] */
void calibrateLateEq (S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene);
} // namespace qv::rvb::room::design::cp
