/*
 * Runs the life of the one open project: the template closes the old project, creates document and
 * window, and has the engine load or save the workspace through command text it waits for. Each
 * way of closing first settles unsaved changes in SaveModified, then closes the windows that show
 * the workspace, and only then lets the project go. The closing_ flag tells the template's own
 * closing of the window from a click on its close box, so that the questions are not asked twice.
 */
#include "gui/shell/project/project_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMessageBox>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "gui/shell/project/project_view.h"
#include "res/menus.h"

namespace tbk {

namespace {

// The framework's report of a document that could not be opened.
constexpr char kFailedToOpenText[] = "Failed to open document.";

// The windows that show parts of the workspace and close with the project: calculator, data
// editor, procedure, matrix and plot windows.
bool ClosesWithProject(QMdiSubWindow* sub) {
  // Plot frames are attached with a null document pointer, so the test on the document below would
  // leave them out; they are known by their type instead.
  if (dynamic_cast<CPlotFrame*>(sub) != nullptr) return true;
  const FrameContents c = FrameDocument(*sub);
  if (c.document == nullptr) return false;
  // An editor document goes with the project only when it is shown in the output editor view;
  // under another view its window stays open.
  if (c.document_class == "CEditorDocument") return c.view_class == "COutputEditorView";
  return c.document_class == "CDataEditorDoc" || c.document_class == "CProcedureDocument" ||
         c.document_class == "CMatrixDoc" || c.document_class == "CPlotDoc";
}

}  // namespace

// ---------------------------------------------------------------- the document

CProjectDoc::CProjectDoc(CProjectDocTemplate& owner) : owner_(owner) {
  // Creating the document already empties the engine's workspace. CreateProject may therefore run
  // only after CloseForAnother has let the old project go.
  owner_.bridge().data_area().SetCellCount(owner_.settings().default_Cells);
  owner_.bridge().ResetEngine();
}

void CProjectDoc::SetTitle(const QString& title) {
  title_ = title;
  if (on_title_changed) on_title_changed(title_);
}

// The caption follows from the path and the current flag: a path ending in demo.tpj gives
// "demo.tpj", or "demo.tpj *" while modified.
void CProjectDoc::SetPathName(const QString& path) {
  path_ = path;
  QString title = QFileInfo(path).fileName();
  if (modified_) title += " *";
  SetTitle(title);
}

// The title is set again even when the flag keeps its value, so on_title_changed runs on each
// call.
void CProjectDoc::SetModifiedFlag(bool modified) {
  modified_ = modified;
  SetTitle(ModifiedTitle(title_, modified));
}

// Nothing is written to disk here. The path is only where the first plain Save will put the file.
bool CProjectDoc::OnNewDocument(const QString& title) {
  SetPathName(QDir::current().absoluteFilePath(title));
  SetModifiedFlag(false);
  return true;
}

bool CProjectDoc::OnOpenDocument(const QString& path) {
  {
    // The inner block closes the file again before the engine is told to load it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      owner_.show_message(kFailedToOpenText);
      return false;
    }
  }
  if (!PathFitsCommand(path)) {
    owner_.show_message(PathRefusedText(path));
    return false;
  }
  // The result of LOAD is not looked at: once the file has opened and its path fits a command,
  // this counts as an open project, whatever the engine made of the file.
  owner_.bridge().RunCommandsAndWait(("LOAD;file=" + QuotedPath(path) + "$").toStdString());
  if (view_ != nullptr) view_->OnUpdate();
  // Cleared after the run, since a finished run may itself have marked the project as modified.
  SetModifiedFlag(false);
  return true;
}

// Leaves the project's path alone. SaveAs takes over the new path only after this returns true, so
// a failed save keeps the project tied to its old file.
bool CProjectDoc::OnSaveDocument(const QString& path) {
  if (owner_.bridge().IsBusy()) {
    owner_.show_message(kProjectBusyText);
    return false;
  }
  if (!PathFitsCommand(path)) {
    owner_.show_message(PathRefusedText(path));
    return false;
  }
  // The engine reports its own failure (a box and the output window); the project then stays
  // modified.
  const int result =
      owner_.bridge().RunCommandsAndWait(("SAVE;file=" + QuotedPath(path) + "$").toStdString());
  if (result != 0) return false;
  SetModifiedFlag(false);
  return true;
}

void CProjectDoc::OnCloseDocument() {
  CMainFrame* frame = owner_.main_frame();
  if (frame == nullptr) return;
  // subWindowList() returns a list of its own, so windows may leave the area while the loop runs.
  for (QMdiSubWindow* sub : frame->client()->subWindowList()) {
    if (!ClosesWithProject(sub)) continue;
    // The workspace goes: a window need not give its changes back to it.
    sub->setProperty("closingWithProject", true);
    sub->close();
  }
}

// The order matters: stop the run, collect edits from the windows, then look at the flag. If the
// run is still busy when the user answers Yes, OnSaveDocument refuses, and the false it returns
// keeps the project open.
bool CProjectDoc::SaveModified() {
  CEngineBridge& bridge = owner_.bridge();
  if (bridge.IsBusy() && !bridge.IsStopRequested()) owner_.request_stop();
  // Edits still held in windows reach the engine first, so that the save below holds them.
  if (owner_.store_window_edits && owner_.store_window_edits()) SetModifiedFlag(true);
  if (!modified_) return true;
  const SaveAnswer answer = owner_.ask_save(QFileInfo(path_).fileName());
  if (answer == SaveAnswer::kCancel) return false;
  // The flag stays set after No; the callers go on to drop the document with its changes.
  if (answer == SaveAnswer::kNo) return true;
  return OnSaveDocument(path_);
}

// ---------------------------------------------------------------- the template

CProjectDocTemplate::CProjectDocTemplate(CEngineBridge& bridge, AppSettings& settings,
                                         QStringList& recent_files)
    : CDocTemplate(res::FindDocumentTemplate(res::kTemplateProject)),
      bridge_(bridge),
      settings_(settings),
      recent_files_(recent_files) {
  // These hooks read frame_ when they run, not now, so the main frame may be set after the
  // template is built. The hook store_window_edits gets no default, hence the test before its call
  // in SaveModified.
  ask_ok_cancel = [this](const QString& text) {
    return QMessageBox::question(frame_, "TARBEK", text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  ask_save = [this](const QString& name) {
    const auto b = QMessageBox::question(frame_, "TARBEK", QString("Save changes to %1?").arg(name),
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Leaving the box with Escape counts as Cancel, so a project is not given up by accident.
    return b == QMessageBox::Yes  ? SaveAnswer::kYes
           : b == QMessageBox::No ? SaveAnswer::kNo
                                  : SaveAnswer::kCancel;
  };
  show_message = [this](const QString& text) { QMessageBox::information(frame_, "TARBEK", text); };
  request_stop = [this] { bridge_.RequestStop(); };
}

// window_ is a QPointer and reads null when the main frame has already deleted the window.
// Otherwise the window is deleted here, ahead of doc_, which is freed with the members.
CProjectDocTemplate::~CProjectDocTemplate() {
  // The window goes with the application's frame; the document must not outlive its view.
  if (window_ != nullptr) {
    closing_ = true;
    delete window_.data();
  }
}

void CProjectDocTemplate::DropProject() {
  doc_.reset();
}

bool CProjectDocTemplate::CloseDocument() {
  if (!doc_) return true;
  if (!doc_->SaveModified()) return false;
  doc_->OnCloseDocument();
  if (window_ != nullptr) {
    // With the flag set, OnFrameClose lets the window close at once, without a second save
    // question and without releasing the document that is dropped below.
    closing_ = true;
    CProjectWnd* window = window_;
    window_ = nullptr;
    window->close();
    delete window;
    closing_ = false;
  }
  DropProject();
  return true;
}

bool CProjectDocTemplate::OnFrameClose() {
  if (closing_ || !doc_) return true;
  if (!doc_->SaveModified()) return false;
  doc_->OnCloseDocument();
  // From here the template counts no project as open, although the document lives on until the
  // event loop deletes it.
  window_ = nullptr;
  // The view still refers to the document until the window is gone.
  doc_.release()->deleteLater();
  return true;
}

// A modified project brings two questions, the OK and Cancel box here and then the save prompt.
// When the only edits are still held in windows, the flag is not yet set and just the save prompt
// appears.
bool CProjectDocTemplate::CloseForAnother() {
  if (!doc_) return true;
  if (doc_->IsModified() && !ask_ok_cancel(LoadString(res::kStringOnlyOneProject))) return false;
  return CloseDocument();
}

// Without a main frame the document gets no window, so callers test window_ and the view for null.
// The window is not shown here: they do that once path and tree are in place.
CProjectDoc* CProjectDocTemplate::CreateProject() {
  doc_ = std::make_unique<CProjectDoc>(*this);
  if (frame_ != nullptr) {
    auto* window = new CProjectWnd(*this, *doc_);
    window_ = window;
    frame_->client()->addSubWindow(window);
    window->resize(kProjectFrameWidth, std::max(window->height(), kProjectFrameHeight));
    AttachDocument(*window, doc_.get(), definition().document_class, window->view(),
                   definition().view_class);
    // The callback keeps a bare window pointer, so no title may be set after the window is
    // deleted. CloseDocument and a failed open drop the document right after it.
    doc_->on_title_changed = [window](const QString& title) { window->setWindowTitle(title); };
  }
  return doc_.get();
}

CDocTemplate::Match CProjectDocTemplate::MatchDocType(const QString& path) const {
  if (path.endsWith(".sav", Qt::CaseInsensitive)) return Match::kNative;
  return CDocTemplate::MatchDocType(path);
}

QObject* CProjectDocTemplate::OpenDocumentFile(const QString& path, bool /*visible*/) {
  const bool opened = path.isEmpty() ? NewDocument() : OpenDocumentFile(path);
  return opened ? doc_.get() : nullptr;
}

bool CProjectDocTemplate::NewDocument() {
  aborted_ = false;
  if (!CloseForAnother()) {
    aborted_ = true;
    return false;
  }
  CProjectDoc* doc = CreateProject();
  // The counter moves only once the old project is gone, so a cancelled New uses up no number.
  doc->OnNewDocument(GetDocString(1) + QString::number(++untitled_count_));
  if (doc->view() != nullptr) doc->view()->OnUpdate();
  if (window_ != nullptr) window_->show();
  return true;
}

bool CProjectDocTemplate::OpenDocumentFile(const QString& path) {
  aborted_ = false;
  if (!CloseForAnother()) {
    aborted_ = true;
    return false;
  }
  CProjectDoc* doc = CreateProject();
  // The old project was closed before the file is tried, so a failure here leaves no project open.
  // The window goes first because its view refers to the document.
  if (!doc->OnOpenDocument(path)) {
    if (window_ != nullptr) {
      closing_ = true;
      delete window_.data();
      closing_ = false;
    }
    DropProject();
    return false;
  }
  if (path.endsWith(".sav", Qt::CaseInsensitive)) {
    // The last four characters are replaced: old.sav becomes old.tpj, and a later Save leaves the
    // .sav file as it was.
    doc->SetPathName(path.left(path.size() - 4) + ".tpj");
  } else {
    doc->SetPathName(path);
    AddToRecentFileList(settings_, recent_files_, path);
  }
  if (window_ != nullptr) window_->show();
  return true;
}

bool CProjectDocTemplate::Save() {
  return doc_ && doc_->OnSaveDocument(doc_->GetPathName());
}

bool CProjectDocTemplate::SaveAs(const QString& path) {
  if (!doc_ || !doc_->OnSaveDocument(path)) return false;
  doc_->SetPathName(path);
  AddToRecentFileList(settings_, recent_files_, path);
  return true;
}

// True also when there is nothing to save; false comes only from a save that was tried and did not
// succeed.
bool CProjectDocTemplate::SaveAll() {
  return !doc_ || !doc_->IsModified() || Save();
}

}  // namespace tbk
