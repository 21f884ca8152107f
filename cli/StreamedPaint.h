#pragma once

#include "core/Bitmap.h"
#include "files/SafeFile.h"
#include "formats/Formats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace rindel::cli {

class PictureInput;

// A picture read, changed and written a band of rows at a time, in a few MB whatever
// its size, for pictures larger than memory; its result is the same file, byte for
// byte, as that of reading it whole.

// Whether input goes to a result of format at outPath this way: a large picture in a
// file, of a kind read in bands, to a file of a kind written in bands. Streams, "-",
// animated PNGs and the rest are read whole.
bool CanStream(const PictureInput& input, PictureFormat format, const std::string& outPath);

// The memory StreamPaint holds for input on up to threads threads, compared: with
// onlyIfChanged.
std::uint64_t StreamedBytes(const PictureInput& input, PictureFormat format, unsigned threads,
                            bool compared = false);

// The most threads, up to threads (0: one per core), whose StreamedBytes fit in room;
// at least 1.
unsigned StreamThreadsWithin(const PictureInput& input, PictureFormat format, unsigned threads,
                             std::uint64_t room, bool compared = false);

// How each band is changed, and how many rows on either side of its own the change of
// a band reads (PaintRecipe::NeighbourRows): each band is read with that many more.
struct BandPaint {
    BandPaint(std::function<void(Bitmap&)> change = {}, std::int32_t rows = 1)
        : paint(std::move(change)), neighbourRows(rows) {}
    std::function<void(Bitmap&)> paint;
    std::int32_t neighbourRows;
};

// Reads input, changes every band by paint (none: a plain conversion) and replaces
// outPath with the result, through the safe replacement, as what outRole says it is to
// input. With a backup path, the byte copy of input is taken once the whole input has
// been read and put in place before the result. Fails as the whole picture's reading,
// change, backup and writing would, with the same message; then nothing of the result is
// left and outPath is untouched. paint must change a band's rows as it would change them
// in the whole picture when it is given its neighbourRows on either side as well.
//
// With onlyIfChanged, each band painted is compared with its rows as read before it is
// written, and the result is put in place only if some band changed: if none did, it is
// dropped, no backup is taken, and false is returned (outPath refused as changed since
// it was read, as its replacement would have been).
//
// The input is read once. While a PNG result may still take a palette its compressed
// rows wait, beyond heldBytes (HeldCompressedBytes) in unnamed temporary files beside
// outPath, else in TMPDIR's folder; from its 257th colour on they go to outPath.
bool StreamPaint(PictureInput& input, PictureFormat format, const std::string& outPath,
                 const FileRole& outRole, const BandPaint& paint, const std::string& backupPath,
                 unsigned threads, std::uint64_t heldBytes, bool onlyIfChanged = false);

// Of room, what a PNG result's compressed rows may take in memory.
std::uint64_t HeldCompressedBytes(std::uint64_t room);

// For tests: pictures whose whole reading takes more than aboveBytes stream, in bands
// of bandRows rows (0: a few MB), a PNG result holding heldBytes of its compressed rows
// in memory (UINT64_MAX: what StreamPaint is given). Returns the settings it replaces.
struct StreamSettings {
    std::uint64_t aboveBytes;
    std::int32_t bandRows;
    std::uint64_t heldBytes = UINT64_MAX;
};
StreamSettings SetStreamSettings(const StreamSettings& settings);

} // namespace rindel::cli
