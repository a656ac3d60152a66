/*
 * Builds the two timber textures and the joint layouts drawn into their smaller levels.
 * floorBoards and wallStrips derive every board, butt joint, strip and grain setting from fixed
 * hash seeds, so each call gives the same layout. The make functions and the joint functions each
 * rebuild that layout on their own and so always agree. Each make function first fills a
 * per-column bevel shade, then, row by row, runs a RingGrain for every board or strip across its
 * columns and multiplies grain, bevel, end shading and a small speckle into the piece's colour.
 */
#include "ui/room/textures/BoardLayout.h"
#include "ui/room/textures/TextureNoise.h"
#include "ui/room/textures/TextureRecipes.h"

#include <algorithm>
#include <array>
#include <cmath>

// Timber: a floor of boards about 12 cm wide in two or three pieces each, and a wall of narrow strips
// grouped into planks. The grain is a ring pattern across each piece that drifts along it.
namespace qv::room::ui
{
namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kGrainPeriod = 1 << 20; // long enough never to repeat visibly

// The floor tile is 1.2 × 3.6 m at 320 px/m, about 384 × 1152 pixels; the wall tile is 1.2 × 2.4 m
// at 400 px/m, about 480 × 960.
constexpr float kFloorWidthM = 1.2f, kFloorLengthM = 3.6f;
constexpr double kFloorPixelsPerMetre = 320.0;
constexpr float kWallWidthM = 1.2f, kWallHeightM = 2.4f;
constexpr double kWallPixelsPerMetre = 400.0;

// What the grain of one board piece or wall strip needs.
struct GrainPiece
{
    // brightness scales the whole piece; figureStrength sets how dark the ring lines get;
    // ringSpacingM is the distance between rings across the piece.
    TextureColour colour;
    float ringSpacingM, wobbleM, figureStrength, brightness;
    int seed;
};

// The grain of one piece along one row: rings bent by a slow figure noise, with two finer noises.
// The noises' seeds are the figure, slow (na) and fine (nb) offsets from the piece's grain seed.
class RingGrain
{
public:
    // The three seeds must differ, or the three noises would move in step.
    RingGrain (const GrainPiece& grainPiece, int figureSeed, int slowSeed, int fineSeed) noexcept
        : piece (grainPiece),
          figure (kGrainPeriod, figureSeed, 3),
          slow (kGrainPeriod, slowSeed, 2),
          fine (kGrainPeriod, fineSeed, 3)
    {
    }

    // The grain factor at q metres across the piece (grain lines shifted by the wobble).
    float at (float q, float along) noexcept
    {
        const float spacing = piece.ringSpacingM;
        // The figure noise changes over about seven ring spacings, so neighbouring rings bend
        // together.
        const float bend = figure (q / (7.0f * spacing));
        // bend is scaled by 2.2, so a change of 1 in the figure noise moves the rings by 2.2 ring
        // periods.
        const float ring = 0.5f + 0.5f * std::sin (kTwoPi * (2.2f * bend + q / spacing));
        const float na = slow (q / 0.05f);
        const float nb = fine (q / 0.012f);
        const float ring2 = ring * ring;
        // ring2 * ring2 is ring to the fourth power, so only the peak of each ring darkens. Where
        // ring is 1 the factor falls by figureStrength·(0.4na+0.6); where ring is 0 it is about 1
        // + 0.05·(na+nb). The result is then scaled by the row's brightness `along`.
        return (0.05f * nb + 1.0f - ring2 * ring2 * piece.figureStrength * (0.4f * na + 0.6f) + 0.05f * na) * along;
    }

private:
    // Holds a reference, so the GrainPiece must outlive this RingGrain; both callers build it
    // inside the loop over pieces.
    const GrainPiece& piece;
    LineNoiseSampler figure, slow, fine;
};

void setShaded (TextureCanvas& canvas, int x, int y, const GrainPiece& piece, float grain, float shade) noexcept
{
    // Channels are multiplied, not clamped, so values above 1 reach setPixel as they are.
    const auto colour = piece.colour * piece.brightness * grain * shade;
    canvas.setPixel (x, y, colour.red, colour.green, colour.blue);
}

// The rounded edges of a board or strip `widthM` wide at `acrossM` from its left edge: both edges
// fall off over edgeM (by up to `depth`), with a narrow highlight just inside the left edge.
float edgeBevel (float acrossM, float widthM, float edgeM, float highlightM, float depth) noexcept
{
    // eL and eR fall from 1 at each edge to about 0.37 at edgeM inside. Only the stronger of the
    // two, squared, darkens the pixel.
    const float eL = std::exp (-acrossM / edgeM);
    const float eR = std::exp (-(widthM - acrossM) / edgeM);
    const float eH = std::exp (-acrossM / highlightM);
    // At the left edge (across 0) eL is 1, so the result is 1 − depth, e.g. 0.5 on the floor. The
    // highlight term is 0 there because of (1 − eL), rises just inside, and fades after
    // highlightM.
    return (1.0f + 0.1f * eH * (1.0f - eL)) * (1.0f - depth * std::max (eL * eL, eR * eR));
}

int pixelOf (float metres, double pixelsPerMetre) noexcept
{
    // Neighbouring boards share one bound value, so one board's end pixel is the next board's
    // start pixel and no column is drawn twice or skipped.
    return static_cast<int> (std::lround (metres * static_cast<float> (pixelsPerMetre)));
}

//==============================================================================
constexpr std::array<TextureColour, 5> kFloorWood { {
    { 0.66f, 0.41f, 0.21f },
    { 0.69f, 0.43f, 0.22f },
    { 0.63f, 0.39f, 0.20f },
    { 0.71f, 0.45f, 0.23f },
    { 0.67f, 0.42f, 0.22f },
} };

struct FloorBoard
{
    // lo and hi are the board's edges in metres across the tile.
    float lo, hi;
    std::vector<float> buttJoints;   // ascending; piece i runs from joint i to joint i + 1 (wrapping)
    std::vector<GrainPiece> pieces;
};

std::vector<FloorBoard> floorBoards()
{
    // The seed 41 fixes the layout. randomPartition's bounds run from edge to edge, and each pair
    // of neighbours is one board.
    const auto bounds = randomPartition (kFloorWidthM, 0.10f, 0.14f, 41);
    std::vector<FloorBoard> boards;

    for (int k = 0; k + 1 < static_cast<int> (bounds.size()); ++k)
    {
        FloorBoard board { bounds[(size_t) k], bounds[(size_t) k + 1], {}, {} };
        // Each board gets 2 or 3 pieces, chosen by a hash of its index.
        const int count = hashUnit (k, 7, 0) < 0.5f ? 2 : 3;
        const float offset = hashUnit (k, 8, 0) * kFloorLengthM;

        for (int i = 0; i < count; ++i)
        {
            // Joints sit about length/count apart, each moved by up to ±0.15·length/count. With 3
            // pieces, joint i lies near offset + i·1.2 m ± 0.18 m.
            const float spread = ((hashUnit (k, 9 + i, 0) - 0.5f) * 0.3f + static_cast<float> (i)) * kFloorLengthM;
            // fmod wraps joints past the tile's end back to its start, so the boards stagger by
            // their random offset.
            board.buttJoints.push_back (std::fmod (spread / static_cast<float> (count) + offset, kFloorLengthM));
        }
        // pieceAt needs the joints sorted ascending.
        std::sort (board.buttJoints.begin(), board.buttJoints.end());

        for (int i = 0; i < count; ++i)
        {
            // Ids are 16·k + i with i below 3, so no two pieces share an id or a seed.
            const int id = 16 * k + i;
            // The 4.999 factor keeps a hash at the top of its range inside the five colours.
            const auto colour = kFloorWood[(size_t) std::floor (hashUnit (id, 1, 0) * 4.999f)];
            board.pieces.push_back ({ colour,
                                      0.0022f + 0.0022f * hashUnit (id, 2, 0),
                                      0.003f + 0.007f * hashUnit (id, 3, 0),
                                      0.07f + 0.05f * hashUnit (id, 4, 0),
                                      0.93f + 0.14f * hashUnit (id, 5, 0),
                                      id + 100 });
        }
        boards.push_back (std::move (board));
    }
    return boards;
}

// Where row position v falls along a board: its piece, the distance into it and its length. Rows
// before the first butt joint belong to the last piece, which wraps round the tile's end.
struct PiecePosition
{
    int index;
    float intoM, lengthM;
};

// If every joint is past v, index stays at the last piece. Example with joints {0.5, 2.0} and v =
// 0.2: index 1, start 2.0, next 0.5 + 3.6 = 4.1, into 0.2 − 2.0 + 3.6 = 1.8, length 2.1.
PiecePosition pieceAt (const std::vector<float>& joints, float v) noexcept
{
    const int count = static_cast<int> (joints.size());
    int index = count - 1;
    for (int i = 0; i < count; ++i)
        if (joints[(size_t) i] <= v)
            index = i;

    const float start = joints[(size_t) index];
    float next = joints[(size_t) ((index + 1) % count)];
    // The last piece's end is the first joint one tile further on, so the piece wraps round.
    if (next <= start)
        next += kFloorLengthM;
    float into = v - start;
    if (into < 0.0f)
        into += kFloorLengthM;
    return { index, into, next - start };
}

//==============================================================================
constexpr std::array<TextureColour, 4> kWallWood { {
    { 0.64f, 0.37f, 0.17f },
    { 0.67f, 0.39f, 0.18f },
    { 0.61f, 0.35f, 0.16f },
    { 0.69f, 0.41f, 0.20f },
} };

struct WallStrip
{
    float lo, hi;
    // True for the last strip of each plank; that strip's right edge is drawn as a deeper plank
    // joint.
    bool endsPlank;
    GrainPiece grain;
};

std::vector<WallStrip> wallStrips()
{
    const auto bounds = randomPartition (kWallWidthM, 0.03f, 0.05f, 53);
    const int count = static_cast<int> (bounds.size()) - 1;
    std::vector<WallStrip> strips;
    int untilPlankEnd = 3;

    for (int k = 0; k < count; ++k)
    {
        // The last strip always ends a plank, so the final plank is closed at the tile's edge.
        const bool endsPlank = --untilPlankEnd == 0 || k == count - 1;
        if (endsPlank)
            untilPlankEnd = 4 + static_cast<int> (std::floor (3.99f * hashUnit (k, 61, 0)));

        // The offset of 500 keeps the wall's hash ids and seeds apart from the floor's.
        const int id = k + 500;
        const auto colour = kWallWood[(size_t) std::floor (hashUnit (id, 1, 0) * 3.999f)];
        strips.push_back ({ bounds[(size_t) k], bounds[(size_t) k + 1], endsPlank,
                            { colour,
                              0.0025f + 0.0015f * hashUnit (id, 2, 0),
                              0.003f + 0.006f * hashUnit (id, 3, 0),
                              0.06f + 0.04f * hashUnit (id, 4, 0),
                              0.95f + 0.1f * hashUnit (id, 5, 0),
                              id } });
    }
    return strips;
}
} // namespace

JointLayout timberFloorJoints()
{
    JointLayout joints;
    const auto boards = floorBoards();
    // Starts at board 1 because board 0's left edge is the tile's edge and not a joint.
    for (size_t k = 1; k < boards.size(); ++k)
        joints.fullJoints.push_back (boards[k].lo);
    for (const auto& board : boards)
        joints.stripJoints.push_back (board.buttJoints);
    joints.fullStrength = 0.3f;
    joints.stripStrength = 0.2f;
    joints.fadeLength = 0.1f;
    return joints;
}

JointLayout timberWallJoints()
{
    JointLayout joints;
    const auto strips = wallStrips();
    // Each strip's right edge except the last is a joint. The last strip's edge is the tile's
    // edge. emphasised stores joint indices, which here match strip indices.
    for (size_t k = 0; k + 1 < strips.size(); ++k)
    {
        joints.fullJoints.push_back (strips[k].hi);
        if (strips[k].endsPlank)
            joints.emphasised.push_back (static_cast<int> (k));
    }
    joints.fullStrength = 0.16f;
    joints.fadeLength = 0.03f;
    return joints;
}

SurfaceTexture makeTimberFloorTexture()
{
    TextureCanvas canvas (1.2, 3.6, kFloorPixelsPerMetre);
    const auto boards = floorBoards();

    // The edge bevel depends only on the column.
    std::vector<float> edgeShade ((size_t) canvas.getWidth());
    for (const auto& board : boards)
    {
        const float width = board.hi - board.lo;
        for (int x = pixelOf (board.lo, kFloorPixelsPerMetre); x < pixelOf (board.hi, kFloorPixelsPerMetre); ++x)
        {
            // The floor bevel is 1.3 mm deep, falling to half brightness at each edge, with a 0.78
            // mm highlight.
            edgeShade[(size_t) x] = edgeBevel (canvas.centreM (x) - board.lo, width, 0.0013f, 0.00078f, 0.5f);
        }
    }

    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        const float v = canvas.centreM (y);
        for (const auto& board : boards)
        {
            const auto at = pieceAt (board.buttJoints, v);
            const auto& piece = board.pieces[(size_t) at.index];
            // The wobble and brightness follow the distance into the piece, so grain restarts at
            // every butt joint.
            const auto grain = boardGrain ({ piece.wobbleM, piece.seed }, at.intoM, kFloorLengthM);
            // Darkens within about a millimetre of both piece ends. At a joint the piece is at
            // half brightness; 1.1 mm in, it is about 18% darker.
            const float endShade = 1.0f - 0.5f * std::exp (-std::min (at.lengthM - at.intoM, at.intoM) / 0.0011f);
            RingGrain rings (piece, piece.seed + 9, piece.seed + 15, piece.seed + 13);

            for (int x = pixelOf (board.lo, kFloorPixelsPerMetre); x < pixelOf (board.hi, kFloorPixelsPerMetre); ++x)
            {
                const float across = canvas.centreM (x) - board.lo;
                const float value = rings.at (across + grain.wobbleM, grain.brightness);
                // The speckle changes every three rows and varies shading by ±1.75%.
                const float shade = edgeShade[(size_t) x] * endShade * (1.0f + 0.035f * (hashUnit (x, y / 3, 77) - 0.5f));
                setShaded (canvas, x, y, piece, value, shade);
            }
        }
    }

    const auto joints = timberFloorJoints();
    // joints is a local, so canvas.finish must finish using it before this function returns.
    return canvas.finish (&joints);
}

SurfaceTexture makeTimberWallTexture()
{
    TextureCanvas canvas (1.2, 2.4, kWallPixelsPerMetre);
    const auto strips = wallStrips();

    std::vector<float> edgeShade ((size_t) canvas.getWidth());
    for (const auto& strip : strips)
    {
        const float width = strip.hi - strip.lo;
        for (int x = pixelOf (strip.lo, kWallPixelsPerMetre); x < pixelOf (strip.hi, kWallPixelsPerMetre); ++x)
        {
            const float across = canvas.centreM (x) - strip.lo;
            float shade = edgeBevel (across, width, 0.001f, 0.0006f, 0.42f);
            // Plank ends get an extra darkening of up to 45% within about 2 mm of the strip's
            // right edge.
            if (strip.endsPlank)
                shade *= 1.0f - 0.45f * std::exp (-(width - across) / 0.002f);
            edgeShade[(size_t) x] = shade;
        }
    }

    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        const float v = canvas.centreM (y);
        for (const auto& strip : strips)
        {
            const auto& piece = strip.grain;
            // Strips have no butt joints, so the grain runs the full wall height.
            const auto grain = boardGrain ({ piece.wobbleM, piece.seed }, v, kWallHeightM);
            RingGrain rings (piece, piece.seed + 9, piece.seed + 15, piece.seed + 13);

            for (int x = pixelOf (strip.lo, kWallPixelsPerMetre); x < pixelOf (strip.hi, kWallPixelsPerMetre); ++x)
            {
                const float across = canvas.centreM (x) - strip.lo;
                const float value = rings.at (across + grain.wobbleM, grain.brightness);
                // The speckle changes every two columns, the other way from the floor's, and
                // varies shading by ±1.5%.
                const float shade = edgeShade[(size_t) x] * (1.0f + 0.03f * (hashUnit (x / 2, y, 79) - 0.5f));
                setShaded (canvas, x, y, piece, value, shade);
            }
        }
    }

    const auto joints = timberWallJoints();
    return canvas.finish (&joints);
}
} // namespace qv::room::ui
