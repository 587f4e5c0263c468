/*
 * Carries the user's settings between memory and the INI store, and keeps the recent lists and the
 * window placement text. Load takes each value with a fallback, so a missing or damaged entry does
 * not stop the start, and Save writes the fields back under the same keys. A key changed in one of
 * the two must be changed in the other. The placement functions form a similar pair around a line
 * of ten numbers.
 */
#include "gui/shell/frame/app_settings.h"

#include <QFileInfo>

#include <algorithm>

#include "fsrc/core/engine_bridge.h"

namespace tbk {

// IniFormat is named outright because Qt's native format would be the registry on Windows. The
// caller owns the object.
std::unique_ptr<QSettings> OpenApplicationSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     kSettingsOrganization, kSettingsApplication);
}

namespace {

// The fallback serves twice: for a missing entry, and for one that is no integer. An lfHeight of
// "abc" is read as 0, which LoadFont takes as no font stored.
int ReadInt(QSettings& s, const char* section, const char* value, int fallback) {
  bool ok = false;
  const int v = s.value(QString(section) + "/" + value, fallback).toInt(&ok);
  return ok ? v : fallback;
}

void LoadFont(QSettings& s, QFont& font) {
  const int height = ReadInt(s, "Font", "lfHeight", 0);
  const QString face = s.value("Font/lfFaceName").toString();
  // Height and face belong together: if either is missing, the built-in monospaced font is used
  // and the other font entries are ignored.
  if (height == 0 || face.isEmpty()) {
    font = QFont("DejaVu Sans Mono", 10);
    font.setStyleHint(QFont::Monospace);
    return;
  }
  font = QFont(face);
  // The sign is dropped: SaveFont writes 13 pixels as -13, and both -13 and 13 are read as 13.
  font.setPixelSize(std::abs(height));
  font.setWeight(
      static_cast<QFont::Weight>(std::clamp(ReadInt(s, "Font", "lfWeight", 400) / 10, 1, 1000)));
  font.setItalic(ReadInt(s, "Font", "lfItalic", 0) != 0);
  font.setUnderline(ReadInt(s, "Font", "lfUnderline", 0) != 0);
  font.setStrikeOut(ReadInt(s, "Font", "lfStrikeOut", 0) != 0);
}

void SaveFont(QSettings& s, const QFont& font) {
  s.beginGroup("Font");
  // pixelSize is -1 for a font sized in points. Such a font is stored with height 0 and, further
  // down, an empty face, which makes LoadFont choose the built-in font at the next start.
  s.setValue("lfHeight", font.pixelSize() > 0 ? -font.pixelSize() : 0);
  // The zeros here and below, like lfPitchAndFamily, are only written; LoadFont does not read
  // them.
  s.setValue("lfWidth", 0);
  s.setValue("lfEscapement", 0);
  s.setValue("lfOrientation", 0);
  s.setValue("lfWeight", font.weight() * 10 > 1000 ? 1000 : font.weight() * 10);
  s.setValue("lfItalic", font.italic() ? 1 : 0);
  s.setValue("lfUnderline", font.underline() ? 1 : 0);
  s.setValue("lfStrikeOut", font.strikeOut() ? 1 : 0);
  s.setValue("lfCharSet", 0);
  s.setValue("lfOutPrecision", 0);
  s.setValue("lfClipPrecision", 0);
  s.setValue("lfQuality", 0);
  s.setValue("lfPitchAndFamily", font.fixedPitch() ? 1 : 0);
  s.setValue("lfFaceName", font.pixelSize() > 0 ? font.family() : QString());
  s.endGroup();
}

}  // namespace

void AppSettings::Load(QSettings& s, int columns_per_row) {
  LoadFont(s, text_font);
  const qlonglong cells =
      s.value("Project/default_Cells", static_cast<qlonglong>(CDataArea::kDefaultCells))
          .toLongLong();
  // The upper bound is applied first and the lower one last, so columns_per_row wins if the two
  // ever conflict. With 100 columns a stored 5 becomes 100, and so does text that is no number,
  // since it is read as 0.
  default_Cells =
      std::max<std::int64_t>(std::min<std::int64_t>(cells, CDataArea::kMaxCells), columns_per_row);
  auto_Word_Selection = ReadInt(s, "Editor", "auto_Word_Selection", 1);
  show_Toolbar = ReadInt(s, "Editor", "show_Toolbar", 1);
  select_Output_Window = ReadInt(s, "Execution", "select_Output_Window", 1);
  use_High_Execution_Priority = ReadInt(s, "Execution", "use_High_Execution_Priority", 0);
  scroll_Output_Window = 1;  // not read: on at every start
  show_Error_Messages = ReadInt(s, "Execution", "show_Error_Messages", 0);
  output_Window_Split_Size = ReadInt(s, "Output Window", "output_Window_Split_Size", 120);
  output_Window_Tab = ReadInt(s, "Output Window", "output_Window_Tab", 0);
  plot_margin_top = ReadInt(s, "Printing", "plot_Window_Margin.top", 1440);
  plot_margin_left = ReadInt(s, "Printing", "plot_Window_Margin.left", 1440);
  plot_margin_bottom = ReadInt(s, "Printing", "plot_Window_Margin.bottom", 1440);
  plot_margin_right = ReadInt(s, "Printing", "plot_Window_Margin.right", 1440);
  save_Where = ReadInt(s, "Trace", "save_Where", 0);
  trace_directory = s.value("Trace/directory").toString();
  support_address = s.value("Help/support_address").toString();
  home_page = s.value("Help/home_page").toString();
  // Emptied first, so that loading twice does not list the projects twice.
  recent_projects.clear();
  for (int i = 1; i <= kRecentProjectCount; ++i) {
    const QString p = s.value(QString("Recent Project List/Project%1").arg(i)).toString();
    // Gaps close up: with only Project1 and Project3 stored, the list has two entries.
    if (!p.isEmpty()) recent_projects.append(p);
  }
}

void AppSettings::Save(QSettings& s) const {
  SaveFont(s, text_font);
  s.setValue("Project/default_Cells", static_cast<qlonglong>(default_Cells));
  s.setValue("Editor/auto_Word_Selection", auto_Word_Selection);
  s.setValue("Editor/show_Toolbar", show_Toolbar);
  s.setValue("Execution/select_Output_Window", select_Output_Window);
  s.setValue("Execution/use_High_Execution_Priority", use_High_Execution_Priority);
  // Written with the rest, although Load sets it to 1 without looking at the entry.
  s.setValue("Execution/scroll_Output_Window", scroll_Output_Window);
  s.setValue("Execution/show_Error_Messages", show_Error_Messages);
  s.setValue("Output Window/output_Window_Split_Size", output_Window_Split_Size);
  s.setValue("Output Window/output_Window_Tab", output_Window_Tab);
  s.setValue("Printing/plot_Window_Margin.top", plot_margin_top);
  s.setValue("Printing/plot_Window_Margin.left", plot_margin_left);
  s.setValue("Printing/plot_Window_Margin.bottom", plot_margin_bottom);
  s.setValue("Printing/plot_Window_Margin.right", plot_margin_right);
  s.setValue("Trace/save_Where", save_Where);
  s.setValue("Trace/directory", trace_directory);
  s.setValue("Help/support_address", support_address);
  s.setValue("Help/home_page", home_page);
  for (int i = 1; i <= kRecentProjectCount; ++i) {
    const QString key = QString("Recent Project List/Project%1").arg(i);
    // Keys count from 1, the list from 0. Keys beyond the list's end are removed; with two
    // projects left, an old Project3 would otherwise come back at the next Load.
    if (i <= recent_projects.size())
      s.setValue(key, recent_projects[i - 1]);
    else
      s.remove(key);
  }
}

void AddToRecentFileList(AppSettings& settings, QStringList& recent_files, const QString& path) {
  // Lower case makes "A.TPJ" count as a project too.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "sav" || suffix == "wmf") return;
  QStringList& list = suffix == "tpj" ? settings.recent_projects : recent_files;
  // Relative and absolute spellings of one file become the same text, which removeAll needs to
  // find the earlier entry.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Removing before prepending moves a known path to the front instead of doubling it. A fifth
  // path then pushes out the last one.
  list.removeAll(absolute);
  list.prepend(absolute);
  while (list.size() > kRecentProjectCount) list.removeLast();
}

// The order of the fields is the one ParseWindowPlacement expects. A default placement gives
// "0,1,-1,-1,-1,-1,0,0,0,0".
QString FormatWindowPlacement(const WindowPlacement& p) {
  return QString::asprintf("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.show, p.min_x, p.min_y,
                           p.max_x, p.max_y, p.left, p.top, p.right, p.bottom);
}

// p is assigned only after all ten numbers have been read, so on false it keeps what the caller
// put there.
bool ParseWindowPlacement(const QString& text, WindowPlacement& p) {
  const QStringList parts = text.split(',');
  // Fields after the tenth are ignored.
  if (parts.size() < 10) return false;
  int v[10];
  for (int i = 0; i < 10; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    // The first two fields go into unsigned members, so a negative number is refused there; the
    // coordinates may be negative.
    if (!ok || (i < 2 && v[i] < 0)) return false;
  }
  // Filled by position: the values must stay in the order in which WindowPlacement declares its
  // members.
  p = {static_cast<unsigned>(v[0]),
       static_cast<unsigned>(v[1]),
       v[2],
       v[3],
       v[4],
       v[5],
       v[6],
       v[7],
       v[8],
       v[9]};
  return true;
}

bool ReadWindowPlacement(QSettings& settings, const QString& value, WindowPlacement& p) {
  const QVariant v = settings.value("Settings/" + value);
  // A list-valued INI entry comes back split at its commas.
  const QString text =
      v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
  // A missing entry ends here as well, since an invalid value converts to an empty string.
  if (text.isEmpty()) return false;
  return ParseWindowPlacement(text, p);
}

void WriteWindowPlacement(QSettings& settings, const QString& value, const WindowPlacement& p) {
  settings.setValue("Settings/" + value, FormatWindowPlacement(p));
}

}  // namespace tbk
