// The procedure dialogs. New Procedure (CProcedureDlg) names a new, empty stored procedure and
// its parameters and defines it in the engine with PROC = name(a,b)$ ... ENDPROC$, closing only
// when the engine reported no error. Edit parameters (CProcedureParamsDlg) edits a procedure
// window's parameter list and runs nothing: the window's definition takes the list to the
// engine. Run Procedure (CRunProcedureDlg) runs a stored procedure with EXEC;PROC=name(values)
// and its options, on a Parameters page and an Options page.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

#include "gui/shell/frame/tab_control.h"

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

// The text of the question asked when some parameter values are empty ("%d" the count).
QString MissingParametersQuestion(int missing);
// The repetitions' range message.
QString RepetitionsRangeText();

class CProcedureDlg : public CEngineDialog {
 public:
  CProcedureDlg(CEngineBridge& bridge, QWidget* parent);

  QString name() const;
  void SetName(const QString& name);
  // The parameter names in list order.
  QStringList Parameters() const;
  // "PROC = name" + "(a,b)" when there are parameters + "$\r\nENDPROC$".
  QString CommandText() const;

  // "&Add": a new item "Unnamed" (none past 15), its label edited at once; "&Remove": the
  // selected items go.
  void OnAdd();
  void OnRemove();
  // The end of a label edit: a text that is not empty becomes the item's.
  void EndLabelEdit(QTreeWidgetItem* item, const QString& text);
  // OK: the definition runs; the dialog closes only when the engine reported no error.
  void accept() override;

  QTreeWidget* list() const { return list_; }
  QLineEdit* name_edit() const { return name_; }

 protected:
  void AppendParameter(const QString& text);
  void UpdateCount();
  void UpdateOk();

  QLineEdit* name_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// "Edit parameters": the name read-only; OK gives the list back to parameters.
class CProcedureParamsDlg : public CProcedureDlg {
 public:
  CProcedureParamsDlg(CEngineBridge& bridge, const QString& name, QStringList& parameters,
                      QWidget* parent);
  void accept() override;

 private:
  QStringList& parameters_;
};

class CRunProcedureParametersPage : public CTabPageEx {
 public:
  explicit CRunProcedureParametersPage(CEngineBridge& bridge);

  // The rows of the procedure's parameters with empty values; the first row is the current
  // one and its (empty) value is in the edit.
  void SetProcedure(const QString& name);
  // "(" + the values in row order joined by "," + ")", or "" without rows; missing receives
  // the number of empty values. The edit's text goes into the current row first.
  QString GetParameterText(int& missing);
  // The current row (-1: none) and the values, for a look from outside.
  int current_row() const { return current_; }
  QStringList Values() const;

  QTreeWidget* list() const { return list_; }
  QLineEdit* value_edit() const { return value_; }

 protected:
  void OnInitDialog() override;

 private:
  void StoreValue();
  void OnCurrentRowChanged(QTreeWidgetItem* item);

  CEngineBridge& bridge_;
  QLabel* count_ = nullptr;
  QLineEdit* value_ = nullptr;
  QTreeWidget* list_ = nullptr;
  int current_ = 0;
};

class CRunProcedureOptionsPage : public CTabPageEx {
 public:
  explicit CRunProcedureOptionsPage(bool show_output);

  // Takes the controls' values; false (and the range message) when the repetitions are not a
  // number from 1 to 32767.
  bool Exchange();
  int repetitions = 1;
  bool query = false;
  bool show_output = true;
  std::function<void(const QString& text)> show_box;

 protected:
  void OnInitDialog() override;
};

class CRunProcedureDlg : public QDialog {
 public:
  // name: the procedure chosen at first (none when the engine does not hold it; the first
  // procedure when empty).
  CRunProcedureDlg(CEngineBridge& bridge, const QString& name, bool select_output_window,
                   QWidget* parent);

  // The EXEC command of the dialog's values; false when the options are out of range or the
  // user chose not to run with empty values.
  bool ComposeCommand(QString& text);
  // Run: the dialog closes, the output window comes forward when the option says so, and the
  // command runs asynchronously.
  void accept() override;

  QComboBox* procedures() const { return combo_; }
  CTabCtrlEx* tabs() const { return tabs_; }
  CRunProcedureParametersPage& parameters() { return parameters_; }
  CRunProcedureOptionsPage& options() { return options_; }

  // The question on empty values (Yes: true); tests replace it.
  std::function<bool(const QString& text)> ask_yes_no;
  // Brings the output window forward.
  std::function<void()> show_output_window;

 private:
  CEngineBridge& bridge_;
  QString name_;
  bool select_output_window_;
  CRunProcedureParametersPage parameters_;
  CRunProcedureOptionsPage options_;
  CTabCtrlEx* tabs_ = nullptr;
  QComboBox* combo_ = nullptr;
};

}  // namespace tbk
