// The dialog templates of the desktop application: each dialog's caption and size and its
// controls in tab order, positions and sizes in dialog units (a quarter of the font's average
// character width across, an eighth of its height down). One builder in gui/shell makes a
// window of a template; each control's objectName is its id. Text controls of id -1 have no
// name of their own.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "res/commands.h"
#include "res/dialogs.h"
#include "res/settings_dialogs.h"

namespace tbk::res {

enum class ControlKind : unsigned char {
  kText,           // a static line of text; a "&" letter moves to the next control
  kEdit,           // a one-line edit field
  kCheckBox,       // an automatic check box
  kRadioButton,    // an automatic radio button, exclusive within its group
  kPushButton,     // a push button
  kDefPushButton,  // the default push button (Enter)
  kGroupBox,       // a frame with a title
  kAnimation,      // an animation control (shows no clip on this platform)
  kListBox,        // a list of single-choice entries, one per "\n"-separated line of its text
  kProgress,       // a progress bar
  kDropList,       // a drop-down list of fixed choices, one per "\n"-separated line; closed height
  kComboBox,       // a drop-down list of choices
  kMultiLineEdit,  // an edit field of several lines; Tab moves on
  kListView,       // a list of rows in columns under a header; the dialog makes the columns
};

// Style bits of a control.
inline constexpr unsigned kStyleGroup = 1u;      // starts a group (radio buttons)
inline constexpr unsigned kStyleDisabled = 2u;   // created disabled
inline constexpr unsigned kStyleNumber = 4u;     // an edit field that takes digits only
inline constexpr unsigned kStyleAccepts = 8u;    // the button closes the dialog as accepted
inline constexpr unsigned kStyleRejects = 16u;   // the button closes the dialog as cancelled
inline constexpr unsigned kStyleReadOnly = 32u;  // an edit field the user cannot change
inline constexpr unsigned kStyleEditable = 64u;  // a drop-down list whose text may be typed

inline constexpr int kIdStatic = -1;

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string_view text;
  int x, y, cx, cy;
  unsigned style = 0;
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  int cx, cy;
  std::span<const ControlTemplate> controls;
};

// Draw Sample (Project > Set Sample > Draw).
inline constexpr ControlTemplate kDrawSampleControls[] = {
    {ControlKind::kText, kIdStatic, "&Number of observations:", 7, 9, 90, 8},
    {ControlKind::kEdit, kEditDrawCount, "0", 100, 7, 70, 12, kStyleNumber},
    {ControlKind::kCheckBox, kCheckDrawReplacement, "Sample with &replacement", 7, 27, 150, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 66, 48, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 120, 48, 50, 14, kStyleRejects},
};

// Reject (Project > Set Sample > Reject).
inline constexpr ControlTemplate kRejectControls[] = {
    {ControlKind::kRadioButton, kRadioRejectFromSample,
     "&Reject observations from the current sample", 7, 7, 190, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioRejectNewSample, "&Define a new sample", 7, 20, 190, 10},
    {ControlKind::kText, kIdStatic, "Using &expression:", 7, 38, 190, 8, kStyleGroup},
    {ControlKind::kEdit, kEditRejectExpression, "", 7, 49, 196, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 77, 70, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 131, 70, 50, 14, kStyleRejects},
    // No help files on this platform: the button says so.
    {ControlKind::kPushButton, kButtonRejectHelp, "?", 185, 70, 18, 14},
};

// "Stopping Execution...": no button; it closes itself at the end of the run.
inline constexpr int kDialogStopExecution = 531;
inline constexpr int kAnimationStopExecution = 1096;
inline constexpr ControlTemplate kStopExecutionControls[] = {
    {ControlKind::kAnimation, kAnimationStopExecution, "", 7, 7, 20, 20},
    {ControlKind::kText, kIdStatic, "Please wait while the program stops the command execution...",
     34, 12, 250, 8},
};

// File > New when several templates make new documents: the names of their documents, in the
// order the templates were registered.
inline constexpr int kDialogNewType = 30721;
inline constexpr int kListNewType = 30722;
inline constexpr ControlTemplate kNewTypeControls[] = {
    {ControlKind::kText, kIdStatic, "&New", 7, 7, 100, 8},
    {ControlKind::kListBox, kListNewType, "", 7, 18, 100, 60},
    {ControlKind::kDefPushButton, kIdOk, "OK", 114, 18, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 114, 36, 50, 14, kStyleRejects},
};

// Go To (Ctrl+G in a text window): modeless; every invocation makes a new one.
inline constexpr int kDialogGoTo = 523;
inline constexpr int kEditGoToLine = 1048;
inline constexpr int kListGoToWhat = 1049;
inline constexpr int kButtonGoTo = 1050;
inline constexpr int kTextGoToNote = 1052;
inline constexpr ControlTemplate kGoToControls[] = {
    {ControlKind::kText, kIdStatic, "Go to &what:", 7, 7, 70, 8},
    {ControlKind::kListBox, kListGoToWhat, "Line", 7, 18, 70, 44},
    {ControlKind::kText, kIdStatic, "&Enter line number:", 84, 7, 95, 8},
    {ControlKind::kEdit, kEditGoToLine, "1", 84, 18, 95, 12, kStyleNumber},
    {ControlKind::kText, kTextGoToNote, "", 84, 34, 95, 26},
    {ControlKind::kDefPushButton, kButtonGoTo, "&Go To", 75, 68, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Close", 129, 68, 50, 14, kStyleRejects},
};

// The pages of the output window's status pane: "Status" (the command being run, the progress
// bar and the optimiser's display) and "Trace" (its text is made by the page itself).
inline constexpr int kDialogStatusPage = 537;
inline constexpr int kDialogTracePage = 538;
inline constexpr int kTabOutputStatus = 1067;
inline constexpr int kEditTrace = 171;
inline constexpr int kTextStatusCommand = 1102;
inline constexpr int kTextStatusTrial = 1157;
inline constexpr int kTextStatusStep = 1159;
inline constexpr int kTextIterFirst = 1116;
inline constexpr int kTextIterLatest = 1117;
inline constexpr int kTextFunctionFirst = 1118;
inline constexpr int kTextFunctionLatest = 1119;
inline constexpr int kTextDerivativeFirst = 1120;
inline constexpr int kTextDerivativeLatest = 1121;
inline constexpr int kTextStatusChanges = 1112;
inline constexpr int kProgressStatus = 1098;
inline constexpr int kTextStatusIterations = 1105;
inline constexpr int kTextStatusExtra = 1122;
inline constexpr int kGroupStatusOptimization = 1104;
// The optimiser's display: every control that is shown and hidden with it.
inline constexpr int kOptimizationDisplay[] = {1106,
                                               1111,
                                               1113,
                                               1114,
                                               1115,
                                               1156,
                                               1158,
                                               kGroupStatusOptimization,
                                               kTextStatusExtra,
                                               kTextStatusIterations,
                                               kTextIterFirst,
                                               kTextIterLatest,
                                               kTextFunctionFirst,
                                               kTextFunctionLatest,
                                               kTextDerivativeFirst,
                                               kTextDerivativeLatest,
                                               kTextStatusChanges,
                                               kTextStatusTrial,
                                               kTextStatusStep};
inline constexpr ControlTemplate kStatusPageControls[] = {
    {ControlKind::kGroupBox, 1110, "Current Command", 4, 1, 150, 43},
    {ControlKind::kText, 1126, "Command:", 10, 13, 40, 8},
    {ControlKind::kText, kTextStatusCommand, "", 52, 13, 98, 8},
    {ControlKind::kProgress, kProgressStatus, "", 10, 27, 140, 9},
    {ControlKind::kGroupBox, kGroupStatusOptimization, "Optimization", 158, 1, 262, 43},
    {ControlKind::kText, 1106, "Iterations:", 164, 11, 38, 8},
    {ControlKind::kText, kTextStatusIterations, "", 204, 11, 86, 8},
    {ControlKind::kText, 1156, "Trial:", 290, 11, 22, 8},
    {ControlKind::kText, kTextStatusTrial, "", 312, 11, 16, 8},
    {ControlKind::kText, 1158, "Step Length:", 329, 11, 46, 8},
    {ControlKind::kText, kTextStatusStep, "", 376, 11, 42, 8},
    {ControlKind::kText, 1113, "Iter", 164, 20, 24, 8},
    {ControlKind::kText, 1114, "Function", 190, 20, 50, 8},
    {ControlKind::kText, 1115, "Derivative", 242, 20, 50, 8},
    {ControlKind::kText, kTextIterFirst, "0", 164, 28, 24, 8},
    {ControlKind::kText, kTextFunctionFirst, "0", 190, 28, 50, 8},
    {ControlKind::kText, kTextDerivativeFirst, "0", 242, 28, 50, 8},
    {ControlKind::kText, kTextIterLatest, "0", 164, 35, 24, 8},
    {ControlKind::kText, kTextFunctionLatest, "0", 190, 35, 50, 8},
    {ControlKind::kText, kTextDerivativeLatest, "0", 242, 35, 50, 8},
    {ControlKind::kText, kTextStatusExtra, "", 294, 20, 1, 23},
    {ControlKind::kText, 1111, "Changes:", 300, 20, 40, 8},
    {ControlKind::kText, kTextStatusChanges, "", 300, 28, 118, 8},
};

// The dialogs the engine shows through its dialog module (texts from res/dialogs.h).
inline constexpr ControlTemplate kDataAreaCellsControls[] = {
    {ControlKind::kText, kIdStatic, kEditDialogs[0].text, 7, 7, 226, 8},
    {ControlKind::kEdit, kEditDataAreaCells, "", 7, 20, 120, 12, kStyleNumber},
    {ControlKind::kDefPushButton, kIdOk, "OK", 129, 40, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 183, 40, 50, 14, kStyleRejects},
};
inline constexpr ControlTemplate kObservationCountControls[] = {
    {ControlKind::kText, kIdStatic, kEditDialogs[1].text, 7, 7, 226, 8},
    {ControlKind::kEdit, kEditObservationCount, "", 7, 20, 120, 12, kStyleNumber},
    {ControlKind::kDefPushButton, kButtonObservationCountOk, "OK", 129, 40, 50, 14,
     kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kButtonObservationCountCancel, "Cancel", 183, 40, 50, 14,
     kStyleRejects},
};
inline constexpr ControlTemplate kProcedureScalarControls[] = {
    {ControlKind::kText, kIdStatic, kEditDialogs[2].text, 7, 7, 226, 8},
    {ControlKind::kText, kTextProcedureScalarName, "", 7, 20, 60, 8},
    {ControlKind::kEdit, kEditProcedureScalarValue, "", 70, 18, 100, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 129, 38, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 183, 38, 50, 14, kStyleRejects},
};

// Tools > Options, a sheet of five pages (ids: res/settings_dialogs.h).
inline constexpr ControlTemplate kOptionsViewControls[] = {
    {ControlKind::kCheckBox, kCheckShowStatusBar, "Display &Status Bar", 14, 14, 160, 10},
    {ControlKind::kCheckBox, kCheckShowToolBar, "Display &Tool Bar", 14, 30, 160, 10},
    {ControlKind::kCheckBox, kCheckShowCommandBar, "Display &Command Bar", 14, 46, 160, 10},
};
inline constexpr ControlTemplate kOptionsEditorControls[] = {
    {ControlKind::kGroupBox, kGroupEditorFont, "Font", 7, 7, 236, 42},
    {ControlKind::kEdit, kEditFontDescription, "", 14, 23, 152, 12, kStyleReadOnly},
    {ControlKind::kPushButton, kButtonChooseFont, "Choose &Font...", 172, 22, 64, 14},
    {ControlKind::kCheckBox, kCheckAutoWordSelection, "Automatic &Word Selection", 14, 60, 160, 10},
    {ControlKind::kCheckBox, kCheckShowEditorToolBar, "Show Editor &Tool Bar", 14, 76, 160, 10},
};
inline constexpr ControlTemplate kOptionsProjectsControls[] = {
    {ControlKind::kGroupBox, kGroupDefaultMemory, "Default memory allocation", 7, 7, 236, 40},
    {ControlKind::kText, kIdStatic, "Data &Cells:", 14, 25, 44, 8},
    {ControlKind::kEdit, kEditDefaultCells, "", 60, 23, 72, 12, kStyleNumber},
    {ControlKind::kText, kIdStatic, "=", 138, 25, 8, 8},
    {ControlKind::kEdit, kEditDefaultMegabytes, "", 148, 23, 56, 12, kStyleReadOnly},
    {ControlKind::kText, kIdStatic, "MB", 210, 25, 20, 8},
};
inline constexpr ControlTemplate kOptionsExecutionControls[] = {
    {ControlKind::kGroupBox, kGroupDuringExecution, "During command execution", 7, 7, 236, 100},
    {ControlKind::kCheckBox, kCheckBringOutputToFront, "&Bring output window to front", 14, 22, 200,
     10},
    {ControlKind::kCheckBox, kCheckShowErrorBoxes, "&Show error message dialog boxes", 14, 38, 200,
     10},
    {ControlKind::kText, kIdStatic, "Prefer:", 14, 58, 60, 8, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFasterExecution, "&Faster command execution", 24, 72, 200, 10,
     kStyleGroup},
    {ControlKind::kRadioButton, kRadioResponsiveness, "&Greater user interface responsiveness", 24,
     88, 200, 10},
};
inline constexpr ControlTemplate kOptionsTraceControls[] = {
    {ControlKind::kText, kIdStatic, "Save trace file where:", 7, 9, 160, 8},
    {ControlKind::kRadioButton, kRadioTraceProgramFolder, "Same folder as program in Program Files",
     14, 24, 200, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioTraceSpecificFolder, "Specific folder:", 14, 40, 200, 10},
    {ControlKind::kEdit, kEditTraceFolder, "", 26, 53, 188, 12},
    {ControlKind::kPushButton, kButtonTraceBrowse, "...", 218, 52, 18, 14},
    {ControlKind::kRadioButton, kRadioTraceAsk, "Ask me when I exit", 14, 72, 200, 10},
    {ControlKind::kRadioButton, kRadioTraceNone, "Do not save the trace file", 14, 88, 200, 10},
};

// Project > Settings, a sheet of four pages.
inline constexpr ControlTemplate kProjectDataAreaControls[] = {
    {ControlKind::kText, kIdStatic, "&Number of Cells:", 14, 12, 70, 8},
    {ControlKind::kEdit, kEditProjectCells, "", 88, 10, 80, 12, kStyleNumber},
    {ControlKind::kText, kIdStatic, "&Rows:", 14, 30, 70, 8},
    {ControlKind::kEdit, kEditProjectRows, "", 88, 28, 80, 12, kStyleReadOnly},
    {ControlKind::kText, kIdStatic, "&Columns:", 14, 48, 70, 8},
    {ControlKind::kEdit, kEditProjectColumns, "", 88, 46, 80, 12, kStyleReadOnly},
    {ControlKind::kText, kIdStatic, "requires:", 14, 66, 70, 8},
    {ControlKind::kEdit, kEditProjectMegabytes, "", 88, 64, 80, 12, kStyleReadOnly},
    {ControlKind::kText, kIdStatic, "MBytes of memory", 172, 66, 70, 8},
    {ControlKind::kText, kTextDataAreaWarning,
     "WARNING:\tAny changes made will clear\r\t\tthe contents of the data area", 14, 88, 222, 20},
};
inline constexpr ControlTemplate kProjectDataTypeControls[] = {
    {ControlKind::kText, kIdStatic, "&Observations:", 14, 12, 60, 8},
    {ControlKind::kDropList, kListObservationKind, "Undated\nYearly\nQuarterly\nMonthly", 80, 10,
     80, 12},
    {ControlKind::kText, kIdStatic, "&Year:", 14, 34, 60, 8},
    {ControlKind::kEdit, kEditFirstYear, "", 80, 32, 40, 12, kStyleNumber},
    {ControlKind::kText, kIdStatic, "&Quarter:", 14, 54, 60, 8},
    {ControlKind::kDropList, kListFirstQuarter, "1st\n2nd\n3rd\n4th", 80, 52, 50, 12},
    {ControlKind::kText, kIdStatic, "&Month:", 14, 74, 60, 8},
    {ControlKind::kDropList, kListFirstMonth,
     "January\nFebuary\nMarch\nApril\nMay\nJune\nJuly\nAugust\nSeptember\nOctober\nNovember\n"
     "December",
     80, 72, 80, 12},
};
inline constexpr ControlTemplate kProjectExecutionControls[] = {
    {ControlKind::kGroupBox, kGroupModels, "Models", 7, 7, 236, 36},
    {ControlKind::kCheckBox, kCheckSkipMissing, "&Skip missing data in the current sample", 14, 22,
     200, 10},
};
inline constexpr ControlTemplate kProjectOutputControls[] = {
    {ControlKind::kCheckBox, kCheckModelTime, "Show model execution &time in output", 14, 14, 200,
     10},
    {ControlKind::kCheckBox, kCheckShowOutput, "Show &output", 14, 30, 200, 10},
};

// The About box: the icon, the logo window's place and OK.
inline constexpr ControlTemplate kAboutControls[] = {
    {ControlKind::kText, kIconAbout, "", 7, 7, 21, 20},
    {ControlKind::kText, kStaticLogo, "", 34, 7, 195, 66},
    {ControlKind::kDefPushButton, kIdOk, "OK", 179, 80, 50, 14, kStyleGroup | kStyleAccepts},
};

// "Run commands": how many times Run Multiple Times runs the text (1 to 9999).
inline constexpr ControlTemplate kRunTimesControls[] = {
    {ControlKind::kText, kIdStatic, "&Run commands", 7, 9, 60, 8},
    {ControlKind::kEdit, kEditRunTimes, "1", 70, 7, 36, 12, kStyleNumber},
    {ControlKind::kText, kIdStatic, "times", 110, 9, 24, 8},
    {ControlKind::kDefPushButton, kIdOk, "OK", 18, 28, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 76, 28, 50, 14, kStyleRejects},
};

// The command editor's toolbar: a name of the engine's tables goes into the text.
inline constexpr ControlTemplate kEditorToolbarControls[] = {
    {ControlKind::kText, kIdStatic, "Insert Name:", 4, 4, 44, 8},
    {ControlKind::kComboBox, kComboNameList, "", 50, 2, 100, 12},
    {ControlKind::kPushButton, kCommandInsertCommand, "func", 154, 1, 24, 14},
};

}  // namespace tbk::res

// Templates kept in headers of their own, which need the control types above.
#include "res/binary_choice_dialogs.h"       // IWYU pragma: export
#include "res/censored_dialogs.h"            // IWYU pragma: export
#include "res/command_builder_dialogs.h"     // IWYU pragma: export
#include "res/count_duration_dialogs.h"      // IWYU pragma: export
#include "res/discrete_choice_dialogs.h"     // IWYU pragma: export
#include "res/frontier_selection_dialogs.h"  // IWYU pragma: export
#include "res/linear_model_dialogs.h"        // IWYU pragma: export
#include "res/matrix_dialogs.h"              // IWYU pragma: export
#include "res/menu_dialogs.h"                // IWYU pragma: export
#include "res/procedure_dialogs.h"           // IWYU pragma: export
#include "res/project_dialogs.h"             // IWYU pragma: export
#include "res/user_function_dialogs.h"       // IWYU pragma: export

namespace tbk::res {

inline constexpr DialogTemplate kDialogTemplates[] = {
    {kDialogDrawSample, "Draw Sample", 177, 69, kDrawSampleControls},
    {kDialogReject, "Reject", 210, 91, kRejectControls},
    {kDialogStopExecution, "Stopping Execution...", 291, 34, kStopExecutionControls},
    {kDialogNewType, "New", 171, 85, kNewTypeControls},
    {kDialogGoTo, "Go To", 186, 88, kGoToControls},
    {kDialogRunTimes, "Run commands", 144, 49, kRunTimesControls},
    {kDialogEditorToolbar, "", 182, 16, kEditorToolbarControls},
    {kDialogStatusPage, "Status", 424, 46, kStatusPageControls},
    {kDialogTracePage, "Trace", 424, 46, {}},
    {kDialogDataAreaCells, kEditDialogs[0].title, 240, 61, kDataAreaCellsControls},
    {kDialogObservationCount, kEditDialogs[1].title, 240, 61, kObservationCountControls},
    {kDialogProcedureScalar, kEditDialogs[2].title, 240, 59, kProcedureScalarControls},
    // Tools > Options, Project > Settings and the About box (res/settings_dialogs.h).
    {kDialogOptionsView, "View", kSettingsPageWidth, kSettingsPageHeight, kOptionsViewControls},
    {kDialogOptionsEditor, "Editor", kSettingsPageWidth, kSettingsPageHeight,
     kOptionsEditorControls},
    {kDialogOptionsProjects, "Projects", kSettingsPageWidth, kSettingsPageHeight,
     kOptionsProjectsControls},
    {kDialogOptionsExecution, "Execution", kSettingsPageWidth, kSettingsPageHeight,
     kOptionsExecutionControls},
    {kDialogOptionsTrace, "Trace", kSettingsPageWidth, kSettingsPageHeight, kOptionsTraceControls},
    {kDialogProjectDataArea, "Data Area", kSettingsPageWidth, kSettingsPageHeight,
     kProjectDataAreaControls},
    {kDialogProjectDataType, "Data Type", kSettingsPageWidth, kSettingsPageHeight,
     kProjectDataTypeControls},
    {kDialogProjectExecution, "Execution", kSettingsPageWidth, kSettingsPageHeight,
     kProjectExecutionControls},
    {kDialogProjectOutput, "Output", kSettingsPageWidth, kSettingsPageHeight,
     kProjectOutputControls},
    {kDialogAbout, "About VOSKAR Version 6", 236, 101, kAboutControls},
    // The export wizard's page and Insert into Project (res/menu_dialogs.h).
    {kDialogExportVariables, "Select Variables", 227, 128, kExportVariablesControls},
    {kDialogInsertItem, "Insert into Project", 181, 100, kInsertItemControls},
    // The procedure dialogs and the procedure window's bar (res/procedure_dialogs.h).
    kNewProcedureTemplate,
    kRunProcedureTemplate,
    kRunParametersTemplate,
    kRunOptionsTemplate,
    kProcedureBarTemplate,
    // The project's one-command dialogs (res/project_dialogs.h).
    {kDialogNewVariable, "New Variable(s)", 285, 177, kNewVariableControls},
    {kDialogSortVariable, "Sort Variable", 250, 195, kSortVariableControls},
    {kDialogNamelist, "Edit Namelist", 256, 173, kNamelistControls},
    {kDialogNewScalar, "New Scalar", 285, 155, kNewScalarControls},
    {kDialogEditString, "Edit string", 260, 49, kEditStringControls},
    {kDialogSampleRange, "Set Sample Range", 193, 63, kSampleRangeControls},
    {kDialogInclude, "Include", 210, 91, kIncludeControls},
    {kDialogReviewTables, "Review Tables", 299, 187, kReviewTablesControls},
    kMatrixDialogTemplates[0],
    kMatrixDialogTemplates[1],  // res/matrix_dialogs.h
    // The command builder (res/command_builder_dialogs.h).
    {kDialogModel, "Model", 366, 225, kModelControls},
    {kDialogOptimization, "Optimization", 271, 209, kOptimizationControls},
    {kDialogModelEstimates, "Model Estimates", 205, 93, kModelEstimatesControls},
    {kDialogHypothesisTests, "Hypothesis Tests", 264, 137, kHypothesisTestsControls},
    {kDialogFittedValues, "Fitted Values", 195, 95, kFittedValuesControls},
    {kDialogEquation, "Equation", 240, 147, kEquationControls},
    {kDialogRegressMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kRegressMainControls},
    {kDialogRegressOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kRegressOptionsControls},
    {kDialogRegressOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kRegressOutputControls},
    {kDialogRegressAutocorrelation, "Autocorrelation", 251, 149, kRegressAutocorrelationControls},
    {kDialogRegressFixedRandom, "Fixed/Random effects model", 251, 155,
     kRegressFixedRandomControls},
    {kDialogRegressRandomCoefficients, "Random coefficients model", 283, 107,
     kRegressRandomCoefficientsControls},
    {kDialogWizardCatalogue, "Insert Command", 360, 190, kWizardCatalogueControls},
    {kDialogWizardBuilder, "Insert Command", 360, 202, kWizardBuilderControls},
    {kDialogWizardText, "Insert Command", 360, 181, kWizardTextControls},
    {kDialogDstatMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kDstatMainControls},
    {kDialogDstatOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kDstatOptionsControls},
    {kDialogCrosstabMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kCrosstabMainControls},
    {kDialogCrosstabOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kCrosstabOptionsControls},
    {kDialogHistogramMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kHistogramMainControls},
    {kDialogHistogramOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kHistogramOptionsControls},
    {kDialogPlotMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kPlotMainControls},
    {kDialogPlotOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kPlotOptionsControls},
    {kDialogMplotMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMplotMainControls},
    {kDialogMplotOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kMplotOptionsControls},
    {kDialogSplotMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSplotMainControls},
    // The discrete choice models (res/discrete_choice_dialogs.h).
    {kDialogOrderedMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kOrderedMainControls},
    {kDialogOrderedOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kOrderedOptionsControls},
    {kDialogOrderedOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kOrderedOutputControls},
    {kDialogVoskarMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kVoskarMainControls},
    {kDialogVoskarOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kVoskarOptionsControls},
    {kDialogVoskarOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kVoskarOutputControls},
    {kDialogTreeSpecification, "Tree Specification", 250, 135, kTreeSpecificationControls},
    {kDialogMnpMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMnpMainControls},
    {kDialogMnpOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kMnpOptionsControls},
    {kDialogMnpOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kMnpOutputControls},
    {kDialogDiscreteMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kDiscreteMainControls},
    {kDialogDiscreteOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kDiscreteOptionsControls},
    {kDialogDiscreteOutput, "Output", kBuilderPageWidth, kBuilderPageHeight,
     kDiscreteOutputControls},
    {kDialogMlogitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMlogitMainControls},
    {kDialogMlogitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kMlogitOptionsControls},
    // The commands on user functions (res/user_function_dialogs.h).
    {kDialogNlsqMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kNlsqMainControls},
    {kDialogNlsqOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kNlsqOptionsControls},
    {kDialogNlsureMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kNlsureMainControls},
    {kDialogNlsureOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kNlsureOptionsControls},
    {kDialogMinMaxMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMinMaxMainControls},
    {kDialogMinMaxOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kMinMaxOptionsControls},
    {kDialogFintegrateMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kFintegrateMainControls},
    {kDialogFplotMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kFplotMainControls},
    {kDialogWaldMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kWaldMainControls},
    {kDialogWaldOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kWaldOptionsControls},
    // Linear models and time series (res/linear_model_dialogs.h).
    TBK_LINEAR_MODEL_DIALOG_TEMPLATES,
    // Binary choice (res/binary_choice_dialogs.h).
    TBK_BINARY_CHOICE_DIALOG_TEMPLATES,
    // BOXCOX, LOGNORMAL, KERNEL, TOBIT, TRUNCATION, GROUPEDDATA (res/censored_dialogs.h).
    kCensoredDialogTemplates[0],
    kCensoredDialogTemplates[1],
    kCensoredDialogTemplates[2],
    kCensoredDialogTemplates[3],
    kCensoredDialogTemplates[4],
    kCensoredDialogTemplates[5],
    kCensoredDialogTemplates[6],
    kCensoredDialogTemplates[7],
    kCensoredDialogTemplates[8],
    kCensoredDialogTemplates[9],
    kCensoredDialogTemplates[10],
    kCensoredDialogTemplates[11],
    // POISSON, NEGBIN and SURVIVAL (res/count_duration_dialogs.h).
    kCountDurationDialogTemplates[0],
    kCountDurationDialogTemplates[1],
    kCountDurationDialogTemplates[2],
    kCountDurationDialogTemplates[3],
    kCountDurationDialogTemplates[4],
    kCountDurationDialogTemplates[5],
    kCountDurationDialogTemplates[6],
    kCountDurationDialogTemplates[7],
    kCountDurationDialogTemplates[8],
    kCountDurationDialogTemplates[9],
    kCountDurationDialogTemplates[10],
    kCountDurationDialogTemplates[11],
    kCountDurationDialogTemplates[12],
    kCountDurationDialogTemplates[13],
    kCountDurationDialogTemplates[14],
    // FRONTIER, SELECTION, INCIDENTAL, SWITCH, NTOBIT, BTOBIT (res/frontier_selection_dialogs.h).
    TBK_FRONTIER_SELECTION_DIALOG_TEMPLATES,
};

// The template of dialog id, or nullptr when there is none.
constexpr const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& d : kDialogTemplates)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace tbk::res
