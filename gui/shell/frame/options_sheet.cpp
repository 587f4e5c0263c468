/*
 * Carries the user's settings through five pages of controls and back. The sheet's constructor
 * copies the settings and the bars' visibility into the pages' fields, and each page's
 * DoDataExchange moves those fields to its controls and back. A refused value leaves its page's
 * fields as they were. After OK, ApplyChanges reads only the fields, stores them in the settings
 * and passes them to the frame and the engine bridge. The font and folder pickers and the message
 * box are replaceable function members, so the pages' logic does not depend on real dialogs.
 */
#include "gui/shell/frame/options_sheet.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/menus.h"
#include "res/settings_dialogs.h"

namespace tbk {

// A font whose size was set in pixels has no point size in Qt, so the points are computed back
// from the pixels: 13 pixels at 96 dpi give (2*13*72 + 96) / 192 = 1968 / 192, which is 10 in
// whole numbers.
QString FontDescription(const QFont& font, int dpi_y) {
  int points = 0;
  if (font.pixelSize() > 0 && dpi_y > 0) {
    // Whole points, a half rounding up.
    points = static_cast<int>((2LL * font.pixelSize() * 72 + dpi_y) / (2LL * dpi_y));
  } else {
    // This branch serves fonts sized by points, for which pixelSize() is -1.
    points = static_cast<int>(std::floor(font.pointSizeF() + 0.5));
  }
  return QString("%1; %2 Point").arg(font.family()).arg(points);
}

// A font already sized in pixels comes back unchanged, so converting twice does no harm. 10 points
// at 96 dpi are 13.33, hence 13 pixels, which FontDescription shows as 10 points again.
QFont FontInPixels(const QFont& font, int dpi_y) {
  if (font.pixelSize() > 0 || dpi_y <= 0) return font;
  QFont pixels = font;
  // Qt refuses a pixel size of zero or less, so a tiny font is held at 1.
  pixels.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSizeF() * dpi_y / 72.0))));
  return pixels;
}

COptionsGeneral::COptionsGeneral() : CPropertyPage(res::kDialogOptionsView) {}

bool COptionsGeneral::DoDataExchange(bool save) {
  ExchangeCheck(save, res::kCheckShowStatusBar, status_bar);
  ExchangeCheck(save, res::kCheckShowToolBar, toolbar);
  ExchangeCheck(save, res::kCheckShowCommandBar, command_bar);
  return true;
}

COptionsEditor::COptionsEditor() : CPropertyPage(res::kDialogOptionsEditor) {
  // On Cancel the caller's font stays untouched and false is returned; a replacement has to keep
  // to the same rule.
  choose_font = [this](QFont& chosen) {
    bool ok = false;
    const QFont picked = QFontDialog::getFont(&ok, chosen, this, "Font");
    if (ok) chosen = picked;
    return ok;
  };
}

void COptionsEditor::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonChooseFont), &QPushButton::clicked,
                   this, [this] { OnChooseFont(); });
}

QString COptionsEditor::Description() const {
  return FontDescription(font, logicalDpiY());
}

// The font has no control to be read from: OnChooseFont has already put it into the field. The
// description is therefore only written, in both directions.
bool COptionsEditor::DoDataExchange(bool save) {
  if (auto* description = DialogControl<QLineEdit>(*this, res::kEditFontDescription))
    description->setText(Description());
  ExchangeCheck(save, res::kCheckAutoWordSelection, auto_word_selection);
  ExchangeCheck(save, res::kCheckShowEditorToolBar, show_toolbar);
  return true;
}

void COptionsEditor::OnChooseFont() {
  // The dialog works on a copy, so a cancelled choice leaves the page's font as it was.
  QFont chosen = font;
  if (!choose_font(chosen)) return;
  font = FontInPixels(chosen, logicalDpiY());
  // ApplyChanges does not compare fonts but reads this flag, so choosing the same font again still
  // re-applies the text options.
  font_changed = 1;
  if (auto* description = DialogControl<QLineEdit>(*this, res::kEditFontDescription))
    description->setText(Description());
}

COptionsData::COptionsData() : CPropertyPage(res::kDialogOptionsProjects) {}

// The default of 2000000 cells gives 16000000 / 1048576 = 15.2587..., shown as 15.2588 because %g
// keeps six significant digits.
QString COptionsData::MegabytesText(std::int64_t cells) {
  const float megabytes = static_cast<float>(static_cast<double>(cells) * 8.0 / 1048576.0);
  return QString::asprintf("%g", static_cast<double>(megabytes));
}

void COptionsData::OnInitDialog() {
  // The base class fills the edits first, so that this filling does not yet reach OnCellsChanged.
  CPropertyPage::OnInitDialog();
  QObject::connect(DialogControl<QLineEdit>(*this, res::kEditDefaultCells), &QLineEdit::textChanged,
                   this, [this] { OnCellsChanged(); });
}

bool COptionsData::DoDataExchange(bool save) {
  // A refused count returns here, with cells and the megabytes shown both unchanged.
  if (!ExchangeInteger(save, res::kEditDefaultCells, cells, 1, kMaxCells)) return false;
  if (auto* megabytes = DialogControl<QLineEdit>(*this, res::kEditDefaultMegabytes))
    megabytes->setText(MegabytesText(cells));
  return true;
}

void COptionsData::OnCellsChanged() {
  // The figure follows the typing; a count out of range is refused only when the page's
  // values are taken, not at every key.
  bool ok = false;
  const qlonglong typed =
      DialogControl<QLineEdit>(*this, res::kEditDefaultCells)->text().trimmed().toLongLong(&ok);
  auto* megabytes = DialogControl<QLineEdit>(*this, res::kEditDefaultMegabytes);
  // Empty, non-numeric or out-of-range text leaves the last valid figure standing. The field cells
  // is not touched here.
  if (ok && typed >= 1 && typed <= kMaxCells) megabytes->setText(MegabytesText(typed));
}

COptionsExecutionPage::COptionsExecutionPage() : CPropertyPage(res::kDialogOptionsExecution) {}

bool COptionsExecutionPage::DoDataExchange(bool save) {
  ExchangeCheck(save, res::kCheckBringOutputToFront, bring_output_to_front);
  ExchangeCheck(save, res::kCheckShowErrorBoxes, show_error_boxes);
  // The position in the list is the stored value, so faster execution must stay first: COptionsDlg
  // translates 0 to high priority and back.
  ExchangeRadio(save, {res::kRadioFasterExecution, res::kRadioResponsiveness}, preference);
  return true;
}

COptionsTracePage::COptionsTracePage() : CPropertyPage(res::kDialogOptionsTrace) {
  choose_folder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, "Save trace file where?", start,
                                             QFileDialog::ShowDirsOnly);
  };
}

namespace {

// The order is the meaning of the field where: a radio's position here is the value stored, and
// DoDataExchange tests for 1, the specific folder. Reordering would change what saved settings
// mean.
constexpr std::initializer_list<int> kTraceRadios = {res::kRadioTraceProgramFolder,
                                                     res::kRadioTraceSpecificFolder,
                                                     res::kRadioTraceAsk, res::kRadioTraceNone};

}  // namespace

void COptionsTracePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // All the radios are connected, because choosing another one is what turns the specific folder
  // off.
  for (int id : kTraceRadios)
    QObject::connect(DialogControl<QAbstractButton>(*this, id), &QAbstractButton::clicked, this,
                     [this] { UpdateFolderEnabling(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonTraceBrowse),
                   &QPushButton::clicked, this, [this] { OnBrowse(); });
  // Setting a radio from code does not emit clicked, so the first state has to be set by hand
  // after the fields are shown.
  UpdateFolderEnabling();
}

bool COptionsTracePage::DoDataExchange(bool save) {
  // Both values go through locals, so a refused path leaves where and folder as they were, not
  // half taken.
  int chosen = where;
  QString text = folder;
  ExchangeRadio(save, kTraceRadios, chosen);
  ExchangeText(save, res::kEditTraceFolder, text);
  // The path matters only for the specific folder; with another choice the text is kept unchecked.
  if (save && chosen == 1 && !PathFitsCommand(text)) {
    show_message(PathRefusedText(text));
    DialogControl<QLineEdit>(*this, res::kEditTraceFolder)->setFocus();
    return false;
  }
  where = chosen;
  folder = text;
  return true;
}

void COptionsTracePage::UpdateFolderEnabling() {
  const bool specific =
      DialogControl<QAbstractButton>(*this, res::kRadioTraceSpecificFolder)->isChecked();
  DialogControl<QLineEdit>(*this, res::kEditTraceFolder)->setEnabled(specific);
  DialogControl<QPushButton>(*this, res::kButtonTraceBrowse)->setEnabled(specific);
}

// Only the edit changes here; the field folder follows when the page's values are taken. An
// unusable path is refused before it reaches the edit, so the earlier text remains.
void COptionsTracePage::OnBrowse() {
  auto* edit = DialogControl<QLineEdit>(*this, res::kEditTraceFolder);
  const QString chosen = choose_folder(edit->text());
  if (chosen.isEmpty()) return;
  if (!PathFitsCommand(chosen)) {
    show_message(PathRefusedText(chosen));
    return;
  }
  edit->setText(chosen);
}

COptionsDlg::COptionsDlg(CMainFrame& frame, AppSettings& settings, CEngineBridge& bridge)
    : CPropertySheet(LoadString(res::kStringOptions), &frame),
      frame_(frame),
      settings_(settings),
      bridge_(bridge) {
  // Shown now, or shown with the frame when it is not up yet.
  general.status_bar = frame.Bar(res::kBarStatus)->isVisibleTo(&frame) ? 1 : 0;
  general.toolbar = frame.Bar(res::kBarToolbar)->isVisibleTo(&frame) ? 1 : 0;
  general.command_bar = frame.Bar(res::kBarCommand)->isVisibleTo(&frame) ? 1 : 0;
  // The fields must be filled before AddPages below, since OnInitDialog shows whatever they hold
  // once a page has its controls.
  editor.font = settings.text_font;
  editor.auto_word_selection = settings.auto_Word_Selection;
  editor.show_toolbar = settings.show_Toolbar;
  data.cells = settings.default_Cells;
  execution.bring_output_to_front = settings.select_Output_Window;
  execution.show_error_boxes = settings.show_Error_Messages;
  // The flag and the radio position run opposite ways: a nonzero flag is position 0, zero is
  // position 1. ApplyChanges turns it back.
  execution.preference = settings.use_High_Execution_Priority != 0 ? 0 : 1;
  trace.where = settings.save_Where;
  trace.folder = settings.trace_directory;
  AddPages({&general, &editor, &data, &execution, &trace});
}

// Runs from DoModal after the sheet was accepted, when the pages hold checked values. The cell
// count is raised to the data area's present number of columns if it is lower: 50 cells with 120
// columns are stored as 120.
void COptionsDlg::ApplyChanges() {
  if (editor.font_changed != 0 || editor.auto_word_selection != settings_.auto_Word_Selection ||
      editor.show_toolbar != settings_.show_Toolbar) {
    // The settings are stored before ApplyTextOptions, which is handed no values of its own.
    settings_.auto_Word_Selection = editor.auto_word_selection;
    settings_.show_Toolbar = editor.show_toolbar;
    settings_.text_font = editor.font;
    frame_.ApplyTextOptions();
  }
  frame_.ShowBar(res::kBarStatus, general.status_bar != 0);
  frame_.ShowBar(res::kBarToolbar, general.toolbar != 0);
  frame_.ShowBar(res::kBarCommand, general.command_bar != 0);
  // The data area is not resized here: the count serves the next new project and start.
  settings_.default_Cells =
      std::max<std::int64_t>(data.cells, bridge_.data_area().GetColumnCount());
  settings_.select_Output_Window = execution.bring_output_to_front;
  settings_.use_High_Execution_Priority = execution.preference == 0 ? 1 : 0;
  settings_.show_Error_Messages = execution.show_error_boxes;
  // The worker reads these two at the moment of use.
  bridge_.SetHighPriority(settings_.use_High_Execution_Priority != 0);
  bridge_.SetShowErrorMessages(settings_.show_Error_Messages != 0);
  settings_.save_Where = trace.where;
  // The folder is stored even when another choice is active, so it is there again when the user
  // returns to the specific folder.
  settings_.trace_directory = trace.folder;
}

}  // namespace tbk
