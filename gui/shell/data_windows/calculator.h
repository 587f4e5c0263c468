// The calculator: a small window in which the user types one scalar or matrix expression at a
// time. Enter runs it as "CALC;list;expression$" ("Scalar" chosen) or "MATR;list;expression$"
// ("Matrix" chosen), synchronously, with the calculator's own document as the run's document,
// so the listed result appears in the calculator's pane and not in the output window (the
// status, trace and progress of that run go nowhere). With no mode chosen the command text is
// empty. The edit is cleared for the next expression. The function button opens Insert
// Function on the chosen mode's category and puts the chosen call form at the caret. The
// window keeps its placement (CMDIPosChildWnd) and closes with the project.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

#include "gui/shell/bridge/run_receivers.h"
#include "gui/shell/frame/tab_control.h"
#include "gui/shell/output/output_window.h"

class QComboBox;
class QLineEdit;
class QMdiArea;
class QToolButton;

namespace tbk {

class CEngineBridge;
class CCalculatorWnd;
class CInsertFunctionDlg;
struct AppSettings;

// The base of the string entries the function button lists (categories from base - 1).
inline constexpr int kCalculatorFunctionBase = 51900;

// The calculator's document: the run document of its expressions, whose lines go to its view.
class CCalculatorDoc : public QObject, public RunDocument {
 public:
  explicit CCalculatorDoc(CCalculatorWnd& frame);
  void AppendOutputLines(const std::vector<OutputLine>& lines) override;
  CCalculatorWnd& frame() { return frame_; }
  // "Calculator": not a file, never in a recent list.
  QString GetPathName() const { return "Calculator"; }

 private:
  CCalculatorWnd& frame_;
};

class CCalculatorWnd : public CMDIPosChildWnd {
 public:
  CCalculatorWnd(CEngineBridge& bridge, AppSettings& settings, QWidget* parent = nullptr);
  ~CCalculatorWnd() override;

  // A new calculator in client, shown, no mode chosen; its document.
  static CCalculatorDoc* Create(QMdiArea& client, CEngineBridge& bridge, AppSettings& settings);

  CCalculatorDoc& document() { return *document_; }
  COutputEditorView& view() { return *view_; }
  QLineEdit& expression() { return *expression_; }
  QComboBox& mode_list() { return *mode_; }
  QToolButton& function_button() { return *function_; }

  // 0 "Scalar", 1 "Matrix", -1 none.
  void SetMode(int mode);
  // The command text of the edit's text in the chosen mode.
  QString CommandText(const QString& text) const;
  // Enter in the edit: takes the text, clears the edit, runs the command into this window.
  void RunExpression();
  // The function button: Insert Function on category mode + 1; its text at the caret.
  void OnFunction();

  // Shows Insert Function modally (tests replace it).
  static std::function<void(CInsertFunctionDlg& dialog)>& RunFunctionDialog();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  CEngineBridge& bridge_;
  CCalculatorDoc* document_ = nullptr;
  COutputEditorView* view_ = nullptr;
  QLineEdit* expression_ = nullptr;
  QToolButton* function_ = nullptr;
  QComboBox* mode_ = nullptr;
};

}  // namespace tbk
