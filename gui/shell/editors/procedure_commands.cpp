// The procedure commands: New Procedure (Project > New > Procedure, Run > New Procedure, the
// project tree and Insert into Project) and Run Procedure (the Run menu, the tree's Run with
// the procedure chosen, and a procedure window's own procedure), and the procedure windows'
// placement.
#include <QApplication>
#include <QMdiSubWindow>

#include "gui/shell/editors/edit_view.h"
#include "gui/shell/editors/procedure_dialogs.h"
#include "gui/shell/editors/procedure_window.h"
#include "gui/shell/frame/main_app.h"
#include "res/commands.h"

namespace tbk {

void CMainApp::InstallProcedureCommands() {
  CommandRegistry& c = frame_->commands();
  const auto run_procedure = [this](const QString& name) {
    CRunProcedureDlg dialog(bridge_, name, settings_.select_Output_Window != 0, frame_.get());
    dialog.show_output_window = [this] {
      frame_->commands().Action(res::kCommandOutputWindow)->trigger();
    };
    dialog.exec();
  };
  if (auto* procedures = dynamic_cast<CProcedureDocTemplate*>(procedure_template_.get())) {
    procedures->place_new_child = [this](QMdiSubWindow& child) {
      const QRect g = child.geometry();
      ChildRect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
      frame_->PlaceNewChild(r);
      child.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    };
    procedures->run_procedure = run_procedure;
  }
  frame_->run_procedure = run_procedure;
  c.SetHandler(
      res::kCommandNewProcedure,
      [this] {
        CProcedureDlg dialog(bridge_, frame_.get());
        if (dialog.exec() != QDialog::Accepted) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        frame_->OpenProcedureWindow(dialog.name());
        QApplication::restoreOverrideCursor();
      },
      [this] { return rules_.ProjectIdle(); });
  // From a procedure window its own procedure is chosen.
  c.SetHandler(
      res::kCommandRunProcedure,
      [this, run_procedure] {
        if (CMyEditView* view = ActiveEditView(frame_.get());
            view != nullptr && view->HandlesCommand(res::kCommandRunProcedure)) {
          view->RunCommand(res::kCommandRunProcedure);
          return;
        }
        run_procedure(QString());
      },
      [this] { return rules_.WithProcedures(); });
}

}  // namespace tbk
