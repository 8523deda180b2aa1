// Writes the panel artwork: the two brushed-aluminium backgrounds with their engraved
// section grooves and the concentrically brushed knob cap.
//
//   squalion-artwork OUTPUT_DIR [--preview PREVIEW_DIR]
//
// Every random value comes from an integer hash of (layer, coordinates, seed), so the same
// seed gives the same bytes on every machine and run. --preview additionally writes the
// backgrounds box-filtered to the editor's 900 pixels width and the cap at 256 pixels, to
// look at the result the way the editor shows it.

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t artworkSeed = 0x5a1c0de5u;
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// Deterministic noise

std::uint32_t mix (std::uint32_t h)
{
    // The finaliser of MurmurHash3: every input bit affects every output bit.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

std::uint32_t hash (std::uint32_t layer, std::uint32_t a, std::uint32_t b)
{
    return mix (mix (mix (artworkSeed ^ layer) + a) ^ (b * 0x9e3779b9u));
}

/** Uniform value in [-1, 1]. */
double signedUnit (std::uint32_t layer, std::uint32_t a, std::uint32_t b)
{
    return static_cast<double> (hash (layer, a, b)) / 2147483647.5 - 1.0;
}

/** Uniform value in [0, 1). */
double unit (std::uint32_t layer, std::uint32_t a, std::uint32_t b)
{
    return static_cast<double> (hash (layer, a, b)) / 4294967296.0;
}

double smooth (double f) { return f * f * (3.0 - 2.0 * f); }

/** Lattice noise along one line (a pixel row or a ring) with features about `period` long. */
double lineNoise (std::uint32_t layer, std::uint32_t line, double position, double period)
{
    const double p = position / period;
    const double cell = std::floor (p);
    const auto i = static_cast<std::uint32_t> (static_cast<std::int64_t> (cell) + 0x40000000);
    const double f = smooth (p - cell);
    return signedUnit (layer, line, i) * (1.0 - f) + signedUnit (layer, line, i + 1) * f;
}

/** Lattice noise over the plane with cells of sx × sy pixels. */
double planeNoise (std::uint32_t layer, double x, double y, double sx, double sy)
{
    const double px = x / sx, py = y / sy;
    const double cx = std::floor (px), cy = std::floor (py);
    const auto ix = static_cast<std::uint32_t> (cx), iy = static_cast<std::uint32_t> (cy);
    const double fx = smooth (px - cx), fy = smooth (py - cy);
    const double top = signedUnit (layer, ix, iy) * (1.0 - fx) + signedUnit (layer, ix + 1, iy) * fx;
    const double bottom = signedUnit (layer, ix, iy + 1) * (1.0 - fx) + signedUnit (layer, ix + 1, iy + 1) * fx;
    return top * (1.0 - fy) + bottom * fy;
}

//==============================================================================
// Images

struct Rgb
{
    double r, g, b;
};

struct Picture
{
    int width = 0, height = 0, channels = 3;
    std::vector<double> data; // 0..255 per channel, row-major

    Picture (int w, int h, int c) : width (w), height (h), channels (c), data (static_cast<std::size_t> (w * h * c), 0.0) {}

    double& at (int x, int y, int c)
    {
        return data[static_cast<std::size_t> ((y * width + x) * channels + c)];
    }
};

std::uint8_t toByte (double v)
{
    return static_cast<std::uint8_t> (std::clamp (std::lround (v), 0L, 255L));
}

bool writePng (const Picture& picture, const std::string& path)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (file);
        return false;
    }

    png_init_io (png, file);
    png_set_compression_level (png, 9);
    png_set_IHDR (png, info, static_cast<png_uint_32> (picture.width), static_cast<png_uint_32> (picture.height), 8,
                  picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    std::vector<png_byte> row (static_cast<std::size_t> (picture.width * picture.channels));
    for (int y = 0; y < picture.height; ++y)
    {
        const auto offset = static_cast<std::size_t> (y * picture.width * picture.channels);
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = toByte (picture.data[offset + i]);
        png_write_row (png, row.data());
    }

    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return std::fclose (file) == 0;
}

/** Box-filtered reduction to `targetWidth`, for previews only (colour composited on grey). */
Picture reduce (Picture& source, int targetWidth)
{
    const double k = static_cast<double> (source.width) / targetWidth;
    const int targetHeight = static_cast<int> (std::lround (source.height / k));
    Picture out (targetWidth, targetHeight, 3);
    for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x)
        {
            const int x0 = static_cast<int> (x * k), x1 = std::max (x0 + 1, static_cast<int> ((x + 1) * k));
            const int y0 = static_cast<int> (y * k), y1 = std::max (y0 + 1, static_cast<int> ((y + 1) * k));
            std::array<double, 3> sum {};
            int n = 0;
            for (int sy = y0; sy < std::min (y1, source.height); ++sy)
                for (int sx = x0; sx < std::min (x1, source.width); ++sx, ++n)
                {
                    const double a = source.channels == 4 ? source.at (sx, sy, 3) / 255.0 : 1.0;
                    for (int c = 0; c < 3; ++c)
                        sum[static_cast<std::size_t> (c)] += source.at (sx, sy, c) * a + 42.0 * (1.0 - a);
                }
            for (int c = 0; c < 3; ++c)
                out.at (x, y, c) = sum[static_cast<std::size_t> (c)] / std::max (n, 1);
        }
    return out;
}

//==============================================================================
// Brushed plate

/** Grooves cut into one background: a full-width horizontal groove two rows deep, and
    one-pixel vertical grooves hanging from it down to `verticalEnd`. */
struct PlateLayout
{
    int width, height;
    int grooveRow; // first of the two dark rows
    std::vector<int> grooveColumns;
    int verticalEnd; // last row of the vertical grooves
};

/** The plate's lit colour at the normalised diagonal position t (0 top-left, 1 bottom-right):
    a parabola per channel through the top-left, middle and bottom-right colours. */
Rgb plateLight (double t)
{
    const Rgb a { 224.0, 220.0, 214.0 }, m { 167.0, 168.0, 162.0 }, b { 123.0, 122.0, 117.0 };
    const auto channel = [t] (double p0, double p1, double p2)
    {
        return p0 * (1.0 - t) * (1.0 - 2.0 * t) + p1 * 4.0 * t * (1.0 - t) + p2 * t * (2.0 * t - 1.0);
    };
    return { channel (a.r, m.r, b.r), channel (a.g, m.g, b.g), channel (a.b, m.b, b.b) };
}

enum Layer : std::uint32_t
{
    fineStreaks = 1,
    mediumStreaks,
    longStreaks,
    rowOffset,
    clouds,
    sheen,
    scratchPlace,
    scratchShape,
    grain,
    ringConstant,
    ringFine,
    ringLong,
    capGrain,
};

/** Brightness offsets of the brushing, in 8-bit levels at mid grey: every row carries its
    own streaks of three lengths, plus long scratches and a faint horizontal cloudiness. */
std::vector<double> brushing (int width, int height)
{
    std::vector<double> offset (static_cast<std::size_t> (width * height), 0.0);
    const auto at = [&] (int x, int y) -> double&
    { return offset[static_cast<std::size_t> (y * width + x)]; };

    for (int y = 0; y < height; ++y)
    {
        const auto row = static_cast<std::uint32_t> (y);
        const double rowLevel = 2.2 * signedUnit (rowOffset, row, 0);
        for (int x = 0; x < width; ++x)
        {
            const double px = x;
            at (x, y) = rowLevel
                        + 2.4 * lineNoise (fineStreaks, row, px, 5.0)
                        + 2.6 * lineNoise (mediumStreaks, row, px, 37.0)
                        + 2.4 * lineNoise (longStreaks, row, px, 260.0)
                        + 3.0 * planeNoise (clouds, px, y, 420.0, 26.0)
                        + 1.2 * signedUnit (grain, row, static_cast<std::uint32_t> (x));
        }
    }

    // Scratches: single rows lifted or pressed over a few hundred pixels, fading in and out.
    const int scratches = width * height / 1400;
    for (int i = 0; i < scratches; ++i)
    {
        const auto n = static_cast<std::uint32_t> (i);
        const int y = static_cast<int> (unit (scratchPlace, n, 0) * height);
        const int length = 60 + static_cast<int> (std::pow (unit (scratchShape, n, 0), 2.0) * 900.0);
        const int x0 = static_cast<int> (unit (scratchPlace, n, 1) * (width + length)) - length;
        const double depth = (unit (scratchShape, n, 1) < 0.6 ? 1.0 : -1.0) * (3.0 + 7.0 * unit (scratchShape, n, 2));
        for (int x = std::max (x0, 0); x < std::min (x0 + length, width); ++x)
        {
            const double envelope = std::sin (pi * (x - x0) / length);
            at (x, y) += depth * envelope;
            if (y + 1 < height)
                at (x, y + 1) += 0.3 * depth * envelope;
        }
    }
    return offset;
}

Picture plate (const PlateLayout& layout)
{
    Picture picture (layout.width, layout.height, 3);
    const auto streaks = brushing (layout.width, layout.height);

    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
        {
            const double u = (x + 0.5) / layout.width, v = (y + 0.5) / layout.height;
            // A broad, slightly brighter band along the brushing direction catches the light.
            const double band = 4.0 * planeNoise (sheen, x, y, 900.0, 180.0);
            const Rgb light = plateLight (0.5 * (u + v));
            // Brushing marks scale with the brightness, as they do on a lit surface.
            const double level = (streaks[static_cast<std::size_t> (y * layout.width + x)] + band) * (light.g / 170.0);
            picture.at (x, y, 0) = light.r + level;
            picture.at (x, y, 1) = light.g + level;
            picture.at (x, y, 2) = light.b + level;
        }

    const auto darken = [&] (int x, int y, double factor)
    {
        for (int c = 0; c < 3; ++c)
            picture.at (x, y, c) *= factor;
    };
    const auto lighten = [&] (int x, int y, double amount)
    {
        for (int c = 0; c < 3; ++c)
            picture.at (x, y, c) += (255.0 - picture.at (x, y, c)) * amount;
    };

    // Horizontal groove: the cut (two rows) with its shaded upper wall above it and the
    // lit lower lip below it.
    for (int x = 0; x < layout.width; ++x)
    {
        darken (x, layout.grooveRow - 1, 0.86);
        darken (x, layout.grooveRow, 0.50);
        darken (x, layout.grooveRow + 1, 0.58);
        lighten (x, layout.grooveRow + 2, 0.42);
    }

    // Vertical grooves: one-pixel cut, shaded left wall, lit right lip; they start under the
    // horizontal groove and run out over the last three rows, like a cutter lifting off.
    const int first = layout.grooveRow + 2;
    for (const int column : layout.grooveColumns)
        for (int y = first; y <= layout.verticalEnd; ++y)
        {
            const double runOut = std::min (1.0, (layout.verticalEnd + 1 - y) / 3.0);
            darken (column - 1, y, 1.0 - 0.16 * runOut);
            darken (column, y, 1.0 - 0.50 * runOut);
            lighten (column + 1, y, 0.40 * runOut);
        }

    return picture;
}

//==============================================================================
// Knob cap

constexpr int capSize = 1024;
constexpr double capRadius = 461.0; // 922 pixels across
constexpr double rimWidth = 15.0;

Picture knobCap()
{
    Picture picture (capSize, capSize, 4);
    const double centre = capSize * 0.5;
    const double lightAngle = std::atan2 (-1.0, -1.0); // top left

    for (int y = 0; y < capSize; ++y)
        for (int x = 0; x < capSize; ++x)
        {
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            const double r = std::sqrt (dx * dx + dy * dy);
            // Coverage of the pixel by the disc: exactly 0 from half a pixel outside the edge.
            const double alpha = std::clamp (capRadius + 0.5 - r, 0.0, 1.0);
            if (alpha <= 0.0)
                continue;

            const double theta = std::atan2 (dy, dx);
            const double rn = r / capRadius;
            const double facing = std::cos (theta - lightAngle); // 1 towards the light

            // Concentric brushing reflects the light as a bright cross along the light's
            // direction and a darker one across it; it grows from the centre outwards.
            const double cross = std::cos (2.0 * (theta - lightAngle));
            double level = 164.0 + 12.0 * facing * rn + 36.0 * cross * std::abs (cross) * std::sqrt (rn);

            // Rings: each ring of pixels has its own level and streaks along its arc; blend
            // the two rings the pixel lies between so that circles stay round.
            const double ringPos = r * 1.5;
            const double ring = std::floor (ringPos), f = ringPos - ring;
            const double arc = (theta + pi) * r;
            double rings[2];
            for (int k = 0; k < 2; ++k)
            {
                const auto n = static_cast<std::uint32_t> (ring) + static_cast<std::uint32_t> (k);
                rings[k] = 4.5 * signedUnit (ringConstant, n, 0)
                           + 3.0 * lineNoise (ringFine, n, arc, 9.0)
                           + 3.5 * lineNoise (ringLong, n, arc, 120.0);
            }
            level += (rings[0] * (1.0 - f) + rings[1] * f) * (level / 170.0);
            level += 0.8 * signedUnit (capGrain, static_cast<std::uint32_t> (x), static_cast<std::uint32_t> (y));

            // Rim: a chamfer that falls away outwards, lit on the top-left side, with a dark
            // line where it meets the face and a dark outer edge.
            const double intoRim = r - (capRadius - rimWidth);
            if (intoRim > 0.0)
            {
                const double chamfer = std::min (intoRim / 1.5, 1.0);
                // The chamfer flattens outwards, so its light falls off across its width.
                const double lit = 166.0 + 78.0 * facing * (1.0 - 0.45 * intoRim / rimWidth);
                level = level * (1.0 - chamfer) + (lit + 0.5 * (rings[0] * (1.0 - f) + rings[1] * f)) * chamfer;
                const double edge = capRadius - r;
                if (edge < 2.5)
                    level *= 0.62 + 0.38 * std::max (edge, 0.0) / 2.5;
            }
            const double seam = std::abs (intoRim);
            if (seam < 1.5)
                level *= 0.72 + 0.28 * seam / 1.5;

            picture.at (x, y, 0) = level + 1.5;
            picture.at (x, y, 1) = level + 0.5;
            picture.at (x, y, 2) = level - 3.5;
            picture.at (x, y, 3) = 255.0 * alpha;
        }
    return picture;
}

} // namespace

int main (int argc, char** argv)
{
    std::string outputDir, previewDir;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--preview" && i + 1 < argc)
            previewDir = argv[++i];
        else if (outputDir.empty() && arg.rfind ("--", 0) != 0)
            outputDir = arg;
        else
        {
            std::cerr << "usage: squalion-artwork OUTPUT_DIR [--preview PREVIEW_DIR]\n";
            return 2;
        }
    }
    if (outputDir.empty())
    {
        std::cerr << "usage: squalion-artwork OUTPUT_DIR [--preview PREVIEW_DIR]\n";
        return 2;
    }

    struct Output
    {
        const char* file;
        Picture picture;
        int previewWidth;
    };
    std::vector<Output> outputs;
    outputs.push_back ({ "bg.png", plate ({ 1553, 672, 122, { 375, 775, 1174 }, 648 }), 900 });
    outputs.push_back ({ "bg-adv.png", plate ({ 1800, 812, 147, { 360, 720, 1080, 1440 }, 780 }), 900 });
    outputs.push_back ({ "knob.png", knobCap(), 256 });

    for (auto& output : outputs)
    {
        const std::string path = outputDir + "/" + output.file;
        if (! writePng (output.picture, path))
        {
            std::cerr << "squalion-artwork: cannot write " << path << "\n";
            return 1;
        }
        std::cout << path << "\n";
        if (! previewDir.empty())
            writePng (reduce (output.picture, output.previewWidth), previewDir + "/preview-" + output.file);
    }
    return 0;
}
