// The plot windows' own resources: the right-button menu of a plot view, the save dialog's
// "Options..." button and the picture-size dialog's template.
#pragma once

#include <string_view>

#include "res/commands.h"
#include "res/dialog_templates.h"

namespace tbk::res {

inline constexpr int kCommandFileSaveAs = 57604;

// The plot view's right-button menu (menu resource 2, its first popup); id 0 a separator.
struct PlotMenuItem {
  int id;
  std::string_view text;
};
inline constexpr int kMenuPlotView = 2;
inline constexpr PlotMenuItem kPlotViewMenu[] = {
    {kCommandEditCopy, "Copy"},
    {0, ""},
    {kCommandFileSaveAs, "Save &As..."},
    {0, ""},
    {kCommandFilePageSetup, "Page Setup..."},
    {kCommandFilePrintPreview, "Print Preview"},
    {kCommandFilePrint, "Print..."},
};

// The save dialog's child template (264): one push button, "Options...".
inline constexpr int kDialogPlotSaveOptions = 264;
inline constexpr int kButtonPlotSaveOptions = 1192;

// The picture-size dialog: the height and width of a saved bitmap in pixels, 1 to 32767.
// (Its template number is its own: 265 is the data area's CELL dialog.)
inline constexpr int kDialogPictureSize = 266;
inline constexpr int kEditPictureHeight = 1415;
inline constexpr int kEditPictureWidth = 1416;
inline constexpr int kSmallestPictureSide = 1;
inline constexpr int kLargestPictureSide = 32767;
inline constexpr ControlTemplate kPictureSizeControls[] = {
    {ControlKind::kText, kIdStatic, "&Height (pixels):", 7, 9, 60, 8},
    {ControlKind::kEdit, kEditPictureHeight, "", 70, 7, 50, 12, kStyleNumber},
    {ControlKind::kText, kIdStatic, "&Width (pixels):", 7, 27, 60, 8},
    {ControlKind::kEdit, kEditPictureWidth, "", 70, 25, 50, 12, kStyleNumber},
    {ControlKind::kDefPushButton, kIdOk, "OK", 130, 7, 50, 14, kStyleGroup | kStyleAccepts},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 130, 25, 50, 14, kStyleRejects},
};
inline constexpr DialogTemplate kPictureSizeTemplate = {kDialogPictureSize, "Picture Size", 187, 46,
                                                        kPictureSizeControls};

}  // namespace tbk::res
