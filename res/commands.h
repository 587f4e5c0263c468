// Command identifiers of the desktop application's menus, toolbar and bars, and the texts of
// its status panes. The one action registry of the main frame is keyed by these numbers.
#pragma once

#include <string_view>

namespace tbk::res {

// Gives the menus, the toolbar and the bars one number space, so that a click on any of them leads
// to the same action through the same id. kStandardToolbar sets out buttons by these numbers and
// kCommands supplies their menu texts, so both stand below the constants they use. Because 0 means
// a separator in the toolbar, no command may have the number 0. Recent projects and open windows
// get ranges of ids and no rows in kCommands. The dialog and control ids at the end are not
// commands and have no rows there either.
inline constexpr int kCommandFileNew = 57600;
inline constexpr int kCommandFileOpen = 57601;
inline constexpr int kCommandFileSave = 57603;
inline constexpr int kCommandOpenProject = 32904;
inline constexpr int kCommandAppExit = 57665;
// File > Recent Project: one id per entry of the recent-project list.
inline constexpr int kCommandRecentProjectFirst = 25000;
// The bound is inclusive: 25000 to 25015 makes 16 entries, and entry i, counted from 0, has the
// number 25000 + i. A longer list would hand out 25016 and up, which a test against these two
// bounds does not take for a recent project.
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
// Small numbers such as this one share their space with the bars, where 70 is the command bar and
// 170 the command editor's toolbar. A new id has to be checked against the bars as well as the
// commands.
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
// This id, kCommandOpenFolder and kCommandRenameItem have no row in kCommands, so a search for
// their text there finds nothing and a menu that shows them must get its labels elsewhere. The
// other ids of this group do have rows.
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
// The main menu's project, run, tools and help commands.
inline constexpr int kCommandSaveProjectAs = 32905;
inline constexpr int kCommandCloseProject = 32906;
inline constexpr int kCommandImportVariables = 32887;
// Import and export have the same text in kCommands, "&Variables...", and differ only by number. A
// command can therefore not be recognised by its text.
inline constexpr int kCommandExportVariables = 32888;
inline constexpr int kCommandSampleAll = 32919;
inline constexpr int kCommandSampleRange = 32922;
inline constexpr int kCommandSampleInclude = 32920;
inline constexpr int kCommandReset = 32809;
inline constexpr int kCommandRunFile = 32915;
inline constexpr int kCommandScalarCalculator = 32769;
inline constexpr int kCommandMatrixCalculator = 32785;
inline constexpr int kCommandReviewTables = 32931;
inline constexpr int kCommandHelpTopics = 57667;
inline constexpr int kCommandHelpOnHelp = 57668;
inline constexpr int kCommandDocumentation = 33023;
inline constexpr int kCommandWebSite = 32933;
// The Model menu: one id per model dialog, 51000 to 51047, and Gen. Maximum Entropy.
inline constexpr int kCommandModelFirst = 51000;
// Inclusive, so there are 48 models and id - 51000 runs from 0 to 47. The numbers agree with the
// catalogue in res/command_catalogue.h: 51026 is Probit in the menu and PROBIT in the wizard.
inline constexpr int kCommandModelLast = 51047;
// A wider bound than the models need: 51048 to 51500 pass a test against it but have no row in
// kCommands, so code that handles the whole range must cope with a number that has no text.
inline constexpr int kCommandModelRangeLast = 51500;
// Lies outside 51000 to 51500, although its row in kCommands stands among the models, between
// MLogit and Lognormal. A range test for model commands misses it, so it needs a case of its own.
inline constexpr int kCommandMaximumEntropy = 33022;
// The text windows' commands.
inline constexpr int kCommandFileClose = 57602;
// A separate command from kCommandFilePrint: the text here is "&Print" and the other's is
// "&Print...", so the two must not be merged on the strength of their names.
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
// The Window menu's arrangements of the child windows.
inline constexpr int kCommandWindowArrange = 57649;
inline constexpr int kCommandWindowCascade = 57650;
inline constexpr int kCommandWindowTile = 57651;
inline constexpr int kCommandWindowSplit = 57653;
// The Window menu's list of open windows: one id per entry.
inline constexpr int kCommandWindowListFirst = 0xFF00;
// The bars, shown and hidden by the bar menu.
inline constexpr int kBarToolbar = 59392;
inline constexpr int kBarStatus = 59393;
// A bar's id doubles as the id of the menu item that shows or hides it, which is why the three
// bars have rows in kCommands. Its text "&Command" differs from that of kCommandInsertCommand only
// by the dots.
inline constexpr int kBarCommand = 70;

// The status panes: their ids and the texts that size them.
inline constexpr int kPaneLineColumn = 59043;
inline constexpr int kPaneRunProgress = 59044;
inline constexpr int kPaneClock = 59042;
// Sets the pane's width for three digits each of line and column. If the pane's wording changes,
// this sample has to change with it, since the width follows the sample and not the text shown
// later.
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
  // The number to search by. It occurs once in kCommands, so the first match is the only one.
  int id;
  // On Windows the character after & becomes the underlined key of the item, so "E&xit" answers to
  // x. Where the text is shown outside a menu, the & has to be taken out first.
  std::string_view text;
};

// The rows are not in order of number: 33022 stands between 51014 and 51015, and the bars come
// last with 70 after 59393. A lookup has to scan the table or build a map from it; a binary search
// would miss rows.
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
    {kCommandWindowCascade, "&Cascade"},
    {kCommandWindowTile, "&Tile"},
    {kCommandWindowArrange, "&Arrange Icons"},
    {kCommandWindowSplit, "S&plit"},
    {kCommandOptions, "&Options..."},
    {kCommandInsertCommand, "&Command..."},
    {kCommandSaveAll, "Save A&ll"},
    {kCommandDrawSample, "&Draw..."},
    {kCommandRejectSample, "&Reject..."},
    {kCommandProjectSettings, "Se&ttings..."},
    {kCommandAppAbout, "&About VOSKAR..."},
    {kCommandOpenProject, "Open Pro&ject..."},
    {kCommandAppExit, "E&xit"},
    {kCommandSaveProjectAs, "Save Project &As..."},
    {kCommandCloseProject, "Close Pro&ject"},
    {kCommandNewVariable, "&Variable..."},
    {kCommandNewNamelist, "&Namelist..."},
    {kCommandNewMatrix, "&Matrix..."},
    {kCommandNewScalar, "&Scalar..."},
    {kCommandNewProcedure, "&Procedure..."},
    {kCommandImportVariables, "&Variables..."},
    {kCommandExportVariables, "&Variables..."},
    {kCommandSortVariable, "S&ort Variable..."},
    {kCommandSampleAll, "&All"},
    {kCommandSampleRange, "Ra&nge..."},
    {kCommandSampleInclude, "&Include..."},
    {kCommandReset, "R&eset"},
    {kCommandRunFile, "Run &File..."},
    {kCommandRunProcedure, "Run &Procedure..."},
    {kCommandScalarCalculator, "&Scalar Calculator"},
    {kCommandMatrixCalculator, "&Matrix Calculator"},
    {kCommandReviewTables, "&Review Tables..."},
    {kCommandHelpTopics, "&Help Topics"},
    {kCommandHelpOnHelp, "&Using Help"},
    {kCommandDocumentation, "&Documentation"},
    {kCommandWebSite, "VOSKAR &Web Site"},
    {51000, "ARMAX"},
    {51001, "Bivariate Probit"},
    {51002, "Boxcox"},
    {51003, "Crosstab"},
    {51004, "Discrete Choice"},
    {51005, "Descriptive Statistics"},
    {51006, "Integrate Function"},
    {51007, "Plot Function"},
    {51008, "Frontier"},
    {51009, "Grouped Data"},
    {51010, "Histogram"},
    {51011, "HREG"},
    {51012, "Identify/Spectral"},
    {51013, "Incidental"},
    {51014, "MLogit"},
    {kCommandMaximumEntropy, "Gen. Maximum Entropy"},
    {51015, "Lognormal"},
    {51016, "Maximize Function"},
    {51017, "Minimize Function"},
    {51018, "Plot Matrix"},
    {51019, "MScore"},
    {51020, "NegBin"},
    {51021, "Nested Logit"},
    {51022, "NLSURE"},
    {51023, "Kernel Density"},
    {51024, "NTobit"},
    {51025, "Ordered"},
    {51026, "Probit"},
    {51027, "Tobit"},
    {51028, "Truncation"},
    {51029, "Plot Variables"},
    {51030, "Poisson"},
    {51031, "Regression"},
    {51032, "Selection"},
    {51033, "SURE"},
    {51034, "Switching Regressions"},
    {51035, "TSCS"},
    {51036, "Wald"},
    {51037, "2SLS"},
    {51038, "3SLS"},
    {51039, "MProbit"},
    {51040, "BTobit"},
    {51041, "Multiple Scatter Plots"},
    {51042, "NLSQ"},
    {51043, "Logit"},
    {51044, "Survival: Parametric"},
    {51045, "Survival: Nonparametric"},
    {51046, "Survival: Semiparametric"},
    {51047, "Multnomial Probit, HEV, RPL"},
    {kBarToolbar, "&Toolbar"},
    {kBarStatus, "&Status Bar"},
    {kBarCommand, "&Command"},
};

// Draw Sample (template 229) and Reject (template 535).
inline constexpr int kDialogDrawSample = 229;
// Control ids need to be unique only inside their own dialog, unlike the command ids above, which
// share one space across the whole application.
inline constexpr int kEditDrawCount = 1161;
inline constexpr int kCheckDrawReplacement = 1162;
inline constexpr int kDialogReject = 535;
inline constexpr int kRadioRejectFromSample = 1140;
// The pair is neither adjacent nor ascending, 1140 and then 1086, so a loop from the first to the
// last does not reach both buttons. Each has to be named.
inline constexpr int kRadioRejectNewSample = 1086;
inline constexpr int kEditRejectExpression = 1073;
inline constexpr int kButtonRejectHelp = 1173;
inline constexpr int kComboCommandBar = 1186;
// The command editor: "Run commands" (template 141) and its toolbar (template 544, bar 170).
inline constexpr int kDialogRunTimes = 141;
inline constexpr int kEditRunTimes = 1001;
inline constexpr int kDialogEditorToolbar = 544;
inline constexpr int kComboNameList = 1168;
// The bar's number and its template's number are different things: 544 finds the layout of the
// toolbar, while 170 stands for the bar itself among the bars and commands.
inline constexpr int kBarEditorToolbar = 170;

}  // namespace tbk::res
