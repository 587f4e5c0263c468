#include "gui/shell/dialogs/new_variable.h"

#include <QLineEdit>

#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/function_strings.h"
#include "res/project_dialogs.h"

namespace tbk {

CNewVariableDlg::CNewVariableDlg(CEngineBridge& bridge, QWidget* parent)
    : QDialog(parent), bridge_(bridge) {
  BuildDialog(*this, res::kDialogNewVariable);
  ok_ = DialogControl<QPushButton>(*this, res::kIdOk);
  name_ = DialogControl<QLineEdit>(*this, res::kEditDialogName);
  expression_ = DialogControl<QPlainTextEdit>(*this, res::kEditDialogExpression);
  functions_ = DialogControl<QListWidget>(*this, res::kListDialogFunctions);
  all_observations_ = DialogControl<QRadioButton>(*this, res::kRadioFillAllObservations);
  DialogControl<QRadioButton>(*this, res::kRadioFillCurrentSample)->setChecked(true);
  FillFunctionList(*functions_, res::kStringCreateFunctions);
  PassEnterToDialog(*expression_, *this);
  show_not_available = [this](const QString& text) { ShowNotAvailableBox(this, text); };
  connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonAddFunction), &QPushButton::clicked, this,
          [this] { OnInsertFunction(); });
  connect(functions_, &QListWidget::itemDoubleClicked, this, [this] { OnInsertFunction(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonDialogHelp), &QPushButton::clicked, this,
          [this] { OnHelp(); });
  UpdateOk();
}

void CNewVariableDlg::UpdateOk() {
  ok_->setEnabled(!name_->text().isEmpty());
}

QString CNewVariableDlg::CommandText() const {
  if (name_->text().isEmpty()) return {};
  return QString("CREA%1;%2=%3$")
      .arg(QString(all_observations_->isChecked() ? ";Fill" : ""), name_->text(),
           expression_->toPlainText());
}

void CNewVariableDlg::accept() {
  const QString text = CommandText();
  if (text.isEmpty()) return;
  RunAndClose(bridge_, *this, text);
}

void CNewVariableDlg::OnInsertFunction() {
  InsertSelectedFunction(*functions_, *expression_);
}

void CNewVariableDlg::OnHelp() {
  show_not_available(HelpNotAvailableText());
}

}  // namespace tbk
