#pragma once

#include "core/CompiledTable.h"
#include "core/NearColours.h"

#include <cstddef>
#include <cstdint>

namespace rindel::cli {

class PictureInput;

// check's reading of a picture a band of rows at a time, in a bounded memory whatever
// its size; its report is the one FindStrayColours gives for the whole picture.

// Whether input is read so: where a fill of it would stream (CanStream).
bool CanStreamCheck(const PictureInput& input);

// The most memory StreamedStrays holds for input.
std::uint64_t StreamedCheckBytes(const PictureInput& input);

// Fails as the whole picture's reading would, with the same message.
StrayReport StreamedStrays(const PictureInput& input, const CompiledTable& table,
                           const NearOptions& options, std::size_t mostFrequent = 10);

// For tests: bands of rows rows (0: a few MB). Returns the setting it replaces.
std::int32_t SetCheckBandRows(std::int32_t rows);

} // namespace rindel::cli
