// The dialogs of the main menu's own commands: the page of the export wizard (Project > Export
// > Variables) and Insert into Project. Included by res/dialog_templates.h after the template
// types, whose table lists these templates (include that header, not this one).
#pragma once

namespace tbk::res {

// "Select Variables": the variables an EXPORT writes (several may be selected).
inline constexpr int kDialogExportVariables = 178;
inline constexpr int kListExportVariables = 1084;
inline constexpr int kButtonExportSelectAll = 1081;
inline constexpr int kButtonExportSelectNone = 1082;
inline constexpr ControlTemplate kExportVariablesControls[] = {
    {ControlKind::kText, kIdStatic, "Select the variables you wish to export:", 7, 7, 200, 8},
    {ControlKind::kListBox, kListExportVariables, "", 7, 18, 150, 104},
    {ControlKind::kPushButton, kButtonExportSelectAll, "Select &All", 164, 18, 56, 14},
    {ControlKind::kPushButton, kButtonExportSelectNone, "Select &None", 164, 36, 56, 14},
};

// "Insert into Project": the kind of object to create and how many more of it there can be.
inline constexpr int kDialogInsertItem = 539;
inline constexpr int kListInsertItem = 1154;
inline constexpr int kTextInsertAvailable = 1170;
inline constexpr ControlTemplate kInsertItemControls[] = {
    {ControlKind::kText, kIdStatic, "&Insert:", 7, 7, 100, 8},
    {ControlKind::kListBox, kListInsertItem, "", 7, 18, 110, 62},
    {ControlKind::kText, kTextInsertAvailable, "", 7, 84, 110, 8},
    {ControlKind::kDefPushButton, kIdOk, "OK", 124, 18, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 124, 36, 50, 14, kStyleRejects},
};

}  // namespace tbk::res
