/*
 * Lets the user pick a kind of project object in a modal dialog and then starts the New command
 * for it. The selected row is translated into an InsertKind, which picks the engine counts for the
 * label while the selection moves and the command id once the dialog is accepted. That id outlives
 * the dialog, and 0 stands for nothing to run.
 */
#include "gui/shell/frame/insert_item.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <iterator>
#include <utility>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"
#include "res/dialog_templates.h"

namespace tbk {

int InsertItemCommand(InsertKind kind) {
  switch (kind) {
    case InsertKind::kVariable:
      return res::kCommandNewVariable;
    case InsertKind::kNamelist:
      return res::kCommandNewNamelist;
    case InsertKind::kMatrix:
      return res::kCommandNewMatrix;
    case InsertKind::kScalar:
      return res::kCommandNewScalar;
    case InsertKind::kProcedure:
      return res::kCommandNewProcedure;
  }
  return 0;
}

CInsertItemDlg::CInsertItemDlg(CEngineBridge& bridge, QWidget* parent)
    : QDialog(parent), bridge_(bridge) {
  BuildDialog(*this, res::kDialogInsertItem);
  list_ = DialogControl<QListWidget>(*this, res::kListInsertItem);
  available_ = DialogControl<QLabel>(*this, res::kTextInsertAvailable);
  // Read once: the list is filled from this flag and KindOfRow undoes the same choice, so both
  // must keep using one value while the dialog is open.
  has_namelist_ = bridge_.data_area().GetVariableCount() >= 1;
  list_->addItem("Variable");
  if (has_namelist_) list_->addItem("Namelist");
  list_->addItems({"Matrix", "Scalar", "Procedure"});
  QObject::connect(list_, &QListWidget::currentRowChanged, this, [this] { UpdateAvailability(); });
  QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  list_->setCurrentRow(0);
  UpdateAvailability();
}

InsertKind CInsertItemDlg::KindOfRow(int row) const {
  // Without Namelist the rows after Variable lie one below their kind: row 1 is Matrix and gives 1
  // + 1 = 2, while row 0 stays kVariable.
  return static_cast<InsertKind>(row >= 1 && !has_namelist_ ? row + 1 : row);
}

void CInsertItemDlg::UpdateAvailability() {
  const int row = list_->currentRow();
  if (row < 0 || bridge_.IsBusy()) return;
  // The most of each kind the engine holds and how many it holds now, in InsertKind's order
  // after the variables (which the data area counts).
  using Reader = int (CEngineData::*)() const;
  static constexpr std::pair<Reader, Reader> kLimits[] = {
      {&CEngineData::GetMaxNamelists, &CEngineData::GetNamelistCount},
      {&CEngineData::GetMaxMatrices, &CEngineData::GetMatrixCount},
      {&CEngineData::GetMaxScalars, &CEngineData::GetScalarCount},
      {&CEngineData::GetMaxProcedures, &CEngineData::GetProcedureCount}};
  // Entries are found at kind - 1, so kProcedure (4) needs exactly four pairs and reads entry 3.
  static_assert(std::size(kLimits) == static_cast<std::size_t>(InsertKind::kProcedure));
  const int kind = static_cast<int>(KindOfRow(row));
  int most = 0;
  int count = 0;
  if (kind == static_cast<int>(InsertKind::kVariable)) {
    most = bridge_.data_area().GetColumnCount();
    count = bridge_.data_area().GetVariableCount();
  } else {
    const CEngineData& data = bridge_;
    const auto& [most_of, count_of] = kLimits[kind - 1];
    most = (data.*most_of)();
    count = (data.*count_of)();
  }
  available_->setText(QString("Available: %1 of %2").arg(most - count).arg(most));
}

void CInsertItemDlg::accept() {
  const int row = list_->currentRow();
  // An item can be current without being selected; such an accept closes the dialog with 0.
  chosen_ = row >= 0 && list_->currentItem()->isSelected() ? InsertItemCommand(KindOfRow(row)) : 0;
  QDialog::accept();
}

void RunInsertItemDialog(CEngineBridge& bridge, CommandRegistry& commands, QWidget* parent) {
  int command = 0;
  {
    CInsertItemDlg dialog(bridge, parent);
    if (dialog.exec() == QDialog::Accepted) command = dialog.chosen_command();
  }
  if (command == 0) return;
  // Posted: the command runs from the event loop, after the dialog is gone.
  QAction* action = commands.Action(command);
  // With the action as context the call is dropped if the action is destroyed first; trigger does
  // nothing on a disabled action.
  QTimer::singleShot(0, action, [action] { action->trigger(); });
}

}  // namespace tbk
