/*
 * Splits the project's variables between two sorted lists and turns the member list into a
 * NAMELIST command. The constructor fills the members before the available variables, because the
 * second list is what the first leaves over. OnAdd and OnRemove move the selected rows and end in
 * AfterMove, which updates the count, changed_ and the OK button. accept() reads changed_ to
 * choose between running the command and just closing.
 */
#include "gui/shell/dialogs/namelist_dialog.h"

#include <QStringList>

#include <algorithm>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/project_dialogs.h"

namespace tbk {

CNamelistDlg::CNamelistDlg(CEngineBridge& bridge, int index, QWidget* parent)
    : CCommandDlg(bridge, res::kDialogNamelist, parent), index_(index) {
  ok_ = DialogControl<QPushButton>(*this, res::kIdOk);
  available_ = DialogControl<QListWidget>(*this, res::kListNamelistAvailable);
  members_ = DialogControl<QListWidget>(*this, res::kListNamelistMembers);
  name_ = DialogControl<QLineEdit>(*this, res::kEditNamelistName);
  count_ = DialogControl<QLabel>(*this, res::kTextNamelistCount);
  for (QListWidget* list : {available_, members_})
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);

  if (index_ > 0) {
    name_->setText(bridge_.GetNamelistName(index_));
    name_->setReadOnly(true);
    // Namelists, their members and the variables are numbered from 1 in the bridge's calls, so the
    // loops include the count itself.
    for (int i = 1; i <= bridge_.GetNamelistSize(index_); ++i)
      InsertSorted(*members_, new QListWidgetItem(bridge_.GetNamelistMember(index_, i)));
  } else {
    setWindowTitle("New Namelist");
  }
  const CDataArea& area = bridge_.data_area();
  for (int i = 1; i <= area.GetVariableCount(); ++i) {
    const QString variable = QString::fromStdString(area.GetVariableName(i));
    // With variables A, B and C and the member B, only A and C become available. Case counts in
    // the comparison.
    if (members_->findItems(variable, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
      InsertSorted(*available_, new QListWidgetItem(variable));
  }
  count_->setText(QString::number(members_->count()));
  ok_->setEnabled(!name_->text().isEmpty());

  connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonNamelistAdd), &QPushButton::clicked, this,
          [this] { OnAdd(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonNamelistRemove), &QPushButton::clicked,
          this, [this] { OnRemove(); });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this] { OnAdd(); });
  connect(members_, &QListWidget::itemDoubleClicked, this, [this] { OnRemove(); });
}

void CNamelistDlg::UpdateOk() {
  // The same two conditions under which CommandText() gives a command.
  ok_->setEnabled(!name_->text().isEmpty() && members_->count() > 0);
}

void CNamelistDlg::AfterMove() {
  count_->setText(QString::number(members_->count()));
  // The lists are not compared with their first state: a variable moved out and back still leaves
  // the namelist changed.
  changed_ = true;
  UpdateOk();
}

void CNamelistDlg::OnAdd() {
  MoveSelectedRows(*available_, *members_, MoveOrder::kNameOrder);
  AfterMove();
}

void CNamelistDlg::OnRemove() {
  MoveSelectedRows(*members_, *available_, MoveOrder::kNameOrder);
  AfterMove();
}

QString CNamelistDlg::CommandText() const {
  if (name_->text().isEmpty() || members_->count() == 0) return {};
  QStringList names;
  // Row order is name order, so the members AGE and INC of XL give "NAMELIST;XL=AGE,INC$".
  for (int row = 0; row < members_->count(); ++row) names << members_->item(row)->text();
  return "NAMELIST;" + name_->text() + "=" + names.join(',') + "$";
}

void CNamelistDlg::accept() {
  const QString text = CommandText();
  if (text.isEmpty()) return;
  // A namelist whose members were not moved is not defined again (the run would mark the
  // project modified for nothing).
  if (!changed_) {
    done(QDialog::Accepted);
    return;
  }
  // After an engine error changed_ stays true, so the next OK runs the command again instead of
  // closing.
  if (RunAndClose(bridge_, *this, text) == 0) changed_ = false;
}

}  // namespace tbk
