// CMainApp: the application object. It owns the engine bridge and the user's settings,
// brings up the main frame, the output window and the engine at start-up, saves the settings
// at exit, and carries the two run-control commands, Stop Running and Pause.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QStringList>

#include <memory>
#include <vector>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/bridge/engine_dialogs.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_rules.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/menu_commands.h"
#include "gui/shell/frame/splash_window.h"
#include "gui/shell/project/project_document.h"

namespace tbk {

// The boxes and file dialog of the engine, shown over the main frame.
class QtBridgeBoxes : public BridgeBoxes {
 public:
  explicit QtBridgeBoxes(QWidget*& parent) : parent_(parent) {}
  void Show(BoxKind kind, const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool AskOpenFileName(const std::string& initial, std::string& path) override;

 private:
  QWidget*& parent_;
};

// "Stopping Execution...": shown after Stop Running until the run's last pass has ended;
// neither Enter nor Escape closes it.
class CStopExecutionDlg : public QDialog {
 public:
  explicit CStopExecutionDlg(QWidget* parent);
  void accept() override {}
  void reject() override {}
  void Finish() { done(0); }
};

// What the command line asks for: a file to open (the first argument that is not an option).
struct CommandLineInfo {
  QString file;
};
CommandLineInfo ParseCommandLine(const QStringList& arguments);

class CMainApp {
 public:
  CMainApp();
  ~CMainApp();

  // The start-up: settings, main frame (placement restored), the splash window when shown,
  // the hidden output window, the engine and its data area; then the frame is shown and a
  // file named on the command line (arguments[0] is the program) is opened. The splash
  // window closes no earlier than three seconds after the command line was read. false when
  // it fails (a project named on the command line that cannot be loaded).
  bool InitInstance(const QStringList& arguments, bool show = true);
  // Saves the settings.
  void ExitInstance();

  CEngineBridge& bridge() { return bridge_; }
  AppSettings& settings() { return settings_; }
  CMainFrame* frame() { return frame_.get(); }
  CProjectDocTemplate& projects() { return projects_; }
  // The command-file template (its boxes and file dialogs are replaced by tests).
  CEditorDocTemplate* editors() { return editor_template_.get(); }
  // The splash window while it is up, or nullptr.
  CSplashWnd* splash() { return splash_.get(); }
  // Opens a file: a project (".tpj", ".sav") through the project template; others go to the
  // command editor. false when it fails.
  bool OpenDocumentFile(const QString& path);
  // The box of a request this version cannot serve (tests replace it).
  std::function<void(const QString& text)> show_not_available;
  // Insert > Command: the Insert Command wizard over parent; the composed command without its
  // line breaks, or a null text when the user cancelled.
  QString AskCommand(QWidget* parent);
  // The main menu's file dialogs, browser and model dialogs (menu_commands.h; tests replace
  // the dialogs).
  MenuHooks menu_hooks;
  CEngineDialogModule& dialogs() { return dialogs_; }
  // The enabling rules the menu commands share.
  const CommandRules& rules() const { return rules_; }
  // The eight document templates in the order they were registered.
  const CDocTemplateList& templates() const { return templates_; }
  // The New dialog: the names of the documents that can be new; the index chosen, or -1
  // (tests replace it).
  std::function<int(const QStringList& names)> choose_new_document;
  QStringList& recent_files() { return recent_files_; }

  void OnStopRunning();
  void OnPauseRunning();
  void OnOpenProject();
  // File > New: the template chosen in the New dialog (when several can be new) makes a new
  // document.
  void OnFileNew();
  void OnFileOpen();
  void OnSaveAll();
  // Fills File > Recent Project from the recent-project list.
  void FillRecentProjects(QMenu& menu);
  // Opens entry n of the recent-project list; an entry that cannot be opened is removed.
  void OnOpenRecentProject(int n);

 private:
  void InstallRunCommands();
  void InstallFileCommands();
  void CreateDocumentTemplates();
  EditorServices MakeEditorServices();
  // The wizard's command in place of the command bar's selection.
  void InsertCommandIntoBar();
  void InstallDocumentCommands();
  // Tools > Options, Project > Settings, Help > About (settings_commands.cpp).
  void InstallSettingsCommands();
  // The rest of the main menu: project, import and export, run, help, Model (menu_commands.cpp).
  void InstallMenuCommands();
  // New Procedure and Run Procedure, and the procedure windows' hooks (procedure_commands.cpp).
  void InstallProcedureCommands();
  // Project > New > Variable, Namelist, Scalar; Sort Variable; Set Sample > Range, Include;
  // Tools > Review Tables (project_dialogs_commands.cpp).
  void InstallProjectDialogCommands();
  // New Matrix, the calculators and the write-back of matrix windows before the project's
  // save question (matrix_commands.cpp); the matrix and calculator templates they open.
  void InstallMatrixCommands();
  std::unique_ptr<CDocTemplate> matrix_template_;
  std::unique_ptr<CDocTemplate> calculator_template_;
  void CloseSplash(const QElapsedTimer& since);

  CEngineBridge bridge_;
  AppSettings settings_;
  QStringList recent_files_;
  QWidget* box_parent_ = nullptr;
  QtBridgeBoxes boxes_{box_parent_};
  CEngineDialogModule dialogs_{bridge_, box_parent_};
  CProjectDocTemplate projects_{bridge_, settings_, recent_files_};
  CommandRules rules_{
      bridge_, [this] {
        return (frame_ != nullptr && frame_->IsDocumentOfClassOpen("CProjectDoc")) ||
               projects_.document() != nullptr;
      }};
  // Destroyed after the frame, whose windows use its services.
  std::unique_ptr<CEditorDocTemplate> editor_template_;
  std::unique_ptr<CDocTemplate> procedure_template_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CSplashWnd> splash_;
  std::vector<std::unique_ptr<CDocTemplate>> stand_in_templates_;
  std::unique_ptr<CDocTemplate> output_template_;
  std::unique_ptr<CDocTemplate> data_editor_template_;
  CDocTemplateList templates_;
  CStopExecutionDlg* stopping_ = nullptr;
};

}  // namespace tbk
