// The project: the engine's workspace shown as a tree, one project open at a time. The document
// holds no data of its own: opening and saving are the engine's LOAD and SAVE, and its view
// (project_view.h) is rebuilt from the engine's name tables after every run. The template
// opens new projects and project files (".sav" files too), closes the open project before
// another comes, and keeps the project window (CProjectWnd) of the open project.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "gui/shell/frame/doc_template.h"
#include "gui/shell/project/project_view.h"

namespace tbk {

class CEngineBridge;
class CMainFrame;
class CProjectDocTemplate;
class CProjectView;
class CProjectWnd;
struct AppSettings;

// The message of every view, edit, delete or insert the project window refuses while a run is
// busy.
inline constexpr char kProjectBusyText[] =
    "You cannot view or edit project data during command execution.";

class CProjectDoc : public QObject {
 public:
  // A project starts from an empty workspace: the data area takes the configured size and the
  // engine is reset.
  explicit CProjectDoc(CProjectDocTemplate& owner);

  const QString& GetPathName() const { return path_; }
  // The title as the window caption shows it (" *" after it while modified).
  const QString& GetTitle() const { return title_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified);

  // A new project: its path is its title in the current folder; not modified.
  bool OnNewDocument(const QString& title);
  // Proves that the file opens (a box when it does not, and no LOAD), then loads it; the tree
  // shows what the engine holds afterwards, the engine's own messages telling of a failed LOAD.
  bool OnOpenDocument(const QString& path);
  // Saves the workspace with SAVE: refused while a run is busy; false (the project stays
  // modified) when the engine reported an error or nothing ran.
  bool OnSaveDocument(const QString& path);
  // Closes the windows that show the workspace's parts: calculator, data editor, procedure,
  // matrix and plot windows.
  void OnCloseDocument();
  // Before the project closes: a busy run is asked to stop first; then, when modified, the
  // save question (Yes saves). false when the project must stay open.
  bool SaveModified();

  CProjectView* view() const { return view_; }
  void AttachView(CProjectView* view) { view_ = view; }
  // The path and title (the title is the file name).
  void SetPathName(const QString& path);

  // Runs when the title changes (the frame shows it).
  std::function<void(const QString&)> on_title_changed;

 private:
  void SetTitle(const QString& title);

  CProjectDocTemplate& owner_;
  QString path_;
  QString title_;
  bool modified_ = false;
  CProjectView* view_ = nullptr;
};

// The answer of a save prompt.
enum class SaveAnswer { kYes, kNo, kCancel };

// The project template (string 131).
class CProjectDocTemplate : public CDocTemplate {
 public:
  CProjectDocTemplate(CEngineBridge& bridge, AppSettings& settings, QStringList& recent_files);
  ~CProjectDocTemplate() override;

  // The frame whose client area holds the project window; set once at start-up.
  void SetMainFrame(CMainFrame* frame) { frame_ = frame; }
  CMainFrame* main_frame() const { return frame_; }
  CEngineBridge& bridge() { return bridge_; }
  AppSettings& settings() { return settings_; }

  bool IsAvailable() const override { return true; }
  // ".sav" files are projects too.
  Match MatchDocType(const QString& path) const override;
  // A new project (empty path) or the project file at path; the document, or nullptr.
  QObject* OpenDocumentFile(const QString& path, bool visible) override;

  // Opens the project file at path: an open project is closed first (when modified, the
  // one-project box and its save prompt come first; Cancel in either aborts). A ".sav" file
  // is accepted and takes the path ".tpj" without being recorded in a recent list. false when
  // the open is aborted or the file cannot be opened.
  bool OpenDocumentFile(const QString& path);
  // A new, empty project in place of the open one (the same questions first).
  bool NewDocument();
  // Saves the project to its path; false when it was not saved.
  bool Save();
  // Saves the project to path, which becomes its path (File > Save Project As); false when it
  // was not saved.
  bool SaveAs(const QString& path);
  // Saves the project when it is modified (File > Save All).
  bool SaveAll();
  // Closes the open project after its questions; false when it stays open.
  bool CloseDocument();
  // The last open was aborted by the user (not a file that could not be opened).
  bool aborted() const { return aborted_; }
  // The open project, or nullptr.
  CProjectDoc* document() const { return doc_.get(); }
  CProjectWnd* frame() const { return window_; }
  // A finished pass of a run changed the project.
  void SetModified() {
    if (doc_) doc_->SetModifiedFlag(true);
  }

  // Called by the project window when its close box is used: true when it may close (the
  // project is closed with it).
  bool OnFrameClose();

  // The boxes, replaced by tests: OK and Cancel (true for OK), the save prompt, and a message.
  std::function<bool(const QString& text)> ask_ok_cancel;
  std::function<SaveAnswer(const QString& name)> ask_save;
  std::function<void(const QString& text)> show_message;
  // The application's Stop command (requests the stop and shows the stopping dialog).
  std::function<void()> request_stop;
  // Before the save question: the windows that hold edits of the workspace (matrix windows)
  // hand them to the engine; true when one did (the project is then modified).
  std::function<bool()> store_window_edits;

 private:
  bool CloseForAnother();
  CProjectDoc* CreateProject();
  void DropProject();

  CEngineBridge& bridge_;
  AppSettings& settings_;
  QStringList& recent_files_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<CProjectDoc> doc_;
  QPointer<CProjectWnd> window_;
  int untitled_count_ = 0;
  bool aborted_ = false;
  bool closing_ = false;
};

}  // namespace tbk
