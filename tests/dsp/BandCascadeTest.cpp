#include "dsp/Band.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using namespace qv::room;

// Both channels of a band, section after section in double precision, one sample at a time.
void cascadeByHand (const SectionList& list, std::vector<double> (&states)[2][2], std::vector<float>& x, int channel)
{
    for (auto& sample : x)
    {
        double v = sample;
        for (int k = 0; k < list.count; ++k)
        {
            const auto& c = list.sections[static_cast<std::size_t> (k)];
            double& s1 = states[channel][0][static_cast<std::size_t> (k)];
            double& s2 = states[channel][1][static_cast<std::size_t> (k)];
            const double y = c.b0 * v + s1;
            s1 = c.b1 * v - c.a1 * y + s2;
            s2 = c.b2 * v - c.a2 * y;
            v = y;
        }
        sample = static_cast<float> (v);
    }
}

// However many sections a band has, its stereo pass gives each channel the section-by-section
// arithmetic bit for bit.
TEST (BandCascade, StereoPassMatchesTheSectionBySectionArithmeticBitForBit)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (const int count : { 1, 2, 3, 4, 5, 7, 8, 9, 16 })
    {
        SCOPED_TRACE (count);
        Band band;
        band.reset();
        band.settings.on = true;
        auto& list = band.sets[0].list;
        list.count = count;
        for (int k = 0; k < count; ++k)
        {
            // A stable section: poles at radius r and angle w, any numerator.
            const double r = 0.5 + 0.45 * std::abs (d (rng)), w = 3.0 * std::abs (d (rng));
            auto& c = list.sections[static_cast<std::size_t> (k)];
            c = { d (rng), d (rng), d (rng), -2.0 * r * std::cos (w), r * r };
        }
        std::vector<float> left (640), right (640);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = static_cast<float> (d (rng));
            right[i] = static_cast<float> (d (rng));
        }
        auto expectedLeft = left, expectedRight = right;
        std::vector<double> states[2][2];
        for (auto& channel : states)
            for (auto& s : channel)
                s.assign (static_cast<std::size_t> (count), 0.0);
        cascadeByHand (list, states, expectedLeft, 0);
        cascadeByHand (list, states, expectedRight, 1);
        for (std::size_t i = 0; i < left.size(); i += kControlInterval)
            band.process (left.data() + i, right.data() + i, kControlInterval);
        EXPECT_EQ (left, expectedLeft);
        EXPECT_EQ (right, expectedRight);
    }
}
} // namespace
