// CMainFrame: the application's main window. A multiple-document area, the "Standard"
// toolbar, the command bar, and the status bar with its four panes (prompts, line and column
// of the active editor, the run's progress, the clock). It hears the bridge's run
// notifications, keeps the one command registry and re-runs its enablers on every state
// change of the bridge and every five seconds, and places new text windows in a cascade.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QTime>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

#include "gui/shell/command_registry.h"
#include "gui/shell/run_receivers.h"

class QSettings;

namespace tbk {

class CEngineBridge;
class CCommandBar;
class CStatusBarEx;
class COutputEditorDocument;
struct AppSettings;

// A window rectangle as the placement works on it: right and bottom exclusive.
struct ChildRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The cascade position of new text windows, shared by every frame.
struct ChildCascade {
  int x = 150;
  int y = 100;
};

// Places r (client coordinates of a client area of width x height) at the cascade position
// and moves the cascade on by one caption height.
void PlaceChildInCascade(ChildRect& r, int width, int height, int caption, ChildCascade& cascade);

// The clock pane's text: " %02i:%02i".
QString ClockPaneText(const QTime& time);

class CMainFrame : public QMainWindow, public RunNotifications {
 public:
  CMainFrame(CEngineBridge& bridge, AppSettings& settings);
  ~CMainFrame() override;

  CommandRegistry& commands() { return commands_; }
  QMdiArea* client() { return client_; }
  CCommandBar* command_bar() { return command_bar_; }
  QToolBar* toolbar() { return toolbar_; }
  // The right-button menu of the empty client area.
  QMenu* client_menu() { return client_menu_; }
  // The status bar with the busy animation in the run pane.
  CStatusBarEx* status_bar() const;
  // The status pane of id (res/commands.h), or nullptr.
  QLabel* Pane(int id) const;
  // The clock read by the clock pane (tests give a fixed one).
  void SetClock(std::function<QTime()> clock) { clock_ = std::move(clock); }

  // The output window: created hidden at start-up, brought forward by Window > Output.
  COutputEditorDocument* CreateOutputWindow();
  COutputEditorDocument* output_document() { return output_; }
  void ShowOutputWindow();

  // Re-runs every enabler and refreshes the panes.
  void UpdateCommands();
  void PlaceNewChild(ChildRect& r);
  static ChildCascade& Cascade();

  // The frame's placement under "Settings", value CMainFramePos.
  void RestorePlacement(QSettings& settings);
  void SavePlacement(QSettings& settings) const;

  // Run notifications (GUI thread).
  void OnRunStateChanged() override { UpdateCommands(); }
  void OnRunStarted(bool async) override;
  void OnRunFinished() override;
  void OnAllRunsFinished() override;
  void OnPlotRequest(std::unique_ptr<CPlotRequest> request) override;
  // Runs after every pass of a run (the project is marked modified).
  std::function<void()> on_run_finished;
  // Runs when the last pass of a run has been reported (the stopping dialog closes).
  std::function<void()> on_all_runs_finished;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateStatusBar();
  void CreateToolbar();
  void CreateMenus();
  void InstallTextViewCommands();
  // The action of a menu entry: a bar's show/hide toggle or the registry's command.
  QAction* MenuAction(int id);

  CEngineBridge& bridge_;
  AppSettings& settings_;
  CommandRegistry commands_;
  QMdiArea* client_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  CCommandBar* command_bar_ = nullptr;
  QLabel* line_column_pane_ = nullptr;
  QLabel* run_pane_ = nullptr;
  QLabel* clock_pane_ = nullptr;
  QAction* status_toggle_ = nullptr;
  QMenu* client_menu_ = nullptr;
  QTimer idle_timer_;
  std::function<QTime()> clock_;
  COutputEditorDocument* output_ = nullptr;
  bool output_placed_ = false;
};

}  // namespace tbk
