// The desktop application's menus, accelerators and string table as constant tables. A menu
// is a list of entries, each at a depth: an entry of id 0 with text opens a submenu (its
// entries follow one level deeper), an entry of id 0 without text is a separator, and any
// other entry is the command of that id with its text from the command table
// (res/commands.h) unless it has one of its own.
#pragma once

#include <span>
#include <string_view>

#include "res/command_catalogue.h"
#include "res/commands.h"
#include "res/function_strings.h"

namespace tbk::res {

struct MenuEntry {
  int depth;
  int id;
  std::string_view text = {};
};

// The main frame's menu (resource 128). Its recent-project entries are added after Save All
// when there are any.
inline constexpr int kMenuMain = 128;
inline constexpr MenuEntry kMainMenu[] = {
    {0, 0, "&File"},
    {1, kCommandFileNew},
    {1, kCommandFileOpen},
    {1, kCommandFileClose},
    {1, 0},
    {1, kCommandOpenProject},
    {1, kCommandSaveProjectAs},
    {1, kCommandCloseProject},
    {1, 0},
    {1, kCommandFileSave},
    {1, kCommandSaveAll},
    {1, 0},
    {1, kCommandFilePageSetup},
    {1, kCommandFilePrint},
    {1, kCommandFilePrintPreview},
    {1, 0},
    {1, 0, "Recent &Project"},
    {1, 0},
    {1, kCommandAppExit},
    {0, 0, "&Edit"},
    {1, kCommandEditCut},
    {1, kCommandEditCopy},
    {1, kCommandEditPaste},
    {1, kCommandEditClear},
    {1, 0},
    {1, kCommandGoTo},
    {0, 0, "&Insert"},
    {1, kCommandInsertCommand},
    {1, kCommandInsertFilePath},
    {1, kCommandInsertTextFile},
    {1, kCommandInsertIntoProject, "&Item into Project..."},
    {0, 0, "&Project"},
    {1, kCommandProjectSettings},
    {1, 0},
    {1, 0, "&New"},
    {2, kCommandNewVariable},
    {2, kCommandNewNamelist},
    {2, kCommandNewMatrix},
    {2, kCommandNewScalar},
    {2, kCommandNewProcedure},
    {1, 0, "&Import"},
    {2, kCommandImportVariables},
    {1, 0, "E&xport"},
    {2, kCommandExportVariables},
    {1, 0},
    {1, kCommandDataEditor},
    {1, kCommandSortVariable},
    {1, 0, "Set &Sample"},
    {2, kCommandSampleAll},
    {2, kCommandSampleRange},
    {2, kCommandSampleInclude},
    {2, kCommandRejectSample},
    {2, kCommandDrawSample},
    {1, 0},
    {1, kCommandReset},
    {0, 0, "&Model"},
    {1, 0, "&Data Description"},
    {2, 51005},
    {2, 51003},
    {2, 51010},
    {2, 51023},
    {2, 51029},
    {2, 51041},
    {2, 51018},
    {1, 0, "&Linear Models"},
    {2, 51031},
    {2, 51011},
    {2, 51037},
    {2, 51038},
    {2, 51033},
    {2, 51035},
    {1, 0, "&Nonlinear Regression"},
    {2, 51042},
    {2, 51022},
    {2, 51002},
    {2, 51015},
    {2, 51023, "Kernel"},
    {1, 0, "&Binary Choice"},
    {2, 51026},
    {2, 51043},
    {2, 51001},
    {2, 51039},
    {2, 51019},
    {2, 51023, "KERnel"},
    {1, 0, "Discrete &Choice"},
    {2, 51014},
    {2, kCommandMaximumEntropy},
    {2, 51025},
    {2, 51004},
    {2, 51021},
    {2, 51047},
    {1, 0, "C&ount Data"},
    {2, 51030},
    {2, 51020},
    {1, 0, "Censoring and &Truncation"},
    {2, 51027},
    {2, 51024},
    {2, 51040},
    {2, 51028},
    {2, 51009},
    {2, 51032},
    {2, 51013},
    {2, 51034},
    {1, 0, "&Frontiers"},
    {2, 51008},
    {1, 0, "D&uration Models"},
    {2, 51044},
    {2, 51045},
    {2, 51046},
    {1, 0, "Time &Series"},
    {2, 51000},
    {2, 51012},
    {1, 0, "Numerical &Analysis"},
    {2, 51006},
    {2, 51007},
    {2, 51016},
    {2, 51017},
    {2, 51036},
    {0, 0, "&Run"},
    {1, kCommandRun},
    {1, kCommandRunMultipleTimes},
    {1, kCommandRunFile},
    {1, 0},
    {1, kCommandNewProcedure, "&New Procedure..."},
    {1, kCommandRunProcedure},
    {1, 0},
    {1, kCommandStopRunning},
    {1, kCommandPause},
    {0, 0, "&Tools"},
    {1, kCommandScalarCalculator},
    {1, kCommandMatrixCalculator},
    {1, kCommandReviewTables},
    {1, 0},
    {1, kCommandOptions},
    {0, 0, "&View"},
    {1, kBarToolbar},
    {1, kBarStatus},
    {1, kBarCommand},
    {0, 0, "&Window"},
    {1, kCommandProjectWindow},
    {1, kCommandDataEditor},
    {1, kCommandOutputWindow},
    {1, 0},
    {1, kCommandWindowCascade},
    {1, kCommandWindowTile},
    {1, kCommandWindowArrange},
    {1, kCommandWindowSplit},
    {0, 0, "&Help"},
    {1, kCommandHelpTopics},
    {1, kCommandDocumentation},
    {1, kCommandWebSite},
    {1, 0},
    {1, kCommandAppAbout},
};

// The right-button menu of the empty client area (the first submenu of resource 147).
inline constexpr int kMenuClient = 147;
inline constexpr MenuEntry kClientMenu[] = {
    {0, kCommandFileNew},    {0, kCommandFileOpen},     {0, 0}, {0, kCommandProjectWindow},
    {0, kCommandDataEditor}, {0, kCommandOutputWindow}, {0, 0}, {0, kCommandOptions},
};

// The right-button menu of the toolbar and the status bar (the first submenu of resource 138):
// each entry shows or hides its bar.
inline constexpr int kMenuBars = 138;
inline constexpr MenuEntry kBarMenu[] = {
    {0, kBarToolbar, "Standard"},
    {0, kBarCommand, "Command"},
    {0, 0},
    {0, kBarStatus, "Status Bar"},
};

// The right-button menu of the output window's text (the first submenu of resource 139).
inline constexpr int kMenuOutputView = 139;
inline constexpr MenuEntry kOutputViewMenu[] = {
    {0, kCommandEditCopy}, {0, kCommandEditClearAll}, {0, 0},
    {0, kCommandEditFind}, {0, kCommandEditReplace},
};

// The project window's right-button menus, by what is selected (the first submenu of each
// resource). The entries are the project view's commands; Edit Copy is "Copy Name" and Edit
// Clear "Delete" there.
inline constexpr int kMenuProjectVariables = 157;
inline constexpr int kMenuProjectOtherItem = 161;
inline constexpr int kMenuProjectOtherFolder = 160;
inline constexpr int kMenuProjectVariable = 162;
inline constexpr int kMenuProjectProcedures = 163;
inline constexpr int kMenuProjectProcedure = 164;
inline constexpr int kMenuProjectScalar = 165;
inline constexpr int kMenuProjectMatrix = 166;
inline constexpr int kMenuProjectLists = 167;
inline constexpr int kMenuProjectScalars = 168;
inline constexpr int kMenuProjectMatrices = 171;
inline constexpr int kMenuProjectNamelist = 32764;
inline constexpr int kMenuProjectTable = 32765;
inline constexpr int kMenuProjectString = 32766;
inline constexpr int kMenuProjectOutputWindow = 32767;

struct ProjectMenu {
  int id;
  std::span<const MenuEntry> entries;
};

inline constexpr MenuEntry kOpenFolderEntry = {0, kCommandOpenFolder, "Open Folder"};
inline constexpr MenuEntry kCopyNameEntry = {0, kCommandEditCopy, "Copy Name"};
inline constexpr MenuEntry kDeleteEntry = {0, kCommandEditClear, "Delete"};
inline constexpr MenuEntry kEditEntry = {0, kCommandEditItem, "Edit"};
inline constexpr MenuEntry kProjectVariablesMenu[] = {kOpenFolderEntry,
                                                      {0, kCommandNewVariable, "New Variable..."},
                                                      {0, kCommandEditClear, "Delete All..."}};
inline constexpr MenuEntry kProjectVariableMenu[] = {kEditEntry,
                                                     {0, kCommandRenameItem, "Rename"},
                                                     {0, kCommandSortVariable, "Sort..."},
                                                     kCopyNameEntry,
                                                     kDeleteEntry};
inline constexpr MenuEntry kProjectListsMenu[] = {kOpenFolderEntry,
                                                  {0, kCommandNewNamelist, "New Namelist..."}};
inline constexpr MenuEntry kProjectNamelistMenu[] = {kEditEntry, kCopyNameEntry, kDeleteEntry};
inline constexpr MenuEntry kProjectScalarsMenu[] = {kOpenFolderEntry,
                                                    {0, kCommandNewScalar, "New Scalar..."}};
inline constexpr MenuEntry kProjectScalarMenu[] = {kEditEntry, kCopyNameEntry, kDeleteEntry};
inline constexpr MenuEntry kProjectMatricesMenu[] = {kOpenFolderEntry,
                                                     {0, kCommandNewMatrix, "New Matrix..."}};
inline constexpr MenuEntry kProjectMatrixMenu[] = {kEditEntry, kCopyNameEntry, kDeleteEntry};
inline constexpr MenuEntry kProjectStringMenu[] = {kEditEntry, kCopyNameEntry};
inline constexpr MenuEntry kProjectProceduresMenu[] = {
    kOpenFolderEntry, {0, kCommandNewProcedure, "New Procedure..."}};
inline constexpr MenuEntry kProjectProcedureMenu[] = {
    {0, kCommandRunProcedure, "Run"}, kEditEntry, kCopyNameEntry, kDeleteEntry};
inline constexpr MenuEntry kProjectOutputWindowMenu[] = {{0, kCommandEditItem, "Open"},
                                                         kCopyNameEntry};
inline constexpr MenuEntry kProjectTableMenu[] = {
    {0, kCommandEditItem, "Open"}, kCopyNameEntry, kDeleteEntry};
inline constexpr MenuEntry kProjectOtherItemMenu[] = {kCopyNameEntry};
inline constexpr MenuEntry kProjectOtherFolderMenu[] = {kOpenFolderEntry};

inline constexpr ProjectMenu kProjectMenus[] = {
    {kMenuProjectVariables, kProjectVariablesMenu},
    {kMenuProjectVariable, kProjectVariableMenu},
    {kMenuProjectLists, kProjectListsMenu},
    {kMenuProjectNamelist, kProjectNamelistMenu},
    {kMenuProjectScalars, kProjectScalarsMenu},
    {kMenuProjectScalar, kProjectScalarMenu},
    {kMenuProjectMatrices, kProjectMatricesMenu},
    {kMenuProjectMatrix, kProjectMatrixMenu},
    {kMenuProjectString, kProjectStringMenu},
    {kMenuProjectProcedures, kProjectProceduresMenu},
    {kMenuProjectProcedure, kProjectProcedureMenu},
    {kMenuProjectOutputWindow, kProjectOutputWindowMenu},
    {kMenuProjectTable, kProjectTableMenu},
    {kMenuProjectOtherItem, kProjectOtherItemMenu},
    {kMenuProjectOtherFolder, kProjectOtherFolderMenu},
};

// The entries of project menu id (empty for an unknown id).
constexpr std::span<const MenuEntry> FindProjectMenu(int id) {
  for (const ProjectMenu& m : kProjectMenus)
    if (m.id == id) return m.entries;
  return {};
}

// The right-button menu of the command editor (the first submenu of resource 144).
inline constexpr int kMenuEditorView = 144;
inline constexpr MenuEntry kEditorViewMenu[] = {
    {0, kCommandRun},
    {0, 0},
    {0, kCommandEditCut},
    {0, kCommandEditCopy},
    {0, kCommandEditPaste},
    {0, 0},
    {0, kCommandInsertCommand, "Insert &Command..."},
    {0, kCommandInsertFilePath},
    {0, kCommandInsertTextFile},
    {0, 0},
    {0, kCommandEditFind},
    {0, kCommandEditReplace},
};

// The main frame's accelerators: a command id and its key in Qt's portable key text.
struct AcceleratorEntry {
  int id;
  std::string_view key;
};

inline constexpr AcceleratorEntry kMainAccelerators[] = {
    {kCommandFileNew, "Ctrl+N"},         {kCommandFileOpen, "Ctrl+O"}, {kCommandFileSave, "Ctrl+S"},
    {kCommandFilePrint, "Ctrl+P"},       {kCommandEditCut, "Ctrl+X"},  {kCommandEditCopy, "Ctrl+C"},
    {kCommandEditPaste, "Ctrl+V"},       {kCommandEditClear, "Del"},   {kCommandRun, "Ctrl+R"},
    {kCommandStopRunning, "Ctrl+Break"}, {kCommandGoTo, "Ctrl+G"},
};

// The string table: the texts the application shows by number.
struct StringEntry {
  int id;
  std::string_view text;
};

inline constexpr int kStringProjectTemplate = 131;
inline constexpr int kStringInsertCommand = 138;
// The captions of the Options and Project Settings sheets.
inline constexpr int kStringOptions = 130;
inline constexpr int kStringProjectSettings = 132;
// Numbers of this application's own, above the framework's.
inline constexpr int kStringOnlyOneProject = 61700;
inline constexpr int kStringNotAvailable = 61701;

inline constexpr StringEntry kStrings[] = {
    {129,
     "\nUntitled \nText/Command Document\nVOSKAR Files (*.tbk)\n.tbk\nVOSKAR CommandFile\nVOSKAR "
     "Command File\nTEXT\nVOSKAR Files\n"},
    {kStringOptions, "Options"},
    {kStringProjectTemplate,
     "\nUntitled Project \nProject\nProjects (*.tpj)\n.tpj\nVOSKAR  Project\nVOSKAR Project "
     "File\nVOSKAR Project\nVOSKAR Project File\n"},
    {kStringProjectSettings, "Project Settings"},
    {133, "\n\n\n\n\n\n\n\n"},
    {134, "\n\n\n\n\n\n\n\n"},
    {135, "\n\n\nVOSKAR  Files (*.tbk)\n.tbk\n\n\n\n\n"},
    {136, "\nUntitled Output \n\nVOSKAR Files (*.tbk)\n.tbk\n\n\n\n\n"},
    {137, "\n\n\n\n\n\n\n\n"},
    {kStringInsertCommand, "Insert Command"},
    {140, "\nPlot\n\nWindows Metafile (*.wmf)\n.wmf\n\n\n\n\n"},
    {kStringOnlyOneProject,
     "Only one project can be open at a time.  If you wish to create a\r\nnew project, the "
     "current project must be closed."},
    {kStringNotAvailable, "%s is not available in this version."},
    {kPaneClock, kPaneClockSizing},
    {kPaneLineColumn, kPaneLineColumnSizing},
    {kPaneRunProgress, kPaneRunProgressSizing},
};

// The text of string id, or "" when there is none.
constexpr std::string_view FindString(int id) {
  for (const StringEntry& s : kStrings)
    if (s.id == id) return s.text;
  for (const FunctionString& s : kFunctionStrings)
    if (s.id == id) return s.text;
  for (const CatalogueString& s : kCatalogueStrings)
    if (s.id == id) return s.text;
  return {};
}

// Field n (0-based, "\n" separated) of a document template's string.
constexpr std::string_view TemplateField(std::string_view text, int n) {
  for (; n > 0; --n) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace tbk::res
