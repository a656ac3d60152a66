/*
 * Opens texture levels on first use for TexelReader and chooses a level by pixels per metre.
 */
#include "ui/room/TexelReader.h"

namespace qv::room::ui
{
// Both vectors get one slot per level; a null entry in opened marks a level not opened yet.
TexelReader::TexelReader (const SurfaceTexture& t) : source (t), opened (t.levels.size()), levels (t.levels.size()) {}

TexelReader::~TexelReader() = default;

const TexelReader::Level& TexelReader::open (int index)
{
    const auto i = (size_t) index;
    // The BitmapData is kept in opened, so the pointer copied into levels stays valid until the
    // reader is destroyed.
    opened[i] = std::make_unique<juce::Image::BitmapData> (source.levels[i], juce::Image::BitmapData::readOnly);
    levels[i] = { opened[i]->data, opened[i]->lineStride, opened[i]->pixelStride, opened[i]->width, opened[i]->height,
                  source.pixelsPerMetre[i] };
    return levels[i];
}

int levelWithAtLeast (const SurfaceTexture& t, double needed) noexcept
{
    int found = 0;
    // Keeps the last index that qualifies; when none qualifies, level 0 stays.
    for (size_t i = 0; i < t.pixelsPerMetre.size(); ++i)
        if (t.pixelsPerMetre[i] >= needed)
            found = (int) i;
    return found;
}

int levelAbove (const SurfaceTexture& t, double needed) noexcept
{
    int found = 0;
    // Starts at 1, so level 0 is returned only as the fallback.
    for (size_t i = 1; i < t.pixelsPerMetre.size(); ++i)
        if (t.pixelsPerMetre[i] > needed)
            found = (int) i;
    return found;
}
} // namespace qv::room::ui
