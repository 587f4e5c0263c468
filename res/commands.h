// Command identifiers of the desktop application's menus, toolbar and bars, and the texts of
// its status panes. The one action registry of the main frame is keyed by these numbers.
#pragma once

#include <string_view>

namespace tbk::res {

inline constexpr int kCommandFileNew = 57600;
inline constexpr int kCommandFileOpen = 57601;
inline constexpr int kCommandFileSave = 57603;
inline constexpr int kCommandOpenProject = 32904;
inline constexpr int kCommandAppExit = 57665;
// File > Recent Project: one id per entry of the recent-project list.
inline constexpr int kCommandRecentProjectFirst = 25000;
inline constexpr int kCommandRecentProjectLast = 25015;
inline constexpr int kCommandFilePageSetup = 57606;
inline constexpr int kCommandFilePrint = 57607;
inline constexpr int kCommandEditCopy = 57634;
inline constexpr int kCommandEditCut = 57635;
inline constexpr int kCommandEditPaste = 57637;
inline constexpr int kCommandEditClear = 57632;
inline constexpr int kCommandInsertIntoProject = 32969;
inline constexpr int kCommandRun = 32778;
inline constexpr int kCommandStopRunning = 32848;
inline constexpr int kCommandPause = 165;
inline constexpr int kCommandProjectWindow = 167;
inline constexpr int kCommandDataEditor = 32935;
inline constexpr int kCommandOutputWindow = 32780;
inline constexpr int kCommandOptions = 32784;
inline constexpr int kCommandInsertCommand = 32838;
inline constexpr int kCommandSaveAll = 32950;
inline constexpr int kCommandDrawSample = 32952;
inline constexpr int kCommandRejectSample = 32921;
// The project window's commands (its tree and right-button menus) and the main frame's New
// commands that those menus offer.
inline constexpr int kCommandOpenFolder = 32865;
inline constexpr int kCommandEditItem = 32868;
inline constexpr int kCommandRenameItem = 32934;
inline constexpr int kCommandSortVariable = 32953;
inline constexpr int kCommandRunProcedure = 32957;
inline constexpr int kCommandNewVariable = 32880;
inline constexpr int kCommandNewNamelist = 32877;
inline constexpr int kCommandNewScalar = 32878;
inline constexpr int kCommandNewMatrix = 32932;
inline constexpr int kCommandNewProcedure = 32867;
inline constexpr int kCommandProjectSettings = 32855;
inline constexpr int kCommandAppAbout = 57664;
// The text windows' commands.
inline constexpr int kCommandFileClose = 57602;
inline constexpr int kCommandFilePrintDirect = 57608;
inline constexpr int kCommandFilePrintPreview = 57609;
inline constexpr int kCommandEditClearAll = 57633;
inline constexpr int kCommandEditFind = 57636;
inline constexpr int kCommandEditReplace = 57641;
inline constexpr int kCommandEditSelectAll = 57642;
inline constexpr int kCommandGoTo = 32874;
// The command editor's commands.
inline constexpr int kCommandRunMultipleTimes = 32779;
inline constexpr int kCommandInsertFilePath = 32864;
inline constexpr int kCommandInsertTextFile = 32913;
// The bars, shown and hidden by the bar menu.
inline constexpr int kBarToolbar = 59392;
inline constexpr int kBarStatus = 59393;
inline constexpr int kBarCommand = 70;

// The status panes: their ids and the texts that size them.
inline constexpr int kPaneLineColumn = 59043;
inline constexpr int kPaneRunProgress = 59044;
inline constexpr int kPaneClock = 59042;
inline constexpr std::string_view kPaneLineColumnSizing = "LN 000, COL 000";
inline constexpr std::string_view kPaneRunProgressSizing = "Running: Line 9999/9999";
inline constexpr std::string_view kPaneClockSizing = "000:000";

// The toolbar "Standard" (0: a separator).
inline constexpr int kStandardToolbar[] = {kCommandFileNew,
                                           kCommandFileOpen,
                                           kCommandFileSave,
                                           0,
                                           kCommandFilePrint,
                                           0,
                                           kCommandEditCut,
                                           kCommandEditCopy,
                                           kCommandEditPaste,
                                           0,
                                           kCommandInsertIntoProject,
                                           0,
                                           kCommandRun,
                                           kCommandStopRunning,
                                           kCommandPause,
                                           0,
                                           kCommandProjectWindow,
                                           kCommandDataEditor,
                                           kCommandOutputWindow};

// The commands the desktop application has and their menu texts (accelerators: res/menus.h).
struct CommandDefinition {
  int id;
  std::string_view text;
};

inline constexpr CommandDefinition kCommands[] = {
    {kCommandFileNew, "&New"},
    {kCommandFileOpen, "&Open..."},
    {kCommandFileSave, "&Save"},
    {kCommandFilePageSetup, "Page Set&up..."},
    {kCommandFilePrint, "&Print..."},
    {kCommandEditCut, "Cu&t"},
    {kCommandEditCopy, "&Copy"},
    {kCommandEditPaste, "&Paste"},
    {kCommandEditClear, "Cle&ar"},
    {kCommandEditClearAll, "Clear A&ll"},
    {kCommandEditFind, "&Find..."},
    {kCommandEditReplace, "R&eplace..."},
    {kCommandEditSelectAll, "Select &All"},
    {kCommandGoTo, "&Go To..."},
    {kCommandRunMultipleTimes, "Run Line &Multiple Times..."},
    {kCommandInsertFilePath, "Insert File &Path..."},
    {kCommandInsertTextFile, "Insert &Text File..."},
    {kCommandFileClose, "&Close"},
    {kCommandFilePrintDirect, "&Print"},
    {kCommandFilePrintPreview, "Print Pre&view"},
    {kCommandInsertIntoProject, "Insert into Project"},
    {kCommandRun, "&Run"},
    {kCommandStopRunning, "&Stop Running"},
    {kCommandPause, "Pause"},
    {kCommandProjectWindow, "&Project"},
    {kCommandDataEditor, "&Data Editor"},
    {kCommandOutputWindow, "&Output"},
    {kCommandOptions, "&Options..."},
    {kCommandInsertCommand, "&Command..."},
    {kCommandSaveAll, "Save A&ll"},
    {kCommandDrawSample, "&Draw..."},
    {kCommandRejectSample, "&Reject..."},
    {kCommandProjectSettings, "Se&ttings..."},
    {kCommandAppAbout, "&About VOSKAR..."},
    {kCommandOpenProject, "Open Pro&ject..."},
    {kCommandAppExit, "E&xit"},
    {kBarToolbar, "&Toolbar"},
    {kBarStatus, "&Status Bar"},
    {kBarCommand, "&Command"},
};

// Draw Sample (template 229) and Reject (template 535).
inline constexpr int kDialogDrawSample = 229;
inline constexpr int kEditDrawCount = 1161;
inline constexpr int kCheckDrawReplacement = 1162;
inline constexpr int kDialogReject = 535;
inline constexpr int kRadioRejectFromSample = 1140;
inline constexpr int kRadioRejectNewSample = 1086;
inline constexpr int kEditRejectExpression = 1073;
inline constexpr int kButtonRejectHelp = 1173;
inline constexpr int kComboCommandBar = 1186;
// The command editor: "Run commands" (template 141) and its toolbar (template 544, bar 170).
inline constexpr int kDialogRunTimes = 141;
inline constexpr int kEditRunTimes = 1001;
inline constexpr int kDialogEditorToolbar = 544;
inline constexpr int kComboNameList = 1168;
inline constexpr int kBarEditorToolbar = 170;

}  // namespace tbk::res
