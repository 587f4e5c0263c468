/*
 * Carries one engine dialog at a time from construction to release. The dialog outlives its modal
 * loop, so what was typed can still be read until it is released. Widget work goes to the bridge
 * as lambdas that write into members and the caller's locals, so the results rely on
 * RunOnGuiThread returning only after the lambda has run.
 */
#include "gui/shell/bridge/engine_dialogs.h"

#include <QLabel>
#include <QLineEdit>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialogs.h"

namespace tbk {

namespace {}  // namespace

CEngineDialogModule::CEngineDialogModule(CEngineBridge& bridge, QWidget*& parent)
    : bridge_(bridge), parent_(parent) {
  // Modules nest like a stack: destroy them in reverse order, or a destroyed one may be put back.
  previous_ = SetDialogModule(this);
}

CEngineDialogModule::~CEngineDialogModule() {
  SetDialogModule(previous_);
}

int CEngineDialogModule::InitializeDialog(int resource_id) {
  const res::EditDialogDefinition* d = res::FindEditDialog(resource_id);
  // A dialog not yet released also gives 1 and stays as it was.
  if (d == nullptr || res::FindDialogTemplate(d->dialog) == nullptr || dialog_ != nullptr) return 1;
  bridge_.RunOnGuiThread([&] {
    dialog_ = std::make_unique<QDialog>(parent_);
    BuildDialog(*dialog_, d->dialog);
  });
  ok_ = d->ok;
  cancel_ = d->cancel;
  return 0;
}

void CEngineDialogModule::SetControlText(int control_id, std::string_view text) {
  const QString value = Utf8Text(text).trimmed();
  bridge_.RunOnGuiThread([&] {
    if (dialog_ == nullptr) return;
    // An id with no control finds null, which both casts pass through, so nothing is set.
    QWidget* control = dialog_->findChild<QWidget*>(QString::number(control_id));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(value);
  });
}

int CEngineDialogModule::RunDialogModal() {
  int closed_by = 0;
  bridge_.RunOnGuiThread([&] {
    if (dialog_ == nullptr) return;
    if (answer) {
      closed_by = answer(*dialog_);
      return;
    }
    // Escape counts as a rejection and so gives cancel_.
    closed_by = dialog_->exec() == QDialog::Accepted ? ok_ : cancel_;
  });
  return closed_by;
}

std::string CEngineDialogModule::ControlText(int control_id) {
  std::string text;
  bridge_.RunOnGuiThread([&] {
    if (dialog_ == nullptr) return;
    QWidget* control = dialog_->findChild<QWidget*>(QString::number(control_id));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text().toStdString();
  });
  return text;
}

void CEngineDialogModule::ReleaseDialog() {
  bridge_.RunOnGuiThread([&] { dialog_.reset(); });
}

}  // namespace tbk
