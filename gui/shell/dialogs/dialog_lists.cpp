/*
 * Carries a command from a dialog's fields to the engine and keeps the function and name lists in
 * order. A CEngineDialog builds its controls from the template first, so the constructors derived
 * from it can look them up by id. On accept(), CCommandDlg asks the derived class for
 * CommandText() and hands a text that is not empty to RunAndClose, where the engine's result
 * decides whether the dialog closes. CExpressionDlg adds the function list, the multi-line
 * expression and the rule for OK.
 */
#include "gui/shell/dialogs/dialog_lists.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/menus.h"
#include "res/project_dialogs.h"

namespace tbk {

namespace {

// Sends Enter from a field of several lines to its dialog.
class EnterToDialog : public QObject {
 public:
  EnterToDialog(QPlainTextEdit& edit, QDialog& dialog) : QObject(&edit), dialog_(dialog) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & Qt::ControlModifier))
      return QObject::eventFilter(watched, event);
    // The first visible default button decides. While it is disabled, as OK is with an empty name,
    // Enter does nothing, but the event is still consumed so that no line break gets into the
    // expression.
    for (QPushButton* button : dialog_.findChildren<QPushButton*>()) {
      if (!button->isDefault() || !button->isVisible()) continue;
      if (button->isEnabled()) button->click();
      break;
    }
    return true;
  }

 private:
  QDialog& dialog_;
};

}  // namespace

// Case only breaks ties: "ABC" comes before "abc", and both come before "b". Only identical texts
// compare as equal, as a sort needs for a fixed order.
bool NameLess(const QString& a, const QString& b) {
  const int folded = QString::compare(a, b, Qt::CaseInsensitive);
  return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// The list must already be in name order. An equal name goes in after the one present, and the
// list takes ownership of item.
void InsertSorted(QListWidget& list, QListWidgetItem* item) {
  int at = 0;
  while (at < list.count() && !NameLess(item->text(), list.item(at)->text())) ++at;
  list.insertItem(at, item);
}

void MoveSelectedRows(QListWidget& from, QListWidget& to, MoveOrder order) {
  for (int row = 0; row < from.count();) {
    if (!from.item(row)->isSelected()) {
      ++row;
      continue;
    }
    // Taking a row moves the next one up into its place, so row is not advanced here: with rows 0
    // and 1 selected, both are taken at row 0.
    QListWidgetItem* item = from.takeItem(row);
    item->setSelected(false);
    if (order == MoveOrder::kNameOrder)
      InsertSorted(to, item);
    else
      to.addItem(item);
  }
}

void FillFunctionList(QListWidget& list, int first) {
  std::vector<QString> calls;
  // The first empty entry ends the list, so the ids must follow each other without a gap.
  for (int id = first;; ++id) {
    const QString entry = LoadString(id);
    if (entry.isEmpty()) break;
    // Without a line feed indexOf gives -1, and left(-1) keeps the whole entry.
    calls.push_back(entry.left(entry.indexOf('\n')));
  }
  std::stable_sort(calls.begin(), calls.end(), NameLess);
  for (const QString& call : calls) list.addItem(call);
  if (list.count() > 0) list.setCurrentRow(0);
}

void InsertSelectedFunction(const QListWidget& list, QPlainTextEdit& expression) {
  const QList<QListWidgetItem*> selected = list.selectedItems();
  if (selected.isEmpty()) return;
  expression.textCursor().insertText(selected.front()->text());
}

void PassEnterToDialog(QPlainTextEdit& expression, QDialog& dialog) {
  // The edit is the filter's parent and deletes it; the filter holds a reference to the dialog,
  // which must live as long.
  expression.installEventFilter(new EnterToDialog(expression, dialog));
}

int RunAndClose(CEngineBridge& bridge, QDialog& dialog, const QString& text) {
  const int result = bridge.RunCommandsAndWait(text.toStdString());
  // done() is used because accept() is overridden to come here and would run the command again.
  if (result == 0) dialog.done(QDialog::Accepted);
  return result;
}

void ShowNotAvailableBox(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, "TARBEK", text);
}

QString HelpNotAvailableText() {
  return LoadString(res::kStringNotAvailable).replace("%s", "Help");
}

CEngineDialog::CEngineDialog(CEngineBridge& bridge, int template_id, QWidget* parent)
    : QDialog(parent), bridge_(bridge) {
  BuildDialog(*this, template_id);
}

CCommandDlg::CCommandDlg(CEngineBridge& bridge, int template_id, QWidget* parent, int help_button,
                         int help_context)
    : CEngineDialog(bridge, template_id, parent), help_context_(help_context) {
  show_not_available = [this](const QString& text) { ShowNotAvailableBox(this, text); };
  if (help_button != 0)
    connect(DialogControl<QPushButton>(*this, help_button), &QPushButton::clicked, this,
            [this] { OnHelp(); });
}

void CCommandDlg::accept() {
  const QString text = CommandText();
  if (text.isEmpty()) return;
  RunAndClose(bridge_, *this, text);
}

void CCommandDlg::OnHelp() {
  show_not_available(HelpNotAvailableText());
}

CExpressionDlg::CExpressionDlg(CEngineBridge& bridge, int template_id, int functions,
                               int help_context, QWidget* parent)
    : CCommandDlg(bridge, template_id, parent, res::kButtonDialogHelp, help_context) {
  ok_ = DialogControl<QPushButton>(*this, res::kIdOk);
  name_ = DialogControl<QLineEdit>(*this, res::kEditDialogName);
  expression_ = DialogControl<QPlainTextEdit>(*this, res::kEditDialogExpression);
  functions_ = DialogControl<QListWidget>(*this, res::kListDialogFunctions);
  FillFunctionList(*functions_, functions);
  PassEnterToDialog(*expression_, *this);
  connect(name_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(DialogControl<QPushButton>(*this, res::kButtonAddFunction), &QPushButton::clicked, this,
          [this] { OnInsertFunction(); });
  connect(functions_, &QListWidget::itemDoubleClicked, this, [this] { OnInsertFunction(); });
  // textChanged reports later edits only, so the state for the initial name is set here.
  UpdateOk();
}

void CExpressionDlg::UpdateOk() {
  ok_->setEnabled(!name_->text().isEmpty());
}

void CExpressionDlg::OnInsertFunction() {
  // The "<<" button can still be clicked while the list is disabled, hence the test.
  if (functions_->isEnabled()) InsertSelectedFunction(*functions_, *expression_);
}

}  // namespace tbk
