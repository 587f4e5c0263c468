// The one builder of the desktop application's constant tables (res/dialog_templates.h,
// res/menus.h): dialogs from their templates, menus from their entries, accelerators and the
// string table. Dialog units are measured on the dialog's font: a quarter of its average
// character width across and an eighth of its height down.
#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QLine>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QString>

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "res/dialog_templates.h"
#include "res/menus.h"

namespace tbk {

class CommandRegistry;

// The font's dialog base units: average character width and height in pixels.
QSize DialogBaseUnits(const QFont& font);
// A rectangle in dialog units in pixels, for font.
QRect DialogUnitsToPixels(const QFont& font, int x, int y, int cx, int cy);

// Builds template into dialog: caption, fixed size, and the controls in tab order, each named
// by its id. OK-style buttons call accept() and Cancel-style buttons reject() (both virtual, so
// a dialog class's own accept() runs); a "&" text gives its letter to the next control.
void BuildDialog(QDialog& dialog, const res::DialogTemplate& dialog_template);
// Builds the template of id into dialog; false when there is none.
bool BuildDialog(QDialog& dialog, int id);

// A UTF-8 text of the constant tables (or of the engine) as a QString.
inline QString Utf8Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The control of id in a built dialog, or nullptr.
template <class T>
T* DialogControl(const QWidget& dialog, int id) {
  return dialog.findChild<T*>(QString::number(id));
}

// A 16 by 16 icon: a small sheet at sheet, outlined and filled with fill, with its marks drawn as
// darker lines.
QIcon SheetIcon(const QColor& fill, const QRectF& sheet, std::initializer_list<QLineF> marks);

// The action of a menu entry's command; the registry's by default.
using MenuActionSource = std::function<QAction*(int id)>;
// Adds the entries of a menu table to bar (depth 0 opens the menus of the bar).
void BuildMenuBar(QMenuBar& bar, std::span<const res::MenuEntry> entries,
                  const MenuActionSource& action);
// Adds the entries of a menu table to menu.
void BuildMenu(QMenu& menu, std::span<const res::MenuEntry> entries,
               const MenuActionSource& action);
// A menu over parent named by menu_id, with the entries of a table of {id, text}: id 0 a
// separator, any other an action named by its id that shows the text; made, when given, gets
// each action with its id.
template <class Entries>
QMenu* BuildTableMenu(QWidget& parent, int menu_id, const Entries& entries,
                      const std::function<void(QAction& action, int id)>& made = {}) {
  auto* menu = new QMenu(&parent);
  menu->setObjectName(QString::number(menu_id));
  for (const auto& e : entries) {
    if (e.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(Utf8Text(e.text));
    action->setObjectName(QString::number(e.id));
    if (made) made(*action, e.id);
  }
  return menu;
}
// The submenu named text (as in the table, with its "&") under bar, or nullptr.
QMenu* FindSubmenu(const QMenuBar& bar, std::string_view text);

// Gives every command of the table its key (the registry creates the actions).
void ApplyAccelerators(CommandRegistry& commands, std::span<const res::AcceleratorEntry> keys);

// A text of the string table (res/menus.h), "" when there is none.
QString LoadString(int id);

}  // namespace tbk
