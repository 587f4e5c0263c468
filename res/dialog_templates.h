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
  kListBox,        // a list of one-line items, one selectable
};

// Style bits of a control.
inline constexpr unsigned kStyleGroup = 1u;     // starts a group (radio buttons)
inline constexpr unsigned kStyleDisabled = 2u;  // created disabled
inline constexpr unsigned kStyleNumber = 4u;    // an edit field that takes digits only
inline constexpr unsigned kStyleAccepts = 8u;   // the button closes the dialog as accepted
inline constexpr unsigned kStyleRejects = 16u;  // the button closes the dialog as cancelled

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

inline constexpr DialogTemplate kDialogTemplates[] = {
    {kDialogDrawSample, "Draw Sample", 177, 69, kDrawSampleControls},
    {kDialogReject, "Reject", 210, 91, kRejectControls},
    {kDialogStopExecution, "Stopping Execution...", 291, 34, kStopExecutionControls},
    {kDialogNewType, "New", 171, 85, kNewTypeControls},
    {kDialogDataAreaCells, kEditDialogs[0].title, 240, 61, kDataAreaCellsControls},
    {kDialogObservationCount, kEditDialogs[1].title, 240, 61, kObservationCountControls},
    {kDialogProcedureScalar, kEditDialogs[2].title, 240, 59, kProcedureScalarControls},
};

// The template of dialog id, or nullptr when there is none.
constexpr const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& d : kDialogTemplates)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace tbk::res
