// What the project's one-command dialogs share: lists kept in name order, the function lists
// read from the string table, inserting a function at the caret, an expression field whose
// Enter key presses the default button, running the dialog's command, and the bases of the
// one-command dialogs and of those of a name and an expression over a function list.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include <functional>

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

// A one-command dialog, made from its template, on the engine that runs its command.
class CEngineDialog : public QDialog {
 protected:
  CEngineDialog(CEngineBridge& bridge, int template_id, QWidget* parent);

  CEngineBridge& bridge_;
};

// A dialog that runs one command of its fields: OK runs CommandText (nothing while it is "")
// and closes only when the engine reported no error; its help button, when it has one, says
// that this version has no help files.
class CCommandDlg : public CEngineDialog {
 public:
  // The command of the dialog's fields ("" when they make none).
  virtual QString CommandText() const = 0;
  void accept() override;
  void OnHelp();
  // The box of the help button's answer (tests replace it).
  std::function<void(const QString& text)> show_not_available;
  // The context the help button asks for (0 without one).
  int help_context() const { return help_context_; }

 protected:
  // help_button: the id of the dialog's help button, 0 when it has none.
  CCommandDlg(CEngineBridge& bridge, int template_id, QWidget* parent, int help_button = 0,
              int help_context = 0);

 private:
  int help_context_;
};

// A dialog of a name, "=", an expression and a list of functions (New Variable(s), New
// Scalar), made from its template: OK is enabled while the name is not empty; "<<" and a
// double click put the selected function in at the caret (not while the list is disabled);
// Enter in the expression presses OK; the help button says that this version has no help.
class CExpressionDlg : public CCommandDlg {
 public:
  void OnInsertFunction();

 protected:
  // functions: the string table's first entry of the function list.
  CExpressionDlg(CEngineBridge& bridge, int template_id, int functions, int help_context,
                 QWidget* parent);

  QPushButton* ok_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* expression_ = nullptr;
  QListWidget* functions_ = nullptr;

 private:
  void UpdateOk();
};

}  // namespace tbk
