#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace rindel {

// Appends to out the bytes of rows [first, last) as they are to be compressed; called
// on several threads at once, each with its own band.
using BandWriter =
    std::function<void(std::size_t first, std::size_t last, std::vector<std::uint8_t>& out)>;

// How hard rows are deflated. Filtered true-colour rows gain little beyond zlib's
// level 6; palette indices, a byte or less a pixel, repeat far back and gain much
// from searching longer (about what the usual optimisers find, at a fraction of
// their time).
enum class Effort { Usual, Harder };

// The second byte of a zlib stream deflated with effort: its level and check bits.
std::uint8_t ZlibFlags(Effort effort);

// One zlib stream of rows of rowBytes each: bands are written and deflated on up to one
// thread a core, each ending on a byte boundary so that the pieces follow one another,
// and one Adler-32 over them all. Small inputs take the calling thread alone.
// std::bad_alloc when memory runs out.
std::vector<std::uint8_t> DeflateRows(std::size_t rows, std::size_t rowBytes,
                                      const BandWriter& writeBand, Effort effort = Effort::Usual);

// One band of such a stream deflated alone, for a stream made a band at a time: raw
// deflate that ends on a byte, or ends the stream when last. The stream is 0x78,
// ZlibFlags, the bands' bytes in order, then the Adler-32 of all their inputs,
// big-endian.
struct DeflatedBand {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1; // of the input alone
    std::size_t length = 0;  // of the input
};
void DeflateBandAlone(const std::vector<std::uint8_t>& input, bool last, DeflatedBand& band,
                      Effort effort = Effort::Usual);
// The reverse of DeflateBandAlone: band's bytes inflated into out, which must come to
// exactly length bytes; false when they do not.
bool InflateBandAlone(std::span<const std::uint8_t> bytes, std::size_t length,
                      std::vector<std::uint8_t>& out);
// The Adler-32 of two inputs one after the other, from each one's own.
std::uint32_t CombineAdler(std::uint32_t first, std::uint32_t second, std::size_t secondLength);

} // namespace rindel
