// The main menu's own commands (CMainApp::InstallMenuCommands, menu_commands.cpp): saving and
// closing the project, import and export of variables, Run File, Reset, the sample commands,
// Insert into Project, the help entries and the Model menu. What they share with the rest of
// the application: the file dialogs' filters, the Model menu's enabling rule, and the hooks
// through which they open file dialogs and the browser (tests replace them) and find the
// model dialogs built so far.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

namespace tbk {

class CommandRules;

// The file dialogs' filters: pairs of a name and its patterns, each followed by "|".
inline constexpr char kFilterOpen[] =
    "All Readable Files (*.tbk; *.tpj; *.sav)|*.tbk;*.tpj;*.sav|TARBEK/VOSKAR Files "
    "(*.tbk)|*.tbk|Projects (*.tpj; *.sav)|*.tpj;*.sav|All Files (*.*)|*.*||";
inline constexpr char kFilterProjects[] =
    "Projects (*.tpj; *.sav)|*.tpj;*.sav|All Files (*.*)|*.*||";
inline constexpr char kFilterImport[] =
    "Comma Separated Values (*.csv)|*.csv|Excel Spreadsheet Files (*.xls)|*.xls|All Files "
    "(*.*)|*.*||";
inline constexpr char kFilterExport[] = "Comma Separated Values *.csv |*.csv|All files *.*|*.*";
inline constexpr char kFilterRunFile[] = "TARBEK/VOSKAR (*.tbk)|*.tbk|All Files (*.*)|*.*||";

// A filter of pairs in the form the Qt file dialogs take: each name (without a pattern list
// of its own) followed by its patterns in parentheses, the entries separated by ";;".
QString FileDialogFilter(const QString& pairs);

// What the Model menu's enabling reads.
struct ModelMenuState {
  bool project_open = false;
  bool idle = false;
  bool variables = false;  // at least one variable
  bool matrices = false;   // at least one matrix
};
// The state now (the tables are read only while no run is busy).
ModelMenuState ReadModelMenuState(const CommandRules& rules);

// The rule every Model menu entry (51000 to 51500) shares: a project is open and no run is
// busy, and besides, Plot Matrix needs a matrix, the five function entries (Integrate, Plot,
// Maximize and Minimize Function, Wald) nothing more, and every other entry a variable.
bool ModelCommandEnabled(int id, const ModelMenuState& state);
// A submenu of the Model menu at position (0 the first) whose first entry is first_id: the
// first (Data Description) needs a project open, idle, and a matrix; the others follow their
// first entry's rule.
bool ModelSubmenuEnabled(int position, int first_id, const ModelMenuState& state);

// A model dialog: made when its entry is chosen, run modally over parent, then destroyed.
using ModelDialogFactory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;

struct MenuHooks {
  // An open dialog (existing files only): the chosen path, or "" when cancelled.
  std::function<QString(const QString& title, const QString& filter, const QString& suffix)>
      ask_open_file;
  // A save dialog that asks before overwriting, showing initial first: the path, or "".
  std::function<QString(const QString& title, const QString& filter, const QString& suffix,
                        const QString& initial)>
      ask_save_file;
  // Opens an address with the system's browser; false when that failed.
  std::function<bool(const QUrl& address)> open_url;
  // The Model menu's dialogs by command id; an entry without one stays disabled.
  std::map<int, ModelDialogFactory> model_dialogs;
};

// Help > Documentation: the folder "docs" of the installation (beside the program's folder
// when the program lies in a "bin" folder, else inside it), and the box's text.
QString DocumentationFolder();
QString DocumentationText(const QString& folder);

inline constexpr char kResetQuestion[] = "Clear and reset the project workspaces?";
inline constexpr char kWebSiteQuestion[] =
    "Your web browser will now be asked to open the VOSKAR home page:\n%1";
inline constexpr char kWebSiteFailure[] =
    "Unable to load VOSKAR home page.  Please check that you\nhave a web browser installed on "
    "your system.";

}  // namespace tbk
