/*
 * Builds Qt dialogs and menus from constant tables. Dialog controls are created in table order,
 * named by their ids so that they can be looked up later, and placed by dialog units scaled to the
 * dialog's font; table order also decides radio groups, label buddies and tabbing. Menus come as a
 * flat list in which depth expresses nesting, and a recursive walk turns it into submenus. The
 * caller supplies the actions by id, so menus and other places share one command's state.
 */
#include "gui/shell/frame/resource_builder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <vector>

#include "gui/shell/frame/command_registry.h"

namespace tbk {

namespace {

// Makes the widget of one control (without its place).
QWidget* MakeControl(QDialog& dialog, const res::ControlTemplate& c) {
  using res::ControlKind;
  switch (c.kind) {
    case ControlKind::kText:
      return new QLabel(Utf8Text(c.text), &dialog);
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(Utf8Text(c.text), &dialog);
      if (c.style & res::kStyleNumber) {
        static const QRegularExpression digits("[0-9]*");
        // Typing is held to digits, which also rules out a minus sign; empty text still passes, so
        // the dialog has to check for it. The edit owns the validator.
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
      }
      edit->setReadOnly((c.style & res::kStyleReadOnly) != 0);
      return edit;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(Utf8Text(c.text), &dialog);
    case ControlKind::kRadioButton:
      return new QRadioButton(Utf8Text(c.text), &dialog);
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      auto* button = new QPushButton(Utf8Text(c.text), &dialog);
      // Qt makes push buttons in a dialog auto-default, and a focused one would then take the
      // Enter key from the template's default button.
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::kDefPushButton);
      return button;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(Utf8Text(c.text), &dialog);
    case ControlKind::kAnimation: {
      auto* frame = new QLabel(&dialog);
      frame->setFrameShape(QFrame::NoFrame);
      return frame;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(&dialog);
      // Splitting an empty string yields one empty piece, so without the test a list without text
      // would start with a blank row.
      if (!c.text.empty()) list->addItems(Utf8Text(c.text).split('\n'));
      if (list->count() > 0) list->setCurrentRow(0);
      return list;
    }
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar(&dialog);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::kDropList: {
      auto* list = new QComboBox(&dialog);
      if (!c.text.empty()) list->addItems(Utf8Text(c.text).split('\n'));
      // Filling an empty combo box selects its first item, so the selection is cleared after the
      // items are added.
      list->setCurrentIndex(-1);
      return list;
    }
    case ControlKind::kComboBox: {
      auto* combo = new QComboBox(&dialog);
      if (c.style & res::kStyleEditable) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an item
      }
      return combo;
    }
    case ControlKind::kMultiLineEdit: {
      auto* edit = new QPlainTextEdit(Utf8Text(c.text), &dialog);
      edit->setTabChangesFocus(true);
      edit->setReadOnly((c.style & res::kStyleReadOnly) != 0);
      return edit;
    }
    case ControlKind::kListView: {
      auto* list = new QTreeWidget(&dialog);
      list->setRootIsDecorated(false);
      // Lets the view measure one row for all of them, so rows of differing heights must not be
      // added.
      list->setUniformRowHeights(true);
      list->setColumnCount(0);
      return list;
    }
  }
  // Reached only by a kind that has no case above; the plain widget keeps the caller from handling
  // a null.
  return new QWidget(&dialog);
}

// Closes the dialog from its buttons: ids 1 and 2 are OK and Cancel wherever they are.
void ConnectButton(QDialog& dialog, QWidget* widget, const res::ControlTemplate& c) {
  auto* button = qobject_cast<QPushButton*>(widget);
  if (button == nullptr) return;
  // The style flags let a button with another id close the dialog too. The calls go through the
  // virtual accept and reject, so a dialog's own checks still run.
  const bool accepts = (c.style & res::kStyleAccepts) != 0 || c.id == res::kIdOk;
  const bool rejects = (c.style & res::kStyleRejects) != 0 || c.id == res::kIdCancel;
  if (accepts)
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog] { dialog.accept(); });
  if (rejects)
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog] { dialog.reject(); });
}

bool TakesFocus(const QWidget* w) {
  return w->focusPolicy() != Qt::NoFocus && qobject_cast<const QLabel*>(w) == nullptr &&
         qobject_cast<const QGroupBox*>(w) == nullptr;
}

}  // namespace

QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded.
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Rounds letters / 52 in whole numbers: a width of 344 gives 344 / 26 = 13, then 14 / 2 = 7,
  // where the exact average is 6.6.
  return QSize((letters / 26 + 1) / 2, metrics.height());
}

// Four units across are one base width and eight down one base height. With a base of 7x16, a
// control of 50x14 units takes 87x28 pixels; the multiplication comes first so that only the final
// fraction is dropped.
QRect DialogUnitsToPixels(const QFont& font, int x, int y, int cx, int cy) {
  const QSize base = DialogBaseUnits(font);
  auto across = [&](int v) { return v * base.width() / 4; };
  auto down = [&](int v) { return v * base.height() / 8; };
  return QRect(across(x), down(y), across(cx), down(cy));
}

void BuildDialog(QDialog& dialog, const res::DialogTemplate& t) {
  dialog.setObjectName(QString::number(t.id));
  dialog.setWindowTitle(Utf8Text(t.caption));
  const QFont font = dialog.font();
  dialog.setFixedSize(DialogUnitsToPixels(font, 0, 0, t.cx, t.cy).size());
  std::vector<QWidget*> made;
  QButtonGroup* radios = nullptr;
  for (const res::ControlTemplate& c : t.controls) {
    QWidget* w = MakeControl(dialog, c);
    // Controls with the static id share it, so they get no name and cannot be found by id.
    if (c.id != res::kIdStatic) w->setObjectName(QString::number(c.id));
    w->setGeometry(DialogUnitsToPixels(font, c.x, c.y, c.cx, c.cy));
    w->setEnabled((c.style & res::kStyleDisabled) == 0);
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      // A group starts at the first radio, at one with the group style, or after another control
      // with that style. Radios A and B, a check box with the style, then radio C make the groups
      // A, B and C alone. Without the groups Qt would treat all radios of the dialog as one
      // exclusive set.
      if (radios == nullptr || (c.style & res::kStyleGroup)) radios = new QButtonGroup(&dialog);
      // The id is the radio's position in its group, counted from 0 before it is added.
      radios->addButton(radio, static_cast<int>(radios->buttons().size()));
    } else if (c.style & res::kStyleGroup) {
      radios = nullptr;
    }
    ConnectButton(dialog, w, c);
    made.push_back(w);
  }
  // Tab order is the order of the table; a label's letter moves to the control after it.
  QWidget* previous = nullptr;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(made[i]); label != nullptr && i + 1 < made.size())
      label->setBuddy(made[i + 1]);
    // Labels and group boxes drop out of the chain, so the order links the controls on either side
    // of them directly.
    if (!TakesFocus(made[i])) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, made[i]);
    previous = made[i];
  }
  for (QWidget* w : made) {
    // The starting focus goes to the first enabled control that is not a push button; if there is
    // none, the choice is left to Qt.
    if (!TakesFocus(w) || !w->isEnabled() || qobject_cast<QPushButton*>(w) != nullptr) continue;
    w->setFocus();
    break;
  }
}

// For an unknown id the dialog is left untouched and false is returned.
bool BuildDialog(QDialog& dialog, int id) {
  const res::DialogTemplate* t = res::FindDialogTemplate(id);
  if (t == nullptr) return false;
  BuildDialog(dialog, *t);
  return true;
}

namespace {

// The action an entry shows: the command's own, or, when the entry names the command in words
// of its own (one command under several names, as the Model menu's Kernel entries), an action
// of the menu that carries those words, follows the command's enabling and triggers it.
QAction* EntryAction(QMenu& menu, QAction& command, std::string_view text) {
  // A checkable command is shown as itself, since the separate action below follows only the
  // enabling and not the check mark. Its text is changed on the command, so it changes wherever
  // that command appears.
  if (text.empty() || command.isCheckable()) {
    if (!text.empty()) command.setText(Utf8Text(text));
    return &command;
  }
  auto* entry = new QAction(Utf8Text(text), &menu);
  entry->setObjectName(command.objectName());
  entry->setData(command.data());
  entry->setEnabled(command.isEnabled());
  // The entry is the connection's context, so the link ends when the menu deletes the entry while
  // the command lives on.
  QObject::connect(&command, &QAction::changed, entry,
                   [entry, &command] { entry->setEnabled(command.isEnabled()); });
  QObject::connect(entry, &QAction::triggered, &command, [&command] { command.trigger(); });
  return entry;
}

// Adds entries[i..] of at least depth to menu; returns the index after the last it took.
std::size_t AddToMenu(QMenu& menu, std::span<const res::MenuEntry> entries, std::size_t i,
                      int depth, const MenuActionSource& action) {
  // Stops at the first entry shallower than depth, which belongs to a menu further out. For File
  // 0, New 1, Open 1, Edit 0, the call for File starts at index 1 with depth 1, takes New and
  // Open, and returns 3.
  while (i < entries.size() && entries[i].depth >= depth) {
    const res::MenuEntry& e = entries[i];
    ++i;
    if (e.id != 0) {
      // An id for which the source gives no action is left out of the menu.
      if (QAction* a = action(e.id)) menu.addAction(EntryAction(menu, *a, e.text));
    } else if (e.text.empty()) {
      menu.addSeparator();
    } else {
      QMenu* sub = menu.addMenu(Utf8Text(e.text));
      // The recursive call has consumed the submenu's entries, so the walk resumes at the index it
      // returns.
      i = AddToMenu(*sub, entries, i, depth + 1, action);
    }
  }
  return i;
}

}  // namespace

void BuildMenu(QMenu& menu, std::span<const res::MenuEntry> entries,
               const MenuActionSource& action) {
  // The first entry sets the depth, so a slice from deep inside a larger table works as well; an
  // empty table adds nothing.
  AddToMenu(menu, entries, 0, entries.empty() ? 0 : entries.front().depth, action);
}

void BuildMenuBar(QMenuBar& bar, std::span<const res::MenuEntry> entries,
                  const MenuActionSource& action) {
  std::size_t i = 0;
  while (i < entries.size()) {
    const res::MenuEntry& e = entries[i++];
    // A command at the top level goes straight onto the bar under its own text, and a separator
    // there is skipped.
    if (e.id != 0 || e.text.empty()) {
      if (e.id != 0 && action(e.id) != nullptr) bar.addAction(action(e.id));
      continue;
    }
    QMenu* menu = bar.addMenu(Utf8Text(e.text));
    i = AddToMenu(*menu, entries, i, e.depth + 1, action);
  }
}

// The title must match exactly, including any mnemonic mark. Menus are taken from the end of the
// pending list, so of several with the same title on the bar the last one is found.
QMenu* FindSubmenu(const QMenuBar& bar, std::string_view text) {
  const QString wanted = Utf8Text(text);
  std::vector<QMenu*> pending;
  for (QAction* a : bar.actions())
    if (a->menu() != nullptr) pending.push_back(a->menu());
  while (!pending.empty()) {
    QMenu* m = pending.back();
    pending.pop_back();
    if (m->title() == wanted) return m;
    for (QAction* a : m->actions())
      if (a->menu() != nullptr) pending.push_back(a->menu());
  }
  return nullptr;
}

void ApplyAccelerators(CommandRegistry& commands, std::span<const res::AcceleratorEntry> keys) {
  // setShortcut replaces what was there, so of two keys listed for one command the later one
  // holds.
  for (const res::AcceleratorEntry& k : keys)
    commands.Action(k.id)->setShortcut(QKeySequence(Utf8Text(k.key)));
}

QIcon SheetIcon(const QColor& fill, const QRectF& sheet, std::initializer_list<QLineF> marks) {
  QPixmap pixmap(16, 16);
  // A new pixmap's contents are undefined, so it has to be cleared before drawing.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(30, 70, 140));
  p.setBrush(fill);
  p.drawRect(sheet);
  p.setPen(QColor(20, 50, 110));
  for (const QLineF& mark : marks) p.drawLine(mark);
  return QIcon(pixmap);
}

QString LoadString(int id) {
  return Utf8Text(res::FindString(id));
}

}  // namespace tbk
