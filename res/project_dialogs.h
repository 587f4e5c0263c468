// The project's one-command dialogs: New Variable(s), Sort Variable, the namelist dialog, New
// Scalar, the string editor, Set Sample Range, Include and Review Tables, with their controls
// and templates (in dialog units, tab order as listed).
//
// The identifiers come first and need nothing else. The templates need the control types of
// res/dialog_templates.h, which includes this file again after those types and lists the
// templates in its table; the two sections are guarded apart so that either header may come
// first.
#ifndef TBK_RES_PROJECT_DIALOG_IDS
#define TBK_RES_PROJECT_DIALOG_IDS

namespace tbk::res {

// Controls several of these dialogs share, one role each.
inline constexpr int kEditDialogName = 1077;         // the name of a new variable or scalar
// A multi-line edit in New Variable(s) and New Scalar but a single-line edit in Include, so code
// that reads it by this id must not count on one kind of control.
inline constexpr int kEditDialogExpression = 1073;   // an expression
// Appears with kButtonAddFunction in New Variable(s) and New Scalar; Include takes an expression
// under the same edit id but has neither of these two.
inline constexpr int kListDialogFunctions = 1074;    // the functions to insert
inline constexpr int kButtonAddFunction = 1075;      // "<<": the function into the expression
inline constexpr int kButtonDialogHelp = 1173;       // "?"
inline constexpr int kGroupDialogExpression = 1076;  // the frame around the expression

// New Variable(s): CREA[;Fill];name=expression$.
inline constexpr int kDialogNewVariable = 528;
// The values 1085 and 1086 return below as the sort direction and as Include's two modes, so an id
// names a choice only together with its dialog.
inline constexpr int kRadioFillCurrentSample = 1085;
inline constexpr int kRadioFillAllObservations = 1086;

// Sort Variable: SORT;Lhs=key[;Rhs=carried][;Desc][;All]$.
inline constexpr int kDialogSortVariable = 230;
// Stands at the left of the template with kListSortAvailable at the right, so "<<" points from the
// available names to the carried ones.
inline constexpr int kListSortCarry = 1166;
inline constexpr int kComboSortKey = 1167;
inline constexpr int kListSortAvailable = 1084;
inline constexpr int kButtonSortCarry = 1078;    // "<<"
inline constexpr int kButtonSortRelease = 1079;  // ">>"
// The sample choice has ids of its own here, since 1085 and 1086, which carry it in New
// Variable(s), are the sort direction in this dialog.
inline constexpr int kRadioSortCurrentSample = 1163;
inline constexpr int kRadioSortAllObservations = 1164;
inline constexpr int kRadioSortAscending = 1085;
inline constexpr int kRadioSortDescending = 1086;

// Edit Namelist (New Namelist): NAMELIST;name=members$.
inline constexpr int kDialogNamelist = 526;
// New Procedure gives 1028 and 1029 to its Add and Remove buttons; here they are a list and a
// frame, so a handler that looks at the id alone cannot serve both dialogs.
inline constexpr int kListNamelistAvailable = 1028;
inline constexpr int kListNamelistMembers = 1068;
inline constexpr int kEditNamelistName = 1069;
// The word and the number are separate controls, so the count can be rewritten without touching
// "Total:".
inline constexpr int kTextNamelistTotal = 1030;
inline constexpr int kTextNamelistCount = 1033;
inline constexpr int kButtonNamelistAdd = 1065;     // "<<"
inline constexpr int kButtonNamelistRemove = 1066;  // ">>"
inline constexpr int kGroupNamelistMembers = 1029;

// New Scalar: CALC;name=expression$ (or a result scalar shown with Close only).
inline constexpr int kDialogNewScalar = 525;

// Edit string: STRING;stk=text$.
inline constexpr int kDialogEditString = 175;
inline constexpr int kEditStringText = 1060;

// Set Sample Range: SAMPLE;from-to$ or PERIOD;from-to$.
inline constexpr int kDialogSampleRange = 533;
inline constexpr int kEditRangeFrom = 1138;
inline constexpr int kEditRangeTo = 1139;
// Has an id of its own where the other labels share kIdStatic, so the dialog can find it and
// change its wording; the template starts it as "Observation rows:".
inline constexpr int kTextRangeLabel = 1160;

// Include: INCLUDE[;New];expression$.
inline constexpr int kDialogInclude = 534;
inline constexpr int kRadioIncludeAdd = 1085;
inline constexpr int kRadioIncludeNewSample = 1086;

// Review Tables: the stored result tables; "&Make Table" is OK (1), "&Close" Cancel (2).
inline constexpr int kDialogReviewTables = 536;
inline constexpr int kListReviewTables = 172;
inline constexpr int kEditReviewType = 1149;
// 1084 is also kListSortAvailable, which is a plain list box; this one is a list view, and the two
// kinds take different messages.
inline constexpr int kListReviewRows = 1084;
inline constexpr int kEditReviewName = 1148;

}  // namespace tbk::res

#endif  // TBK_RES_PROJECT_DIALOG_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_PROJECT_DIALOG_TEMPLATES
#define TBK_RES_PROJECT_DIALOG_TEMPLATES

namespace tbk::res {

// A label or frame with a mnemonic stands directly before its field, because in a Windows dialog
// the mnemonic of a label passes the focus to the next control that can take it. kStyleGroup on
// "Current sample" starts the radio pair and the one on OK ends it, so a further fill choice
// belongs between them. "?" is last in tab order although it is drawn at the far left.
inline constexpr ControlTemplate kNewVariableControls[] = {
    {ControlKind::kText, kIdStatic, "&Name:", 7, 9, 26, 8},
    {ControlKind::kEdit, kEditDialogName, "", 36, 7, 80, 12},
    {ControlKind::kText, kIdStatic, "=", 121, 9, 8, 8},
    {ControlKind::kGroupBox, kGroupDialogExpression, "&Expression", 7, 25, 271, 101},
    {ControlKind::kMultiLineEdit, kEditDialogExpression, "", 14, 38, 126, 80},
    {ControlKind::kPushButton, kButtonAddFunction, "<<", 145, 70, 20, 14},
    {ControlKind::kListBox, kListDialogFunctions, "", 170, 38, 101, 80},
    {ControlKind::kText, kIdStatic, "Data fill:", 7, 136, 36, 8},
    {ControlKind::kRadioButton, kRadioFillCurrentSample, "Current sample", 46, 135, 70, 10,
     kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAllObservations, "All Observations", 120, 135, 80, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 174, 156, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 228, 156, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonDialogHelp, "?", 7, 156, 18, 14},
};

// The four radio buttons form two independent pairs because "Ascending" carries a second
// kStyleGroup; without it, choosing a direction would clear the sample choice. The arrow buttons
// leave 6 units to the lists on both sides: the left list ends at 7 + 100 = 107, the buttons run
// from 113 to 137, and the right list starts at 143.
inline constexpr ControlTemplate kSortVariableControls[] = {
    {ControlKind::kText, kIdStatic, "Variable:", 7, 7, 100, 8},
    {ControlKind::kComboBox, kComboSortKey, "", 7, 18, 100, 12},
    {ControlKind::kText, kIdStatic, "Carry Variables:", 7, 38, 100, 8},
    {ControlKind::kListBox, kListSortCarry, "", 7, 49, 100, 84},
    {ControlKind::kPushButton, kButtonSortCarry, "<<", 113, 72, 24, 14},
    {ControlKind::kPushButton, kButtonSortRelease, ">>", 113, 92, 24, 14},
    {ControlKind::kListBox, kListSortAvailable, "", 143, 49, 100, 84},
    {ControlKind::kRadioButton, kRadioSortCurrentSample, "Current sample", 7, 141, 100, 10,
     kStyleGroup},
    {ControlKind::kRadioButton, kRadioSortAllObservations, "All observations", 7, 154, 100, 10},
    {ControlKind::kRadioButton, kRadioSortAscending, "Ascending", 143, 141, 100, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioSortDescending, "Descending", 143, 154, 100, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 139, 174, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 193, 174, 50, 14, kStyleRejects},
};

// The count starts empty, not as "0", and shows nothing until the dialog writes a number. The
// members' frame and the available list end on one line, 26 + 118 = 144 and 38 + 106 = 144, so
// their heights change together.
inline constexpr ControlTemplate kNamelistControls[] = {
    {ControlKind::kText, kIdStatic, "&Name:", 7, 9, 26, 8},
    {ControlKind::kEdit, kEditNamelistName, "", 36, 7, 70, 12},
    {ControlKind::kGroupBox, kGroupNamelistMembers, "&Variables", 7, 26, 110, 118},
    {ControlKind::kListBox, kListNamelistMembers, "", 14, 38, 96, 88},
    {ControlKind::kText, kTextNamelistTotal, "Total:", 14, 131, 24, 8},
    {ControlKind::kText, kTextNamelistCount, "", 40, 131, 30, 8},
    {ControlKind::kPushButton, kButtonNamelistAdd, "<<", 123, 62, 24, 14},
    {ControlKind::kPushButton, kButtonNamelistRemove, ">>", 123, 82, 24, 14},
    {ControlKind::kListBox, kListNamelistAvailable, "", 153, 38, 96, 106},
    {ControlKind::kDefPushButton, kIdOk, "OK", 145, 152, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 199, 152, 50, 14, kStyleRejects},
};

// Repeats the layout of New Variable(s) without the "Data fill" row, which puts the three buttons
// 22 units higher, at 134 instead of 156. The name, expression and function controls keep the same
// ids and places, so a change to that upper part belongs in both lists if they are to stay alike.
inline constexpr ControlTemplate kNewScalarControls[] = {
    {ControlKind::kText, kIdStatic, "&Name:", 7, 9, 26, 8},
    {ControlKind::kEdit, kEditDialogName, "", 36, 7, 80, 12},
    {ControlKind::kText, kIdStatic, "=", 121, 9, 8, 8},
    {ControlKind::kGroupBox, kGroupDialogExpression, "&Expression", 7, 25, 271, 101},
    {ControlKind::kMultiLineEdit, kEditDialogExpression, "", 14, 38, 126, 80},
    {ControlKind::kPushButton, kButtonAddFunction, "<<", 145, 70, 20, 14},
    {ControlKind::kListBox, kListDialogFunctions, "", 170, 38, 101, 80},
    {ControlKind::kDefPushButton, kIdOk, "OK", 174, 134, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 228, 134, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonDialogHelp, "?", 7, 134, 18, 14},
};

// The edit and Cancel share one right edge, 40 + 213 = 253 and 203 + 50 = 253, so a wider text
// field means moving the buttons too.
inline constexpr ControlTemplate kEditStringControls[] = {
    {ControlKind::kText, kIdStatic, "&String:", 7, 9, 30, 8},
    {ControlKind::kEdit, kEditStringText, "", 40, 7, 213, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 149, 28, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 203, 28, 50, 14, kStyleRejects},
};

// "&From:" and "&To:" each come just before their own edit; a label moved behind its edit would
// send its mnemonic to the wrong field.
inline constexpr ControlTemplate kSampleRangeControls[] = {
    {ControlKind::kText, kTextRangeLabel, "Observation rows:", 7, 7, 150, 8},
    {ControlKind::kText, kIdStatic, "&From:", 14, 22, 24, 8},
    {ControlKind::kEdit, kEditRangeFrom, "", 40, 20, 60, 12},
    {ControlKind::kText, kIdStatic, "&To:", 108, 22, 16, 8},
    {ControlKind::kEdit, kEditRangeTo, "", 126, 20, 60, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 82, 42, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 136, 42, 50, 14, kStyleRejects},
};

// The label "Using &expression:" carries kStyleGroup to end the radio pair above it; without that
// mark the group would run on as far as OK. The edit ends where "?" does, at 7 + 196 = 185 + 18 =
// 203.
inline constexpr ControlTemplate kIncludeControls[] = {
    {ControlKind::kRadioButton, kRadioIncludeAdd, "&Add observations to the current sample", 7, 7,
     190, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioIncludeNewSample, "&Define a new sample", 7, 20, 190, 10},
    {ControlKind::kText, kIdStatic, "Using &expression:", 7, 38, 190, 8, kStyleGroup},
    {ControlKind::kEdit, kEditDialogExpression, "", 7, 49, 196, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 77, 70, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 131, 70, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonDialogHelp, "?", 185, 70, 18, 14},
};

// "&Make Table" starts disabled and stays so until the dialog's code enables it, while "&Close"
// works from the start. Name and type are read-only edits that the dialog fills. "C&hoose tables:"
// marks the h, which leaves C to "&Close"; a new caption here should avoid h, n, t, m and c.
inline constexpr ControlTemplate kReviewTablesControls[] = {
    {ControlKind::kText, kIdStatic, "C&hoose tables:", 7, 7, 80, 8},
    {ControlKind::kListBox, kListReviewTables, "", 7, 18, 80, 140},
    {ControlKind::kText, kIdStatic, "&Name:", 95, 9, 24, 8},
    {ControlKind::kEdit, kEditReviewName, "", 120, 7, 70, 12, kStyleReadOnly},
    {ControlKind::kText, kIdStatic, "&Type:", 198, 9, 22, 8},
    {ControlKind::kEdit, kEditReviewType, "", 222, 7, 70, 12, kStyleReadOnly},
    {ControlKind::kListView, kListReviewRows, "", 95, 26, 197, 132},
    {ControlKind::kDefPushButton, kIdOk, "&Make Table", 188, 166, 50, 14,
     kStyleGroup | kStyleAccepts | kStyleDisabled},
    {ControlKind::kPushButton, kIdCancel, "&Close", 242, 166, 50, 14, kStyleRejects},
};

}  // namespace tbk::res

#endif  // TBK_RES_PROJECT_DIALOG_TEMPLATES
