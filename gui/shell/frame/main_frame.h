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
#include <string_view>

#include "gui/shell/bridge/run_receivers.h"
#include "gui/shell/frame/command_registry.h"

class QContextMenuEvent;
class QMdiSubWindow;
class QSettings;

namespace tbk {

class CEngineBridge;
class CCommandBar;
class CStatusBarEx;
class COutputEditorDocument;
class CDocTemplate;
class CDocTemplateList;
class CPlotDocTemplate;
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

  // ---- finding, activating and opening documents. Classes are named as in
  // res/document_templates.h; a class also finds the classes derived from it.
  void SetDocumentTemplates(const CDocTemplateList* templates) { templates_ = templates; }
  const CDocTemplateList* document_templates() const { return templates_; }
  // The document of the first child frame, from the top of the z-order, whose document is of
  // the class; nullptr when none is.
  QObject* FindDocumentOfClass(std::string_view document_class) const;
  // The same walk, starting at the active child frame.
  bool IsDocumentOfClassOpen(std::string_view document_class) const;
  // For each child frame's document, its views in order: the first of the class, or nullptr.
  QWidget* FindViewOfClass(std::string_view view_class) const;
  // Shows (and restores) the first child frame whose document's class is document_class and
  // returns its document; without one, the template opens a new, visible, empty document
  // (a stand-in template says that it cannot).
  QObject* ActivateOrOpenDocument(CDocTemplate* document_template, std::string_view document_class);
  // The window of the engine's procedure name: nothing when the engine holds no such
  // procedure; its window when one is open (names compared ignoring case); else a new one.
  void OpenProcedureWindow(const QString& name);
  // A new document from the template, or the box of a stand-in (nullptr).
  QObject* OpenNewDocument(CDocTemplate* document_template, bool visible);
  // Always a new window on the matrix name.
  void OpenMatrixWindow(const QString& name);
  // Every view of document rebuilds itself or is repainted.
  void UpdateAllViews(const QObject* document);
  // The text options (font, automatic word selection) to every text view.
  void ApplyTextOptions();
  // The box of a request this version cannot serve (tests replace it).
  std::function<void(const QString& text)> show_not_available;
  // Run Procedure with the procedure name chosen ("" for none): the project tree's Run.
  std::function<void(const QString& name)> run_procedure;

  // ---- the bars: shown or hidden state under "General", and the bar menu (138) that the
  // right button opens over the toolbar and the status bar.
  void SaveBarState(QSettings& settings) const;
  void LoadBarState(QSettings& settings);
  QMenu* bar_menu() { return bar_menu_; }
  // The bar menu when w lies on a bar that offers it (not the command bar), else nullptr.
  QMenu* BarMenuFor(const QWidget* w) const;
  // The bar of id (res/commands.h: toolbar, command bar, status bar), or nullptr; shown or
  // hidden at once (the View menu's entries follow).
  QWidget* Bar(int id) const;
  void ShowBar(int id, bool show);

  // Run notifications (GUI thread).
  void OnRunStateChanged() override { UpdateCommands(); }
  void OnRunStarted(bool async) override;
  void OnRunFinished() override;
  void OnAllRunsFinished() override;
  void OnPlotRequest(std::unique_ptr<CPlotRequest> request) override;
  // An error of a run into the output window brings that window forward.
  void OnRunError() override { ShowOutputWindow(); }
  // The recent-file list that saved plots are recorded in.
  void SetPlotRecentFiles(QStringList* recent_files) { plot_recent_files_ = recent_files; }
  // Runs after every pass of a run (the project is marked modified).
  std::function<void()> on_run_finished;
  // Runs when the last pass of a run has been reported (the stopping dialog closes).
  std::function<void()> on_all_runs_finished;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateStatusBar();
  void CreateToolbar();
  void CreateMenus();
  void InstallTextViewCommands();
  // The action of a menu entry: a bar's show/hide toggle or the registry's command.
  QAction* MenuAction(int id);
  void CreateBarMenu();
  // The child frames, from the top of the z-order.
  QList<QMdiSubWindow*> ChildFramesFromTop() const;
  // The Window menu: its commands, the icons lined up at the bottom, and the list of the
  // open windows (those not hidden, in the order they were made) put after its commands.
  void InstallWindowCommands();
  void ArrangeIcons();
  void TileWindows();
  void CascadeWindows();
  void FillWindowList(QMenu& menu);
  QList<QMdiSubWindow*> OpenChildFrames() const;
  void ActivateChildFrame(QMdiSubWindow* frame);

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
  QMenu* bar_menu_ = nullptr;
  const CDocTemplateList* templates_ = nullptr;
  QTimer idle_timer_;
  std::function<QTime()> clock_;
  COutputEditorDocument* output_ = nullptr;
  bool output_placed_ = false;
  std::unique_ptr<CPlotDocTemplate> plot_template_;  // made at the first plot
  QStringList* plot_recent_files_ = nullptr;
};

}  // namespace tbk
