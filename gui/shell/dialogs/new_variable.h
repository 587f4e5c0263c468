// New Variable(s): a name, "=", an expression with a list of the functions CREATE knows, and
// whether the new variable is filled for the current sample or for all observations. OK runs
// CREA[;Fill];name=expression$ and closes only when the engine reported no error, so the user
// can correct the expression.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

class QLineEdit;

namespace tbk {

class CEngineBridge;

class CNewVariableDlg : public QDialog {
 public:
  CNewVariableDlg(CEngineBridge& bridge, QWidget* parent);

  // The command of the dialog's fields ("" while the name is empty).
  QString CommandText() const;
  void accept() override;
  // "<<" and a double click in the list: the selected function goes in at the caret.
  void OnInsertFunction();
  // The help button's request (context 85): this version has no help files, so it says so.
  static constexpr int kHelpContext = 85;
  void OnHelp();
  std::function<void(const QString& text)> show_not_available;

 private:
  void UpdateOk();

  CEngineBridge& bridge_;
  QPushButton* ok_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* expression_ = nullptr;
  QListWidget* functions_ = nullptr;
  QRadioButton* all_observations_ = nullptr;
};

}  // namespace tbk
