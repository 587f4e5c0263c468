// Identifiers of the application's settings dialogs: the pages of Tools > Options, the pages
// of Project > Settings, and the About box, with their controls. Their templates are in
// res/dialog_templates.h.
#pragma once

namespace tbk::res {

// Every page of the two sheets has one size, in dialog units.
inline constexpr int kSettingsPageWidth = 250;
inline constexpr int kSettingsPageHeight = 126;

// Tools > Options (its caption: string kStringOptions, res/menus.h).
// Page "View": whether the bars are shown.
inline constexpr int kDialogOptionsView = 143;
inline constexpr int kCheckShowStatusBar = 1004;
inline constexpr int kCheckShowToolBar = 1005;
inline constexpr int kCheckShowCommandBar = 1006;
// Page "Editor": the text font and two editor options.
inline constexpr int kDialogOptionsEditor = 142;
inline constexpr int kGroupEditorFont = 1021;
inline constexpr int kEditFontDescription = 1020;
inline constexpr int kButtonChooseFont = 1017;
inline constexpr int kCheckAutoWordSelection = 1063;
inline constexpr int kCheckShowEditorToolBar = 1064;
// Page "Projects": the cells of a new data area and their megabytes.
inline constexpr int kDialogOptionsProjects = 524;
inline constexpr int kGroupDefaultMemory = 1022;
inline constexpr int kEditDefaultCells = 1016;
inline constexpr int kEditDefaultMegabytes = 1019;
// Page "Execution": what happens during a run.
inline constexpr int kDialogOptionsExecution = 532;
inline constexpr int kGroupDuringExecution = 1110;
inline constexpr int kCheckBringOutputToFront = 1109;
inline constexpr int kCheckShowErrorBoxes = 1111;
inline constexpr int kRadioFasterExecution = 1107;
inline constexpr int kRadioResponsiveness = 1108;
// Page "Trace": where the trace of executed commands is saved.
inline constexpr int kDialogOptionsTrace = 667;
inline constexpr int kRadioTraceProgramFolder = 1411;
inline constexpr int kRadioTraceSpecificFolder = 1412;
inline constexpr int kRadioTraceAsk = 1413;
inline constexpr int kRadioTraceNone = 1415;
inline constexpr int kEditTraceFolder = 1414;
inline constexpr int kButtonTraceBrowse = 1192;

// Project > Settings (its caption: string kStringProjectSettings).
// Page "Data Area": cells, rows, columns and the memory they take.
inline constexpr int kDialogProjectDataArea = 150;
inline constexpr int kEditProjectCells = 1016;
inline constexpr int kEditProjectRows = 1017;
inline constexpr int kEditProjectColumns = 1018;
inline constexpr int kEditProjectMegabytes = 1019;
inline constexpr int kTextDataAreaWarning = 1023;
// Page "Data Type": the kind of observations and the first period.
inline constexpr int kDialogProjectDataType = 519;
inline constexpr int kListObservationKind = 1045;
inline constexpr int kListFirstMonth = 1044;
inline constexpr int kListFirstQuarter = 1043;
inline constexpr int kEditFirstYear = 1046;
// Page "Execution": skipping of missing data.
inline constexpr int kDialogProjectExecution = 518;
inline constexpr int kGroupModels = 1024;
inline constexpr int kCheckSkipMissing = 1039;
// Page "Output": the model timer and the output switch.
inline constexpr int kDialogProjectOutput = 619;
inline constexpr int kCheckModelTime = 1038;
inline constexpr int kCheckShowOutput = 1097;

// The About box: the logo window sits on the static 1141, beside the icon (resource 294).
inline constexpr int kDialogAbout = 512;
inline constexpr int kStaticLogo = 1141;
inline constexpr int kIconAbout = 294;

}  // namespace tbk::res
