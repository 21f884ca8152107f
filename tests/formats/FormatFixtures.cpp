/*
 * Gives the format tests their pictures, their flat lists to compare and their checks on refusals.
 * A test builds a picture from functions of x and y, passes it through code under test, then
 * flattens the result's alpha into a list that gtest can compare and print. The refusal helpers
 * run a callable and catch Error alone, so an exception of another type leaves them and fails the
 * test by itself. Nothing is shared between calls.
 */
#include "formats/FormatFixtures.h"

#include "core/Error.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace rindel::test {

Bitmap MakeAlphaPicture(int width, int height, const std::function<Rgb(int x, int y)>& colourAt,
                        const std::function<int(int x, int y)>& alphaAt) {
    Bitmap picture = MakePicture(width, height, colourAt);
    // The default argument is an empty std::function, which tests false; calling it would throw
    // std::bad_function_call.
    if (!alphaAt)
        return picture;
    picture.AddAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.AlphaRow(y)[x] = static_cast<std::uint8_t>(alphaAt(x, y));
    return picture;
}

std::vector<int> AlphasOf(const Bitmap& picture) {
    std::vector<int> alphas;
    // An empty picture ends the loop before a row is asked for and gives an empty list.
    for (int y = 0; y < picture.Height() && !picture.IsEmpty(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            alphas.push_back(picture.HasAlpha() ? picture.AlphaRow(y)[x] : 255);
    return alphas;
}

std::string RefusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.Message();
    }
    ADD_FAILURE() << "no Error was raised";
    return {};
}

void ExpectTruncationsRefused(std::span<const std::uint8_t> file,
                              const std::function<void(std::span<const std::uint8_t>)>& decode,
                              const std::string& expectedStart,
                              const std::function<bool(std::size_t cut)>& allowed) {
    // Stops one short of the full size, so the whole file is never tried.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        if (allowed && allowed(cut))
            continue;
        try {
            decode(file.first(cut));
            ADD_FAILURE() << "a file cut to " << cut << " of " << file.size() << " bytes was read";
        } catch (const Error& error) {
            // rfind from position 0 can match only at the start, so 0 means the message begins
            // with expectedStart.
            EXPECT_EQ(std::string(error.Message()).rfind(expectedStart, 0), 0u)
                << "cut " << cut << ": " << error.Message();
        }
    }
}

std::vector<std::uint8_t> FlatGreyJpeg(int width, int height, std::uint8_t grey, int quality) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, grey);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding. With jpeg null, TurboJPEG allocates the buffer,
    // which is copied before tjFree releases it.
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                          TJSAMP_444, quality, 0),
              0);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

} // namespace rindel::test
