// Two dialogs that set one engine value each. New Scalar defines or redefines a scalar as
// name = expression with CALC;name=expression$, offering the calculator's functions; opened on
// a result scalar of the last model (other than scalar 5) it only shows the value, with a
// Close button. The string editor sets one of the three stored strings with STRING;stk=text$
// (slots 1 to 3 are st0 to st2). Both close only when the engine reported no error.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CNewScalarDlg : public CExpressionDlg {
 public:
  // index: the 1-based scalar to show, 0 for a new one.
  CNewScalarDlg(CEngineBridge& bridge, int index, QWidget* parent);

  // Only shows a result scalar of the last model.
  bool viewer() const { return viewer_; }
  // The command of the dialog's fields ("" while the name is empty).
  QString CommandText() const override;
  void accept() override;

 private:
  bool viewer_ = false;
};

class CStringEditDlg : public CCommandDlg {
 public:
  // slot: 1 to 3.
  CStringEditDlg(CEngineBridge& bridge, int slot, QWidget* parent);

  QString CommandText() const override;

 private:
  int slot_ = 1;
  QLineEdit* text_ = nullptr;
};

}  // namespace tbk
