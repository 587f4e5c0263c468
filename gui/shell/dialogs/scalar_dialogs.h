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

namespace tbk {

class CEngineBridge;

class CNewScalarDlg : public QDialog {
 public:
  // index: the 1-based scalar to show, 0 for a new one.
  CNewScalarDlg(CEngineBridge& bridge, int index, QWidget* parent);

  // Only shows a result scalar of the last model.
  bool viewer() const { return viewer_; }
  // The command of the dialog's fields ("" while the name is empty).
  QString CommandText() const;
  void accept() override;
  void OnInsertFunction();
  // The help button's request (context 83): this version has no help files, so it says so.
  static constexpr int kHelpContext = 83;
  void OnHelp();
  std::function<void(const QString& text)> show_not_available;

 private:
  void UpdateOk();

  CEngineBridge& bridge_;
  bool viewer_ = false;
  QPushButton* ok_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* expression_ = nullptr;
  QListWidget* functions_ = nullptr;
};

class CStringEditDlg : public QDialog {
 public:
  // slot: 1 to 3.
  CStringEditDlg(CEngineBridge& bridge, int slot, QWidget* parent);

  QString CommandText() const;
  void accept() override;

 private:
  CEngineBridge& bridge_;
  int slot_ = 1;
  QLineEdit* text_ = nullptr;
};

}  // namespace tbk
