// Two one-command dialogs of Project > Set Sample. Draw Sample composes DRAW;N=n[;Rep]$ and
// Reject composes REJECT[;New];expression$; each runs its command synchronously and closes
// only when the engine reported no error, so the user can correct the input.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CDrawSampleDlg : public CCommandDlg {
 public:
  CDrawSampleDlg(CEngineBridge& bridge, QWidget* parent);
  // The command of the dialog's values, or "" when the number is out of range.
  QString CommandText() const override;
  void accept() override;

 private:
  QLineEdit* count_ = nullptr;
  QCheckBox* replacement_ = nullptr;
};

class CRejectDlg : public CCommandDlg {
 public:
  CRejectDlg(CEngineBridge& bridge, QWidget* parent);
  QString CommandText() const override;

 private:
  QRadioButton* from_sample_ = nullptr;
  QRadioButton* new_sample_ = nullptr;
  QLineEdit* expression_ = nullptr;
};

}  // namespace tbk
