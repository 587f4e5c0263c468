// The dialogs of the matrix windows and the calculator: New Matrix (a name and the expression
// that defines it, with the matrix functions to pick from) and Insert Function (a function of
// the scalar or matrix language picked by category, with its description). Their ids and
// templates; the table in res/dialog_templates.h lists them. Include res/dialog_templates.h,
// which includes this file after the template types.
#pragma once

namespace tbk::res {

// New Matrix (Project > New > Matrix, the project tree's matrices).
inline constexpr int kDialogNewMatrix = 542;
inline constexpr int kEditNewMatrixName = 1077;
inline constexpr int kGroupNewMatrixExpression = 1076;
inline constexpr int kEditNewMatrixExpression = 1073;
inline constexpr int kButtonNewMatrixInsert = 1075;
inline constexpr int kListNewMatrixFunctions = 1074;
inline constexpr int kButtonNewMatrixHelp = 1173;

// Insert Function (the calculator's function button). It ends with kButtonInsertFunction.
inline constexpr int kDialogInsertFunction = 149;
inline constexpr int kListFunctionCategories = 1014;
inline constexpr int kListFunctionNames = 1016;
inline constexpr int kTextFunctionName = 1021;
inline constexpr int kTextFunctionDescription = 1022;
inline constexpr int kButtonInsertFunction = 1015;
inline constexpr int kButtonInsertFunctionHelp = 1173;

inline constexpr ControlTemplate kNewMatrixControls[] = {
    {ControlKind::kText, kIdStatic, "&Name:", 7, 9, 26, 8},
    {ControlKind::kEdit, kEditNewMatrixName, "", 35, 7, 80, 12},
    {ControlKind::kText, kIdStatic, "=", 121, 9, 8, 8},
    {ControlKind::kGroupBox, kGroupNewMatrixExpression, "&Expression", 7, 25, 266, 122},
    {ControlKind::kEdit, kEditNewMatrixExpression, "", 14, 38, 252, 12},
    {ControlKind::kPushButton, kButtonNewMatrixInsert, "<<", 14, 56, 24, 14},
    {ControlKind::kListBox, kListNewMatrixFunctions, "", 42, 56, 224, 84},
    {ControlKind::kDefPushButton, kIdOk, "OK", 113, 153, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 167, 153, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonNewMatrixHelp, "?", 221, 153, 18, 14},
};

inline constexpr ControlTemplate kInsertFunctionControls[] = {
    {ControlKind::kText, kIdStatic, "Function &Category:", 7, 7, 80, 8},
    {ControlKind::kListBox, kListFunctionCategories, "", 7, 18, 80, 100},
    {ControlKind::kText, kIdStatic, "Command &Name:", 94, 7, 120, 8},
    {ControlKind::kListBox, kListFunctionNames, "", 94, 18, 199, 100},
    {ControlKind::kText, kTextFunctionName, "", 7, 123, 286, 9},
    {ControlKind::kText, kTextFunctionDescription, "", 7, 134, 286, 24},
    {ControlKind::kDefPushButton, kButtonInsertFunction, "&Insert", 133, 163, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 187, 163, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonInsertFunctionHelp, "?", 241, 163, 18, 14},
};

inline constexpr DialogTemplate kMatrixDialogTemplates[] = {
    {kDialogNewMatrix, "New Matrix", 280, 174, kNewMatrixControls},
    {kDialogInsertFunction, "Insert Function", 300, 184, kInsertFunctionControls},
};

}  // namespace tbk::res
