/*
 * Runs typed expressions through the engine and shows the results in the same window. Enter
 * reaches eventFilter, then RunExpression, which hands CommandText's result to the bridge together
 * with this window's document; output comes back through AppendOutputLines to the view. The bridge
 * may keep a pointer to that document, so closing is refused while its run is busy and the
 * destructor clears the pointer.
 */
#include "gui/shell/data_windows/calculator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/data_windows/grid_view.h"
#include "gui/shell/data_windows/insert_function.h"
#include "gui/shell/frame/doc_template.h"

namespace tbk {

// The document is a child of the window, so it is deleted with it and the frame reference stays
// valid for the document's lifetime.
CCalculatorDoc::CCalculatorDoc(CCalculatorWnd& frame) : QObject(&frame), frame_(frame) {}

void CCalculatorDoc::AppendOutputLines(const std::vector<OutputLine>& lines) {
  frame_.view().AppendLines(lines);
}

// Returns a reference to one shared function object, so assigning to the result changes how later
// calls in the whole program show the dialog.
std::function<void(CInsertFunctionDlg&)>& CCalculatorWnd::RunFunctionDialog() {
  static std::function<void(CInsertFunctionDlg&)> run = [](CInsertFunctionDlg& dialog) {
    dialog.exec();
  };
  return run;
}

CCalculatorWnd::CCalculatorWnd(CEngineBridge& bridge, AppSettings& settings, QWidget* parent)
    : CMDIPosChildWnd("CCalculatorWnd", parent), bridge_(bridge) {
  document_ = new CCalculatorDoc(*this);
  QWidget* bar = nullptr;
  QVBoxLayout* layout = BuildBarContent("170", bar);
  QWidget* content = layout->parentWidget();
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 3, 4, 3);
  row->addWidget(new QLabel("Expr:", bar));
  expression_ = new QLineEdit(bar);
  expression_->setObjectName("1009");
  expression_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  row->addWidget(expression_, 1);
  function_ = new QToolButton(bar);
  function_->setObjectName("1011");
  function_->setText("func");
  function_->setToolTip("Insert Function");
  row->addWidget(function_);
  mode_ = new QComboBox(bar);
  mode_->setObjectName("1010");
  mode_->addItems({"Scalar", "Matrix"});
  // A combo box selects its first item when items are added to an empty list; this takes that
  // selection back, so the user must choose a mode.
  mode_->setCurrentIndex(-1);
  mode_->setToolTip("Scalar or matrix expressions");
  row->addWidget(mode_);
  view_ = new COutputEditorView(settings, content);
  layout->addWidget(view_, 1);
  resize(520, 260);
  OnCreateClient(content);
  setWindowTitle(document_->GetPathName());
  // The filter sees key presses before the edit does, which lets Enter run the expression.
  expression_->installEventFilter(this);
  QObject::connect(function_, &QToolButton::clicked, this, [this] { OnFunction(); });
}

// The document still exists here, as child objects are deleted after this body. The comparison
// leaves another window's run document in place.
CCalculatorWnd::~CCalculatorWnd() {
  // A finished run leaves the bridge pointing at its document.
  if (bridge_.GetRunDocument() == document_) bridge_.SetRunDocument(nullptr);
}

// The window deletes itself when closed and takes the document along, so the returned pointer is
// good only until then.
CCalculatorDoc* CCalculatorWnd::Create(QMdiArea& client, CEngineBridge& bridge,
                                       AppSettings& settings) {
  auto* frame = new CCalculatorWnd(bridge, settings);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  client.addSubWindow(frame);
  AttachDocument(*frame, frame->document_, "CEditorDocument", frame->view_, "COutputEditorView");
  ShowNewChildFrame(client, *frame, frame->size());
  frame->expression_->setFocus(Qt::OtherFocusReason);
  return frame->document_;
}

// A value other than 0 or 1 clears the choice, so 2 has the same effect as -1.
void CCalculatorWnd::SetMode(int mode) {
  mode_->setCurrentIndex(mode == 0 || mode == 1 ? mode : -1);
}

// In Scalar mode "1+2" becomes "CALC;list;1+2$".
QString CCalculatorWnd::CommandText(const QString& text) const {
  switch (mode_->currentIndex()) {
    case 0:
      return "CALC;list;" + text + "$";
    case 1:
      return "MATR;list;" + text + "$";
    default:
      return {};
  }
}

void CCalculatorWnd::RunExpression() {
  // The text must be copied before the edit is cleared, or the command would have no expression.
  const QString text = expression_->text();
  expression_->selectAll();
  expression_->clear();
  bridge_.RunCommands(CommandText(text).toStdString(), document_, false, 1);
  expression_->setFocus(Qt::OtherFocusReason);
}

void CCalculatorWnd::OnFunction() {
  // The combo index is shifted by one: no choice gives 0, Scalar 1 and Matrix 2.
  CInsertFunctionDlg dialog(kCalculatorFunctionBase, this, mode_->currentIndex() + 1);
  if (RunFunctionDialog()) RunFunctionDialog()(dialog);
  // Cancel chose nothing: nothing is inserted.
  expression_->insert(dialog.GetInsertText());
  expression_->setFocus(Qt::OtherFocusReason);
}

bool CCalculatorWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == expression_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return is the main key and Enter the one on the keypad. Returning true keeps the key from
    // the edit.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      RunExpression();
      return true;
    }
  }
  return CMDIPosChildWnd::eventFilter(watched, event);
}

void CCalculatorWnd::closeEvent(QCloseEvent* event) {
  // The engine writes into this window until its run has ended.
  if (bridge_.IsBusy() && bridge_.GetRunDocument() == document_) {
    // Accepting would delete the window and its document during the run. A run with another
    // document does not hold this window open.
    event->ignore();
    return;
  }
  CMDIPosChildWnd::closeEvent(event);
}

}  // namespace tbk
