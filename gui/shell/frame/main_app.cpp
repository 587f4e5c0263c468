/*
 * Starts the application, connects its parts and shuts them down again. InitInstance loads the
 * settings, builds the frame, registers document templates and command handlers, and only then
 * starts the engine and shows the window. From there control arrives through the handlers: file
 * commands and the command line meet in OpenDocumentFile, which picks the template for a path,
 * while Stop and Pause act on the bridge. Many callbacks capture this and look up frame_ or
 * projects_ when called, so they must not run once those members are gone.
 */
#include "gui/shell/frame/main_app.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

#include "fsrc/core/workspace.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/data_windows/calculator.h"
#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/data_windows/matrix_window.h"
#include "gui/shell/editors/procedure_window.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/status_animation.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

void QtBridgeBoxes::Show(BoxKind kind, const std::string& text) {
  // parent_ refers to the application's box_parent_ pointer, so a box takes the parent set at this
  // moment: none before InitInstance has made the frame, the frame afterwards.
  QMessageBox box(parent_);
  box.setWindowTitle("TARBEK");
  box.setText(QString::fromStdString(text));
  box.setIcon(kind == BoxKind::kInformation ? QMessageBox::Information
              : kind == BoxKind::kStop      ? QMessageBox::Critical
                                            : QMessageBox::NoIcon);
  box.exec();
}

bool QtBridgeBoxes::AskYesNo(const std::string& text) {
  // Any answer but Yes, including closing the box, counts as no.
  return QMessageBox::question(parent_, "TARBEK", QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtBridgeBoxes::AskOpenFileName(const std::string& initial, std::string& path) {
  const QString chosen =
      QFileDialog::getOpenFileName(parent_, "Open", QString::fromStdString(initial),
                                   "All Files (*)", nullptr, QFileDialog::ReadOnly);
  // On cancel, path keeps the caller's value.
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  return true;
}

CStopExecutionDlg::CStopExecutionDlg(QWidget* parent) : QDialog(parent) {
  BuildDialog(*this, res::kDialogStopExecution);
}

CMainApp::CMainApp() {
  // frame_ is read when the box is shown, so this default can be set before a frame exists.
  show_not_available = [this](const QString& text) {
    QMessageBox::information(frame_.get(), "TARBEK", text);
  };
}

CMainApp::~CMainApp() {
  // The members are destroyed after this body, frame_ before bridge_, so the bridge must first let
  // go of the frame and of the output document the frame made.
  bridge_.SetNotifications(nullptr);
  bridge_.SetOutputDocument(nullptr);
  bridge_.SetRunDocument(nullptr);
}

CommandLineInfo ParseCommandLine(const QStringList& arguments) {
  CommandLineInfo info;
  // Starts at 1 to pass over the program name. The arguments app, -q, a.tpj, b.tpj give a.tpj:
  // options and empty arguments are skipped and later files are ignored.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a.isEmpty() || a.startsWith('-')) continue;
    if (info.file.isEmpty()) info.file = a;
  }
  return info;
}

bool CMainApp::InitInstance(const QStringList& arguments, bool show) {
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  settings_.Load(*settings, DataAreaShape.ColumnsPerRow > 0 ? DataAreaShape.ColumnsPerRow
                                                            : kDefaultColumnsPerRow);
  const CommandLineInfo command_line = ParseCommandLine(arguments);
  QElapsedTimer since_command_line;
  since_command_line.start();
  frame_ = std::make_unique<CMainFrame>(bridge_, settings_);
  box_parent_ = frame_.get();
  frame_->RestorePlacement(*settings);
  if (show) {
    splash_ = std::make_unique<CSplashWnd>(frame_.get());
    if (!splash_->Create()) splash_.reset();
  }
  // The templates take the frame's client area, and the run, file and document handlers its
  // command registry, so the frame has to exist by now.
  CreateDocumentTemplates();
  InstallRunCommands();
  InstallFileCommands();
  InstallDocumentCommands();
  InstallSettingsCommands();
  InstallMenuCommands();
  InstallProcedureCommands();
  InstallProjectDialogCommands();
  InstallMatrixCommands();
  // Boxes, notifications, options and the output document are attached before InitEngine, so they
  // are in place when the engine starts.
  bridge_.SetBoxes(&boxes_);
  bridge_.SetNotifications(frame_.get());
  bridge_.SetShowErrorMessages(settings_.show_Error_Messages != 0);
  bridge_.SetHighPriority(settings_.use_High_Execution_Priority != 0);
  bridge_.SetOutputDocument(frame_->CreateOutputWindow());
  bridge_.InitEngine(settings_.default_Cells);
  WindowPlacement placement;
  const bool placed = ReadWindowPlacement(*settings, "CMainFramePos", placement);
  if (show) {
    // 3 is what CMainFrame::SavePlacement stores for a maximized window. RestorePlacement applied
    // only the rectangle, so the maximized state is applied here.
    if (placed && placement.show == 3)
      frame_->showMaximized();
    else
      frame_->show();
  }
  frame_->UpdateCommands();
  // A new project, or the open one, comes before a file the command line names.
  frame_->ActivateOrOpenDocument(&projects_, "CProjectDoc");
  // Without a file this is true. A failed opening does not return at once, because the splash
  // window still has to be closed.
  const bool opened = command_line.file.isEmpty() || OpenDocumentFile(command_line.file);
  CloseSplash(since_command_line);
  return opened;
}

void CMainApp::CloseSplash(const QElapsedTimer& since) {
  if (splash_ == nullptr) return;
  // The window stays its three seconds while the frame already answers the user (a precise
  // timer: a coarse one may fire up to 5% early).
  QTimer::singleShot(CSplashWnd::RemainingMilliseconds(since.elapsed()), Qt::PreciseTimer,
                     frame_.get(), [this] {
                       // Checked again because the window may be gone when the timer fires. With
                       // frame_ as context the call is dropped if the frame goes first.
                       if (splash_ != nullptr) splash_->Hide();
                       splash_.reset();
                     });
}

// false means a failed opening. A file whose template is missing or not available ends in a box
// and true, so start-up does not count as failed and OnOpenRecentProject keeps the entry.
bool CMainApp::OpenDocumentFile(const QString& path) {
  CDocTemplate* document_template = templates_.MatchFile(path);
  if (document_template == &projects_) {
    const bool opened = projects_.OpenDocumentFile(path);
    // Several enablers depend on projects_.document(), so they are refreshed whatever the result.
    frame_->UpdateCommands();
    return opened;
  }
  if (document_template != nullptr && document_template->IsAvailable())
    return document_template->OpenDocumentFile(path, true) != nullptr;
  std::string_view kind =
      document_template != nullptr ? document_template->definition().file_kind : "";
  // No template, or one without a kind, gives the plain wording: "Opening the file" and the path.
  if (kind.empty()) kind = "file";
  show_not_available(
      LoadString(res::kStringNotAvailable)
          .replace("%s", QString("Opening the %1 %2")
                             .arg(QString::fromUtf8(kind.data(), qsizetype(kind.size())), path)));
  return true;
}

void CMainApp::InstallFileCommands() {
  CommandRegistry& c = frame_->commands();
  auto idle = [this] { return !bridge_.IsBusy(); };
  c.SetHandler(
      res::kCommandOpenProject, [this] { OnOpenProject(); }, idle);
  c.SetHandler(
      res::kCommandSaveAll, [this] { OnSaveAll(); },
      [this] { return !bridge_.IsBusy() && projects_.document() != nullptr; });
  // CMainFrame::OnRunFinished calls this before it refreshes the commands, so the enablers already
  // see the project as modified.
  frame_->on_run_finished = [this] { projects_.SetModified(); };
  if (QMenu* recent = FindSubmenu(*frame_->menuBar(), "Recent &Project")) {
    recent->setObjectName("RecentProjects");
    // Refilled before each showing, so the file names and the entries' busy state are current.
    QObject::connect(recent, &QMenu::aboutToShow, recent,
                     [this, recent] { FillRecentProjects(*recent); });
    FillRecentProjects(*recent);
  }
}

void CMainApp::CreateDocumentTemplates() {
  // The output window is made by the frame, the data editor by its own frame; the windows not
  // built yet are stand-ins.
  for (const res::DocumentTemplateDefinition& d : res::kDocumentTemplates) {
    if (d.resource == res::kTemplateProject) {
      projects_.SetMainFrame(frame_.get());
      // Goes through OnStopRunning, so a stop asked for by the project also brings up the waiting
      // dialog.
      projects_.request_stop = [this] { OnStopRunning(); };
      templates_.Add(&projects_);
    } else if (d.resource == res::kTemplateCommandFiles) {
      editor_template_ =
          std::make_unique<CEditorDocTemplate>(d, *frame_->client(), MakeEditorServices());
      editor_template_->place_new_child = [this](QMdiSubWindow& child) {
        const QRect g = child.geometry();
        // right and bottom lie one past the last pixel, so they are built from the width and
        // height; QRect::right() would be one less. Left 10 and width 500 give 510, and 510 - 10
        // restores 500 below.
        ChildRect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        frame_->PlaceNewChild(r);
        child.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
      };
      templates_.Add(editor_template_.get());
    } else if (d.resource == res::kTemplateOutput) {
      output_template_ = std::make_unique<CFactoryDocTemplate>(
          d, [this](const QString&, bool visible) -> QObject* {
            COutputEditorDocument* document = frame_->CreateOutputWindow();
            if (visible) frame_->ShowOutputWindow();
            return document;
          });
      templates_.Add(output_template_.get());
    } else if (d.resource == res::kTemplateDataEditor) {
      data_editor_template_ =
          std::make_unique<CFactoryDocTemplate>(d, [this](const QString&, bool) -> QObject* {
            return CDataEditorWnd::Create(*frame_->client(), bridge_);
          });
      templates_.Add(data_editor_template_.get());
    } else if (d.resource == res::kTemplateProcedure) {
      procedure_template_ = std::make_unique<CProcedureDocTemplate>(d, *frame_->client(), bridge_,
                                                                    MakeEditorServices());
      templates_.Add(procedure_template_.get());
    } else if (d.resource == res::kTemplateMatrix) {
      // Opens the engine's matrix named by the path: a new window each time.
      matrix_template_ =
          std::make_unique<CFactoryDocTemplate>(d, [this](const QString& name, bool) -> QObject* {
            // A matrix window needs a name; without one no document is made and the caller gets
            // null.
            CMatrixDoc* document =
                name.isEmpty() ? nullptr : CMatrixWnd::Create(*frame_->client(), bridge_, name);
            // A matrix written back changed the project as a run does.
            if (document != nullptr) document->on_stored = [this] { frame_->OnRunFinished(); };
            return document;
          });
      templates_.Add(matrix_template_.get());
    } else if (d.resource == res::kTemplateCalculator) {
      calculator_template_ =
          std::make_unique<CFactoryDocTemplate>(d, [this](const QString&, bool) -> QObject* {
            return CCalculatorWnd::Create(*frame_->client(), bridge_, settings_);
          });
      templates_.Add(calculator_template_.get());
    } else {
      // The unique_ptr keeps each template at its address when the vector grows, which the
      // pointers in templates_ rely on.
      stand_in_templates_.push_back(std::make_unique<CDocTemplate>(d));
      templates_.Add(stand_in_templates_.back().get());
    }
  }
  frame_->SetDocumentTemplates(&templates_);
  frame_->SetPlotRecentFiles(&recent_files_);
  // Forwards to the member rather than copying it, so a function assigned to it later is used by
  // the frame as well.
  frame_->show_not_available = [this](const QString& text) { show_not_available(text); };
}

namespace {

// A filter of the form "Name (*.x)|*.x|...||" as the file dialogs take it: "Name (*.x);;...".
QString DialogFilter(const QString& pairs) {
  // Names and patterns alternate, so the even parts are the names: "Text (*.txt)|*.txt|All
  // (*)|*||" gives "Text (*.txt);;All (*)". Skipping empty parts drops the closing bars, and the
  // pattern parts can go because Qt reads the patterns from the parentheses.
  const QStringList parts = pairs.split('|', Qt::SkipEmptyParts);
  QStringList names;
  for (qsizetype i = 0; i < parts.size(); i += 2) names << parts[i];
  return names.join(";;");
}

}  // namespace

QString CMainApp::AskCommand(QWidget* parent) {
  WizardServices services;
  services.bridge = &bridge_;
  services.show_not_available = [this](const QString& text) {
    if (show_not_available) show_not_available(text);
  };
  CCommandBuilderDlg wizard(res::kStringInsertCommand, parent, std::move(services));
  if (wizard.DoModal() == QDialog::Rejected) return {};
  const QString text = wizard.GetCommandTextWithoutLineBreaks();
  // Null is reserved for cancelling, so an accepted wizard with a null text returns an empty,
  // non-null one. Callers must test isNull, not isEmpty.
  return text.isNull() ? QString("") : text;
}

void CMainApp::InsertCommandIntoBar() {
  // Checked here because the command bar's insert_command hook comes in directly, without the menu
  // command's enabler.
  if (bridge_.IsBusy()) return;
  const QString text = AskCommand(frame_.get());
  if (!text.isNull()) frame_->command_bar()->InsertAtCaret(text);
}

// Bundles what the editors may ask of the application. The functions look up their objects when
// called, so an editor sees the current project and settings; in return frame_ must still exist at
// that time.
EditorServices CMainApp::MakeEditorServices() {
  EditorServices s;
  s.bridge = &bridge_;
  s.settings = &settings_;
  s.project_open = [this] {
    // Either is enough: a project window in the frame or a document held by the template.
    return frame_->IsDocumentOfClassOpen("CProjectDoc") || projects_.document() != nullptr;
  };
  s.show_output_window = [this] {
    frame_->commands().Action(res::kCommandOutputWindow)->trigger();
  };
  s.engine_names = [this] { return EngineNamesForNameList(bridge_); };
  s.ask_command = [this] { return AskCommand(frame_.get()); };
  s.set_current_data_path = [this](const QString& quoted) { bridge_.SetCurrentDataPath(quoted); };
  s.ask_open_file = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(frame_.get(), title, QString(), DialogFilter(filter));
  };
  s.ask_save_file = [this](const QString& suggested, const QString& filter) {
    return QFileDialog::getSaveFileName(frame_.get(), "Save As", suggested, filter);
  };
  s.ask_run_times = [this] {
    CRunTimesDlg dialog(frame_.get());
    // A cancelled dialog gives a count of 0.
    return dialog.exec() == QDialog::Accepted ? dialog.count() : 0;
  };
  s.ask_save = [this](const QString& text) {
    // The pressed button itself is returned, so the caller can tell No from Cancel; Escape gives
    // Cancel.
    return QMessageBox::question(frame_.get(), "TARBEK", text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  };
  s.show_box = [this](const QString& text) { QMessageBox::warning(frame_.get(), "TARBEK", text); };
  s.add_to_recent_files = [this](const QString& path) {
    AddToRecentFileList(settings_, recent_files_, path);
  };
  return s;
}

void CMainApp::InstallDocumentCommands() {
  CommandRegistry& c = frame_->commands();
  auto project_open = [this] { return projects_.document() != nullptr; };
  c.SetHandler(res::kCommandFileNew, [this] { OnFileNew(); });
  c.SetHandler(res::kCommandFileOpen, [this] { OnFileOpen(); });
  c.SetHandler(
      res::kCommandProjectWindow,
      [this] { frame_->ActivateOrOpenDocument(&projects_, "CProjectDoc"); }, project_open);
  c.SetHandler(
      res::kCommandDataEditor,
      [this] {
        frame_->ActivateOrOpenDocument(templates_.Find(res::kTemplateDataEditor), "CDataEditorDoc");
      },
      project_open);
  // Insert > Command: the command editor puts the command at its caret; otherwise it goes
  // into the command bar's selection.
  c.SetHandler(
      res::kCommandInsertCommand,
      [this] {
        CMyEditView* view = ActiveEditView(frame_.get());
        if (view != nullptr && view->HandlesCommand(res::kCommandInsertCommand)) {
          view->RunCommand(res::kCommandInsertCommand);
          return;
        }
        InsertCommandIntoBar();
      },
      [this] {
        // Makes the same choice as the handler, so the enabled state belongs to the target that
        // would run the command.
        const CMyEditView* view = ActiveEditView(frame_.get());
        if (view != nullptr && view->HandlesCommand(res::kCommandInsertCommand))
          return view->IsCommandEnabled(res::kCommandInsertCommand);
        return !bridge_.IsBusy();
      });
  frame_->command_bar()->insert_command = [this] { InsertCommandIntoBar(); };
  choose_new_document = [this](const QStringList& names) {
    QDialog dialog(frame_.get());
    BuildDialog(dialog, res::kDialogNewType);
    auto* list = DialogControl<QListWidget>(dialog, res::kListNewType);
    list->addItems(names);
    list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Both Cancel and a list without a current row give -1, which OnFileNew takes as no choice.
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
  };
}

void CMainApp::OnFileNew() {
  const std::vector<CDocTemplate*> choices = templates_.NewChoices();
  if (choices.empty()) return;
  // A single choice needs no dialog and uses index 0. The range check below covers the replaceable
  // hook: an answer of -1, or of 3 for three choices, opens nothing.
  int chosen = 0;
  if (choices.size() > 1) {
    QStringList names;
    for (CDocTemplate* t : choices) names << t->GetDocString(2);
    chosen = choose_new_document(names);
    if (chosen < 0 || chosen >= static_cast<int>(choices.size())) return;
  }
  frame_->OpenNewDocument(choices[static_cast<std::size_t>(chosen)], true);
}

void CMainApp::OnFileOpen() {
  const QString path = menu_hooks.ask_open_file("Open", kFilterOpen, "tbk");
  // An empty path means the user cancelled. Any other goes through template matching, so a project
  // picked here opens as a project.
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CMainApp::OnOpenProject() {
  const QString path = menu_hooks.ask_open_file("Open Project", kFilterProjects, "tpj");
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CMainApp::OnSaveAll() {
  projects_.SaveAll();
  frame_->UpdateCommands();
}

void CMainApp::FillRecentProjects(QMenu& menu) {
  // Deletes the actions the menu made along with their connections, so refilling does not pile up
  // handlers.
  menu.clear();
  const QStringList& list = settings_.recent_projects;
  // n counts from 0 and the label from 1: entry 0, /w/a.tpj, becomes "&1 a.tpj" with the first
  // recent-project id. Entries whose id would pass the last one reserved are left out.
  for (qsizetype n = 0;
       n < list.size() && res::kCommandRecentProjectFirst + n <= res::kCommandRecentProjectLast;
       ++n) {
    QAction* a = menu.addAction(QString("&%1 %2").arg(n + 1).arg(QFileInfo(list[n]).fileName()));
    a->setObjectName(QString::number(res::kCommandRecentProjectFirst + n));
    a->setToolTip(list[n]);
    a->setEnabled(!bridge_.IsBusy());
    QObject::connect(a, &QAction::triggered, &menu,
                     [this, n] { OnOpenRecentProject(static_cast<int>(n)); });
  }
  menu.setEnabled(!list.isEmpty());
}

void CMainApp::OnOpenRecentProject(int n) {
  if (n < 0 || n >= settings_.recent_projects.size()) return;
  // A copy, so the removal below does not depend on n still naming this entry after the opening.
  const QString path = settings_.recent_projects[n];
  // An aborted opening says nothing against the file, so only a real failure drops the entry.
  if (!OpenDocumentFile(path) && !projects_.aborted()) settings_.recent_projects.removeAll(path);
}

void CMainApp::ExitInstance() {
  // The output window's trace file, tab and pane height before the settings are written.
  if (frame_ != nullptr && frame_->output_document() != nullptr)
    frame_->output_document()->SaveModified();
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  settings_.Save(*settings);
  settings->sync();
}

void CMainApp::InstallRunCommands() {
  CommandRegistry& c = frame_->commands();
  // Once a stop is requested neither Stop nor Pause is offered, even while the run is still busy.
  auto busy_no_stop = [this] { return bridge_.IsBusy() && !bridge_.IsStopRequested(); };
  c.SetHandler(
      res::kCommandStopRunning, [this] { OnStopRunning(); }, busy_no_stop);
  c.SetHandler(
      res::kCommandPause, [this] { OnPauseRunning(); }, busy_no_stop);
  c.SetChecker(res::kCommandPause, [this] { return bridge_.IsPaused(); });
  frame_->on_all_runs_finished = [this] {
    // Ends the exec in OnStopRunning. The dialog ignores accept and reject, so without this call
    // it would stay open.
    if (stopping_ != nullptr) stopping_->Finish();
    stopping_ = nullptr;
  };
}

// Requests the stop first, then waits in a modal dialog whose event loop keeps the frame alive
// until on_all_runs_finished closes it. With no active run there is nothing to wait for, and a set
// stopping_ means the dialog is already up, so a second request does not stack another.
void CMainApp::OnStopRunning() {
  bridge_.RequestStop();
  if (!bridge_.IsRunActive() || stopping_ != nullptr) return;
  CStopExecutionDlg dialog(frame_.get());
  stopping_ = &dialog;
  dialog.exec();
  // The dialog lives on this stack frame, so the pointer must not outlast it.
  stopping_ = nullptr;
}

void CMainApp::OnPauseRunning() {
  if (!bridge_.IsBusy()) return;
  bridge_.SetPaused(!bridge_.IsPaused());
  // Reads the state back from the bridge after the toggle, so the animation follows what the
  // bridge reports.
  frame_->status_bar()->PauseAnimation(bridge_.IsPaused());
}

}  // namespace tbk
