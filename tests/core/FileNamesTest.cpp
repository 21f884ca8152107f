/*
 * Checks that BackupName cuts the file name at its last dot, appends _backup.bmp whatever the old
 * extension was, and leaves dots in folder names alone, so /my.pictures/cat becomes
 * /my.pictures/cat_backup.bmp.
 */
#include "core/FileNames.h"

#include <gtest/gtest.h>

namespace rindel {
namespace {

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(c.path), c.backup) << c.path;
}

} // namespace
} // namespace rindel
