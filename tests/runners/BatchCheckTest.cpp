/*
 * Checks what CheckBatchFiles says of each path in a batch: its format, frames and sizes, and the
 * reason it is refused if it is. The tests write small pictures into a temporary folder, build the
 * expected answers in the order of the paths, and compare both sides as text made by Lines. Under
 * root, files and folders are first given to Alice and the check then runs as her through AsUser,
 * which hands back the message of the Error thrown inside it. Without root, the cases that rest on
 * permission bits are skipped or expected to pass.
 */
#include "runners/BatchCheck.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/GifBuilder.h"
#include "support/PngBytes.h"
#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace rindel {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::vector<std::uint8_t> Encoded(PictureFormat format) {
    return EncodePicture(test::MakePicture(5, 3,
                                           [](int x, int y) {
                                               // No channel leaves 0 to 255: the last pixel, x = 4
                                               // and y = 2, is {160, 120, 7}. The unequal sides let
                                               // TellsTheSizes notice a swapped width and height.
                                               return Rgb{40 * x, 60 * y, 7};
                                           }),
                         format);
}

std::vector<std::uint8_t> GifOfThreeFrames() {
    std::vector<test::GifFrame> frames;
    // Frame i is four pixels of value i, as many as a 2 by 2 frame holds.
    for (int i = 0; i < 3; ++i)
        frames.push_back({0, 0, 2, 2, std::vector<GifPixelType>(4, static_cast<GifPixelType>(i))});
    return test::MakeGif(2, 2, 0, frames);
}

// A file of the table: its name and bytes (none: no file), its owner's bits when
// they are not 0644, and what the check must say of it. The checks run as Alice, who
// owns the folder and every file, so that the bits count.
struct VerdictCase {
    const char* Name;
    // A function, not the bytes themselves, so that the pictures are encoded while the test runs
    // and not during static initialisation of the table.
    std::function<std::vector<std::uint8_t>()> Bytes;
    PictureFormat Format;
    // Rows whose file is missing or unreadable expect 1 here too, not 0.
    int Frames;
    // The refusal; none when the file is to be done.
    std::function<std::optional<std::string>(const std::string& path)> Refusal;
    unsigned Mode = 0644;
    bool NeedsOtherUser = false; // bits mean nothing to root
};

const auto kDone = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

// The name and the content are tested apart: f.png and g.bmp hold the same 50 bytes but get
// different refusals, and m.txt is refused for its name although it holds a valid BMP. A refused
// file can still have a known format, as c.png, d.gif, e.jpg and j.bmp do.
const VerdictCase kVerdicts[] = {
    {"a.bmp", [] { return Encoded(PictureFormat::Bmp); }, PictureFormat::Bmp, 1, kDone},
    {"b.png", [] { return Encoded(PictureFormat::Png); }, PictureFormat::Png, 1, kDone},
    {"c.png",
     [] {
         const Rgb colours[] = {{1, 1, 1}, {2, 2, 2}};
         return test::MakeAnimatedPng(4, 4, colours);
     },
     PictureFormat::Png, 2, [](const std::string&) { return Msg::BatchCannotOverwriteFrames(2); }},
    {"d.gif", GifOfThreeFrames, PictureFormat::Gif, 3,
     [](const std::string&) { return Msg::BatchCannotOverwriteFrames(3); }},
    {"e.jpg", [] { return test::FlatGreyJpeg(8, 8, 100, 90); }, PictureFormat::Jpeg, 1,
     [](const std::string&) { return Msg::BatchCannotOverwrite("JPEG"); }},
    {"f.png", [] { return std::vector<std::uint8_t>(50, 'x'); }, PictureFormat::Unknown, 1,
     [](const std::string&) { return Msg::UnknownPictureContent(); }},
    {"g.bmp", [] { return std::vector<std::uint8_t>(50, 'x'); }, PictureFormat::Unknown, 1,
     [](const std::string&) { return Msg::BadBitmap(); }},
    {"h.bmp", nullptr, PictureFormat::Unknown, 1,
     [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(ENOENT)); }},
    {"i.bmp", [] { return Encoded(PictureFormat::Bmp); }, PictureFormat::Unknown, 1,
     [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(EACCES)); }, 0200,
     true},
    {"j.bmp", [] { return Encoded(PictureFormat::Bmp); }, PictureFormat::Bmp, 1,
     [](const std::string&) { return Msg::NotWritable(Msg::SystemText(EACCES)); }, 0444, true},
    {"k.ico", [] { return std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}; }, PictureFormat::Unknown, 1,
     [](const std::string&) { return Msg::CannotOverwriteIconOrMetafile(); }},
    {"l.emf", [] { return std::vector<std::uint8_t>(120, 0); }, PictureFormat::Unknown, 1,
     [](const std::string&) { return Msg::CannotOverwriteIconOrMetafile(); }},
    {"m.txt", [] { return Encoded(PictureFormat::Bmp); }, PictureFormat::Unknown, 1,
     [](const std::string&) { return Msg::UnknownPictureKind("txt"); }},
    {"n.gif", [] { return Encoded(PictureFormat::Gif); }, PictureFormat::Gif, 1, kDone},
    {"o.webp", [] { return Encoded(PictureFormat::Webp); }, PictureFormat::Webp, 1, kDone},
    {"p.tif", [] { return Encoded(PictureFormat::Tiff); }, PictureFormat::Tiff, 1, kDone},
};

// Each check as one line: the format, the frames and the refusal, so that a child can
// hand them back in its one message.
std::string Lines(const std::vector<BatchFileCheck>& checks) {
    std::ostringstream out;
    // The width, height and byte count are left out, so expected values may hold 0 for them. A
    // file that can be done ends in "-", so a one-frame picture gives its format number, then "1
    // -".
    for (const BatchFileCheck& check : checks)
        out << static_cast<int>(check.Format) << " " << check.Frames << " "
            << check.Refusal.value_or("-") << "\n";
    return out.str();
}

TEST(CheckBatchFiles, EachFileHasItsVerdict) {
    const bool root = ::geteuid() == 0;
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::string expected;
    for (const VerdictCase& c : kVerdicts) {
        // Skipped before anything is recorded, so the row is absent from the paths and from the
        // expected text alike.
        if (c.NeedsOtherUser && !root)
            continue;
        paths.push_back(dir.File(c.Name));
        // A row without a file still adds an empty entry, which keeps bytes[i] in step with
        // paths[i].
        bytes.push_back(c.Bytes ? c.Bytes() : std::vector<std::uint8_t>{});
        if (c.Bytes) {
            WriteBytes(paths.back(), bytes.back());
            if (root)
                test::Own(paths.back(), test::kAlice, test::kAliceGroup, c.Mode);
        }
        // The zeros fill fields that Lines does not print.
        const BatchFileCheck check{c.Format, 0, 0, c.Frames, 0, c.Refusal(paths.back())};
        expected += Lines({check});
    }
    if (root)
        test::Own(dir.Path().string(), test::kAlice, test::kAliceGroup, 0755);
    else
        std::cout << "not root: the files the user may not read or write are left out\n";
    // Taken once every file is in place, so that anything the check leaves behind shows as an
    // extra name.
    const auto before = dir.Names();

    // The throw is how the result gets out: the text travels as the error's message and comes back
    // as the return value.
    const std::string got =
        test::AsUser(root ? std::optional(test::kAliceUser) : std::nullopt,
                     [&] { throw Error(Lines(CheckBatchFiles(paths, false))); });

    EXPECT_EQ(got, expected);
    // Nothing written, nothing left beside them.
    EXPECT_EQ(dir.Names(), before);
    // h.bmp never existed and is passed over. The reading is done outside AsUser, so under root
    // i.bmp, with mode 0200, can still be read here.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (std::filesystem::exists(paths[i])) {
            EXPECT_EQ(ReadBytes(paths[i]), bytes[i]) << paths[i];
        }
    }
}

// What the list shows of a file: its length and the picture's size.
TEST(CheckBatchFiles, TellsTheSizes) {
    TempDir dir;
    const std::string path = dir.File("a.png");
    WriteBytes(path, Encoded(PictureFormat::Png));
    const std::vector<BatchFileCheck> checks = CheckBatchFiles({path}, false);
    // Must stop the test on failure, since checks[0] is read next.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Width, 5);
    EXPECT_EQ(checks[0].Height, 3);
    EXPECT_EQ(checks[0].Bytes, std::filesystem::file_size(path));
    EXPECT_FALSE(checks[0].Refusal);
}

// With backups, a backup that cannot be written refuses its file: a folder at its name,
// a backup the user may not write, a folder that takes no new file.
TEST(CheckBatchFiles, ABackupThatCannotBeWrittenRefusesItsFile) {
    const bool root = ::geteuid() == 0;
    TempDir dir;
    const std::string shared = dir.File("open");
    const std::string closed = dir.File("closed");
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(closed);
    const auto picture = [&](const std::string& folder, const char* name) {
        const std::string path = folder + "/" + name;
        WriteBytes(path, Encoded(PictureFormat::Bmp));
        if (root)
            test::Own(path, test::kAlice, test::kAliceGroup, 0644);
        return path;
    };
    // The expected lines below follow this order.
    const std::vector<std::string> paths = {picture(shared, "a.bmp"), picture(shared, "b.bmp"),
                                            picture(shared, "c.bmp"), picture(closed, "d.bmp")};
    // A folder cannot be opened for writing by any user, so b.bmp is refused with EISDIR with or
    // without root.
    std::filesystem::create_directory(BackupName(paths[1]));
    WriteBytes(BackupName(paths[2]), {1, 2, 3});
    if (root) {
        test::Own(dir.Path().string(), test::kAlice, test::kAliceGroup, 0755);
        // c.bmp itself stays writable at 0644; only its existing backup, at 0444, stands in the
        // way.
        test::Own(BackupName(paths[2]), test::kAlice, test::kAliceGroup, 0444);
        test::Own(shared, test::kAlice, test::kAliceGroup, 0755);
        // Without the write bit no new name can be made in the folder, so d_backup.bmp fails
        // although d.bmp may be written.
        test::Own(closed, test::kAlice, test::kAliceGroup, 0555);
    }
    std::string expected;
    const auto line = [&](PictureFormat format, std::optional<std::string> refusal) {
        expected += Lines({BatchFileCheck{format, 0, 0, 1, 0, std::move(refusal)}});
    };
    line(PictureFormat::Bmp, std::nullopt);
    line(PictureFormat::Bmp, Msg::BackupNotWritable("b_backup.bmp", Msg::SystemText(EISDIR)));
    // The bits were set only under root. Otherwise the backup of c.bmp can be overwritten and the
    // closed folder takes new files, so both pass.
    if (root) {
        line(PictureFormat::Bmp, Msg::BackupNotWritable("c_backup.bmp", Msg::SystemText(EACCES)));
        line(PictureFormat::Bmp, Msg::BackupNotWritable("d_backup.bmp", Msg::SystemText(EACCES)));
    } else {
        line(PictureFormat::Bmp, std::nullopt);
        line(PictureFormat::Bmp, std::nullopt);
    }
    const std::string got = test::AsUser(root ? std::optional(test::kAliceUser) : std::nullopt,
                                         [&] { throw Error(Lines(CheckBatchFiles(paths, true))); });
    EXPECT_EQ(got, expected);
    // Without backups only the files count.
    std::string allDone;
    for (std::size_t i = 0; i < paths.size(); ++i)
        allDone += Lines({BatchFileCheck{PictureFormat::Bmp, 0, 0, 1, 0, std::nullopt}});
    // The same four files, obstacles still in place: with the flag false none of them is refused.
    EXPECT_EQ(test::AsUser(root ? std::optional(test::kAliceUser) : std::nullopt,
                           [&] { throw Error(Lines(CheckBatchFiles(paths, false))); }),
              allDone);
}

} // namespace
} // namespace rindel
