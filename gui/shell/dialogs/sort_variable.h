// Sort Variable: the variable to sort by (a list in name order, preset to the variable the
// caller names by its 0-based index), the variables carried along, the order, and whether all
// observations or only the current sample are sorted. OK runs
// SORT;Lhs=key[;Rhs=carried][;Desc][;All]$ and closes only when the engine reported no error.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QRadioButton>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CSortVariableDlg : public CCommandDlg {
 public:
  // preselect: the 0-based index of the variable to sort by (0 when none is chosen).
  CSortVariableDlg(CEngineBridge& bridge, int preselect, QWidget* parent);

  QString CommandText() const override;
  // "<<": the selected available variables are carried; ">>": they are no longer.
  void OnCarry();
  void OnRelease();

 private:
  QComboBox* key_ = nullptr;
  QListWidget* carry_ = nullptr;
  QListWidget* available_ = nullptr;
  QRadioButton* all_observations_ = nullptr;
  QRadioButton* descending_ = nullptr;
};

}  // namespace tbk
