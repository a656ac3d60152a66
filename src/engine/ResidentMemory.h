#pragma once

#include <cstddef>
#include <vector>

// Memory the audio thread will use is faulted in when it is sized, so that no first touch of a
// page ever happens in an audio call.

namespace qv::room
{
/** Makes every page of [data, data + bytes) present and writable, keeping its contents: one
    system call where the kernel can (a few microseconds a page cheaper than a fault each), else
    one write a page. [preparing thread] */
void faultIn (void* data, std::size_t bytes) noexcept;

/** v as n zeros in storage faulted in before it is written. Allocates. [preparing thread] */
template <typename T>
void assignResident (std::vector<T>& v, std::size_t n)
{
    v.clear();
    v.reserve (n);
    faultIn (v.data(), n * sizeof (T));
    v.assign (n, T {});
}
} // namespace qv::room
