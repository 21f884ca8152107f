#pragma once

#include "formats/Formats.h"

// DecodePng and EncodePng are declared with the other formats in Formats.h. DecodePng
// is built on libspng: stored sample values, no gamma or colour-profile correction; 16-bit samples
// are rounded to 8 bits; the picture has an alpha plane only when the file has alpha
// or tRNS. EncodePng writes a palette when there are at most 256 colours (on the
// smallest pictures only when it is smaller), else RGB or RGBA, its own chunks around
// rows deflated by zlib on several threads. EncodePngIndexed writes through the same
// palette writer, with the palette it is given.
