// The main frame's commands that open the project's one-command dialogs: Project > New >
// Variable, Namelist and Scalar, Project > Sort Variable, Project > Set Sample > Range and
// Include, and Tools > Review Tables.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/dialogs/namelist_dialog.h"
#include "gui/shell/dialogs/new_variable.h"
#include "gui/shell/dialogs/review_tables.h"
#include "gui/shell/dialogs/sample_range.h"
#include "gui/shell/dialogs/scalar_dialogs.h"
#include "gui/shell/dialogs/sort_variable.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/project/project_view.h"
#include "res/commands.h"

namespace tbk {

void CMainApp::InstallProjectDialogCommands() {
  CommandRegistry& c = frame_->commands();
  c.SetHandler(
      res::kCommandNewVariable,
      [this] {
        CNewVariableDlg dialog(bridge_, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.ProjectIdle(); });
  c.SetHandler(
      res::kCommandNewNamelist,
      [this] {
        CNamelistDlg dialog(bridge_, 0, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.WithVariables(); });
  c.SetHandler(
      res::kCommandNewScalar,
      [this] {
        CNewScalarDlg dialog(bridge_, 0, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.ProjectIdle(); });
  // Sort Variable goes to the active window first: the project tree presets its selected
  // variable, the data editor its current column's.
  c.SetHandler(
      res::kCommandSortVariable,
      [this] {
        if (const QMdiSubWindow* sub = frame_->client()->activeSubWindow()) {
          if (auto* tree = dynamic_cast<CProjectView*>(FrameDocument(*sub).view)) {
            tree->RunCommand(res::kCommandSortVariable);
            return;
          }
          if (const auto* editor = dynamic_cast<const CDataEditorWnd*>(sub);
              editor != nullptr && editor->active_view().RunCommand(kCommandSortVariable))
            return;
        }
        CSortVariableDlg dialog(bridge_, 0, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.WithVariables(); });
  // Range and Include follow the Set Sample submenu's rule.
  c.SetHandler(
      res::kCommandSampleRange,
      [this] {
        CSampleRangeDlg dialog(bridge_, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.WithVariables(); });
  c.SetHandler(
      res::kCommandSampleInclude,
      [this] {
        CIncludeDlg dialog(bridge_, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.WithVariables(); });
  c.SetHandler(
      res::kCommandReviewTables,
      [this] {
        CReviewTablesDlg dialog(bridge_, 1, frame_.get());
        dialog.DoModal();
      },
      [this] { return rules_.WithResultTables(); });
}

}  // namespace tbk
