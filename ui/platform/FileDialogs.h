#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rindel::ui {

// The file dialogs a window may show, behind an interface for the same reason as
// Prompts. Every path returned is a full path; nothing adds an extension.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The open-picture dialog, several files allowed: the chosen files in the order
    // the dialog returns them; empty when cancelled.
    virtual std::vector<std::string> OpenPictures() = 0;
    // The save-picture dialog, preset to initialPath; asks before replacing a file.
    virtual std::optional<std::string> SavePicture(const std::string& initialPath) = 0;
    // The two colour-file dialogs ("テキストファイル(*.txt)", preset "Rindel.txt",
    // each remembering its own last path); the save one asks before replacing.
    virtual std::optional<std::string> OpenColourFile() = 0;
    virtual std::optional<std::string> SaveColourFile() = 0;
};

} // namespace rindel::ui
