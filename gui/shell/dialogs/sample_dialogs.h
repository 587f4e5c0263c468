// Two one-command dialogs of Project > Set Sample. Draw Sample composes DRAW;N=n[;Rep]$ and
// Reject composes REJECT[;New];expression$; each runs its command synchronously and closes
// only when the engine reported no error, so the user can correct the input.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>

namespace tbk {

class CEngineBridge;

class CDrawSampleDlg : public QDialog {
 public:
  CDrawSampleDlg(CEngineBridge& bridge, QWidget* parent);
  // The command of the dialog's values, or "" when the number is out of range.
  QString CommandText() const;
  void accept() override;

 private:
  CEngineBridge& bridge_;
  QLineEdit* count_ = nullptr;
  QCheckBox* replacement_ = nullptr;
};

class CRejectDlg : public QDialog {
 public:
  CRejectDlg(CEngineBridge& bridge, QWidget* parent);
  QString CommandText() const;
  void accept() override;
  // The help button's request (context id 145): this version has no help files, so the button
  // says so.
  static constexpr int kHelpContext = 145;
  void OnHelp();
  std::function<void(const QString& text)> show_not_available;

 private:
  CEngineBridge& bridge_;
  QRadioButton* from_sample_ = nullptr;
  QRadioButton* new_sample_ = nullptr;
  QLineEdit* expression_ = nullptr;
};

}  // namespace tbk
