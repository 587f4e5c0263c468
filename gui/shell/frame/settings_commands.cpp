// The application's commands that open its settings dialogs: Tools > Options, Project >
// Settings and Help > About.
#include "gui/shell/frame/about_box.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/options_sheet.h"
#include "gui/shell/project/project_settings.h"
#include "res/commands.h"

namespace tbk {

void CMainApp::InstallSettingsCommands() {
  CommandRegistry& c = frame_->commands();
  c.SetHandler(res::kCommandOptions, [this] {
    COptionsDlg sheet(*frame_, settings_, bridge_);
    sheet.DoModal();
  });
  c.SetHandler(
      res::kCommandProjectSettings,
      [this] {
        CProjectDlg sheet(bridge_, frame_.get());
        sheet.DoModal();
      },
      [this] { return projects_.document() != nullptr && !bridge_.IsBusy(); });
  c.SetHandler(res::kCommandAppAbout, [this] {
    CAboutDlg about(settings_.support_address, frame_.get());
    about.exec();
  });
}

}  // namespace tbk
