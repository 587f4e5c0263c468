// The namelist dialog: defines a new namelist ("New Namelist") or redefines an existing one
// ("Edit Namelist", its name fixed) by moving variables between the available list and the
// member list, both kept in name order. OK runs NAMELIST;name=members$ with the members in
// that order; a namelist whose members were not moved closes without running anything. The
// dialog closes only when the engine reported no error.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CNamelistDlg : public CCommandDlg {
 public:
  // index: the 1-based namelist to edit, 0 for a new one.
  CNamelistDlg(CEngineBridge& bridge, int index, QWidget* parent);

  // The command of the dialog's lists ("" while the name or the member list is empty).
  QString CommandText() const override;
  // Whether a member was moved since the dialog opened or since its last successful run.
  bool changed() const { return changed_; }
  void accept() override;
  // "<<": the selected available variables become members; ">>": they leave.
  void OnAdd();
  void OnRemove();

 private:
  void AfterMove();
  void UpdateOk();

  int index_ = 0;
  bool changed_ = false;
  QPushButton* ok_ = nullptr;
  QListWidget* available_ = nullptr;
  QListWidget* members_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace tbk
