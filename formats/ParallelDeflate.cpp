#include "formats/ParallelDeflate.h"

#include "core/ParallelFor.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace rindel {

namespace {

struct Settings {
    int level, memLevel, strategy;
    // zlib's deflateTune: 0 for the level's own.
    int good = 0, lazy = 0, nice = 0, chain = 0;
};

// Harder: level 9 with its search cut to a chain of 1024. On a drawn map's indices it
// comes within 6 % of optipng -o2 (a chain of 320: 12 to 16 %); level 9's own chain of
// 4096 comes within 2 % but takes twice the time again on label maps strewn with stray
// pixels, whose runs of one colour fill the chains.
Settings SettingsFor(Effort effort) {
    return effort == Effort::Harder ? Settings{9, 9, Z_DEFAULT_STRATEGY, 32, 258, 258, 1024}
                                    : Settings{6, 8, Z_DEFAULT_STRATEGY};
}
// A band smaller than this saves less time than a thread and a fresh window cost.
constexpr std::size_t kMinBandBytes = std::size_t{512} << 10;
// More bands than threads, so that a thread done early takes another.
constexpr std::size_t kBandsPerThread = 2;

struct Piece {
    std::vector<std::uint8_t> deflated;
    uLong adler = 0;
    std::size_t length = 0;
};

[[noreturn]] void Fail(int code) {
    if (code == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw std::runtime_error(zError(code));
}

// Raw deflate of one band; all but the last end with a sync flush, which closes no
// stream and leaves the next piece to start on a byte.
void DeflateBand(const std::vector<std::uint8_t>& input, bool last, Piece& piece, Effort effort) {
    z_stream stream{};
    const Settings settings = SettingsFor(effort);
    const int init = deflateInit2(&stream, settings.level, Z_DEFLATED, -15, settings.memLevel,
                                  settings.strategy);
    if (init != Z_OK)
        Fail(init);
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&stream};
    if (settings.chain != 0)
        deflateTune(&stream, settings.good, settings.lazy, settings.nice, settings.chain);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    piece.deflated.resize(deflateBound(&stream, input.size()) + 16);
    std::size_t given = 0, produced = 0;
    for (;;) {
        const std::size_t chunk =
            std::min<std::size_t>(input.size() - given, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef*>(input.data() + given);
        stream.avail_in = static_cast<uInt>(chunk);
        const bool final = given + chunk == input.size();
        if (piece.deflated.size() - produced < 64)
            piece.deflated.resize(piece.deflated.size() * 2);
        const std::size_t room = std::min<std::size_t>(piece.deflated.size() - produced,
                                                       std::numeric_limits<uInt>::max());
        stream.next_out = piece.deflated.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int code = deflate(&stream, final ? flush : Z_NO_FLUSH);
        if (code == Z_STREAM_ERROR)
            Fail(code);
        given += chunk - stream.avail_in;
        produced += room - stream.avail_out;
        if (code == Z_STREAM_END ||
            (final && flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0))
            break;
    }
    piece.deflated.resize(produced);
    piece.adler = adler32_z(adler32_z(0, nullptr, 0), input.data(), input.size());
    piece.length = input.size();
}

} // namespace

std::uint8_t ZlibFlags(Effort effort) {
    // FLEVEL 2 (the default) or 3 (the best), and FCHECK, which makes 0x78 and this a
    // multiple of 31.
    return effort == Effort::Harder ? 0xDA : 0x9C;
}

std::vector<std::uint8_t> DeflateRows(std::size_t rows, std::size_t rowBytes,
                                      const BandWriter& writeBand, Effort effort) {
    const std::size_t total = rows * rowBytes;
    const std::size_t cores = CoreCount();
    std::size_t wanted = std::clamp<std::size_t>(total / kMinBandBytes, 1, cores * kBandsPerThread);
    // Bands of one size take as long each: a last round with idle cores would wait.
    if (wanted > cores)
        wanted -= wanted % cores;
    const std::size_t bandRows = (rows + wanted - 1) / std::max<std::size_t>(wanted, 1);
    const std::size_t bandCount = bandRows == 0 ? 1 : (rows + bandRows - 1) / bandRows;
    std::vector<Piece> pieces(bandCount);

    ParallelFor(bandCount, cores, [&](std::size_t band) {
        std::vector<std::uint8_t> input;
        const std::size_t first = band * bandRows;
        writeBand(first, std::min(rows, first + bandRows), input);
        DeflateBand(input, band + 1 == bandCount, pieces[band], effort);
    });

    std::size_t size = 2 + 4;
    for (const Piece& piece : pieces)
        size += piece.deflated.size();
    std::vector<std::uint8_t> stream;
    stream.reserve(size);
    // CMF: deflate with a 32 KiB window; FLG: the level, its check bits.
    stream.push_back(0x78);
    stream.push_back(ZlibFlags(effort));
    uLong adler = pieces.front().adler;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        stream.insert(stream.end(), pieces[i].deflated.begin(), pieces[i].deflated.end());
        if (i > 0)
            adler = adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(pieces[i].length));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    return stream;
}

void DeflateBandAlone(const std::vector<std::uint8_t>& input, bool last, DeflatedBand& band,
                      Effort effort) {
    Piece piece;
    piece.deflated = std::move(band.bytes);
    DeflateBand(input, last, piece, effort);
    band.bytes = std::move(piece.deflated);
    band.adler = static_cast<std::uint32_t>(piece.adler);
    band.length = piece.length;
}

bool InflateBandAlone(std::span<const std::uint8_t> bytes, std::size_t length,
                      std::vector<std::uint8_t>& out) {
    out.resize(length);
    z_stream stream{};
    const int init = inflateInit2(&stream, -15);
    if (init != Z_OK)
        Fail(init);
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    std::size_t given = 0, produced = 0;
    for (;;) {
        const std::size_t in =
            std::min<std::size_t>(bytes.size() - given, std::numeric_limits<uInt>::max());
        const std::size_t room =
            std::min<std::size_t>(length - produced, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef*>(bytes.data() + given);
        stream.avail_in = static_cast<uInt>(in);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int code = inflate(&stream, Z_SYNC_FLUSH);
        given += in - stream.avail_in;
        produced += room - stream.avail_out;
        if (code == Z_MEM_ERROR)
            throw std::bad_alloc();
        const bool all = given == bytes.size() && produced == length;
        // Done when both are spent, or when no more progress can be made.
        if (code != Z_OK || all)
            return all && (code == Z_OK || code == Z_STREAM_END || code == Z_BUF_ERROR);
    }
}

std::uint32_t CombineAdler(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
    return static_cast<std::uint32_t>(
        adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

} // namespace rindel
