#pragma once

#include "formats/Formats.h"

// DecodePng and EncodePng, declared with the other formats in Formats.h, are built on
// libspng: stored sample values, no gamma or colour-profile correction; 16-bit samples
// are rounded to 8 bits; the picture has an alpha plane only when the file has alpha
// or tRNS. EncodePng writes RGB, RGBA or, when smaller, a palette.
