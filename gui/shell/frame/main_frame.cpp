#include "gui/shell/frame/main_frame.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/editors/edit_view.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/status_animation.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

namespace {

constexpr int kIdleTimerMilliseconds = 5000;
constexpr char kPlacementValue[] = "CMainFramePos";
constexpr int kOutputFirstHeight = 300;

}  // namespace

void PlaceChildInCascade(ChildRect& r, int width, int height, int caption, ChildCascade& c) {
  if (r.right - r.left < 500) r.right = r.left + 500;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  r.top = c.y;
  r.left = c.x;
  r.bottom = std::min(c.y + h, height);
  if (r.bottom - c.y < 0.7 * height && r.bottom - c.y < 200) {
    c.y = 10;
    r.top = 10;
    r.bottom = std::min(height, h + 10);
  }
  r.right = std::min(c.x + w, width);
  if (r.right - c.x < 0.7 * width && r.right - c.x < 300) {
    c.x = 100;
    r.left = 100;
    r.right = std::min(w + 100, width);
  }
  c.x += caption;
  c.y += caption;
}

QString ClockPaneText(const QTime& time) {
  return QString::asprintf(" %02i:%02i", time.hour(), time.minute());
}

ChildCascade& CMainFrame::Cascade() {
  static ChildCascade cascade;
  return cascade;
}

CMainFrame::CMainFrame(CEngineBridge& bridge, AppSettings& settings)
    : bridge_(bridge),
      settings_(settings),
      commands_(this),
      clock_([] { return QTime::currentTime(); }) {
  setObjectName("CMainFrame");
  setWindowTitle("TARBEK");
  client_ = new QMdiArea(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  CreateStatusBar();
  CreateToolbar();
  command_bar_ = new CCommandBar(bridge_, settings_, this);
  command_bar_->show_output_window = [this] { ShowOutputWindow(); };
  command_bar_->SetInsertCommandAction(commands_.Action(res::kCommandInsertCommand));
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, command_bar_);
  command_bar_->hide();
  CreateMenus();
  CreateBarMenu();
  LoadBarState(*OpenApplicationSettings());
  show_not_available = [this](const QString& text) {
    QMessageBox::information(this, "TARBEK", text);
  };
  commands_.SetHandler(res::kCommandOutputWindow, [this] { ShowOutputWindow(); });
  InstallTextViewCommands();
  InstallWindowCommands();
  // Wakes the panes and enablers while the user does nothing.
  idle_timer_.setInterval(kIdleTimerMilliseconds);
  QObject::connect(&idle_timer_, &QTimer::timeout, [this] { UpdateCommands(); });
  idle_timer_.start();
  UpdateCommands();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateStatusBar() {
  auto* bar = new CStatusBarEx(this);
  setStatusBar(bar);
  bar->setObjectName(QString::number(res::kBarStatus));
  auto pane = [&](int id, std::string_view sizing, int extra) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::number(id));
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(Utf8Text(sizing)) + extra);
    bar->addPermanentWidget(label);
    return label;
  };
  line_column_pane_ = pane(res::kPaneLineColumn, res::kPaneLineColumnSizing, 0);
  line_column_pane_->setEnabled(false);  // no command editor yet
  run_pane_ = pane(res::kPaneRunProgress, res::kPaneRunProgressSizing, 10);
  bar->AttachAnimation(run_pane_);
  clock_pane_ = pane(res::kPaneClock, res::kPaneClockSizing, 0);
}

void CMainFrame::CreateToolbar() {
  toolbar_ = addToolBar("Standard");
  toolbar_->setObjectName(QString::number(res::kBarToolbar));
  const std::pair<int, QStyle::StandardPixmap> icons[] = {
      {res::kCommandFileNew, QStyle::SP_FileIcon},
      {res::kCommandFileOpen, QStyle::SP_DialogOpenButton},
      {res::kCommandFileSave, QStyle::SP_DialogSaveButton},
      {res::kCommandRun, QStyle::SP_MediaPlay},
      {res::kCommandStopRunning, QStyle::SP_MediaStop},
      {res::kCommandPause, QStyle::SP_MediaPause},
      {res::kCommandProjectWindow, QStyle::SP_DirIcon},
      {res::kCommandDataEditor, QStyle::SP_FileDialogListView},
      {res::kCommandOutputWindow, QStyle::SP_FileDialogDetailedView}};
  for (const auto& [id, pixmap] : icons)
    commands_.Action(id)->setIcon(style()->standardIcon(pixmap));
  toolbar_->setToolButtonStyle(Qt::ToolButtonFollowStyle);
  for (int id : res::kStandardToolbar) {
    if (id == 0)
      toolbar_->addSeparator();
    else
      toolbar_->addAction(commands_.Action(id));
  }
  commands_.Action(res::kCommandPause)->setCheckable(true);
}

QAction* CMainFrame::MenuAction(int id) {
  QAction* bar = nullptr;
  if (id == res::kBarToolbar) bar = toolbar_->toggleViewAction();
  if (id == res::kBarCommand) bar = command_bar_->toggleViewAction();
  if (id == res::kBarStatus) bar = status_toggle_;
  if (bar == nullptr) return commands_.Action(id);
  // The bars' entries take their texts from the command table too.
  bar->setText(commands_.Action(id)->text());
  return bar;
}

void CMainFrame::CreateMenus() {
  status_toggle_ = new QAction(this);
  status_toggle_->setCheckable(true);
  status_toggle_->setChecked(true);
  QObject::connect(status_toggle_, &QAction::toggled, statusBar(), &QWidget::setVisible);
  const MenuActionSource action = [this](int id) { return MenuAction(id); };
  BuildMenuBar(*menuBar(), res::kMainMenu, action);
  ApplyAccelerators(commands_, res::kMainAccelerators);
  commands_.SetHandler(res::kCommandAppExit, [this] { close(); });
  // The right-button menu of the empty client area.
  client_menu_ = new QMenu(this);
  client_menu_->setObjectName(QString::number(res::kMenuClient));
  BuildMenu(*client_menu_, res::kClientMenu, action);
  QWidget* area = client_->viewport();
  area->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(area, &QWidget::customContextMenuRequested, this, [this, area](QPoint at) {
    if (area->childAt(at) == nullptr) client_menu_->popup(area->mapToGlobal(at));
  });
}

void CMainFrame::InstallTextViewCommands() {
  // Edit and print commands go to the active text window, whose enablers decide; a window
  // whose view serves the command itself (the project tree's Copy Name and Delete) comes first.
  // The command editor's Run commands and Save change their texts with the view's state.
  auto active_target = [this](int id) -> CommandTargetView* {
    const QMdiSubWindow* sub = client_->activeSubWindow();
    auto* target =
        sub != nullptr ? dynamic_cast<CommandTargetView*>(FrameDocument(*sub).view) : nullptr;
    return target != nullptr && target->HandlesCommand(id) ? target : nullptr;
  };
  for (int id :
       {res::kCommandEditCut, res::kCommandEditCopy, res::kCommandEditPaste, res::kCommandEditClear,
        res::kCommandGoTo, res::kCommandFilePageSetup, res::kCommandFilePrint,
        res::kCommandFilePrintPreview, res::kCommandFileSave, res::kCommandRun,
        res::kCommandRunMultipleTimes, res::kCommandInsertFilePath, res::kCommandInsertTextFile}) {
    commands_.SetHandler(
        id,
        [this, id, active_target] {
          if (CommandTargetView* target = active_target(id))
            target->RunCommand(id);
          else if (CMyEditView* view = ActiveEditView(this); view && id != res::kCommandEditClear)
            view->RunCommand(id);
        },
        [this, id, active_target] {
          if (const CommandTargetView* target = active_target(id))
            return target->IsCommandEnabled(id);
          const CMyEditView* view = ActiveEditView(this);
          const bool served =
              view != nullptr && id != res::kCommandEditClear && view->HandlesCommand(id);
          commands_.Action(id)->setText(served ? view->CommandLabel(id) : CommandText(id));
          return served && view->IsCommandEnabled(id);
        });
  }
  // Close closes the active window the way its close box does (the output window hides);
  // the project window is closed through the project's own commands.
  commands_.SetHandler(
      res::kCommandFileClose,
      [this] {
        if (QMdiSubWindow* sub = client_->activeSubWindow()) sub->close();
      },
      [this] {
        const QMdiSubWindow* sub = client_->activeSubWindow();
        return sub != nullptr && !sub->isHidden() &&
               FrameDocument(*sub).document_class != "CProjectDoc";
      });
  for (const char* title : {"&File", "&Edit"})
    if (QMenu* menu = FindSubmenu(*menuBar(), title))
      QObject::connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
}

CStatusBarEx* CMainFrame::status_bar() const {
  return static_cast<CStatusBarEx*>(statusBar());
}

QLabel* CMainFrame::Pane(int id) const {
  if (id == res::kPaneLineColumn) return line_column_pane_;
  if (id == res::kPaneRunProgress) return run_pane_;
  if (id == res::kPaneClock) return clock_pane_;
  return nullptr;
}

COutputEditorDocument* CMainFrame::CreateOutputWindow() {
  output_ = COutputEditorWnd::Create(*client_, settings_);
  AttachDocument(output_->frame(), output_, "COutputEditorDocument", output_->view(),
                 "COutputEditorView");
  output_placed_ = false;
  return output_;
}

void CMainFrame::ShowOutputWindow() {
  if (output_ == nullptr) return;
  QWidget* sub = &output_->frame();
  // Placed when first shown: the client area has its size by then.
  if (!output_placed_) {
    output_placed_ = true;
    // Its first size: the width it has, 300 pixels high from its top, placed as new
    // windows are.
    const QRect g = sub->geometry();
    ChildRect r{g.left(), g.top(), g.left() + g.width(), g.top() + kOutputFirstHeight};
    PlaceNewChild(r);
    sub->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The place the user left it in last time, when there is one (kept at exit).
    output_->frame().RestorePlacement();
  }
  CDocTemplate* outputs = templates_ != nullptr ? templates_->Find(res::kTemplateOutput) : nullptr;
  if (outputs != nullptr) {
    ActivateOrOpenDocument(outputs, "COutputEditorDocument");
    return;
  }
  sub->show();
  client_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(sub));
}

void CMainFrame::UpdateCommands() {
  commands_.UpdateAll();
  // The command editors' toolbar buttons follow their views.
  for (QMdiSubWindow* sub : client_->subWindowList())
    if (auto* editor = dynamic_cast<CEditorWnd*>(sub)) editor->UpdateToolbar();
  run_pane_->setText(QString::fromStdString(bridge_.RunProgressText()));
  clock_pane_->setText(ClockPaneText(clock_()));
}

void CMainFrame::PlaceNewChild(ChildRect& r) {
  const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  PlaceChildInCascade(r, client_->viewport()->width(), client_->viewport()->height(), caption,
                      Cascade());
}

void CMainFrame::RestorePlacement(QSettings& settings) {
  WindowPlacement p;
  if (!ReadWindowPlacement(settings, kPlacementValue, p)) return;
  if (p.right > p.left && p.bottom > p.top)
    setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
}

void CMainFrame::SavePlacement(QSettings& settings) const {
  WindowPlacement p;
  const QRect r = normalGeometry();
  p.flags = isMaximized() ? 2 : 0;
  p.show = isMaximized() ? 3 : isMinimized() ? 2 : 1;
  p.left = r.left();
  p.top = r.top();
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  WriteWindowPlacement(settings, kPlacementValue, p);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Each child window closes first, so a window can ask to save; the first window that stays
  // (the user cancelled its question) ends the exit and keeps the application open. The
  // project's window closes last: it takes its windows with it, and each window is asked once,
  // here. A window already closed on the way is not asked again; the output window only hides.
  QList<QPointer<QMdiSubWindow>> open;
  QList<QPointer<QMdiSubWindow>> projects;
  for (QMdiSubWindow* child : client_->subWindowList(QMdiArea::CreationOrder)) {
    if (child->isHidden()) continue;
    (FrameDocument(*child).document_class == "CProjectDoc" ? projects : open) << child;
  }
  open << projects;
  for (const QPointer<QMdiSubWindow>& child : open) {
    if (!child || child->isHidden()) continue;
    child->close();
    if (child && !child->isHidden()) {
      event->ignore();
      return;
    }
  }
  for (QMdiSubWindow* child : client_->subWindowList()) {
    if (!child->isHidden()) {
      event->ignore();
      return;
    }
  }
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  SaveBarState(*settings);
  SavePlacement(*settings);
  QMainWindow::closeEvent(event);
}

void CMainFrame::OnRunStarted(bool async) {
  if (async) status_bar()->StartAnimation();
  UpdateCommands();
}

void CMainFrame::OnRunFinished() {
  // The project's and the data editor's views show the engine's tables afresh.
  UpdateAllViews(FindDocumentOfClass("CProjectDoc"));
  UpdateAllViews(FindDocumentOfClass("CDataEditorDoc"));
  if (on_run_finished) on_run_finished();
  UpdateCommands();
}

void CMainFrame::OnAllRunsFinished() {
  status_bar()->StopAnimation();
  if (on_all_runs_finished) on_all_runs_finished();
  UpdateCommands();
}

void CMainFrame::OnPlotRequest(std::unique_ptr<CPlotRequest> request) {
  // Without a run document no window opens and the record is freed.
  if (bridge_.GetRunDocument() == nullptr || !request) return;
  if (!plot_template_) {
    plot_template_ = MakePlotTemplate(settings_);
    plot_template_->SetRecentFiles(plot_recent_files_);
  }
  plot_template_->OpenPlotWindow(*client_, std::move(request));
}

}  // namespace tbk
