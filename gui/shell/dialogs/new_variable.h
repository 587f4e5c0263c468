// New Variable(s): a name, "=", an expression with a list of the functions CREATE knows, and
// whether the new variable is filled for the current sample or for all observations. OK runs
// CREA[;Fill];name=expression$ and closes only when the engine reported no error, so the user
// can correct the expression.
#pragma once

#include <QRadioButton>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CNewVariableDlg : public CExpressionDlg {
 public:
  CNewVariableDlg(CEngineBridge& bridge, QWidget* parent);

  // The command of the dialog's fields ("" while the name is empty).
  QString CommandText() const override;

 private:
  QRadioButton* all_observations_ = nullptr;
};

}  // namespace tbk
