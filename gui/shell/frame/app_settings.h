// The user's settings: read at start-up from the INI settings under "Pellmark, Inc.", kept
// in memory while the program runs (the Options sheet changes only these fields) and written
// back at exit. Also the recent-project list and the window placement text.
#pragma once

#include <QFont>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace tbk {

inline constexpr char kSettingsOrganization[] = "Pellmark, Inc.";
inline constexpr char kSettingsApplication[] = "Tarbek";

// The settings file of the application (INI, per user).
std::unique_ptr<QSettings> OpenApplicationSettings();

struct AppSettings {
  QFont text_font;  // an empty family: the fixed-pitch system font
  std::int64_t default_Cells = 2000000;
  int auto_Word_Selection = 1;
  int show_Toolbar = 1;
  int select_Output_Window = 1;
  int scroll_Output_Window = 1;
  int show_Error_Messages = 0;
  int use_High_Execution_Priority = 0;
  int output_Window_Split_Size = 120;
  int output_Window_Tab = 0;
  int save_Where = 0;
  QString trace_directory;
  int plot_margin_left = 1440;  // twips
  int plot_margin_top = 1440;
  int plot_margin_right = 1440;
  int plot_margin_bottom = 1440;
  QStringList recent_projects;  // at most four, the latest first
  QString support_address;      // "Help": the e-mail address the About box offers, or none
  QString home_page;            // "Help": the address Help > Web Site opens; none: disabled

  // default_Cells is bounded to at most 500000000 and at least columns_per_row.
  void Load(QSettings& settings, int columns_per_row);
  void Save(QSettings& settings) const;
};

inline constexpr int kRecentProjectCount = 4;

// Records path in the recent lists: ".sav" and ".wmf" never, ".tpj" in the recent projects,
// anything else in recent_files. The latest goes first; a path already listed moves up.
void AddToRecentFileList(AppSettings& settings, QStringList& recent_files, const QString& path);

// A window's placement as "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d": flags, show state, minimised x y,
// maximised x y, normal left top right bottom.
struct WindowPlacement {
  unsigned flags = 0;
  unsigned show = 1;
  int min_x = -1, min_y = -1, max_x = -1, max_y = -1;
  int left = 0, top = 0, right = 0, bottom = 0;
};
QString FormatWindowPlacement(const WindowPlacement& p);
// true when text holds all ten numbers.
bool ParseWindowPlacement(const QString& text, WindowPlacement& p);
bool ReadWindowPlacement(QSettings& settings, const QString& value, WindowPlacement& p);
void WriteWindowPlacement(QSettings& settings, const QString& value, const WindowPlacement& p);

}  // namespace tbk
