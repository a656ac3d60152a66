/*
 * Checks the nine built-in surface textures against a table of expected sizes, level counts,
 * densities and level-0 checksums. It also checks that each accessor hands out one shared object,
 * even when the first call comes from another thread. checksumOf hashes every pixel byte in row
 * order. isOpaque fails on the first pixel whose alpha is not 255. writePngIfAsked can write every
 * level to a folder so it can be inspected.
 */
#include "ui/room/textures/SurfaceTextures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace qv::room::ui
{
namespace
{
// FNV-1a over the pixels' red, green, blue and alpha, row by row.
std::uint64_t checksumOf (const juce::Image& image)
{
    // Each byte is XORed in and then multiplied, so a change in any channel or in pixel order
    // changes the result.
    std::uint64_t hash = 14695981039346656037ull;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = data.getPixelColour (x, y);
            for (const auto byte : { pixel.getRed(), pixel.getGreen(), pixel.getBlue(), pixel.getAlpha() })
                hash = (hash ^ byte) * 1099511628211ull;
        }
    }
    return hash;
}

bool isOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() != 255)
                return false;
    return true;
}

// One row per texture: its accessor, its size in metres, its level-0 density and pixel size, its
// level count and its level-0 checksum.
struct TextureCase
{
    const char* name;
    const SurfaceTexture& (*get)();
    double widthM, heightM, pixelsPerMetre;
    int width, height, levels;
    std::uint64_t checksum; // of level 0, as built on x86-64 Linux
};

const TextureCase kTextures[] = {
    { "timberFloor", timberFloorTexture, 1.2, 3.6, 320.0, 384, 1152, 5, 6184850830813873283ull },
    { "timberWall", timberWallTexture, 1.2, 2.4, 400.0, 480, 960, 6, 2247090509408151225ull },
    { "plasterFloor", plasterFloorTexture, 3.2, 3.2, 240.0, 768, 768, 6, 3769448386732682481ull },
    { "plasterWall", plasterWallTexture, 2.4, 2.4, 320.0, 768, 768, 6, 7791054530925751350ull },
    { "masonryFloor", masonryFloorTexture, 2.4, 2.4, 320.0, 768, 768, 6, 15772623091794249032ull },
    { "masonryWall", masonryWallTexture, 1.8, 1.2, 400.0, 720, 480, 5, 14431958017520646618ull },
    { "treatedFloor", treatedFloorTexture, 2.0, 2.0, 320.0, 640, 640, 6, 2048037506868271337ull },
    { "treatedWall", treatedWallTexture, 2.4, 2.4, 320.0, 768, 768, 6, 6234927127107371940ull },
    { "panelFabric", panelFabricTexture, 1.0, 1.0, 400.0, 400, 400, 5, 10489588107929801419ull },
};

// With QV_TEXTURE_PNG_DIR set, every level of every texture is written there to be looked at.
void writePngIfAsked (const juce::String& name, const juce::Image& image)
{
    const char* folder = std::getenv ("QV_TEXTURE_PNG_DIR");
    // An unset or empty variable writes nothing.
    if (folder == nullptr || *folder == 0)
        return;
    const juce::File file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // juce::FileOutputStream positions itself at the end of an existing file, so the old file is
    // removed first to leave a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assertion here returns only from this helper; the calling test carries on.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST (SurfaceTextures, SizesLevelsAndOpacity)
{
    for (const auto& c : kTextures)
    {
        SCOPED_TRACE (c.name);
        const auto& texture = c.get();
        EXPECT_DOUBLE_EQ (texture.widthM, c.widthM);
        EXPECT_DOUBLE_EQ (texture.heightM, c.heightM);
        ASSERT_EQ ((int) texture.levels.size(), c.levels);
        ASSERT_EQ (texture.pixelsPerMetre.size(), texture.levels.size());

        for (size_t i = 0; i < texture.levels.size(); ++i)
        {
            const auto& level = texture.levels[i];
            // Shifting by i halves the size once per level, e.g. timber floor level 4 is 384 >> 4
            // = 24 pixels wide at 320 / 16 = 20 px/m.
            EXPECT_EQ (level.getWidth(), c.width >> i) << "level " << i;
            EXPECT_EQ (level.getHeight(), c.height >> i) << "level " << i;
            EXPECT_DOUBLE_EQ (texture.pixelsPerMetre[i], c.pixelsPerMetre / (1 << i));
            EXPECT_EQ (level.getFormat(), juce::Image::ARGB);
            EXPECT_TRUE (isOpaque (level)) << "level " << i;
        }
        for (size_t i = 0; i < texture.levels.size(); ++i)
            writePngIfAsked (juce::String (c.name) + (i == 0 ? "" : "-" + juce::String (i)), texture.levels[i]);
    }
}

// The checksums pin every level-0 pixel, so any change to a recipe or to the noise beneath it
// fails here.
TEST (SurfaceTextures, LevelZeroChecksums)
{
    for (const auto& c : kTextures)
        EXPECT_EQ (checksumOf (c.get().levels[0]), c.checksum) << c.name;
}

TEST (SurfaceTextures, BuiltOnceAndSharedAcrossThreads)
{
    for (const auto& c : kTextures)
    {
        // The first call may come from a background thread; every call gets the same object.
        const SurfaceTexture* fromWorker = nullptr;
        // The worker and this thread call the accessor at the same time. Equal addresses
        // afterwards show the texture was built once and shared.
        std::thread worker ([&] { fromWorker = &c.get(); });
        const SurfaceTexture* fromHere = &c.get();
        worker.join();
        EXPECT_EQ (fromWorker, fromHere) << c.name;
        EXPECT_EQ (&c.get(), fromHere) << c.name;
        EXPECT_TRUE (c.get().levels[0] == fromHere->levels[0]) << c.name; // the same pixel data
    }
}
} // namespace
} // namespace qv::room::ui
