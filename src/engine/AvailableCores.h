#pragma once

namespace qv::room
{
// [any] The cores the calling thread may run on (its CPU affinity where the platform has one,
// else the hardware's thread count), at least 1. A system call: never on the real-time path.
int availableCores() noexcept;
} // namespace qv::room
