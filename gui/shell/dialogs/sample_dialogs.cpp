/*
 * Compose the DRAW and REJECT commands from their dialogs' fields. The draw count is checked here
 * before anything runs, while the REJECT expression goes to the engine as typed.
 */
#include "gui/shell/dialogs/sample_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

namespace {

constexpr qlonglong kLargestDraw = 1000000000;

}  // namespace

CDrawSampleDlg::CDrawSampleDlg(CEngineBridge& bridge, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogDrawSample, parent) {
  count_ = DialogControl<QLineEdit>(*this, res::kEditDrawCount);
  replacement_ = DialogControl<QCheckBox>(*this, res::kCheckDrawReplacement);
}

QString CDrawSampleDlg::CommandText() const {
  bool ok = false;
  const qlonglong n = count_->text().trimmed().toLongLong(&ok);
  // Both limits are allowed. An empty field, "1e3" or "2.5" fails the conversion and leaves ok
  // false; " 100 " with replacement gives "DRAW;N=100;Rep$".
  if (!ok || n < 0 || n > kLargestDraw) return "";
  return QString("DRAW;N=%1%2$").arg(n).arg(replacement_->isChecked() ? ";Rep" : "");
}

void CDrawSampleDlg::accept() {
  const QString text = CommandText();
  // The inherited accept() would ignore an empty command silently; this one names the range and
  // puts the caret back in the field.
  if (text.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), "Please enter an integer between 0 and 1000000000.");
    count_->setFocus();
    return;
  }
  RunAndClose(bridge_, *this, text);
}

CRejectDlg::CRejectDlg(CEngineBridge& bridge, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogReject, parent, res::kButtonRejectHelp,
                  /*help_context=*/145) {
  from_sample_ = DialogControl<QRadioButton>(*this, res::kRadioRejectFromSample);
  new_sample_ = DialogControl<QRadioButton>(*this, res::kRadioRejectNewSample);
  expression_ = DialogControl<QLineEdit>(*this, res::kEditRejectExpression);
  from_sample_->setChecked(true);
}

QString CRejectDlg::CommandText() const {
  // Both texts go in with one arg() call, so a "%1" in the expression stays as typed. Example:
  // "REJECT;New;X>5$".
  return QString("REJECT%1;%2$").arg(new_sample_->isChecked() ? ";New" : "", expression_->text());
}

}  // namespace tbk
