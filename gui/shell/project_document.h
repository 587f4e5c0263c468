// The project: a project file of the engine (SAVE and LOAD), one open at a time. The project
// window with its tree comes later; until then the project is its path and its modified mark,
// which every finished pass of a run sets.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "gui/shell/doc_template.h"

namespace tbk {

class CEngineBridge;
struct AppSettings;

class CProjectDoc : public QObject {
 public:
  QString path;
  bool modified = false;
};

// The answer of a save prompt.
enum class SaveAnswer { kYes, kNo, kCancel };

// The project template (string 131). It opens project files; a new project and the project
// window come with the project window, which this version does not have.
class CProjectDocTemplate : public CDocTemplate {
 public:
  CProjectDocTemplate(CEngineBridge& bridge, AppSettings& settings, QStringList& recent_files);

  // ".sav" files are projects too.
  Match MatchDocType(const QString& path) const override;
  // The open project document, or nullptr (no path: nothing, there is no new project yet).
  QObject* OpenDocumentFile(const QString& path, bool visible) override;

  // Opens the project file at path: an open project is closed first (when modified, the
  // one-project box and its save prompt come first; Cancel in either aborts). A ".sav" file
  // is accepted and takes the path ".tpj" without being recorded in a recent list. false when
  // the open is aborted or the engine could not load the file.
  bool OpenDocumentFile(const QString& path);
  // Saves the project to its path; false when the engine reported an error.
  bool Save();
  // Saves the project when it is modified (File > Save All).
  bool SaveAll();
  // The last open was aborted by the user (not a file that could not be opened).
  bool aborted() const { return aborted_; }
  // The open project, or nullptr.
  const CProjectDoc* document() const { return open_ ? &doc_ : nullptr; }
  // A finished pass of a run changed the project.
  void SetModified() {
    if (open_) doc_.modified = true;
  }

  // The boxes, replaced by tests: OK and Cancel (true for OK) and the save prompt.
  std::function<bool(const QString& text)> ask_ok_cancel;
  std::function<SaveAnswer(const QString& name)> ask_save;

 private:
  bool CloseForAnother();

  CEngineBridge& bridge_;
  AppSettings& settings_;
  QStringList& recent_files_;
  CProjectDoc doc_;
  bool open_ = false;
  bool aborted_ = false;
};

// The command that loads or saves a project file, or "" when the path cannot be written in
// a command (it holds ";" or "$").
QString ProjectCommand(const char* verb, const QString& path);

}  // namespace tbk
