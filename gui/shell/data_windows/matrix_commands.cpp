// The application's commands of the matrix windows and calculators: Project > New > Matrix,
// Tools > Scalar Calculator and Matrix Calculator, and the matrix windows' write-back before
// the project's save question.
#include <QComboBox>
#include <QLineEdit>

#include "gui/shell/data_windows/calculator.h"
#include "gui/shell/data_windows/matrix_window.h"
#include "gui/shell/data_windows/new_matrix.h"
#include "gui/shell/frame/main_app.h"
#include "res/commands.h"

namespace tbk {

void CMainApp::InstallMatrixCommands() {
  CommandRegistry& c = frame_->commands();
  c.SetHandler(
      res::kCommandNewMatrix,
      [this] {
        CNewMatrixDlg dialog(bridge_, frame_.get());
        dialog.exec();
      },
      [this] { return rules_.ProjectIdle(); });
  auto open_calculator = [this](int mode) {
    auto* document =
        dynamic_cast<CCalculatorDoc*>(frame_->OpenNewDocument(calculator_template_.get(), true));
    if (document == nullptr) return;
    document->frame().SetMode(mode);
    document->frame().expression().setFocus(Qt::OtherFocusReason);
  };
  c.SetHandler(
      res::kCommandScalarCalculator, [open_calculator] { open_calculator(0); },
      [this] { return rules_.ProjectOpen(); });
  c.SetHandler(
      res::kCommandMatrixCalculator, [open_calculator] { open_calculator(1); },
      [this] { return rules_.ProjectOpen(); });
  projects_.store_window_edits = [this] {
    return CMatrixWnd::StoreModifiedMatrices(*frame_->client());
  };
}

}  // namespace tbk
