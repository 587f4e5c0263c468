/*
 * Two modal dialogs that turn their fields into one engine command, DRAW or REJECT. OK reaches the
 * overridden accept(), which takes the string from CommandText() and runs it synchronously. The
 * dialog closes only on a zero result, so after an error the input is still there to correct.
 * Child widgets carry their resource ids as object names, which lets them be looked up by number.
 */
#include "gui/shell/sample_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/engine_bridge.h"
#include "res/commands.h"

namespace tbk {

namespace {

// The upper limit is inclusive and matches the number spelled out in the warning of
// CDrawSampleDlg::accept.
constexpr qlonglong kLargestDraw = 1000000000;

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  // accept is virtual, so this connection runs the override of the dialog passed in, not the plain
  // closing of QDialog.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Runs text; closes the dialog only when the engine showed no error.
void RunAndClose(CEngineBridge& bridge, QDialog& dialog, const QString& text) {
  // done() is called here because accept() would dispatch back to the override and run the command
  // again.
  if (bridge.RunCommandsAndWait(text.toStdString()) == 0) dialog.done(QDialog::Accepted);
}

}  // namespace

CDrawSampleDlg::CDrawSampleDlg(CEngineBridge& bridge, QWidget* parent)
    : QDialog(parent),
      bridge_(bridge),
      count_(new QLineEdit("0")),
      replacement_(new QCheckBox("Sample with replacement")) {
  setWindowTitle("Draw Sample");
  setObjectName(QString::number(res::kDialogDrawSample));
  count_->setObjectName(QString::number(res::kEditDrawCount));
  replacement_->setObjectName(QString::number(res::kCheckDrawReplacement));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Number of observations:");
  label->setBuddy(count_);
  layout->addWidget(label);
  layout->addWidget(count_);
  layout->addWidget(replacement_);
  layout->addWidget(OkCancel(this));
}

QString CDrawSampleDlg::CommandText() const {
  bool ok = false;
  const qlonglong n = count_->text().trimmed().toLongLong(&ok);
  // An empty or non-numeric field fails the conversion and returns "", which accept() takes as
  // invalid input; 0 is allowed. 50 with the box ticked gives "DRAW;N=50;Rep$".
  if (!ok || n < 0 || n > kLargestDraw) return "";
  return QString("DRAW;N=%1%2$").arg(n).arg(replacement_->isChecked() ? ";Rep" : "");
}

void CDrawSampleDlg::accept() {
  const QString text = CommandText();
  if (text.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), "Please enter an integer between 0 and 1000000000.");
    // Returning without done() keeps the dialog open with the cursor in the field to fix.
    count_->setFocus();
    return;
  }
  RunAndClose(bridge_, *this, text);
}

CRejectDlg::CRejectDlg(CEngineBridge& bridge, QWidget* parent)
    : QDialog(parent),
      bridge_(bridge),
      from_sample_(new QRadioButton("&Reject observations from the current sample")),
      new_sample_(new QRadioButton("&Define a new sample")),
      expression_(new QLineEdit) {
  setWindowTitle("Reject");
  setObjectName(QString::number(res::kDialogReject));
  from_sample_->setObjectName(QString::number(res::kRadioRejectFromSample));
  new_sample_->setObjectName(QString::number(res::kRadioRejectNewSample));
  expression_->setObjectName(QString::number(res::kEditRejectExpression));
  // One button is checked from the start, so CommandText() has a definite choice even if the user
  // touches neither.
  from_sample_->setChecked(true);
  auto* group = new QButtonGroup(this);
  group->addButton(from_sample_, 0);
  group->addButton(new_sample_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(from_sample_);
  layout->addWidget(new_sample_);
  auto* label = new QLabel("Using &expression:");
  label->setBuddy(expression_);
  layout->addWidget(label);
  layout->addWidget(expression_);
  QDialogButtonBox* buttons = OkCancel(this);
  QPushButton* help = buttons->addButton("?", QDialogButtonBox::HelpRole);
  help->setObjectName(QString::number(res::kButtonRejectHelp));
  help->setEnabled(false);  // the help files are not built
  layout->addWidget(buttons);
}

QString CRejectDlg::CommandText() const {
  // The expression is passed as typed, with both values substituted in one call, so a "%1" in it
  // is not replaced. "X>5" for a new sample gives "REJECT;New;X>5$".
  return QString("REJECT%1;%2$").arg(new_sample_->isChecked() ? ";New" : "", expression_->text());
}

void CRejectDlg::accept() {
  RunAndClose(bridge_, *this, CommandText());
}

}  // namespace tbk
