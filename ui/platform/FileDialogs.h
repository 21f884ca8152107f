#pragma once

#include "formats/Formats.h"

#include <optional>
#include <string>
#include <vector>

namespace rindel::ui {

// What the save-picture dialog gives: the file chosen and the format of the filter
// entry it was chosen under.
struct PictureTarget {
    std::string Path;
    PictureFormat Filter = PictureFormat::Bmp;
};

// The file dialogs a window may show, behind an interface for the same reason as
// Prompts. Every path returned is a full path.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The open-picture dialog, several files allowed: the chosen files in the order
    // the dialog returns them; empty when cancelled.
    virtual std::vector<std::string> OpenPictures() = 0;
    // The save-picture dialog, preset to initialPath; asks before replacing a file. A
    // name without an extension gets the chosen entry's, except under ビットマップ,
    // where it is used unchanged as it always was.
    virtual std::optional<PictureTarget> SavePicture(const std::string& initialPath) = 0;
    // The two colour-file dialogs ("テキストファイル(*.txt)", preset "Rindel.txt",
    // each remembering its own last path); the open one offers the other tables it
    // reads and pictures after that entry, and remembers the entry chosen; the save one
    // asks before replacing and adds no extension.
    virtual std::optional<std::string> OpenColourFile() = 0;
    virtual std::optional<std::string> SaveColourFile() = 0;
};

} // namespace rindel::ui
