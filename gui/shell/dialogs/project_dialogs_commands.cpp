// The main frame's commands that open the project's one-command dialogs: Project > New >
// Variable, Namelist and Scalar, Project > Sort Variable, Project > Set Sample > Range and
// Include, and Tools > Review Tables.
#include <QMdiArea>
#include <QMdiSubWindow>

#include <type_traits>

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

namespace {

// Names the dialog class a command opens.
template <class Dialog>
constexpr std::type_identity<Dialog> kDialog{};

}  // namespace

void CMainApp::InstallProjectDialogCommands() {
  CommandRegistry& c = frame_->commands();
  // A command that shows its dialog modally: made on the bridge with args, under the frame.
  auto modal = [this]<class Dialog>(std::type_identity<Dialog>, auto... args) {
    return [this, args...] {
      Dialog dialog(bridge_, args..., frame_.get());
      dialog.exec();
    };
  };
  c.SetHandler(res::kCommandNewVariable, modal(kDialog<CNewVariableDlg>),
               [this] { return rules_.ProjectIdle(); });
  c.SetHandler(res::kCommandNewNamelist, modal(kDialog<CNamelistDlg>, 0),
               [this] { return rules_.WithVariables(); });
  c.SetHandler(res::kCommandNewScalar, modal(kDialog<CNewScalarDlg>, 0),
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
  c.SetHandler(res::kCommandSampleRange, modal(kDialog<CSampleRangeDlg>),
               [this] { return rules_.WithVariables(); });
  c.SetHandler(res::kCommandSampleInclude, modal(kDialog<CIncludeDlg>),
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
