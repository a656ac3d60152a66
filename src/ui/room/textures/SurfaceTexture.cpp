/*
 * TextureCanvas makes level 0 as a software ARGB image and keeps a write-only BitmapData on it
 * while fill and setPixel store clamped bytes. finish releases that access, stores level 0 and
 * hands over to addTextureLevels. addTextureLevels keeps appending 2 x 2 box-filtered halves, and
 * after each halving drawJoints may darken joint columns and rows into the new level. Fill the
 * canvas before finish; once finish has run, pixels is empty, so setPixel must not be called
 * again.
 */
#include "ui/room/textures/SurfaceTexture.h"

#include "ui/room/textures/TextureNoise.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
namespace
{
juce::Image makeOpaqueImage (int width, int height)
{
    // Software images can be made and filled off the message thread.
    return juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
}

juce::uint8 channelByte (float value) noexcept
{
    // For example, 0.5 becomes 127.5 and rounds to 128. Values above 1 store 255 and negative
    // values store 0.
    return static_cast<juce::uint8> (std::clamp (std::round (value * 255.0f), 0.0f, 255.0f));
}

juce::PixelARGB& pixelAt (const juce::Image::BitmapData& data, int x, int y) noexcept
{
    // The cast assumes the ARGB layout of the images that makeOpaqueImage creates.
    return *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
}

void darken (juce::PixelARGB& pixel, float strength) noexcept
{
    // Channels are scaled and then truncated, so strength 0.3 turns 200 into 140. Alpha is always
    // rewritten as 255.
    const float keep = 1.0f - strength;
    const auto scaled = [keep] (juce::uint8 channel)
    { return static_cast<juce::uint8> (static_cast<float> (channel) * keep); };
    pixel.setARGB (255, scaled (pixel.getRed()), scaled (pixel.getGreen()), scaled (pixel.getBlue()));
}

juce::Image halfLevel (const juce::Image& source)
{
    // Integer halving would drop an odd last row or column, but addTextureLevels only calls this
    // with even sizes.
    const int width = source.getWidth() / 2, height = source.getHeight() / 2;
    auto level = makeOpaqueImage (width, height);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (level, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto& a = pixelAt (in, 2 * x, 2 * y);
            const auto& b = pixelAt (in, 2 * x + 1, 2 * y);
            const auto& c = pixelAt (in, 2 * x, 2 * y + 1);
            const auto& d = pixelAt (in, 2 * x + 1, 2 * y + 1);
            // Adding 2 before dividing by 4 rounds to the nearest value: 10, 11, 11, 11 sums to
            // 43, and (43 + 2) / 4 = 11.
            const auto mean = [] (int p, int q, int r, int s) { return static_cast<juce::uint8> ((p + q + r + s + 2) / 4); };
            pixelAt (out, x, y).setARGB (255,
                                         mean (a.getRed(), b.getRed(), c.getRed(), d.getRed()),
                                         mean (a.getGreen(), b.getGreen(), c.getGreen(), d.getGreen()),
                                         mean (a.getBlue(), b.getBlue(), c.getBlue(), d.getBlue()));
        }
    }
    return level;
}
} // namespace

TextureCanvas::TextureCanvas (double tileWidthM, double tileHeightM, double resolution)
    : widthM (tileWidthM),
      heightM (tileHeightM),
      pixelsPerMetre (resolution),
      ppm (static_cast<float> (resolution)),
      width (static_cast<int> (std::lround (tileWidthM * resolution))),
      height (static_cast<int> (std::lround (tileHeightM * resolution))),
      image (makeOpaqueImage (width, height)),
      pixels (std::make_unique<juce::Image::BitmapData> (image, juce::Image::BitmapData::writeOnly))
{
}

TextureCanvas::~TextureCanvas() = default;

void TextureCanvas::setPixel (int x, int y, float red, float green, float blue) noexcept
{
    pixelAt (*pixels, x, y).setARGB (255, channelByte (red), channelByte (green), channelByte (blue));
}

SurfaceTexture TextureCanvas::finish (const JointLayout* joints)
{
    // Releasing the BitmapData ends the write session on level 0 before the image is stored and
    // halved.
    pixels.reset();
    SurfaceTexture texture;
    texture.widthM = widthM;
    texture.heightM = heightM;
    texture.levels.push_back (image);
    texture.pixelsPerMetre.push_back (pixelsPerMetre);
    addTextureLevels (texture, joints);
    return texture;
}

void addTextureLevels (SurfaceTexture& texture, const JointLayout* joints)
{
    for (;;)
    {
        const auto& last = texture.levels.back();
        // A 768 px level is halved to 384, 192, 96, 48 and 24, then stops because 24 is not above
        // 24. A 400 px level stops at 25 because 25 is odd.
        if (last.getWidth() % 2 != 0 || last.getHeight() % 2 != 0 || last.getWidth() <= 24)
            return;

        auto level = halfLevel (last);
        const double resolution = texture.pixelsPerMetre.back() * 0.5;
        // Joints are drawn after the averaging so they stay one pixel sharp. Level 0 gets no
        // redraw; its joints come from the fill formula.
        if (joints != nullptr)
            drawJoints (level, resolution, *joints, texture.widthM);
        texture.levels.push_back (std::move (level));
        texture.pixelsPerMetre.push_back (resolution);
    }
}

void drawJoints (juce::Image& level, double resolution, const JointLayout& joints, double tileWidthM)
{
    // If s = fadeLength × resolution pixels, the fade is (s − 2) / 4 clamped to [0, 1]: 0 up to 2
    // px, 0.5 at 4 px, and 1 from 6 px on.
    const float fade = std::clamp ((static_cast<float> (joints.fadeLength * resolution) - 2.0f) * 0.25f, 0.0f, 1.0f);
    if (fade == 0.0f)
        return;

    const int width = level.getWidth(), height = level.getHeight();
    const juce::Image::BitmapData data (level, juce::Image::BitmapData::readWrite);
    const auto pixelIndex = [resolution] (double metres) { return static_cast<int> (std::floor (metres * resolution)); };

    for (size_t i = 0; i < joints.fullJoints.size(); ++i)
    {
        const bool emphasised = std::find (joints.emphasised.begin(), joints.emphasised.end(), static_cast<int> (i))
                                != joints.emphasised.end();
        const float strength = fade * joints.fullStrength * (emphasised ? 1.6f : 1.0f);
        // The position is floored to a column and wrapped, so a joint at 1.6 m on a 120 px/m level
        // lands in column 192, and a joint at the tile width wraps to column 0.
        const int column = wrapIndex (pixelIndex (joints.fullJoints[i]), width);
        for (int y = 0; y < height; ++y)
            darken (pixelAt (data, column, y), strength);
    }

    const float stripStrength = fade * joints.stripStrength;
    const size_t fullCount = joints.fullJoints.size();
    for (size_t r = 0; r < joints.stripJoints.size(); ++r)
    {
        // Strip r lies between full joints r − 1 and r. The first strip starts at 0 and the strip
        // after the last full joint ends at the tile width.
        const double lo = r == 0 ? 0.0 : static_cast<double> (joints.fullJoints[r - 1]);
        const double hi = r < fullCount ? static_cast<double> (joints.fullJoints[r]) : tileWidthM;
        // The strip covers columns from ceil(lo × res) up to, but not including, floor(hi × res).
        // At 120 px/m the plaster floor's strips are columns 0 to 191 and 192 to 383.
        const auto first = static_cast<int> (std::ceil (lo * resolution));
        const int end = pixelIndex (hi);

        for (const float q : joints.stripJoints[r])
        {
            const int row = wrapIndex (pixelIndex (q), height);
            for (int c = first; c < end; ++c)
                darken (pixelAt (data, wrapIndex (c, width), row), stripStrength);
        }
    }
}
} // namespace qv::room::ui
