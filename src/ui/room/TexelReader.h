#pragma once

#include "ui/room/textures/SurfaceTexture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Nearest-texel reads from the levels of one surface texture, the tile repeating. Each level's pixels
// are opened (a read-only BitmapData) the first time a rendering asks for that level and released
// with the reader. [message, during one rendering]
namespace qv::room::ui
{
// Red, green and blue of an opaque pixel.
struct Rgb
{
    int red = 0, green = 0, blue = 0;
};

class TexelReader
{
public:
    struct Level
    {
        const std::uint8_t* pixels = nullptr;
        int lineStride = 0, pixelStride = 0, width = 1, height = 1;
        double pixelsPerMetre = 1.0;

        Rgb at (int column, int row) const noexcept
        {
            const auto* p = pixels + row * lineStride + column * pixelStride;
            // JUCE's ARGB pixels lie in memory as blue, green, red, alpha.
            return { p[2], p[1], p[0] };
        }
    };

    explicit TexelReader (const SurfaceTexture&);
    ~TexelReader();

    const SurfaceTexture& texture() const noexcept { return source; }
    int levelCount() const noexcept { return (int) source.levels.size(); }
    const Level& level (int index)
    {
        const auto i = (size_t) index;
        return opened[i] != nullptr ? levels[i] : open (index);
    }

    // The texel of a level at (a, b) metres: column wrap(floor(a ppm)), row wrap(floor(b ppm)).
    Rgb at (int levelIndex, double a, double b);

private:
    const Level& open (int index);

    const SurfaceTexture& source;
    std::vector<std::unique_ptr<juce::Image::BitmapData>> opened;
    std::vector<Level> levels;
};

// Wraps a texel index into 0..n-1 (the index may be negative).
inline int wrapTexel (int i, int n) noexcept
{
    const int r = i % n;
    return r < 0 ? r + n : r;
}

// floor(x) as a signed 32-bit integer, for |x| < 2^31 (truncation, one down for negative fractions;
// cheaper than std::floor on the baseline instruction set).
inline int floorToInt (double x) noexcept
{
    const int i = static_cast<int> (x);
    return x < static_cast<double> (i) ? i - 1 : i;
}

// floor(x + 0.5) for x >= 0, capped at 255: a colour channel rounded to nearest.
inline int roundChannel (double x) noexcept
{
    const int i = static_cast<int> (x + 0.5);
    return i < 255 ? i : 255;
}

inline Rgb TexelReader::at (int levelIndex, double a, double b)
{
    const auto& l = level (levelIndex);
    return l.at (wrapTexel (floorToInt (a * l.pixelsPerMetre), l.width), wrapTexel (floorToInt (b * l.pixelsPerMetre), l.height));
}

// The coarsest level whose pixels per metre are at least `needed` (level 0 when none is).
int levelWithAtLeast (const SurfaceTexture&, double needed) noexcept;
// The coarsest level whose pixels per metre exceed `needed` (level 0 when none does).
int levelAbove (const SurfaceTexture&, double needed) noexcept;
} // namespace qv::room::ui
