/*
 * Adds the choice of the observations to fill to the name and expression dialog and composes the
 * CREA command from all three.
 */
#include "gui/shell/dialogs/new_variable.h"

#include <QLineEdit>

#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/function_strings.h"
#include "res/project_dialogs.h"

namespace tbk {

CNewVariableDlg::CNewVariableDlg(CEngineBridge& bridge, QWidget* parent)
    : CExpressionDlg(bridge, res::kDialogNewVariable, res::kStringCreateFunctions,
                     /*help_context=*/85, parent) {
  all_observations_ = DialogControl<QRadioButton>(*this, res::kRadioFillAllObservations);
  DialogControl<QRadioButton>(*this, res::kRadioFillCurrentSample)->setChecked(true);
}

QString CNewVariableDlg::CommandText() const {
  if (name_->text().isEmpty()) return {};
  // The three texts are put in by one arg() call, so a "%1" typed by the user is not replaced in
  // turn. Example: "CREA;Fill;LY=Log(Y)$".
  return QString("CREA%1;%2=%3$")
      .arg(QString(all_observations_->isChecked() ? ";Fill" : ""), name_->text(),
           expression_->toPlainText());
}

}  // namespace tbk
