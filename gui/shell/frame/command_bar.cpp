/*
 * A tool bar with a one-line command entry whose drop-down list keeps the lines that were run.
 * Enter leads to OnEnter, which hands the line to the engine bridge unless a run is in progress.
 * InsertAtCaret puts text into the line without running it, and an optional button calls
 * insert_command. The bar also filters the entry's events, to keep the Delete key for it.
 */
#include "gui/shell/frame/command_bar.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "res/commands.h"

namespace tbk {

CCommandBar::CCommandBar(CEngineBridge& bridge, AppSettings& settings, QWidget* parent)
    : QToolBar("Command", parent), bridge_(bridge), settings_(settings), combo_(new QComboBox) {
  setObjectName(QString::number(res::kBarCommand));
  combo_->setObjectName(QString::number(res::kComboCommandBar));
  combo_->setEditable(true);
  // Qt would otherwise add the line to the list by itself on Enter, even while the engine is busy;
  // OnEnter does the adding.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  combo_->setMinimumContentsLength(60);
  // The width follows the 60 characters set above, so a long line in the list does not stretch the
  // bar.
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  addWidget(combo_);
  QObject::connect(combo_->lineEdit(), &QLineEdit::returnPressed, [this] { OnEnter(); });
  combo_->lineEdit()->installEventFilter(this);
}

// Adds a button at each call, so it is meant to be called once. The button takes its tool tip and
// enabled state from the action, but a click calls insert_command and does not trigger the action.
void CCommandBar::SetInsertCommandAction(QAction* action) {
  insert_button_ = new QToolButton(this);
  insert_button_->setObjectName(QString::number(res::kCommandInsertCommand));
  insert_button_->setText("func");
  // The ampersand marks the menu's access key and would show in a tool tip.
  insert_button_->setToolTip(action->text().remove('&'));
  insert_button_->setEnabled(action->isEnabled());
  addWidget(insert_button_);
  QObject::connect(insert_button_, &QToolButton::clicked, this, [this] {
    if (insert_command) insert_command();
  });
  // With the button as context the connection ends when the button is destroyed.
  QObject::connect(action, &QAction::changed, insert_button_,
                   [this, action] { insert_button_->setEnabled(action->isEnabled()); });
}

bool CCommandBar::eventFilter(QObject* watched, QEvent* event) {
  // Delete in the entry belongs to the entry: the frame's shortcut for Edit > Clear is
  // overridden, and the key reaches the entry once.
  if (watched == combo_->lineEdit() && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    event->accept();
    return true;
  }
  return QToolBar::eventFilter(watched, event);
}

// Replaces the selection, or inserts at the caret when there is none, as length is then 0. With
// "x" selected in "PRINT x", start is 6 and length 1; inserting "LOG(" gives "PRINT LOG(" with the
// caret at 10.
void CCommandBar::InsertAtCaret(const QString& text) {
  QLineEdit* edit = combo_->lineEdit();
  QString line = edit->text();
  int start = edit->cursorPosition();
  int length = 0;
  if (edit->hasSelectedText()) {
    start = edit->selectionStart();
    length = static_cast<int>(edit->selectedText().size());
  }
  QString command = text;
  // The entry holds one line. Line ends vanish without a blank in their place, so "A\r\nB" becomes
  // "AB".
  command.remove('\r').remove('\n');
  line.replace(start, length, command);
  edit->setText(line);
  // setText leaves the caret at the end of the line, so it is put back behind the inserted text.
  edit->setCursorPosition(start + static_cast<int>(command.size()));
}

void CCommandBar::OnEnter() {
  if (bridge_.IsBusy() || bridge_.IsRunActive()) return;  // the text stays
  // A copy is taken before the entry is cleared, because the list and the run both need it.
  const QString text = combo_->currentText();
  combo_->clearEditText();
  if (text.isEmpty()) return;
  combo_->addItem(text);
  // The first item added to an empty combo box becomes the current one and its text appears in the
  // entry. Dropping the choice and clearing again leaves the entry empty.
  combo_->setCurrentIndex(-1);
  combo_->clearEditText();
  // The window is shown before the run starts, and only if the user's setting asks for it.
  if (settings_.select_Output_Window != 0 && show_output_window) show_output_window();
  bridge_.RunCommands(text.toStdString(), nullptr, true, 1);
}

}  // namespace tbk
