// The built bundle measured as a room: decay times against the design's decay targets, the direct
// sound at the distance the geometry gives, the pairs' tail correlation, finite output and a tail
// length that covers the tail. While the plug-in has no room design it passes audio through and
// these checks are skipped.

#include "RoomMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace qv::measure
{
// Names the room in test listings instead of dumping its bytes.
void PrintTo (const RoomCase& c, std::ostream* os) { *os << c.name << " at " << c.sampleRate << " Hz"; }
} // namespace qv::measure

namespace
{
using namespace qv::measure;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr const char* kNoDesign =
    "the plug-in reports no tail and passes audio through: no room design is playing yet";

class SessionEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { session = std::make_unique<qv::testhost::Session>(); }
    void TearDown() override { session.reset(); }

private:
    std::unique_ptr<qv::testhost::Session> session;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new SessionEnvironment());

RoomMeasurement measure (const RoomCase& c)
{
    std::string error;
    auto m = measureRoom (kBundle, c, error);
    EXPECT_TRUE (m.has_value()) << error;
    return m ? std::move (*m) : RoomMeasurement {};
}

// 10 % from 500 Hz to 2 kHz, 20 % below and above.
double t30Tolerance (double centreHz) { return centreHz >= 500.0 && centreHz <= 2000.0 ? 0.10 : 0.20; }

class RoomAcoustics : public ::testing::TestWithParam<RoomCase>
{
};

TEST_P (RoomAcoustics, DecayDirectSoundAndTailMatchTheDesign)
{
    const auto m = measure (GetParam());
    EXPECT_TRUE (m.allFinite);
    if (! m.designPlaying)
        GTEST_SKIP() << kNoDesign;

    std::cout << formatTable ({ m });
    for (const auto& b : m.bands)
    {
        SCOPED_TRACE (testing::Message() << b.centreHz << " Hz: T30 " << b.t30S << " s, decayAt " << b.designDecayS << " s");
        ASSERT_TRUE (std::isfinite (b.t30S));
        EXPECT_NEAR (b.t30S / b.designDecayS, 1.0, t30Tolerance (b.centreHz));
    }
    for (std::size_t ch = 0; ch < m.direct.size(); ++ch)
    {
        SCOPED_TRACE (testing::Message() << "channel " << ch);
        ASSERT_TRUE (std::isfinite (m.direct[ch].geometrySamples));
        EXPECT_NEAR (m.direct[ch].measuredSamples, m.direct[ch].geometrySamples, 1.0);
    }
    EXPECT_GE (m.tailSeconds, m.measuredTailS) << "the reported tail must cover the decay to -60 dB";
}

INSTANTIATE_TEST_SUITE_P (SmallTable, RoomAcoustics, ::testing::ValuesIn (smallRoomTable()),
                          [] (const ::testing::TestParamInfo<RoomCase>& row) {
                              return row.param.name + "_" + std::to_string ((int) row.param.sampleRate);
                          });

TEST (RoomAcousticsPairs, CoincidentTailIsMoreCorrelatedThanNearSpaced)
{
    const auto near = measure ({ .name = "near", .mic = 0 });
    const auto coincident = measure ({ .name = "coincident", .mic = 1 });
    if (! near.designPlaying || ! coincident.designPlaying)
        GTEST_SKIP() << kNoDesign;
    std::cout << "tail correlation: near-spaced " << near.broadbandCorrelation << ", coincident "
              << coincident.broadbandCorrelation << "\n";
    EXPECT_GT (coincident.broadbandCorrelation, near.broadbandCorrelation);
}

TEST (RoomAcousticsPeaks, DefaultSettingsStayFiniteForFullScaleImpulseAndPinkNoise)
{
    std::string error;
    const auto peaks = measureDefaultPeaks (kBundle, 2.0, error);
    ASSERT_TRUE (peaks.has_value()) << error;
    EXPECT_TRUE (peaks->allFinite);
    std::cout << "default settings: impulse peak " << peaks->impulsePeakDb << " dBFS, pink noise peak "
              << peaks->pinkNoisePeakDb << " dBFS\n";
}
} // namespace
