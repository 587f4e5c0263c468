// The procedure dialogs and the procedure window's bar: New Procedure and Edit parameters (one
// template), Run Procedure with its Parameters and Options pages, and the bar above a procedure
// window's text. res/dialog_templates.h includes this header after its control types and lists
// the templates in its table; include that header, not this one.
#pragma once

namespace tbk::res {

// New Procedure (and Edit parameters, the same template): the name and up to 15 parameter
// names, each up to 8 characters.
inline constexpr int kDialogNewProcedure = 522;
inline constexpr int kEditProcedureName = 1026;
inline constexpr int kGroupProcedureParameters = 1031;
inline constexpr int kListProcedureParameters = 1025;
inline constexpr int kButtonAddParameter = 1028;
inline constexpr int kButtonRemoveParameter = 1029;
inline constexpr int kTextParameterTotal = 1030;
inline constexpr int kTextParameterCount = 1033;
inline constexpr int kProcedureNameLimit = 8;
inline constexpr int kProcedureParameterMaximum = 15;

// Run Procedure: the procedure, its two pages on a tab control, Run and Cancel.
inline constexpr int kDialogRunProcedure = 516;
inline constexpr int kComboRunProcedure = 1026;
inline constexpr int kTabRunProcedure = 1196;
// Its page "Parameters": the parameters with their values, the value of the current one.
inline constexpr int kDialogRunParameters = 578;
inline constexpr int kListRunParameters = 1025;
inline constexpr int kEditRunParameterValue = 1056;
// Its page "Options": repetitions (1 to 32767), the question after each, the output.
inline constexpr int kDialogRunOptions = 581;
inline constexpr int kEditRunRepetitions = 1204;
inline constexpr int kCheckRunQuery = 1205;
inline constexpr int kCheckRunShowOutput = 1097;
inline constexpr int kRunRepetitionsLimit = 32767;

// The procedure window's bar: Edit Parameters..., the parameter list that inserts a name at the
// caret, and the line of the parameters.
inline constexpr int kDialogProcedureBar = 520;
inline constexpr int kBarProcedure = 171;
inline constexpr int kButtonEditParameters = 1053;
inline constexpr int kComboInsertParameter = 1058;
inline constexpr int kTextProcedureParameters = 1025;

inline constexpr ControlTemplate kNewProcedureControls[] = {
    {ControlKind::kText, kIdStatic, "&Name:", 7, 9, 26, 8},
    {ControlKind::kEdit, kEditProcedureName, "", 36, 7, 80, 12},
    {ControlKind::kGroupBox, kGroupProcedureParameters, "Parameters", 7, 26, 181, 117},
    {ControlKind::kPushButton, kButtonAddParameter, "&Add", 14, 40, 50, 14},
    {ControlKind::kPushButton, kButtonRemoveParameter, "&Remove", 14, 58, 50, 14},
    // A list with one column "Parameters" whose labels are edited in place (made by the dialog).
    {ControlKind::kListBox, kListProcedureParameters, "", 70, 40, 111, 96},
    {ControlKind::kText, kTextParameterTotal, "Total:", 14, 126, 22, 8},
    {ControlKind::kText, kTextParameterCount, "0", 38, 126, 24, 8},
    {ControlKind::kDefPushButton, kIdOk, "OK", 195, 7, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 195, 25, 50, 14, kStyleRejects},
};

inline constexpr ControlTemplate kRunProcedureControls[] = {
    {ControlKind::kText, kIdStatic, "&Procedure:", 7, 9, 40, 8},
    {ControlKind::kDropList, kComboRunProcedure, "", 50, 7, 120, 12},
    // The tab control of the two pages (made by the dialog).
    {ControlKind::kText, kTabRunProcedure, "", 7, 26, 238, 126},
    {ControlKind::kDefPushButton, kIdOk, "Run", 141, 158, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 195, 158, 50, 14, kStyleRejects},
};

inline constexpr ControlTemplate kRunParametersControls[] = {
    // A list with the columns "Name" and "Value" (made by the page).
    {ControlKind::kListBox, kListRunParameters, "", 7, 7, 148, 92},
    {ControlKind::kText, kIdStatic, "&Value:", 162, 7, 60, 8},
    {ControlKind::kEdit, kEditRunParameterValue, "", 162, 18, 66, 12},
    {ControlKind::kText, kTextParameterTotal, "Total:", 162, 40, 24, 8},
    {ControlKind::kText, kTextParameterCount, "0", 188, 40, 30, 8},
};

inline constexpr ControlTemplate kRunOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Number of &repetitions:", 7, 9, 84, 8},
    {ControlKind::kEdit, kEditRunRepetitions, "1", 94, 7, 40, 12, kStyleNumber},
    {ControlKind::kCheckBox, kCheckRunQuery, "&Query for re-entry after each repetition", 7, 28,
     200, 10},
    {ControlKind::kCheckBox, kCheckRunShowOutput, "Show &output", 7, 44, 200, 10},
};

inline constexpr ControlTemplate kProcedureBarControls[] = {
    {ControlKind::kPushButton, kButtonEditParameters, "Edit Parameters...", 4, 2, 68, 14},
    {ControlKind::kText, kIdStatic, "Insert Parameter:", 78, 5, 60, 8},
    {ControlKind::kDropList, kComboInsertParameter, "", 140, 3, 70, 12},
    {ControlKind::kText, kTextProcedureParameters, "Parameters:", 218, 5, 200, 8},
};

inline constexpr DialogTemplate kNewProcedureTemplate = {kDialogNewProcedure, "New Procedure", 252,
                                                         150, kNewProcedureControls};
inline constexpr DialogTemplate kRunProcedureTemplate = {kDialogRunProcedure, "Run Procedure", 252,
                                                         179, kRunProcedureControls};
inline constexpr DialogTemplate kRunParametersTemplate = {kDialogRunParameters, "Parameters", 232,
                                                          106, kRunParametersControls};
inline constexpr DialogTemplate kRunOptionsTemplate = {kDialogRunOptions, "Options", 232, 106,
                                                       kRunOptionsControls};
inline constexpr DialogTemplate kProcedureBarTemplate = {kDialogProcedureBar, "", 422, 18,
                                                         kProcedureBarControls};

}  // namespace tbk::res
