/*
 * Collects a sort key, carried variables, an order and a range of observations, and writes them as
 * one SORT command. The constructor fills the key box and the list of available variables from the
 * engine's data area. The two buttons or a double click then move names between the list boxes,
 * and CommandText reads whatever the controls hold at that moment.
 */
#include "gui/shell/dialogs/sort_variable.h"

#include <QPushButton>
#include <QStringList>

#include <algorithm>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/project_dialogs.h"

namespace tbk {

CSortVariableDlg::CSortVariableDlg(CEngineBridge& bridge, int preselect, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogSortVariable, parent) {
  key_ = DialogControl<QComboBox>(*this, res::kComboSortKey);
  carry_ = DialogControl<QListWidget>(*this, res::kListSortCarry);
  available_ = DialogControl<QListWidget>(*this, res::kListSortAvailable);
  all_observations_ = DialogControl<QRadioButton>(*this, res::kRadioSortAllObservations);
  descending_ = DialogControl<QRadioButton>(*this, res::kRadioSortDescending);
  // The default choices add nothing to the command, so only the other button of each pair is kept
  // as a field.
  DialogControl<QRadioButton>(*this, res::kRadioSortCurrentSample)->setChecked(true);
  DialogControl<QRadioButton>(*this, res::kRadioSortAscending)->setChecked(true);
  for (QListWidget* list : {carry_, available_})
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);

  const CDataArea& area = bridge_.data_area();
  QStringList names;
  for (int i = 1; i <= area.GetVariableCount(); ++i)
    names << QString::fromStdString(area.GetVariableName(i));
  available_->addItems(names);
  if (available_->count() > 0) available_->setCurrentRow(0);
  // The key list is sorted in a copy, since names has to keep the data order for preselect. With
  // wage, age in the data and preselect 0, the sorted list is age, wage; names[0] is wage and
  // findText returns row 1.
  QStringList sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(), NameLess);
  key_->addItems(sorted);
  // The caller names the variable by its place in the data, not in the sorted list.
  const int preset = preselect >= 0 && preselect < names.size() ? preselect : 0;
  key_->setCurrentIndex(names.isEmpty() ? -1 : key_->findText(names[preset], Qt::MatchExactly));

  connect(DialogControl<QPushButton>(*this, res::kButtonSortCarry), &QPushButton::clicked, this,
          [this] { OnCarry(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonSortRelease), &QPushButton::clicked, this,
          [this] { OnRelease(); });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this] { OnCarry(); });
  connect(carry_, &QListWidget::itemDoubleClicked, this, [this] { OnRelease(); });
}

void CSortVariableDlg::OnCarry() {
  MoveSelectedRows(*available_, *carry_, MoveOrder::kAppend);
}

void CSortVariableDlg::OnRelease() {
  MoveSelectedRows(*carry_, *available_, MoveOrder::kAppend);
}

QString CSortVariableDlg::CommandText() const {
  // Key wage with age and educ carried, descending, over all observations gives
  // SORT;Lhs=wage;Rhs=age,educ;Desc;All$.
  QString text = "SORT;Lhs=" + key_->currentText();
  QStringList carried;
  for (int row = 0; row < carry_->count(); ++row) carried << carry_->item(row)->text();
  if (!carried.isEmpty()) text += ";Rhs=" + carried.join(',');
  if (descending_->isChecked()) text += ";Desc";
  if (all_observations_->isChecked()) text += ";All";
  return text + "$";
}

}  // namespace tbk
