// CMainApp: the application object. It owns the engine bridge and the user's settings,
// brings up the main frame, the output window and the engine at start-up, saves the settings
// at exit, and carries the two run-control commands, Stop Running and Pause.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

#include "gui/shell/app_settings.h"
#include "gui/shell/engine_bridge.h"
#include "gui/shell/engine_dialogs.h"
#include "gui/shell/main_frame.h"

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

class CMainApp {
 public:
  CMainApp();
  ~CMainApp();

  // The start-up: settings, main frame (placement restored), the hidden output window, the
  // engine and its data area; then the frame is shown. false when it fails.
  bool InitInstance(const QStringList& arguments, bool show = true);
  // Saves the settings.
  void ExitInstance();

  CEngineBridge& bridge() { return bridge_; }
  AppSettings& settings() { return settings_; }
  CMainFrame* frame() { return frame_.get(); }
  CEngineDialogModule& dialogs() { return dialogs_; }
  QStringList& recent_files() { return recent_files_; }

  void OnStopRunning();
  void OnPauseRunning();

 private:
  void InstallRunCommands();

  CEngineBridge bridge_;
  AppSettings settings_;
  QStringList recent_files_;
  QWidget* box_parent_ = nullptr;
  QtBridgeBoxes boxes_{box_parent_};
  CEngineDialogModule dialogs_{bridge_, box_parent_};
  std::unique_ptr<CMainFrame> frame_;
  CStopExecutionDlg* stopping_ = nullptr;
};

}  // namespace tbk
