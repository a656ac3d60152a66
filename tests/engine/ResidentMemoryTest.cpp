// Memory faulted in at prepare must take no page fault when the audio thread first writes it.
// Sanitizer builds fault in shadow memory on those writes, so the counts hold in plain builds.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)

#include "engine/ResidentMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace qv::room;

long faultsSoFar()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Page faults taken while writing one byte a page over [data, data + bytes).
long faultsWriting (unsigned char* data, std::size_t bytes, std::size_t page)
{
    const long before = faultsSoFar();
    for (std::size_t i = 0; i < bytes; i += page)
        static_cast<volatile unsigned char*> (data)[i] = 1;
    static_cast<volatile unsigned char*> (data)[bytes - 1] = 1;
    return faultsSoFar() - before;
}

TEST (ResidentMemory, FreshPagesTakeNoFaultAfterFaultIn)
{
    const auto page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    const std::size_t mapped = 64 * page;
    // Whole pages, and a range that starts and ends inside a page (the pages around it count).
    const struct
    {
        const char* name;
        std::size_t offset, bytes;
    } cases[] = { { "whole pages", 0, 64 * page }, { "odd ends", 100, 40 * page + 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        void* map = mmap (nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE (map, MAP_FAILED);
        auto* data = static_cast<unsigned char*> (map) + c.offset;
        // The counter must see a first touch, or its zero below proves nothing.
        EXPECT_GT (faultsWriting (static_cast<unsigned char*> (map) + mapped - page, page, page), 0);
        faultIn (data, c.bytes);
        EXPECT_EQ (faultsWriting (data, c.bytes, page), 0);
        munmap (map, mapped);
    }
}

TEST (ResidentMemory, AssignResidentGivesZerosAndKeepsNeighbours)
{
    const auto page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    std::vector<float> before (100, 3.0f);
    std::vector<float> v (10, 7.0f);
    std::vector<float> after (100, 5.0f);
    for (const std::size_t n : { std::size_t { 5 }, std::size_t { 300000 }, std::size_t { 300000 }, std::size_t { 0 } })
    {
        SCOPED_TRACE (n);
        assignResident (v, n);
        ASSERT_EQ (v.size(), n);
        for (const float x : v)
            ASSERT_EQ (x, 0.0f);
        if (n > 0)
        {
            EXPECT_EQ (faultsWriting (reinterpret_cast<unsigned char*> (v.data()), n * sizeof (float), page), 0);
        }
    }
    // Populating whole pages around a vector leaves what other allocations hold on them.
    for (const float x : before)
        ASSERT_EQ (x, 3.0f);
    for (const float x : after)
        ASSERT_EQ (x, 5.0f);
}
} // namespace

#endif
