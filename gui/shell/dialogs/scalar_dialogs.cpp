/*
 * Builds the CALC and STRING commands from the fields of two dialogs and passes them to the
 * engine. The constructors fill the fields from the bridge, CommandText turns the fields into a
 * command, and OK runs it. A viewer skips that last step and just closes.
 */
#include "gui/shell/dialogs/scalar_dialogs.h"

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/function_strings.h"
#include "res/project_dialogs.h"

namespace tbk {

namespace {

// The longest text a stored string holds.
constexpr int kStringSlotLength = 1000;

}  // namespace

CNewScalarDlg::CNewScalarDlg(CEngineBridge& bridge, int index, QWidget* parent)
    : CExpressionDlg(bridge, res::kDialogNewScalar, res::kStringScalarFunctions,
                     /*help_context=*/83, parent) {
  // Index 0 skips this branch, so a new scalar starts with empty fields and viewer_ stays false.
  if (index > 0) {
    name_->setText(bridge_.GetScalarName(index));
    expression_->setPlainText(QString::asprintf("%f", bridge_.GetScalarValue(index)));
    viewer_ = !bridge_.IsUserScalar(index);
  }
  if (viewer_) {
    name_->setReadOnly(true);
    expression_->setReadOnly(true);
    DialogControl<QPushButton>(*this, res::kButtonAddFunction)->setEnabled(false);
    ok_->setText("Close");
    DialogControl<QPushButton>(*this, res::kIdCancel)->hide();
    functions_->setEnabled(false);
  }
}

QString CNewScalarDlg::CommandText() const {
  if (name_->text().isEmpty()) return {};
  return "CALC;" + name_->text() + "=" + expression_->toPlainText() + "$";
}

void CNewScalarDlg::accept() {
  if (viewer_) {
    done(QDialog::Accepted);
    return;
  }
  const QString text = CommandText();
  // An empty command means no name was typed; the dialog stays open and nothing runs.
  if (text.isEmpty()) return;
  RunAndClose(bridge_, *this, text);
}

CStringEditDlg::CStringEditDlg(CEngineBridge& bridge, int slot, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogEditString, parent), slot_(slot) {
  text_ = DialogControl<QLineEdit>(*this, res::kEditStringText);
  text_->setMaxLength(kStringSlotLength);
  // The engine keeps the text blank-padded; the field shows it without the padding.
  QString text = bridge_.GetStringText(slot_ - 1);
  while (text.endsWith(' ')) text.chop(1);
  text_->setText(text);
}

QString CStringEditDlg::CommandText() const {
  // Slots count from 1 but the engine's strings from 0: slot 2 with the text abc gives
  // STRING;st1=abc$.
  return QString("STRING;st%1=").arg(slot_ - 1) + text_->text() + "$";
}

}  // namespace tbk
