// Tools > Options: COptionsDlg, a sheet of five pages over the user's settings (which bars are
// shown, the text font and two editor options, the cells of a new data area, the behaviour
// during runs, where the trace file is saved). The pages start from the settings as they are;
// only OK changes anything, and only the settings in memory (they are written at exit).
#pragma once

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

#include "gui/shell/frame/property_sheet.h"

namespace tbk {

class CEngineBridge;
class CMainFrame;
struct AppSettings;

// "%s; %d Point": the face name and the size in whole points (a half rounds up) on a display
// of dpi_y pixels per inch.
QString FontDescription(const QFont& font, int dpi_y);
// The font with its size in pixels at dpi_y (a font chosen by points), as the settings keep it.
QFont FontInPixels(const QFont& font, int dpi_y);

// "View": the three bars.
class COptionsGeneral : public CPropertyPage {
 public:
  COptionsGeneral();
  bool DoDataExchange(bool save) override;
  int status_bar = 1;
  int toolbar = 1;
  int command_bar = 0;
};

// "Editor": the text font and the editor's two options.
class COptionsEditor : public CPropertyPage {
 public:
  COptionsEditor();
  bool DoDataExchange(bool save) override;
  // "Choose Font...": the font dialog on the page's font; on OK the font and its description
  // change.
  void OnChooseFont();
  QString Description() const;

  QFont font;
  int font_changed = 0;
  int auto_word_selection = 1;
  int show_toolbar = 1;
  // The font dialog: true with the chosen font (tests replace it).
  std::function<bool(QFont& font)> choose_font;

 protected:
  void OnInitDialog() override;
};

// "Projects": the cells of a new data area and the megabytes they take.
class COptionsData : public CPropertyPage {
 public:
  static constexpr std::int64_t kMaxCells = 500000000;

  COptionsData();
  bool DoDataExchange(bool save) override;
  // cells x 8 / 2^20, as shown.
  static QString MegabytesText(std::int64_t cells);

  std::int64_t cells = 2000000;

 protected:
  void OnInitDialog() override;

 private:
  void OnCellsChanged();
};

// "Execution": the output window, error boxes and the preference between speed and
// responsiveness (0 faster execution, 1 a responsive interface).
class COptionsExecutionPage : public CPropertyPage {
 public:
  COptionsExecutionPage();
  bool DoDataExchange(bool save) override;
  int bring_output_to_front = 1;
  int show_error_boxes = 0;
  int preference = 1;
};

// "Trace": where the trace file is saved (0 the program's folder, 1 a specific folder, 2 ask
// at exit, 3 not at all) and the folder.
class COptionsTracePage : public CPropertyPage {
 public:
  COptionsTracePage();
  bool DoDataExchange(bool save) override;
  // The folder edit and its button are enabled only with "Specific folder:".
  void UpdateFolderEnabling();
  // "...": the folder browser; a chosen folder goes into the edit (refused with its box when
  // it could not be put into a command).
  void OnBrowse();

  int where = 0;
  QString folder;
  // The folder browser: the chosen folder, "" when cancelled (tests replace it).
  std::function<QString(const QString& start)> choose_folder;

 protected:
  void OnInitDialog() override;
};

class COptionsDlg : public CPropertySheet {
 public:
  COptionsDlg(CMainFrame& frame, AppSettings& settings, CEngineBridge& bridge);

  // The steps of OK (DoModal: the settings take the pages' values), in order: the editor's
  // options and font (re-applied to every open text view when anything of them changed), the
  // bars, the cells of a new data area (at least one row), the run options, the trace.
  void ApplyChanges() override;

  COptionsGeneral general;
  COptionsEditor editor;
  COptionsData data;
  COptionsExecutionPage execution;
  COptionsTracePage trace;

 private:
  CMainFrame& frame_;
  AppSettings& settings_;
  CEngineBridge& bridge_;
};

}  // namespace tbk
