/*
 * Compose the commands that set the sample by a range or by an expression. For the range, the
 * engine's data type, read when the dialog is made, settles the preset labels, the caption and the
 * command word together. The inherited accept() runs the text that CommandText() builds.
 */
#include "gui/shell/dialogs/sample_range.h"

#include <QLabel>
#include <QPushButton>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/project_dialogs.h"

namespace tbk {

namespace {

// The label of the first observation by the kind of data: "1" undated, the year, or the year,
// a point and the first period (quarter or month); "" for a kind not known.
QString FirstObservationLabel(const CEngineBridge& bridge) {
  switch (bridge.GetDataType()) {
    case 0:
      return "1";
    case 1:
      return QString::number(bridge.GetFirstYear());
    // The period is not padded: data that start in March 1990 give "1990.3", in October "1990.10".
    case 2:
      return QString("%1.%2").arg(bridge.GetFirstYear()).arg(bridge.GetFirstMonth());
    case 3:
      return QString("%1.%2").arg(bridge.GetFirstYear()).arg(bridge.GetFirstQuarter());
    default:
      return {};
  }
}

}  // namespace

CSampleRangeDlg::CSampleRangeDlg(CEngineBridge& bridge, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogSampleRange, parent) {
  from_ = DialogControl<QLineEdit>(*this, res::kEditRangeFrom);
  to_ = DialogControl<QLineEdit>(*this, res::kEditRangeTo);
  // Kept for CommandText(), so that the command word agrees with the labels preset here.
  dated_ = bridge_.GetDataType() != 0;
  const QString first = FirstObservationLabel(bridge_);
  from_->setText(first);
  to_->setText(first);
  if (dated_) DialogControl<QLabel>(*this, res::kTextRangeLabel)->setText("Observation dates");
}

QString CSampleRangeDlg::CommandText() const {
  // Undated data give, for example, "SAMPLE;1-100$", quarterly data "PERIOD;1960.1-1975.4$". The
  // text is never empty, so accept() always sends it to the engine.
  return QString(dated_ ? "PERIOD;" : "SAMPLE;") + from_->text() + "-" + to_->text() + "$";
}

CIncludeDlg::CIncludeDlg(CEngineBridge& bridge, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogInclude, parent, res::kButtonDialogHelp,
                  /*help_context=*/110) {
  new_sample_ = DialogControl<QRadioButton>(*this, res::kRadioIncludeNewSample);
  expression_ = DialogControl<QLineEdit>(*this, res::kEditDialogExpression);
  // Adding to the current sample is the preset choice, which composes the command without ";New".
  DialogControl<QRadioButton>(*this, res::kRadioIncludeAdd)->setChecked(true);
}

QString CIncludeDlg::CommandText() const {
  // X>5 gives "INCLUDE;X>5$", or "INCLUDE;New;X>5$" for a new sample.
  return QString(new_sample_->isChecked() ? "INCLUDE;New;" : "INCLUDE;") + expression_->text() +
         "$";
}

}  // namespace tbk
