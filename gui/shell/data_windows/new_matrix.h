// New Matrix: a matrix defined by an expression. The name and the expression go into
// "MATR;name=expression$" as typed; the matrix functions (the string table's entries from
// 52100 upward, their call forms only) can be put into the expression with "<<" or a double
// click. OK is enabled while the name is not empty; the dialog closes only when the engine
// accepted the command, and otherwise stays open with the input for correction.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CNewMatrixDlg : public CEngineDialog {
 public:
  CNewMatrixDlg(CEngineBridge& bridge, QWidget* parent = nullptr);

  // "MATR;" + name + "=" + expression + "$".
  QString CommandText() const;
  // Nothing with an empty name; otherwise runs the command and closes when it ran without
  // an error.
  void accept() override;
  // The list's chosen call form replaces the expression's selection.
  void InsertFunction();

  QLineEdit& name() { return *name_; }
  QLineEdit& expression() { return *expression_; }
  QListWidget& functions() { return *functions_; }
  QPushButton& ok_button() { return *ok_; }

  // The box of help, which this version does not have (tests replace it).
  std::function<void(const QString& text)> show_not_available;

 private:
  QLineEdit* name_ = nullptr;
  QLineEdit* expression_ = nullptr;
  QListWidget* functions_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace tbk
