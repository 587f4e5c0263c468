/*
 * Turns project opens and saves into LOAD and SAVE command text that the engine runs
 * synchronously, a nonzero result meaning failure. One document object is reused for whichever
 * project is open, and open_ tells whether its path and modified mark count. An open checks the
 * path, closes the current project with prompts if it was modified, and only then loads.
 */
#include "gui/shell/project_document.h"

#include <QFileInfo>
#include <QMessageBox>

#include "gui/shell/app_settings.h"
#include "gui/shell/engine_bridge.h"
#include "gui/shell/resource_builder.h"

namespace tbk {

// Both values go in with a single arg call, so a "%1" inside a path is kept as text. SAVE with
// "a.tpj" gives "SAVE;FILE=a.tpj$".
QString ProjectCommand(const char* verb, const QString& path) {
  if (path.isEmpty() || path.contains(';') || path.contains('$')) return "";
  return QString("%1;FILE=%2$").arg(verb, path);
}

CProjectDocTemplate::CProjectDocTemplate(CEngineBridge& bridge, AppSettings& settings,
                                         QStringList& recent_files)
    : CDocTemplate(res::FindDocumentTemplate(res::kTemplateProject)),
      bridge_(bridge),
      settings_(settings),
      recent_files_(recent_files) {
  ask_ok_cancel = [](const QString& text) {
    return QMessageBox::question(nullptr, "TARBEK", text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  ask_save = [](const QString& name) {
    const auto b =
        QMessageBox::question(nullptr, "TARBEK", QString("Save changes to %1?").arg(name),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes  ? SaveAnswer::kYes
           : b == QMessageBox::No ? SaveAnswer::kNo
                                  : SaveAnswer::kCancel;
  };
}

bool CProjectDocTemplate::CloseForAnother() {
  if (!open_) return true;
  if (doc_.modified) {
    // A failed save stops the close just as Cancel does, so unsaved changes stay open; No drops
    // them.
    if (!ask_ok_cancel(LoadString(res::kStringOnlyOneProject))) return false;
    const SaveAnswer answer = ask_save(QFileInfo(doc_.path).fileName());
    if (answer == SaveAnswer::kCancel) return false;
    if (answer == SaveAnswer::kYes && !Save()) return false;
  }
  open_ = false;
  doc_.path.clear();
  doc_.modified = false;
  return true;
}

CDocTemplate::Match CProjectDocTemplate::MatchDocType(const QString& path) const {
  if (path.endsWith(".sav", Qt::CaseInsensitive)) return Match::kNative;
  return CDocTemplate::MatchDocType(path);
}

QObject* CProjectDocTemplate::OpenDocumentFile(const QString& path, bool /*visible*/) {
  if (path.isEmpty() || !OpenDocumentFile(path)) return nullptr;
  return &doc_;
}

bool CProjectDocTemplate::OpenDocumentFile(const QString& path) {
  aborted_ = false;
  const QString command = ProjectCommand("LOAD", path);
  // Tested before CloseForAnother, so an unusable or missing path leaves the open project alone
  // and aborted_ false.
  if (command.isEmpty() || !QFileInfo::exists(path)) return false;
  if (!CloseForAnother()) {
    aborted_ = true;
    return false;
  }
  if (bridge_.RunCommandsAndWait(command.toStdString()) != 0) return false;
  open_ = true;
  doc_.path = path;
  doc_.modified = false;
  if (path.endsWith(".sav", Qt::CaseInsensitive)) {
    // "run.sav" becomes "run.tpj", so a later Save writes the new name and leaves the .sav file as
    // it was.
    doc_.path = path.left(path.size() - 4) + ".tpj";
    return true;
  }
  AddToRecentFileList(settings_, recent_files_, path);
  return true;
}

bool CProjectDocTemplate::Save() {
  if (!open_) return false;
  const QString command = ProjectCommand("SAVE", doc_.path);
  if (command.isEmpty() || bridge_.RunCommandsAndWait(command.toStdString()) != 0) return false;
  doc_.modified = false;
  return true;
}

bool CProjectDocTemplate::SaveAll() {
  // With nothing open or nothing modified this succeeds without running a command.
  return !open_ || !doc_.modified || Save();
}

}  // namespace tbk
