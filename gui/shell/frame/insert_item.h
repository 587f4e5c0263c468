// Insert into Project (template 539): which kind of object to create. The list offers
// Variable, Namelist (only when there are variables to list), Matrix, Scalar and Procedure;
// the line below it tells how many more of the selected kind the project can hold. OK (or a
// double-click) gives the main frame's New command of the kind, run after the dialog closed.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QListWidget;

namespace tbk {

class CEngineBridge;
class CommandRegistry;

// The kinds, as the chosen entry names them.
enum class InsertKind { kVariable = 0, kNamelist, kMatrix, kScalar, kProcedure };

// The New command of a kind: 32880, 32877, 32932, 32878, 32867.
int InsertItemCommand(InsertKind kind);

class CInsertItemDlg : public QDialog {
 public:
  // Reads the engine's tables: only while no run is busy.
  CInsertItemDlg(CEngineBridge& bridge, QWidget* parent);

  QListWidget* list() const { return list_; }
  QLabel* availability() const { return available_; }
  // The kind of list entry row (the entries after Variable move up one without Namelist).
  InsertKind KindOfRow(int row) const;
  // "Available: %d of %d" for the selected kind.
  void UpdateAvailability();
  // The command OK chose, or 0 (cancelled, or nothing selected).
  int chosen_command() const { return chosen_; }
  void accept() override;

 private:
  CEngineBridge& bridge_;
  QListWidget* list_ = nullptr;
  QLabel* available_ = nullptr;
  bool has_namelist_ = false;
  int chosen_ = 0;
};

// Opens the dialog modally over parent and, when a kind was chosen, runs its command through
// commands once the dialog has closed (the command's own enabling decides).
void RunInsertItemDialog(CEngineBridge& bridge, CommandRegistry& commands, QWidget* parent);

}  // namespace tbk
