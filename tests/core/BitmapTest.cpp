/*
 * Checks the bitmap value type: how rows are addressed, how copies share memory until one is
 * written, and how impossible sizes and exhausted memory are reported. Pictures come mainly from
 * one helper that makes them black, so a changed byte stands out. Reads go through std::as_const
 * where sharing is under test, because the non-const row accessors give a shared picture its own
 * image. The last test caps the address space of a forked child, which reports back through its
 * exit status.
 */
#include "core/Bitmap.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace rindel {
namespace {

// A size that CreateBlack refuses throws from here, which the tests of refused sizes and of
// exhausted memory rely on.
Bitmap MakePicture(int width, int height, RowOrder order = RowOrder::BottomUp) {
    return Bitmap::CreateBlack(width, height, order, HeaderForm::Info, BmpSource{});
}

TEST(Bitmap, NewBitmapIsEmpty) {
    const Bitmap picture;
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// Three bytes a pixel, rounded up to a multiple of 4: width 3 needs 9 bytes and gets 12, width 4
// needs exactly 12 and gets no padding.
TEST(Bitmap, StrideIsPaddedToFourBytes) {
    const struct {
        int width;
        std::size_t stride;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}};
    for (const auto& c : cases)
        EXPECT_EQ(Bitmap::StrideFor(c.width), c.stride) << "width " << c.width;
}

TEST(Bitmap, PixelRowOutsideThePictureFails) {
    Bitmap picture = MakePicture(3, 2);
    const Bitmap empty;
    for (int y : {-1, 2}) {
        try {
            picture.PixelRow(y);
            ADD_FAILURE() << "row " << y;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Msg::ScanLineRange());
        }
    }
    EXPECT_THROW(empty.PixelRow(0), Error);
}

// Row y of a bottom-up picture of height 3 is stored row 2 - y. Pointers are compared, so both
// accessors must lead to the same memory, not just to equal bytes.
TEST(Bitmap, RowZeroIsTheTopWhateverTheFileOrder) {
    Bitmap bottomUp = MakePicture(1, 3, RowOrder::BottomUp);
    Bitmap topDown = MakePicture(1, 3, RowOrder::TopDown);
    EXPECT_EQ(bottomUp.PixelRow(0), bottomUp.StoredRow(2));
    EXPECT_EQ(bottomUp.PixelRow(2), bottomUp.StoredRow(0));
    EXPECT_EQ(topDown.PixelRow(0), topDown.StoredRow(0));
}

TEST(Bitmap, CopiesAreIndependentInBothDirections) {
    Bitmap a = MakePicture(2, 2);
    a.PixelRow(0)[0] = 10;
    Bitmap b;
    b.TakeCopy(a);
    EXPECT_EQ(std::as_const(a).PixelRow(0), std::as_const(b).PixelRow(0))
        << "a copy shares its rows until written";

    // The non-const accessor must first give b its own image, or this 20 would show up in a.
    b.PixelRow(0)[0] = 20;
    EXPECT_EQ(std::as_const(a).PixelRow(0)[0], 10);
    EXPECT_EQ(std::as_const(b).PixelRow(0)[0], 20);

    // Now the original is written and the copy must stay black.
    Bitmap c = a;
    a.PixelRow(1)[3] = 30;
    EXPECT_EQ(std::as_const(c).PixelRow(1)[3], 0);
    EXPECT_EQ(c.Width(), 2);
    EXPECT_EQ(c.Order(), RowOrder::BottomUp);
}

// The copy takes over the pixel image only when nothing else sees it and it fits;
// otherwise the picture that shared it keeps its pixels.
TEST(Bitmap, CopyPixelsFromReusesAnUnsharedImageOnly) {
    Bitmap source = MakePicture(3, 2, RowOrder::TopDown);
    source.PixelRow(1)[4] = 7;
    source.AddAlpha(200);
    source.AlphaRow(0)[2] = 9;
    const struct {
        const char* name;
        Bitmap target;
        bool shareIt;
        bool reused;
    } cases[] = {
        {"unshared, same size", MakePicture(3, 2), false, true},
        {"shared, same size", MakePicture(3, 2), true, false},
        {"other size", MakePicture(5, 2), false, false},
        {"empty", Bitmap(), false, false},
    };
    for (const auto& c : cases) {
        Bitmap target = c.target;
        // The copy made above still shares its image with the table entry; this write separates
        // them, without which the unshared case would have nothing to reuse. The 1 also marks the
        // old pixels, since the source has 0 in that byte.
        if (!target.IsEmpty())
            target.PixelRow(0)[0] = 1;
        // A second owner of the image, alive across the copy, so that overwriting it in place
        // would be seen.
        const Bitmap other = c.shareIt ? target : Bitmap();
        const std::uint8_t* oldImage = std::as_const(target).ImageData();
        target.CopyPixelsFrom(source);
        // A freed image's address may come back, so only reuse is told by it.
        if (c.reused) {
            EXPECT_EQ(std::as_const(target).ImageData(), oldImage) << c.name;
        }
        EXPECT_NE(std::as_const(target).ImageData(), std::as_const(source).ImageData()) << c.name;
        ASSERT_EQ(target.Width(), 3) << c.name;
        EXPECT_EQ(target.Order(), RowOrder::TopDown) << c.name;
        EXPECT_EQ(std::memcmp(std::as_const(target).ImageData(), std::as_const(source).ImageData(),
                              source.ImageBytes()),
                  0)
            << c.name;
        ASSERT_TRUE(target.HasAlpha()) << c.name;
        EXPECT_EQ(std::as_const(target).AlphaRow(0)[2], 9) << c.name;
        EXPECT_EQ(std::as_const(target).AlphaRow(1)[0], 200) << c.name;
        // Neither picture writes through to the other.
        target.PixelRow(1)[4] = 8;
        target.AlphaRow(0)[2] = 10;
        EXPECT_EQ(std::as_const(source).PixelRow(1)[4], 7) << c.name;
        EXPECT_EQ(std::as_const(source).AlphaRow(0)[2], 9) << c.name;
        if (c.shareIt) {
            EXPECT_EQ(std::as_const(other).PixelRow(0)[0], 1) << c.name;
        }
    }
    // A source without alpha leaves none behind.
    Bitmap target = source;
    // Called for its side effect: it separates target from source, so the copy below meets an
    // unshared image of the right size that still has an alpha plane to drop.
    target.PixelRow(0);
    target.CopyPixelsFrom(MakePicture(3, 2));
    EXPECT_FALSE(target.HasAlpha());
}

TEST(Bitmap, CopyOfAnEmptyBitmapIsEmpty) {
    Bitmap target = MakePicture(4, 4);
    target.TakeCopy(Bitmap());
    EXPECT_TRUE(target.IsEmpty());
}

TEST(Bitmap, MakeBlankIsWhiteAndBottomUp) {
    Bitmap picture;
    picture.MakeBlank(5, 3);
    ASSERT_FALSE(picture.IsEmpty());
    EXPECT_EQ(picture.Order(), RowOrder::BottomUp);
    // The inner loop goes up to the stride: 5 pixels take 15 bytes, and the 16th, which is
    // padding, must be white too.
    for (int y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < picture.Stride(); ++i)
            ASSERT_EQ(std::as_const(picture).PixelRow(y)[i], 255);
}

// The alpha plane follows the colour rows: same order, shared until written, and
// gone with a new picture.
TEST(Bitmap, TheAlphaPlaneIsAValueLikeTheRows) {
    Bitmap picture = MakePicture(3, 2);
    EXPECT_FALSE(picture.HasAlpha());
    EXPECT_THROW(picture.AlphaRow(0), Error);
    picture.AddAlpha();
    ASSERT_TRUE(picture.HasAlpha());
    EXPECT_EQ(std::as_const(picture).AlphaRow(1)[2], 255);
    picture.AlphaRow(0)[1] = 7;
    EXPECT_EQ(std::as_const(picture).StoredAlphaRow(1)[1], 7); // bottom-up, as the rows

    Bitmap copy = picture;
    copy.AlphaRow(0)[1] = 9;
    EXPECT_EQ(std::as_const(picture).AlphaRow(0)[1], 7);
    EXPECT_EQ(std::as_const(copy).AlphaRow(0)[1], 9);

    copy.MakeBlank(2, 2);
    EXPECT_FALSE(copy.HasAlpha());
    Bitmap clear = MakePicture(1, 1);
    clear.AddAlpha(0);
    EXPECT_EQ(std::as_const(clear).AlphaRow(0)[0], 0);
    EXPECT_THROW(Bitmap().AddAlpha(), Error);
}

TEST(Bitmap, MakeBlankWithAZeroSideIsEmptyButKeepsTheSizeGiven) {
    Bitmap picture = MakePicture(2, 2);
    picture.MakeBlank(0, 5);
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 5);
}

// 32768 x 32768 would need 98,304 bytes a row and 3 GiB in all; it must be refused with the
// bad-picture message rather than fail in the allocator.
TEST(Bitmap, ImagesThatCannotBeMadeAreRefused) {
    const struct {
        int width;
        int height;
    } cases[] = {{0, 1}, {1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {32768, 32768}};
    for (const auto& c : cases) {
        try {
            MakePicture(c.width, c.height);
            ADD_FAILURE() << c.width << " x " << c.height;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Msg::BadBitmap());
        }
    }
}

// Memory that runs out says so (the callers show the out-of-resources message); it is
// never taken for a bad picture. Run in a child whose address space is capped.
TEST(Bitmap, RunningOutOfMemoryIsNotABadPicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#endif
    // The cap is set after the fork, so the test program keeps its own address space. The child
    // leaves by _exit, which skips the exit handlers it inherited.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{std::size_t{512} << 20, std::size_t{512} << 20};
        ::setrlimit(RLIMIT_AS, &cap);
        int outcome = 0;
        // bad_alloc is the wanted result and sets no bit. A picture made anyway sets the attempt's
        // own bit, another exception the same bit shifted by four, so one exit status tells the
        // attempts apart.
        const auto attempt = [&outcome](int failure, auto&& make) {
            try {
                make();
                outcome |= failure; // made in spite of the cap
            } catch (const std::bad_alloc&) {
            } catch (...) {
                outcome |= failure << 4;
            }
        };
        attempt(1, [] { MakePicture(16384, 16384); });   // 768 MiB at once
        // 8192 / 3 * 2 is 5460 in integer arithmetic, and rows of 24,576 bytes make just under 128
        // MiB. The copies need no image until written; a fourth image beside the shared one and
        // two copies would leave almost nothing of the cap for the program itself.
        Bitmap shared = MakePicture(8192, 8192 / 3 * 2); // 128 MiB twice fits
        Bitmap copies[4] = {shared, shared, shared, shared};
        attempt(2, [&] { // the fourth own image no longer fits
            for (Bitmap& copy : copies)
                copy.PixelRow(0)[0] = 1;
        });
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1/2: made anyway, 16/32: another failure";
}

} // namespace
} // namespace rindel
