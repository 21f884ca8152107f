/*
 * Checks with tables of paths how the name of a backup is formed: "_backup" goes before the
 * extension, which is kept, replaced by bmp or taken from the format the content was read as.
 */
#include "formats/FileNames.h"
#include "formats/Formats.h"

#include <gtest/gtest.h>

namespace rindel {
namespace {

// Only a dot after the last slash starts an extension, and only the last such dot: "a.b.bmp" keeps
// "a.b", and the dot in "/my.pictures/cat" is ignored. A leading dot counts too, so ".hidden" has
// an empty stem and gives "_backup.bmp". The extension must match as a whole, hence "pngx" becomes
// bmp.
TEST(BackupName, ReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* path;
        const char* backup;
    } cases[] = {
        {"/pic/photo.bmp", "/pic/photo_backup.bmp"},
        {"/pic/a.b.bmp", "/pic/a.b_backup.bmp"},
        {"/pic/cat.ICO", "/pic/cat_backup.bmp"},
        {"/my.pictures/cat", "/my.pictures/cat_backup.bmp"},
        {"cat", "cat_backup.bmp"},
        {"./cat.bmp", "./cat_backup.bmp"},
        {"/pic/.hidden", "/pic/_backup.bmp"},
        // The other picture formats keep their own extension, as spelt.
        {"/pic/cat.png", "/pic/cat_backup.png"},
        {"/pic/a.b.tif", "/pic/a.b_backup.tif"},
        {"/pic/scan.TIFF", "/pic/scan_backup.TIFF"},
        {"/pic/x.webp", "/pic/x_backup.webp"},
        {"/pic/anim.gif", "/pic/anim_backup.gif"},
        {"/pic/photo.jpeg", "/pic/photo_backup.jpeg"},
        {"/pic/odd.pngx", "/pic/odd_backup.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(c.path), c.backup) << c.path;
}

// What the content was read as names the extension only where the name does not.
TEST(BackupName, OfANameOfNoPictureFormatTakesTheFormatReadAs) {
    // An extension that is absent, empty ("x.") or of no picture format gives way to the format's
    // own; Unknown falls back to bmp.
    const struct {
        const char* path;
        PictureFormat format;
        const char* backup;
    } cases[] = {
        {"pic", PictureFormat::Png, "pic_backup.png"},
        {"pic", PictureFormat::Bmp, "pic_backup.bmp"},
        {"/my.pictures/scan", PictureFormat::Tiff, "/my.pictures/scan_backup.tif"},
        {"/pic/anim.dat", PictureFormat::Gif, "/pic/anim_backup.gif"},
        {"/pic/x.", PictureFormat::Webp, "/pic/x_backup.webp"},
        {"/pic/.hidden", PictureFormat::Png, "/pic/_backup.png"},
        {"/pic/odd", PictureFormat::Unknown, "/pic/odd_backup.bmp"},
        // A picture format's name keeps its own extension, whatever is inside.
        {"/pic/photo.bmp", PictureFormat::Png, "/pic/photo_backup.bmp"},
        {"/pic/cat.PNG", PictureFormat::Bmp, "/pic/cat_backup.PNG"},
        {"/pic/a.b.tiff", PictureFormat::Gif, "/pic/a.b_backup.tiff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(c.path, c.format), c.backup) << c.path;
}

} // namespace
} // namespace rindel
