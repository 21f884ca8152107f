/*
 * Runs the window program from command line to exit status. Requests for help or version are
 * answered on standard output; otherwise the process is prepared, the windows are built and
 * joined, and the event loop runs. The command line is read once before QApplication exists and
 * again after it has taken its options out of argv, and only the second reading can refuse an
 * option or supply files to open. The window's place, pane share and live checkbox are set before
 * it shows and kept after the loop ends.
 */
#include "core/Messages.h"
#include "files/SafeFile.h"
#include "formats/FormatTable.h"
#include "ui/platform/LongWork.h"
#include "ui/platform/QtFileDialogs.h"
#include "ui/platform/QtPrompts.h"
#include "ui/platform/RememberedChoice.h"
#include "ui/platform/SettingsPlace.h"
#include "ui/platform/StartArguments.h"
#include "ui/platform/Style.h"
#include "ui/platform/WindowPlace.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    // Skips the program name. With an argc of 0 both ends are argv itself, so the list is empty
    // instead of starting past its end.
    return {argv + std::min(argc, 1), argv + argc};
}

} // namespace

int main(int argc, char** argv) {
    using rindel::ui::StartArguments;
    // Help and version are answered before Qt, which needs a display, is started.
    const StartArguments asked = rindel::ui::ReadStartArguments(Arguments(argc, argv));
    if (asked.What == StartArguments::Kind::Help) {
        std::fputs(
            rindel::Msg::WindowProgramHelp(rindel::NamesOf(rindel::WrittenFirst(), "、")).c_str(),
            stdout);
        return 0;
    }
    if (asked.What == StartArguments::Kind::Version) {
        std::fputs(rindel::Msg::WindowProgramVersion(RINDEL_VERSION).c_str(), stdout);
        return 0;
    }

    rindel::RemoveTemporaryFilesOnSignals();
    rindel::FailWritesPastSizeLimit();
    rindel::ui::KeepSettingsInUserConfig();
    QApplication app(argc, argv);
    // Read again without the options Qt took for itself (-platform, -style and so on).
    const StartArguments start = rindel::ui::ReadStartArguments(Arguments(argc, argv));
    // Refusal is tested only on this second reading: the first may have stopped at an option that
    // belongs to Qt.
    if (start.What == StartArguments::Kind::Refused) {
        std::fputs(rindel::Msg::UnknownStartOption(start.Refused).c_str(), stderr);
        return 2;
    }
    rindel::ui::ApplyRindelStyle(app);

    // Locals are destroyed in reverse order: the two smaller windows go before main1, whose
    // address they hold, and main1 before the prompts and dialogs it was given.
    rindel::ui::QtPrompts prompts;
    rindel::ui::QtFileDialogs dialogs(rindel::ui::QtFileDialogs::Remember::AcrossRuns);
    rindel::ui::TMain1 main1(prompts, dialogs);
    rindel::ui::TSubMain1 subMain1(prompts, &main1);
    rindel::ui::TfVarsion fVarsion(&main1);
    main1.SetWindows(subMain1, fVarsion);

    rindel::ui::RestoreWindowPlace(main1);
    main1.SetPaneShare(rindel::ui::KeptPaneShare());
    main1.ChkBoxLive->setChecked(rindel::ui::RememberedChoice(rindel::ui::kLiveResultKey, true));
    main1.show();
    // Once the window is up, so that a failure's box shows over it.
    QTimer::singleShot(0, &main1, [&main1, &start] { main1.OpenPictureFiles(start.Files); });
    // The queued call refers to start and main1, which both outlive this loop.
    const int status = app.exec();
    rindel::ui::KeepWindowPlace(main1);
    rindel::ui::KeepPaneShare(main1.PaneShare());
    rindel::ui::KeepChoice(rindel::ui::kLiveResultKey, main1.ChkBoxLive->isChecked());
    rindel::ui::EndIfWorkLeft(status);
    return status;
}
