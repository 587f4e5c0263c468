/*
 * Builds a small Qt dialog from a resource definition and lets a caller drive it by control
 * numbers: InitializeDialog, SetControlText, RunDialogModal, ControlText, then ReleaseDialog. One
 * dialog is held at a time, in dialog_. The widgets are touched only inside
 * bridge_.RunOnGuiThread, and the methods read their results after that call, so it has to finish
 * the work before it returns. While the object lives it is the registered dialog module.
 */
#include "gui/shell/engine_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/engine_bridge.h"
#include "res/dialogs.h"

namespace tbk {

namespace {

// The length is passed on, so the view needs no terminator. Trimming drops padding at both ends:
// "Name   " becomes "Name".
QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size())).trimmed();
}

}  // namespace

CEngineDialogModule::CEngineDialogModule(CEngineBridge& bridge, QWidget*& parent)
    : bridge_(bridge), parent_(parent) {
  // The module registered before is kept for the destructor to put back. Nested modules must
  // therefore be destroyed in the reverse order of their construction.
  previous_ = SetDialogModule(this);
}

CEngineDialogModule::~CEngineDialogModule() {
  SetDialogModule(previous_);
}

int CEngineDialogModule::InitializeDialog(int resource_id) {
  const res::EditDialogDefinition* d = res::FindEditDialog(resource_id);
  // 1 means that nothing was built: the number is unknown, or the last dialog was not yet
  // released.
  if (d == nullptr || dialog_ != nullptr) return 1;
  bridge_.RunOnGuiThread([&] {
    dialog_ = std::make_unique<QDialog>(parent_);
    QDialog& dialog = *dialog_;
    // Resource numbers serve as object names here and below; SetControlText and ControlText find
    // the controls by them.
    dialog.setObjectName(QString::number(d->dialog));
    dialog.setWindowTitle(Text(d->title));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(Text(d->text)));
    // Only this dialog has a second label, which starts empty and is filled through
    // SetControlText.
    if (d->dialog == res::kDialogProcedureScalar) {
      auto* name = new QLabel;
      name->setObjectName(QString::number(res::kTextProcedureScalarName));
      layout->addWidget(name);
    }
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::number(d->edit));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(d->ok));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(d->cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
  });
  // Kept for RunDialogModal, which reports the number of the closing button instead of Qt's result
  // code.
  ok_ = d->ok;
  cancel_ = d->cancel;
  return 0;
}

void CEngineDialogModule::SetControlText(int control_id, std::string_view text) {
  const QString value = Text(text);
  bridge_.RunOnGuiThread([&] {
    if (dialog_ == nullptr) return;
    // An unknown number gives a null control; both casts then give null and the call changes
    // nothing.
    QWidget* control = dialog_->findChild<QWidget*>(QString::number(control_id));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(value);
  });
}

int CEngineDialogModule::RunDialogModal() {
  int closed_by = 0;
  bridge_.RunOnGuiThread([&] {
    if (dialog_ == nullptr) return;
    // When set, answer stands in for the modal loop and its return value is taken as the closing
    // button's number.
    if (answer) {
      closed_by = answer(*dialog_);
      return;
    }
    // Escape and the window's close button also reject the dialog, so they count as Cancel.
    // Without a dialog the result stays 0.
    closed_by = dialog_->exec() == QDialog::Accepted ? ok_ : cancel_;
  });
  return closed_by;
}

// Gives the text as it stands, untrimmed, or an empty string when there is no dialog or no such
// edit or label.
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
  // Widgets must be destroyed on the GUI thread. A second release does nothing.
  bridge_.RunOnGuiThread([&] { dialog_.reset(); });
}

}  // namespace tbk
