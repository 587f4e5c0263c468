// Review Tables: the result tables that model commands stored under a name (;Table=), as a
// list of names with check boxes and, for the highlighted one, its name, its type and its rows:
// the summary statistics, then the coefficients with their standard errors ("FIXED" for a
// fixed parameter). "Make Table" builds nothing: it collects the checked tables and, once the
// dialog has closed, tells the user which command builds a table of model results. Nothing is
// run.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

// The hint "Make Table" gives.
inline constexpr char kMakeTableHint[] =
    "Use command MAKETABLE ; List of model names ; Title=string $ to construct a table of "
    "model results";

class CReviewTablesDlg : public CEngineDialog {
 public:
  // table: the 1-based table to show first.
  CReviewTablesDlg(CEngineBridge& bridge, int table, QWidget* parent);

  // Runs the dialog; after "Make Table" shows the hint. Returns the dialog's result.
  int DoModal();
  // The 1-based numbers of the tables checked when "Make Table" was pressed.
  const std::vector<int>& checked_tables() const { return checked_; }
  // "Make Table": collects the checked tables and closes.
  void accept() override;
  // Enables "Make Table" by the check boxes and shows the highlighted table.
  void Refresh();
  // The box of the hint (tests replace it).
  std::function<void(const QString& text)> show_information;

 private:
  void FillRows(int table);
  bool AnyChecked() const;

  int shown_ = 0;  // the table the view shows; 0 before the first refresh
  std::vector<int> checked_;
  QPushButton* make_table_ = nullptr;
  QListWidget* tables_ = nullptr;
  QLineEdit* type_ = nullptr;
  QTreeWidget* rows_ = nullptr;
  QLineEdit* name_ = nullptr;
};

}  // namespace tbk
