// What the project's one-command dialogs share: lists kept in name order, the function lists
// read from the string table, inserting a function at the caret, an expression field whose
// Enter key presses the default button, and running the dialog's command.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>

namespace tbk {

class CEngineBridge;

// Name order: ignoring case first, then by case, so that the order is the same everywhere.
bool NameLess(const QString& a, const QString& b);
// Puts item into list at its place in name order.
void InsertSorted(QListWidget& list, QListWidgetItem* item);
// Moves every selected row of from into to, unselected: at its place in name order, or at the
// end in list order.
enum class MoveOrder { kNameOrder, kAppend };
void MoveSelectedRows(QListWidget& from, QListWidget& to, MoveOrder order);
// The call forms of the string entries first, first + 1, ... up to the first missing one (each
// the part of its entry before the first line feed), in name order; the first row selected.
void FillFunctionList(QListWidget& list, int first);
// The selected function replaces the selection of the expression (at the caret).
void InsertSelectedFunction(const QListWidget& list, QPlainTextEdit& expression);
// Enter and Return in the expression press the dialog's default button, as in a one-line field;
// Ctrl+Enter starts a new line.
void PassEnterToDialog(QPlainTextEdit& expression, QDialog& dialog);
// Runs text synchronously; the dialog closes (accepted) only when the engine showed no error.
// Returns what the run returned: 0, 1 for an engine error, kRunNotStarted while busy.
int RunAndClose(CEngineBridge& bridge, QDialog& dialog, const QString& text);
// The box of a request this version cannot serve, over parent.
void ShowNotAvailableBox(QWidget* parent, const QString& text);
// The text of that box for the help buttons.
QString HelpNotAvailableText();

}  // namespace tbk
