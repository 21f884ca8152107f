#pragma once

#include "core/Bitmap.h"
#include "core/ColourDistance.h"
#include "core/CompiledTable.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Fills that also keep the colours near the kept ones, and the snapping of a picture
// to its kept colours. A pixel is near when its distance to at least one kept colour
// is at most the tolerance; its nearest kept colour is the one at the smallest
// distance, the first in the table on a tie.
namespace rindel {

enum class Snapping {
    Off,     // near pixels stay as they are
    Nearest, // near pixels take their nearest kept colour
    // As Nearest, but a pixel beside a kept colour (one of its 8 neighbours, as read,
    // has exactly a kept colour) takes the nearest of those neighbours' kept colours
    // only: the blend on a red/blue boundary becomes red or blue, never purple.
    Edges,
};

struct NearOptions {
    double Tolerance = 0; // at least 0; 0 keeps exactly the listed colours
    ColourMetric Metric = ColourMetric::Rgb;
    Snapping Snap = Snapping::Off;
    // At most this many threads share one picture (0: one per processor), fewer on a
    // small picture. The result never depends on it.
    unsigned Threads = 0;

    friend bool operator==(const NearOptions&, const NearOptions&) = default;
};

// The colours a table keeps, in table order, each once: every data row whose three
// cells convert and lie in 0..255. Raises the conversion failure of the first cell
// (row by row, red to blue) that holds no integer.
std::vector<Rgb> KeptColours(const SpecifiedColorTable& table);

// Pixels near a kept colour stay or snap as options say; the others take fill. With
// tolerance 0 and no snapping this is FillUnlisted, its rules and failures included;
// with tolerance 0 snapping changes nothing either.
void FillFar(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill,
             const NearOptions& options);

// Paints every near pixel with fill, for showing what a tolerance keeps; Snap is not
// used. With tolerance 0 this is FillListed.
void FillNear(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill,
              const NearOptions& options);

// Every pixel takes its nearest kept colour (Snap Edges: as in FillFar); Tolerance is
// not used. A table that keeps nothing leaves the picture as it is.
void RemapToKept(Bitmap& picture, const SpecifiedColorTable& table, const NearOptions& options);

struct StrayColour {
    Rgb Colour;
    std::uint64_t Pixels = 0;
    friend bool operator==(const StrayColour&, const StrayColour&) = default;
};

// The pixels that are not near any kept colour. A clean picture has Pixels 0.
struct StrayReport {
    std::uint64_t Pixels = 0;
    std::uint64_t Colours = 0; // distinct
    // Up to the number asked, the most pixels first; equal counts by red, green, blue.
    std::vector<StrayColour> MostFrequent;
};

StrayReport FindStrayColours(const Bitmap& picture, const SpecifiedColorTable& table,
                             const NearOptions& options, std::size_t mostFrequent = 10);
// The report of the stray colours counted, each once: their sums, and the mostFrequent
// of them in the report's order.
StrayReport ReportOfStrays(std::vector<StrayColour> strays, std::size_t mostFrequent);

// The same with a table compiled once for many pictures: the kept colours, their
// search for the options' metric and the set of near colours are worked out once per
// table and shared by every call and thread.
void FillFar(Bitmap& picture, const CompiledTable& table, Rgb fill, const NearOptions& options);
void FillNear(Bitmap& picture, const CompiledTable& table, Rgb fill, const NearOptions& options);
// FillFar of a copy of source made in result, writing over result's own image where
// CopyPixelsFrom would; at tolerance 0 the copy and the fill are one pass.
void FillFarFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table, Rgb fill,
                 const NearOptions& options);
void RemapToKept(Bitmap& picture, const CompiledTable& table, const NearOptions& options);
StrayReport FindStrayColours(const Bitmap& picture, const CompiledTable& table,
                             const NearOptions& options, std::size_t mostFrequent = 10);

// Fully transparent pixels are not seen by any of these: they are left as they are,
// are no neighbour of another and are never stray. Alpha never changes.

} // namespace rindel
