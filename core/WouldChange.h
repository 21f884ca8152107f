#pragma once

#include "core/Bitmap.h"

#include <cstdint>
#include <functional>

namespace rindel {

// Whether paint, run on picture, would change any pixel or alpha of it, found without
// a second picture: paint runs on a copy of a band of rows at a time, a few MB, with
// one row on either side, and the band's own rows are compared with picture's. The
// first band that changes ends the look, so a picture that changes costs little more
// than one band's paint, and one that does not costs one paint and no writing.
//
// paint must change a band's rows as it would change them in the whole picture when
// it is given one row on either side as well (the change of one pixel reads at most its
// 8 neighbours), as every fill and remap does. What paint raises is raised here, at
// the band where the whole picture's paint would meet it first. bandRows: rows a band
// (0: a few MB), for tests.
bool WouldChange(const Bitmap& picture, const std::function<void(Bitmap&)>& paint,
                 std::int32_t bandRows = 0);

} // namespace rindel
