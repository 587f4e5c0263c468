/*
 * Brings the application up and down, answers the engine's requests for message boxes and file
 * names, and stops or pauses a run. InitInstance loads the settings, builds the frame, hands the
 * bridge its boxes and receivers, and only then starts the engine; the destructor takes the
 * receivers back. Stop Running shares stopping_ with the frame's end-of-run callback, which closes
 * the waiting dialog.
 */
#include "gui/shell/main_app.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "fsrc/core/workspace.h"
#include "gui/shell/output_window.h"
#include "res/commands.h"

namespace tbk {

// parent_ refers to the owner's pointer, so a box sees its current value: null until InitInstance
// has built the frame. exec blocks until the user answers.
void QtBridgeBoxes::Show(BoxKind kind, const std::string& text) {
  QMessageBox box(parent_);
  box.setWindowTitle("TARBEK");
  box.setText(QString::fromStdString(text));
  box.setIcon(kind == BoxKind::kInformation ? QMessageBox::Information
              : kind == BoxKind::kStop      ? QMessageBox::Critical
                                            : QMessageBox::NoIcon);
  box.exec();
}

bool QtBridgeBoxes::AskYesNo(const std::string& text) {
  return QMessageBox::question(parent_, "TARBEK", QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// On cancel the result is false and path keeps its old value.
bool QtBridgeBoxes::AskOpenFileName(const std::string& initial, std::string& path) {
  const QString chosen =
      QFileDialog::getOpenFileName(parent_, "Open", QString::fromStdString(initial),
                                   "All Files (*)", nullptr, QFileDialog::ReadOnly);
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  return true;
}

CStopExecutionDlg::CStopExecutionDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Stopping Execution...");
  setObjectName("531");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please wait while the program stops the command execution..."));
}

CMainApp::CMainApp() = default;

// frame_ is declared after bridge_ and so is destroyed first; without these calls the bridge would
// still point at a frame and output document that are gone.
CMainApp::~CMainApp() {
  bridge_.SetNotifications(nullptr);
  bridge_.SetOutputDocument(nullptr);
  bridge_.SetRunDocument(nullptr);
}

bool CMainApp::InitInstance(const QStringList& /*arguments*/, bool show) {
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  // A data area with zero or fewer columns per row gives way to the default.
  settings_.Load(*settings, DataAreaShape.ColumnsPerRow > 0 ? DataAreaShape.ColumnsPerRow
                                                            : kDefaultColumnsPerRow);
  frame_ = std::make_unique<CMainFrame>(bridge_, settings_);
  box_parent_ = frame_.get();
  frame_->RestorePlacement(*settings);
  InstallRunCommands();
  bridge_.SetBoxes(&boxes_);
  bridge_.SetNotifications(frame_.get());
  bridge_.SetShowErrorMessages(settings_.show_Error_Messages != 0);
  bridge_.SetHighPriority(settings_.use_High_Execution_Priority != 0);
  bridge_.SetOutputDocument(frame_->CreateOutputWindow());
  bridge_.InitEngine(settings_.default_Cells);
  frame_->toolbar()->setVisible(true);
  WindowPlacement placement;
  const bool placed = ReadWindowPlacement(*settings, "CMainFramePos", placement);
  if (show) {
    if (placed && placement.show == 3)
      frame_->showMaximized();
    else
      frame_->show();
  }
  frame_->UpdateCommands();
  return true;
}

void CMainApp::ExitInstance() {
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  settings_.Save(*settings);
  settings->sync();
}

void CMainApp::InstallRunCommands() {
  CommandRegistry& c = frame_->commands();
  auto busy_no_stop = [this] { return bridge_.IsBusy() && !bridge_.IsStopRequested(); };
  c.SetHandler(
      res::kCommandStopRunning, [this] { OnStopRunning(); }, busy_no_stop);
  c.SetHandler(
      res::kCommandPause, [this] { OnPauseRunning(); }, busy_no_stop);
  c.SetChecker(res::kCommandPause, [this] { return bridge_.IsPaused(); });
  frame_->on_all_runs_finished = [this] {
    if (stopping_ != nullptr) stopping_->Finish();
    stopping_ = nullptr;
  };
}

// exec runs its own event loop, in which the end-of-run callback arrives and calls Finish.
// stopping_ points at a local dialog, so it must be null again before this returns. A second
// request while the dialog is open repeats the stop but opens no second dialog.
void CMainApp::OnStopRunning() {
  bridge_.RequestStop();
  if (!bridge_.IsRunActive() || stopping_ != nullptr) return;
  CStopExecutionDlg dialog(frame_.get());
  stopping_ = &dialog;
  dialog.exec();
  stopping_ = nullptr;
}

void CMainApp::OnPauseRunning() {
  if (!bridge_.IsBusy()) return;
  bridge_.SetPaused(!bridge_.IsPaused());
}

}  // namespace tbk
