#include "core/SafeFile.h"
#include "ui/platform/QtFileDialogs.h"
#include "ui/platform/QtPrompts.h"
#include "ui/platform/SettingsPlace.h"
#include "ui/platform/Style.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>

int main(int argc, char** argv) {
    rindel::RemoveTemporaryFilesOnSignals();
    rindel::ui::KeepSettingsInUserConfig();
    QApplication app(argc, argv);
    rindel::ui::ApplyRindelStyle(app);

    rindel::ui::QtPrompts prompts;
    rindel::ui::QtFileDialogs dialogs;
    rindel::ui::TMain1 main1(prompts, dialogs);
    rindel::ui::TSubMain1 subMain1(prompts, &main1);
    rindel::ui::TfVarsion fVarsion(&main1);
    main1.SetWindows(subMain1, fVarsion);

    main1.show();
    return app.exec();
}
