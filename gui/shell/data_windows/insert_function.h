// Insert Function: a function of the scalar (CALC) or matrix (MATRIX) language picked from a
// categorised list, with its description, for insertion into an expression. The categories and
// functions are entries of the string table (res/function_strings.h): the categories from
// base - 1 upward ("All", "Scalar", "Matrix"), the functions of category c from base + 100 c
// upward, each read up to the first missing entry. An entry is its call form, a line feed and
// its description; the list shows the call forms in alphabetical order, and a later entry with
// the same call form gives the description shown. "&Insert" (or a double click) ends the
// dialog with kButtonInsertFunction and the chosen call form; Cancel chooses nothing.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;

namespace tbk {

// An entry's call form and description: split at the first line feed unless the entry begins
// with one; without a line feed the whole entry is the call form.
std::pair<QString, QString> SplitFunctionEntry(const QString& entry);
// The string-table entries from id upward, up to the first missing one.
QStringList FunctionEntries(int first_id);
// Call forms in alphabetical order, ignoring case (equal ones keep their order).
void SortCallForms(QStringList& forms);
// Ends the refill of list (its updates turned off and emptied before): names in that order, the
// first row current, the updates back on.
void EndSortedRefill(QListWidget& list, QStringList names);

class CInsertFunctionDlg : public QDialog {
 public:
  // category: 0 all, 1 scalar, 2 matrix (the calculator's mode + 1).
  CInsertFunctionDlg(int base, QWidget* parent, int category);

  // The chosen call form; empty after Cancel.
  const QString& GetInsertText() const { return chosen_; }

  QListWidget& categories() { return *categories_; }
  QListWidget& functions() { return *functions_; }
  QLabel& name_display() { return *name_; }
  QLabel& description_display() { return *description_; }
  // Fills the function list for the chosen category (0: every category in turn).
  void FillFunctionList();
  // The chosen row becomes the text and the dialog ends with kButtonInsertFunction.
  void OnInsert();

  // The box of help, which this version does not have (tests replace it).
  std::function<void(const QString& text)> show_not_available;

 private:
  void OnFunctionChanged();

  int base_;
  int category_;
  QHash<QString, QString> descriptions_;
  QString chosen_;
  QListWidget* categories_ = nullptr;
  QListWidget* functions_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* description_ = nullptr;
};

}  // namespace tbk
