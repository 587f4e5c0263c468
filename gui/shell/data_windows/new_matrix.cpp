/*
 * Builds a matrix command from a name and an expression and runs it on the engine. The function
 * list only helps with typing: InsertFunction puts the chosen call form into the expression. OK
 * depends on the name alone, and accept passes the finished text to RunAndClose.
 */
#include "gui/shell/data_windows/new_matrix.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/data_windows/insert_function.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"
#include "res/function_strings.h"

namespace tbk {

CNewMatrixDlg::CNewMatrixDlg(CEngineBridge& bridge, QWidget* parent)
    : CEngineDialog(bridge, res::kDialogNewMatrix, parent) {
  name_ = DialogControl<QLineEdit>(*this, res::kEditNewMatrixName);
  expression_ = DialogControl<QLineEdit>(*this, res::kEditNewMatrixExpression);
  functions_ = DialogControl<QListWidget>(*this, res::kListNewMatrixFunctions);
  ok_ = DialogControl<QPushButton>(*this, res::kIdOk);
  show_not_available = [this](const QString& text) {
    QMessageBox::information(this, "TARBEK", text);
  };
  QStringList forms;
  for (const QString& entry : FunctionEntries(res::kStringMatrixFunctions))
    forms << SplitFunctionEntry(entry).first;
  // Sorting comes before the list is filled, so the preselected row 0 is the first form in sorted
  // order.
  SortCallForms(forms);
  functions_->addItems(forms);
  if (functions_->count() > 0) functions_->setCurrentRow(0);
  // textChanged has not fired for the empty name yet, so the button is disabled by hand.
  ok_->setEnabled(false);
  QObject::connect(name_, &QLineEdit::textChanged, this,
                   [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonNewMatrixInsert),
                   &QPushButton::clicked, this, [this] { InsertFunction(); });
  QObject::connect(functions_, &QListWidget::itemDoubleClicked, this, [this] { InsertFunction(); });
  QObject::connect(
      DialogControl<QPushButton>(*this, res::kButtonNewMatrixHelp), &QPushButton::clicked, this,
      [this] { show_not_available(LoadString(res::kStringNotAvailable).replace("%s", "Help")); });
}

QString CNewMatrixDlg::CommandText() const {
  // Name A and expression B*C give "MATR;A=B*C$". Neither text is checked here.
  return "MATR;" + name_->text() + "=" + expression_->text() + "$";
}

void CNewMatrixDlg::InsertFunction() {
  const QListWidgetItem* item = functions_->currentItem();
  if (item == nullptr) return;
  // The form goes in at the cursor and replaces any selected text.
  expression_->insert(item->text());
  expression_->setFocus(Qt::OtherFocusReason);
}

void CNewMatrixDlg::accept() {
  // Repeats the button's condition for calls that do not come through OK.
  if (name_->text().isEmpty()) return;
  RunAndClose(bridge_, *this, CommandText());
}

}  // namespace tbk
