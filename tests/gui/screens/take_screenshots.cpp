// Takes a picture of each window and dialog of the desktop application into the folder named
// by its argument, one PNG each (`make screenshots` runs it under a virtual X display and
// lists the pictures that differ from docs/screenshots/). Not a CI test: the references are
// looked at by eye.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "gui/shell/bridge/engine_dialogs.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_regress.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/data_windows/calculator.h"
#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/data_windows/grid_view.h"
#include "gui/shell/data_windows/insert_function.h"
#include "gui/shell/data_windows/matrix_window.h"
#include "gui/shell/data_windows/new_matrix.h"
#include "gui/shell/dialogs/namelist_dialog.h"
#include "gui/shell/dialogs/new_variable.h"
#include "gui/shell/dialogs/review_tables.h"
#include "gui/shell/dialogs/sample_dialogs.h"
#include "gui/shell/dialogs/sample_range.h"
#include "gui/shell/dialogs/scalar_dialogs.h"
#include "gui/shell/dialogs/sort_variable.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/editors/edit_view.h"
#include "gui/shell/editors/procedure_dialogs.h"
#include "gui/shell/editors/procedure_window.h"
#include "gui/shell/frame/about_box.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/export_wizard.h"
#include "gui/shell/frame/insert_item.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/options_sheet.h"
#include "gui/shell/frame/splash_window.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "gui/shell/plot_windows/plot_save_dialog.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "gui/shell/project/project_settings.h"
#include "gui/shell/project/project_view.h"
#include "res/command_builder_dialogs.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "res/dialogs.h"
#include "res/menus.h"
#include "res/project_dialogs.h"

namespace {

// Shows w, gives the event loop 50 ms to lay it out and paint it, and writes what the widget draws
// of itself, without a window manager's frame. A window that was not exposed in time is reported
// but still pictured; only a picture that can't be written gives false. w is left hidden, so a
// caller that goes on working with a dialog has to show it again.
bool Save(QWidget& w, const QString& folder, const QString& name) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) std::printf("not exposed: %s\n", qPrintable(name));
  QTest::qWait(50);
  const bool ok = w.grab().save(folder + "/" + name + ".png");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(name));
  w.hide();
  return ok;
}

// The plot windows of a run, one of each kind, each as its frame shows it; then the Page
// Setup dialog of the first.
bool SavePlotWindows(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  frame.show();
  if (!QTest::qWaitForWindowExposed(&frame)) std::printf("not exposed: frame\n");
  const std::string data = std::string(TBK_SOURCE_DIR) + "/tests/oracle/plotdata/mtcars.csv";
  main_app.bridge().RunCommandsAndWait("READ;FILE=" + data +
                                       "$\nPLOT;Lhs=wt;Rhs=mpg;Regress;Title=Mileage and weight$\n"
                                       "HISTOGRAM;Rhs=carb;Title=Carburettors$\n"
                                       "SPLOT;Rhs=mpg,hp,wt;Title=Cars$\n");
  // The names are paired with the plot windows by order of creation, so they must stay in the
  // order of the PLOT, HISTOGRAM and SPLOT commands above. With the commands swapped the pictures
  // would be saved under each other's names, and no error would tell.
  const char* const names[] = {"plot_xy", "plot_histogram", "plot_matrix"};
  bool ok = true;
  int n = 0;
  tbk::CPlotFrame* first = nullptr;
  for (QMdiSubWindow* sub : frame.client()->subWindowList(QMdiArea::CreationOrder)) {
    auto* plot = dynamic_cast<tbk::CPlotFrame*>(sub);
    // The frame holds other windows too, such as the output window, which the cast leaves out. The
    // test of n keeps names[n] within its three entries.
    if (plot == nullptr || n >= 3) continue;
    if (first == nullptr) first = plot;
    // The window is made active and brought to the standard plot size first, so that the picture
    // doesn't depend on how the frame placed it.
    frame.client()->setActiveSubWindow(plot);
    plot->resize(tbk::kPlotFrameWidth, tbk::kPlotFrameHeight);
    QTest::qWait(50);
    const bool saved = plot->grab().save(folder + "/" + names[n] + ".png");
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", names[n]);
    ok = saved && ok;
    ++n;
  }
  // Fewer than three plots means that a command failed or opened no window; the dialogs that need
  // the first plot are then left out.
  if (n != 3 || first == nullptr) {
    std::printf("FAILED: %d plot windows\n", n);
    return false;
  }
  // The timer is set before the dialog opens, because the code after OnFilePageSetup goes on only
  // once the dialog is closed. The slot runs in the dialog's own event loop, takes the picture and
  // closes it. It holds ok and folder by reference, so it has to fire before this function
  // returns.
  QTimer::singleShot(300, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    const bool saved = dialog->grab().save(folder + "/plot_page_setup.png");
    std::printf("%s plot_page_setup\n", saved ? "wrote" : "FAILED");
    ok = saved && ok;
    dialog->close();
  });
  first->view()->OnFilePageSetup();
  tbk::CPictureSizeDlg size(&frame);
  size.SetValues(640, 480);
  ok = Save(size, folder, "picture_size") && ok;
  // The replacement stays for the rest of the program: a question about saving a plot is answered
  // No instead of waiting in a box for a click.
  tbk::CPlotDoc::SaveQuestion() = [](const QString&) { return QMessageBox::No; };
  return ok;
}

// The output window in the middle of an estimation: the Status page with the command, the
// progress bar and the optimiser's display, then the Trace page; styled lines in the text.
bool SaveOutputWindow(tbk::CMainFrame& frame, const QString& folder) {
  tbk::COutputEditorDocument& output = *frame.output_document();
  // The number behind each text is its style. Each style from 0 to 6 appears once, so that a
  // change to any of these shows in the picture.
  output.AppendOutputLines({{"Normal exit:   6 iterations. Status=0, F=    -41.2217", 0},
                            {"Error   136: Variable not found", 2},
                            {"Maximum Likelihood Estimates", 1},
                            {"Dependent variable                 Y", 3},
                            {"--> MAXIMIZE;Fcn=...$", 4},
                            {"Note: the model has converged.", 5},
                            {"Coefficients", 6}});
  output.SetStatusText("MAXIMIZE");
  // Forty steps of a hundred leave the bar at 40 per cent, visibly between empty and full.
  output.StartProgress(100);
  for (int i = 0; i < 40; ++i) output.StepProgress();
  output.BeginIterations("BFGS, max=100");
  output.ShowIteration({3, 1, "BFGS", {-61.3592, 0, 0}});
  output.ShowIteration({4, 1, "BFGS", {12.7104, 0, 0}});
  output.ShowIteration({3, 6, "BFGS", {-41.2217, 0, 0}});
  output.ShowIteration({4, 6, "BFGS", {0.000312, 1.2e-7, 3.4e-5}});
  output.ShowIteration({1, 2, "BFGS", {0.5, 0, 0}});
  output.AppendTraceLines({"READ;FILE=data.csv$", "CALC;list;1+2$", "MAXIMIZE;Fcn=...$"});
  QWidget& window = output.frame();
  window.setGeometry(0, 0, 760, 420);
  bool ok = Save(window, folder, "output_status");
  // Save has hidden the window, but the page can be changed meanwhile; the next Save shows it with
  // the Trace page in front.
  output.GetStatusView()->tab_control().SelectPage(1);
  ok = Save(window, folder, "output_trace") && ok;
  // The output window belongs to the frame and outlives this function, so its first page is put
  // back in front.
  output.GetStatusView()->tab_control().SelectPage(0);
  return ok;
}

// A grid of a small panel of countries: tags in column 1 under the corner's title, a missing
// value in a row that holds data and blank cells below the data, a block selected with its
// current cell left clear while the view has the focus.
class ScreenshotTable : public tbk::CGridDoc, public tbk::GridEngineState {
 public:
  // The table is both the document and the engine state it asks, so no engine is needed: the row
  // limits and tags come from the overrides below.
  ScreenshotTable() { SetEngineState(this); }
  int GetRowCount() const override { return 14; }
  int GetColumnCount() const override { return 5; }
  QString GetRowHeader(int row) const override { return QString::number(row); }
  QString GetColumnHeader(int column) const override {
    static const char* const names[] = {"COUNTRY", "YEAR", "GDP", "INFL", "UNEMP"};
    // Columns count from 1, so column 1 is COUNTRY and column 5 is UNEMP; the table has no name
    // for a column outside 1 to 5.
    return names[column - 1];
  }
  double GetValue(int column, int row) const override {
    // Rows 13 and 14 lie below the data and the INFL of row 5 is missing inside it. All of them
    // give -999, so only NextDataRow tells a blank cell from a missing value.
    if (row >= NextDataRow() || (column == 4 && row == 5)) return -999.0;
    // Row 6, for example, gives the year 1990 + 5 % 4 = 1991, GDP 101.5 + 19.5 = 121, INFL 3 + 1.2
    // = 4.2 and UNEMP 4.1 + 0.3 = 4.4. The 0 in front belongs to the COUNTRY column, which has
    // tags instead of numbers.
    const double values[] = {0, 1990.0 + (row - 1) % 4, 101.5 + 3.25 * row, 0.5 * (row % 7) + 1.2,
                             4.1 + 0.3 * (row % 5)};
    return values[column - 1];
  }
  int NextDataRow() const override { return 13; }
  // Must agree with ObservationTag, which has tags for twelve rows only: row 13 would index past
  // the end of its array.
  int TagCount() const override { return 12; }
  QString ObservationTag(int row) const override {
    static const char* const tags[] = {"AUT", "BEL", "DNK"};
    // Four rows share a tag: 1 to 4 are AUT, 5 to 8 BEL and 9 to 12 DNK. The years in GetValue
    // start again at 1990 in the same rhythm.
    return tags[(row - 1) / 4];
  }
  QString TagColumnTitle() const override { return "Country"; }
};

bool SaveGridView(const QString& folder) {
  // Declared before the view, which refers to it, so that it is destroyed after the view.
  ScreenshotTable table;
  tbk::CGridView view(table);
  view.resize(480, 260);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) std::printf("not exposed: grid_view\n");
  // Save is not used here, because the focus and the selection have to be set between showing the
  // view and taking the picture.
  view.activateWindow();
  view.setFocus();
  view.OnInitialUpdate();
  view.SetActive(1);
  // The block covers columns 2 to 4 and rows 3 to 6, so the missing INFL of row 5 lies inside it;
  // the current cell is its first corner.
  view.SetSelection({2, 3, 4, 6}, {2, 3});
  QTest::qWait(50);
  const bool ok = view.grab().save(folder + "/grid_view.png");
  std::printf("%s grid_view\n", ok ? "wrote" : "FAILED");
  return ok;
}

// The project window after mtcars was read, its Variables folder open and a variable selected.
bool SaveProjectWindow(tbk::CMainApp& main_app, const QString& folder) {
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  // RESET drops what earlier pictures left in the engine, so that the project lists only the cars'
  // variables and the scalar ratio.
  main_app.bridge().RunCommandsAndWait("RESET$\nREAD;FILE=" + data + "$\nCALC;ratio=2.5$\n");
  tbk::CProjectWnd* window = main_app.projects().frame();
  if (window == nullptr) {
    std::printf("FAILED: no project window\n");
    return false;
  }
  tbk::CProjectView& view = *window->view();
  QTreeWidgetItem* variables = view.FindItem(tbk::kCodeVariables);
  // This flips the folder's state, so it counts on the folder being closed here; an open one would
  // be shut before the picture.
  view.ToggleFolder(variables);
  // The first child exists only when READ succeeded; without the data file the folder would have
  // no variable to select.
  view.Select(variables->child(0));
  window->resize(tbk::kProjectFrameWidth, 420);
  main_app.frame()->client()->setActiveSubWindow(window);
  QTest::qWait(50);
  // Grabbed directly instead of through Save, so that the window stays shown in the frame.
  const bool ok = window->grab().save(folder + "/project_window.png");
  std::printf("%s project_window\n", ok ? "wrote" : "FAILED");
  return ok;
}

// Every page of the Options and Project Settings sheets, then the About box.
bool SaveSettingsDialogs(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  bool ok = true;
  tbk::COptionsDlg options(frame, main_app.settings(), main_app.bridge());
  // One name for each page, in the order of the sheet. The loop runs to the sheet's own page
  // count, so a page added to the sheet needs a name added here, at its place, or the loop would
  // read past the array. The same holds for the four names of the project sheet.
  const char* const pages[] = {"options_view", "options_editor", "options_projects",
                               "options_execution", "options_trace"};
  for (int i = 0; i < options.GetPageCount(); ++i) {
    options.SetActivePage(i);
    ok = Save(options, folder, pages[i]) && ok;
  }
  tbk::CProjectDlg project(main_app.bridge(), &frame);
  const char* const project_pages[] = {"project_data_area", "project_data_type",
                                       "project_execution", "project_output"};
  for (int i = 0; i < project.GetPageCount(); ++i) {
    project.SetActivePage(i);
    ok = Save(project, folder, project_pages[i]) && ok;
  }
  tbk::CAboutDlg about("", &frame);
  ok = Save(about, folder, "about") && ok;
  return ok;
}

// The command editor after READ of the examples' cars, with its name list dropped down (the
// list is a window of its own: the picture is taken from the screen); then "Run commands".
bool SaveCommandEditor(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  frame.show();
  if (!QTest::qWaitForWindowExposed(&frame)) std::printf("not exposed: frame\n");
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  main_app.bridge().RunCommandsAndWait("READ;FILE=" + data + "$\nCALC;ratio=2.5$\n");
  auto* document =
      static_cast<tbk::CEditorDocument*>(main_app.editors()->OpenDocumentFile(QString(), true));
  auto* editor = dynamic_cast<tbk::CEditorWnd*>(document->parent());
  if (editor == nullptr) return false;
  editor->setGeometry(10, 10, 560, 300);
  // The last command is left unfinished: moved to the end, the cursor stands after "ONE,", where
  // the next variable's name would go.
  editor->view().setPlainText(
      "? Fuel use of the cars\nDSTAT;Rhs=mpg,hp,wt$\nREGRESS;Lhs=mpg;Rhs=ONE,");
  editor->view().moveCursor(QTextCursor::End);
  // Brings the states of the frame's commands up to date with the editor just opened, before the
  // picture shows them.
  frame.UpdateCommands();
  QTest::qWait(100);
  editor->name_list()->showPopup();
  QTest::qWait(300);
  // Window 0 stands for the whole screen, so the frame's corner is turned into screen coordinates.
  // The picture holds whatever the screen shows there, the list included, and therefore nothing
  // else may cover the frame.
  const QRect area(frame.mapToGlobal(QPoint(0, 0)), frame.size());
  const bool ok = QApplication::primaryScreen()
                      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                      .save(folder + "/command_editor.png");
  std::printf("%s command_editor\n", ok ? "wrote" : "FAILED");
  editor->name_list()->hidePopup();
  tbk::CRunTimesDlg times(&frame);
  const bool times_ok = Save(times, folder, "run_times");
  // The text set above counts as a change; with the flag cleared, the window closes without asking
  // whether to save it.
  document->SetModifiedFlag(false);
  editor->close();
  return ok && times_ok;
}

// The data editor over mtcars, split into four panes, the lower right pane scrolled and a
// cell of it current.
bool SaveDataEditor(tbk::CMainApp& main_app, const QString& folder) {
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  // REJECT takes the cars with eight cylinders out of the sample, so the editor has rows both
  // inside and outside it to show.
  main_app.bridge().RunCommandsAndWait("RESET$\nREAD;FILE=\"" + data + "\"$\nREJECT;cyl=8$");
  tbk::CDataEditorWnd editor(main_app.bridge());
  editor.resize(720, 420);
  editor.show();
  if (!QTest::qWaitForWindowExposed(&editor)) std::printf("not exposed: data_editor\n");
  editor.activateWindow();
  QTest::qWait(50);
  editor.splitter().SetPanes(2, 2);
  // Panes are counted from 0, so after SetPanes(2, 2) the pane (1, 1) is the lower right one. Both
  // calls need the splitter of an editor already laid out on the screen.
  tbk::CDataEditorView& pane = *editor.splitter().pane(1, 1);
  pane.setFocus();
  // The cell in column 9 and row 20 is brought into view first; the block of columns 8 to 9 and
  // rows 18 to 20 then ends at that cell and is current at its first.
  pane.EnsureVisible(9, 20);
  pane.SetSelection({8, 18, 9, 20}, {8, 18});
  QTest::qWait(50);
  const bool ok = editor.grab().save(folder + "/data_editor.png");
  std::printf("%s data_editor\n", ok ? "wrote" : "FAILED");
  return ok;
}

// The export wizard over mtcars with three variables chosen, and Insert into Project.
bool SaveMenuDialogs(tbk::CMainApp& main_app, const QString& folder) {
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  main_app.bridge().RunCommandsAndWait("RESET$\nREAD;FILE=\"" + data + "\"$");
  tbk::CExportVariablesPage page(main_app.bridge().data_area());
  tbk::CExportWizard wizard(page, main_app.frame());
  // The variables are chosen by their places in the list, counted from 0, so the list must hold at
  // least six; a data set with other columns would change which ones appear.
  for (int row : {0, 3, 5}) page.list()->item(row)->setSelected(true);
  bool ok = Save(wizard, folder, "export_wizard");
  tbk::CInsertItemDlg insert(main_app.bridge(), main_app.frame());
  ok = Save(insert, folder, "insert_item") && ok;
  return ok;
}

// The procedure dialogs (New Procedure with two parameters, Edit parameters, Run Procedure's
// two pages with values typed) and a procedure window with its bar, over a procedure of the
// examples' cars.
bool SaveProcedures(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  // The commands between PROC and ENDPROC only define the procedure, whose parameters stand in for
  // variables. Its b(2) is the coefficient of ind, since one comes first among the regressors. The
  // engine keeps names in upper case, hence "FIT", "DEP" and "IND" below.
  main_app.bridge().RunCommandsAndWait("RESET$\nREAD;FILE=\"" + data +
                                       "\"$\nPROC = fit(dep,ind)$\nDSTAT;Rhs=dep,ind$\n"
                                       "REGRESS;Lhs=dep;Rhs=one,ind$\nCALC;LIST;b(2)$\nENDPROC$\n");
  tbk::CProcedureDlg create(main_app.bridge(), &frame);
  create.SetName("fuel");
  // Two parameters renamed in place, a third just added and its label being edited.
  create.show();
  for (const char* name : {"dep", "ind", "Unnamed"}) {
    create.OnAdd();
    // OnAdd puts the new parameter at the end of the list with its label open for editing, so the
    // last item is the new one and its index widget is the line edit that takes the name.
    QTreeWidgetItem* item = create.list()->topLevelItem(create.list()->topLevelItemCount() - 1);
    if (auto* editor = qobject_cast<QLineEdit*>(
            create.list()->indexWidget(create.list()->indexFromItem(item))))
      editor->setText(name);
  }
  create.list()->setFocus();
  bool ok = Save(create, folder, "procedure_new");
  QStringList parameters{"DEP", "IND"};
  tbk::CProcedureParamsDlg params(main_app.bridge(), "FIT", parameters, &frame);
  ok = Save(params, folder, "procedure_parameters") && ok;
  tbk::CRunProcedureDlg run(main_app.bridge(), "FIT", false, &frame);
  tbk::CRunProcedureParametersPage& page = run.parameters();
  // The value edit belongs to the parameter that is current in the list, so the item has to be
  // chosen before its value is typed: mpg goes to the first parameter, wt to the second.
  page.list()->setCurrentItem(page.list()->topLevelItem(0));
  page.value_edit()->setText("mpg");
  page.list()->setCurrentItem(page.list()->topLevelItem(1));
  page.value_edit()->setText("wt");
  ok = Save(run, folder, "run_procedure") && ok;
  run.tabs()->SelectPage(1);
  ok = Save(run, folder, "run_procedure_options") && ok;
  frame.show();
  frame.OpenProcedureWindow("FIT");
  // The window just opened is expected to be the active one; if it is of another class, or none is
  // active, the function gives up and reports failure.
  auto* window = dynamic_cast<tbk::CProcedureWnd*>(frame.client()->activeSubWindow());
  if (window == nullptr) return false;
  window->setGeometry(10, 10, 560, 260);
  window->view().moveCursor(QTextCursor::End);
  window->view().insertPlainText("CALC;LIST;");
  QTest::qWait(100);
  const bool window_ok = window->grab().save(folder + "/procedure_window.png");
  std::printf("%s procedure_window\n", window_ok ? "wrote" : "FAILED");
  // The line inserted above has changed the procedure's text; clearing the flag lets the window
  // close without a question.
  window->document().SetModifiedFlag(false);
  window->close();
  return ok && window_ok;
}

// The project's one-command dialogs over mtcars, each with a little typed or chosen: New
// Variable(s), Sort Variable, Edit Namelist, New Scalar (new, and a result scalar shown), Edit
// string, Set Sample Range for quarterly data, Include and Review Tables.
bool SaveProjectDialogs(tbk::CMainApp& main_app, const QString& folder) {
  namespace res = tbk::res;
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  tbk::CEngineBridge& bridge = main_app.bridge();
  // Each command supplies something for a dialog below: REGRESS the result scalars and, by
  // Table=cars, an entry of Review Tables; NAMELIST a list to edit; STRING a string to edit; DATES
  // the quarterly dating that Set Sample Range shows.
  bridge.RunCommandsAndWait("RESET$\nREAD;FILE=" + data +
                            "$\nREGRESS;Lhs=mpg;Rhs=one,wt,hp;Table=cars$\n"
                            "NAMELIST;engine=cyl,disp,hp$\nSTRING;st0=Motor Trend road tests$\n"
                            "DATES;1990.1$");
  QWidget* frame = main_app.frame();
  // Controls carry their template id, in decimal digits, as their object name. The callers use the
  // result without a test, so each id and the class it is cast to must match the dialog's
  // template.
  auto control = [](QWidget& dialog, int id) {
    return dialog.findChild<QWidget*>(QString::number(id));
  };
  bool ok = true;
  tbk::CNewVariableDlg variable(bridge, frame);
  qobject_cast<QLineEdit*>(control(variable, res::kEditDialogName))->setText("lmpg");
  qobject_cast<QPlainTextEdit*>(control(variable, res::kEditDialogExpression))
      ->setPlainText("Log(mpg)");
  auto* functions = qobject_cast<QListWidget*>(control(variable, res::kListDialogFunctions));
  functions->setCurrentItem(functions->findItems("Log(x)", Qt::MatchExactly).value(0));
  ok = Save(variable, folder, "new_variable") && ok;
  tbk::CSortVariableDlg sort(bridge, 0, frame);
  auto* available = qobject_cast<QListWidget*>(control(sort, res::kListSortAvailable));
  // Whatever the dialog selected when it opened is dropped, so that OnCarry takes CYL and WT and
  // nothing more.
  available->clearSelection();
  for (const char* name : {"CYL", "WT"})
    available->findItems(name, Qt::MatchExactly).value(0)->setSelected(true);
  sort.OnCarry();
  qobject_cast<QRadioButton*>(control(sort, res::kRadioSortDescending))->setChecked(true);
  ok = Save(sort, folder, "sort_variable") && ok;
  tbk::CNamelistDlg namelist(bridge, 1, frame);
  ok = Save(namelist, folder, "namelist") && ok;
  tbk::CNewScalarDlg scalar(bridge, 0, frame);
  qobject_cast<QLineEdit*>(control(scalar, res::kEditDialogName))->setText("half");
  qobject_cast<QPlainTextEdit*>(control(scalar, res::kEditDialogExpression))->setPlainText("1/2");
  ok = Save(scalar, folder, "new_scalar") && ok;
  // The number 1 asks for a scalar that exists already, where 0 above asked for a new one; no name
  // or expression is typed, since the dialog fills itself from the engine.
  tbk::CNewScalarDlg result(bridge, 1, frame);
  ok = Save(result, folder, "result_scalar") && ok;
  tbk::CStringEditDlg text(bridge, 1, frame);
  ok = Save(text, folder, "edit_string") && ok;
  tbk::CSampleRangeDlg range(bridge, frame);
  ok = Save(range, folder, "sample_range") && ok;
  tbk::CIncludeDlg include(bridge, frame);
  qobject_cast<QLineEdit*>(control(include, res::kEditDialogExpression))->setText("mpg>20");
  ok = Save(include, folder, "include") && ok;
  tbk::CReviewTablesDlg tables(bridge, 1, frame);
  ok = Save(tables, folder, "review_tables") && ok;
  // Takes back the quarterly dating set above; the later functions use the same engine and would
  // otherwise start from dated data.
  bridge.RunCommandsAndWait("DATES;undated$");
  return ok;
}

// The matrix window of DSTAT's results with its labels, the calculator with a matrix and a
// scalar result, New Matrix and Insert Function.
bool SaveMatrixWindows(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  // DSTAT leaves its results in the matrix LASTDSTA, which the first window opens. A is a matrix
  // of two rows, 1 2 and 3 4, used by the calculator and the dialogs after it.
  main_app.bridge().RunCommandsAndWait("RESET$\nREAD;FILE=\"" + data +
                                       "\"$\nDSTAT;Rhs=mpg,cyl,disp,hp,wt$\nMATR;A=[1,2/3,4]$");
  frame.OpenMatrixWindow("LASTDSTA");
  auto* matrix = dynamic_cast<tbk::CMatrixWnd*>(frame.client()->activeSubWindow());
  // A window that did not open makes the result false, but the remaining pictures are still taken.
  bool ok = matrix != nullptr;
  if (matrix != nullptr) {
    matrix->setGeometry(0, 0, 830, 200);
    matrix->view().setFocus();
    matrix->view().SetSelection({1, 2, 1, 2}, {1, 2});
    ok = Save(*matrix, folder, "matrix_window") && ok;
    matrix->close();
  }
  // The calculator is opened through its menu command, as a user would, and then found as the
  // active window.
  frame.commands().Action(tbk::res::kCommandMatrixCalculator)->trigger();
  auto* calculator = dynamic_cast<tbk::CCalculatorWnd*>(frame.client()->activeSubWindow());
  ok = calculator != nullptr && ok;
  if (calculator != nullptr) {
    calculator->setGeometry(0, 0, 520, 300);
    // Each expression is run before the next replaces it. A'A gives the rows 10 14 and 14 20; A
    // has the determinant -2, so Ginv(A) is its ordinary inverse, with the rows -2 1 and 1.5 -0.5.
    for (const char* text : {"A'A", "Ginv(A)"}) {
      calculator->expression().setText(text);
      calculator->RunExpression();
    }
    calculator->SetMode(0);
    calculator->expression().setText("Phi(1.96)");
    calculator->RunExpression();
    // Set but not run, so the picture shows an expression waiting below the results already
    // computed.
    calculator->expression().setText("Ntb(0.975)");
    ok = Save(*calculator, folder, "calculator") && ok;
    calculator->close();
  }
  tbk::CNewMatrixDlg new_matrix(main_app.bridge(), &frame);
  new_matrix.name().setText("C");
  // With the 2 by 2 matrix A this describes a 4 by 4 matrix; it is only typed, and no matrix C is
  // made.
  new_matrix.expression().setText("Kron(A,Iden(2))");
  ok = Save(new_matrix, folder, "new_matrix") && ok;
  tbk::CInsertFunctionDlg insert(tbk::kCalculatorFunctionBase, &frame, 2);
  const QList<QListWidgetItem*> ginv = insert.functions().findItems("Ginv(A)", Qt::MatchExactly);
  if (!ginv.isEmpty()) insert.functions().setCurrentItem(ginv.front());
  ok = Save(insert, folder, "insert_function") && ok;
  return ok;
}

// The command builder: the Model dialog with REGRESS's three pages (mpg on ONE, wt and hp; a
// robust covariance and a panel model chosen on Options), REGRESS's three option dialogs and
// the five shared ones.
bool SaveCommandBuilder(tbk::CMainApp& main_app, const QString& folder) {
  namespace res = tbk::res;
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  tbk::CEngineBridge& bridge = main_app.bridge();
  bridge.RunCommandsAndWait("RESET$\nREAD;FILE=" + data + "$");
  // The command owns the pages that the dialog shows, and the dialog keeps its address, so it is
  // declared first and destroyed last.
  tbk::CCommandREGRESS command;
  tbk::ModelDialogServices services;
  services.bridge = &bridge;
  tbk::CModelDlg dialog(&command, services, main_app.frame());
  auto* dependent = command.main.findChild<QComboBox*>(QString::number(res::kComboDependent));
  dependent->setCurrentText("MPG");
  auto* available = command.main.findChild<QTreeWidget*>(QString::number(res::kListAvailable));
  for (int i = 0; i < available->topLevelItemCount(); ++i) {
    const QString name = available->topLevelItem(i)->text(0);
    // Sets every item, not only the wanted ones, so that exactly these three are selected whatever
    // was selected before; one click then moves them together.
    available->topLevelItem(i)->setSelected(name == "ONE" || name == "WT" || name == "HP");
  }
  command.main.findChild<QAbstractButton*>(QString::number(res::kButtonChoose))->click();
  bool ok = Save(dialog, folder, "regress_main");
  // Save has hidden the dialog, and its controls answer only while it is shown. Leaving a page
  // also validates it, so the Main page has to be filled in before Options is selected.
  dialog.show();
  dialog.tab_control().SelectPage(1);
  // A click on a disabled button does nothing, so a control that another one enables must come
  // after it; the stratification box is likewise checked before its variable is chosen.
  for (int id : {res::kCheckRobust, res::kRadioPanel, res::kCheckStratify})
    command.options.findChild<QAbstractButton*>(QString::number(id))->click();
  command.options.findChild<QComboBox*>(QString::number(res::kComboStratify))
      ->setCurrentText("CYL");
  ok = Save(dialog, folder, "regress_options") && ok;
  dialog.show();
  dialog.tab_control().SelectPage(2);
  ok = Save(dialog, folder, "regress_output") && ok;
  struct Sub {
    tbk::CBuilderDialog* dialog;
    const char* name;
  };
  tbk::COptimizationDlg optimization;
  tbk::CModelEstimatesDlg estimates;
  tbk::CHypothesisTestsDlg tests;
  tbk::CFittedValuesDlg fitted;
  tbk::CEquationDlg equation("MPG,WT");
  // The first three dialogs are members of the Options page, the other five are locals of this
  // function; the array only points to them.
  const Sub subs[] = {{&command.options.autocorrelation, "regress_autocorrelation"},
                      {&command.options.fixed_random, "regress_fixed_random"},
                      {&command.options.random_coefficients, "regress_random_coefficients"},
                      {&optimization, "optimization"},
                      {&estimates, "model_estimates"},
                      {&tests, "hypothesis_tests"},
                      {&fitted, "fitted_values"},
                      {&equation, "equation"}};
  for (const Sub& s : subs) {
    // The engine is set before Prepare, so that a dialog can already draw on the engine's names
    // when it fills its controls.
    s.dialog->SetEngine(&bridge);
    s.dialog->Prepare(nullptr);
    ok = Save(*s.dialog, folder, s.name) && ok;
    // Leaves the dialog a top-level window without a parent. Qt deletes a parent's children with
    // it, and these dialogs are members and locals, which must not be deleted that way.
    s.dialog->setParent(nullptr, Qt::Dialog);
  }
  return ok;
}

// The Insert Command wizard's three pages (DSTATS chosen in Model Commands, two variables, the
// text), then the pages of the data-description dialogs in the Model dialog, each a little
// filled in.
bool SaveDataDescription(tbk::CMainApp& main_app, const QString& folder) {
  namespace res = tbk::res;
  tbk::CEngineBridge& bridge = main_app.bridge();
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  // The matrices x and y are there for the MPLOT pages below, which choose them as X and Y.
  bridge.RunCommandsAndWait("RESET$\nREAD;FILE=" + data + "$\nMATRIX;x=[1,2,3];y=[2,4,5]$");
  auto click = [](const QWidget& page, int id) {
    page.findChild<QAbstractButton*>(QString::number(id))->click();
  };
  // Moves one name at a time, so the chosen list follows the order of names and not that of the
  // available list. The item count is read again for each name, because every move shortens the
  // list. A name that isn't there selects nothing.
  auto choose = [&click](const QWidget& page, const QStringList& names) {
    auto* available = page.findChild<QTreeWidget*>(QString::number(res::kListAvailable));
    for (const QString& name : names) {
      for (int i = 0; i < available->topLevelItemCount(); ++i)
        available->topLevelItem(i)->setSelected(available->topLevelItem(i)->text(0) == name);
      click(page, res::kButtonChoose);
    }
  };
  // Selects each name in the available list and copies it with button.
  auto copy = [&click](const QWidget& page, int button, const QStringList& names) {
    auto* available = page.findChild<QTreeWidget*>(QString::number(res::kListAvailable));
    for (const QString& name : names) {
      for (int i = 0; i < available->topLevelItemCount(); ++i)
        available->topLevelItem(i)->setSelected(available->topLevelItem(i)->text(0) == name);
      click(page, button);
    }
  };
  // Tries id as a line edit first and takes it for a drop-down otherwise. In a drop-down that
  // can't be edited, setCurrentText picks the item with that text and changes nothing when there
  // is none.
  auto type = [](const QWidget& page, int id, const QString& text) {
    if (auto* edit = page.findChild<QLineEdit*>(QString::number(id)))
      edit->setText(text);
    else
      page.findChild<QComboBox*>(QString::number(id))->setCurrentText(text);
  };
  tbk::WizardServices wizard_services;
  wizard_services.bridge = &bridge;
  tbk::CCommandBuilderDlg wizard(res::kStringInsertCommand, main_app.frame(), wizard_services);
  // Row 10, counted from 0, is the category Model Commands. It has to be chosen before the command
  // is looked up, since the second list shows the commands of the current category; a category
  // added in front would move it.
  wizard.catalogue()
      .findChild<QListWidget*>(QString::number(res::kListWizardCategories))
      ->setCurrentRow(10);
  auto* names =
      wizard.catalogue().findChild<QListWidget*>(QString::number(res::kListWizardCommands));
  names->setCurrentItem(names->findItems("DSTATS", Qt::MatchExactly).value(0));
  bool ok = Save(wizard, folder, "insert_command_catalogue");
  wizard.show();
  wizard.Next();
  // The ten names are moved one by one and so end up in this order.
  choose(*wizard.builder().tab_control().GetPage(0),
         {"MPG", "HP", "WT", "QSEC", "DRAT", "DISP", "CYL", "GEAR", "CARB", "AM"});
  ok = Save(wizard, folder, "insert_command_builder") && ok;
  wizard.show();
  wizard.Next();
  ok = Save(wizard, folder, "insert_command_text") && ok;
  // The wizard is ended as by Cancel, so the composed text is pictured but not handed on.
  wizard.reject();

  tbk::ModelDialogServices services;
  services.bridge = &bridge;
  // Each dialog's Main page, then (shown, so that its controls answer) its Options page.
  struct Shot {
    const char* command;
    // The names and the functions that fill the pages are paired by page number. A null second
    // name ends the work on that command after its Main page, so its second function is not called
    // and may be empty.
    const char* pictures[2];
    std::function<void(const QWidget&)> fill[2];
  };
  const Shot shots[] = {
      {"CCommandDSTAT",
       {"dstat_main", "dstat_options"},
       {[&](const QWidget& m) {
          choose(m, {"MPG", "HP"});
        },
        [&](const QWidget& o) {
          // The weight box is checked before its variable is chosen, as its drop-down depends on
          // it.
          for (int id : {res::kCheckWeight, res::kCheckDstatCovariance, res::kCheckDstatQuantiles})
            click(o, id);
          type(o, res::kComboWeight, "WT");
        }}},
      {"CCommandCROSSTAB",
       {"crosstab_main", "crosstab_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboCrosstabRow, "CYL");
          type(m, res::kComboCrosstabColumn, "GEAR");
        },
        [&](const QWidget& o) {
          auto* rows = o.findChild<QTreeWidget*>(QString::number(res::kListCrosstabRowLabels));
          // The labels are put straight into the list, one for each value of CYL (4, 6 and 8) in
          // ascending order.
          for (const char* label : {"four", "six", "eight"})
            rows->addTopLevelItem(new QTreeWidgetItem(QStringList{label}));
          for (int id : {res::kCheckCrosstabShowRow, res::kCheckCrosstabShowTotal,
                         res::kCheckCrosstabKeepPredictions})
            click(o, id);
        }}},
      {"CCommandHISTOGRAM",
       {"histogram_main", "histogram_options"},
       {[&](const QWidget& m) { type(m, res::kComboHistogramVariable, "MPG"); },
        [&](const QWidget& o) {
          // The type is chosen by its place, counted from 0, so this is the fourth; the bins and
          // the upper limit are typed after it.
          o.findChild<QComboBox*>(QString::number(res::kListHistogramType))->setCurrentIndex(3);
          type(o, res::kEditHistogramBins, "10");
          type(o, res::kEditHistogramUpper, "35");
        }}},
      {"CCommandPLOT",
       {"plot_main", "plot_options"},
       {[&](const QWidget& m) {
          // The box is checked first, so that the drop-down for the variable on the x axis can
          // take WT.
          click(m, res::kCheckPlotXVariable);
          type(m, res::kComboDependent, "WT");
          choose(m, {"MPG"});
        },
        [&](const QWidget& o) {
          // The boxes come first and the fields that go with them after. For the bars, a box and
          // its value share an index: box 0 goes with 15 and box 1 with 25.
          for (int id : {res::kCheckPlotTitle, res::kCheckPlotRegression, res::kCheckPlotXLimits,
                         res::kCheckPlotBar[0], res::kCheckPlotBar[1]})
            click(o, id);
          type(o, res::kEditPlotTitle, "Mileage and weight");
          type(o, res::kEditPlotXUpper, "6");
          type(o, res::kEditPlotBar[0], "15");
          type(o, res::kEditPlotBar[1], "25");
        }}},
      {"CCommandMPLOT",
       {"mplot_main", "mplot_options"},
       {[&](const QWidget& m) {
          // The matrices were made as x and y, but the engine lists its names in upper case.
          type(m, res::kComboDependent, "X");
          type(m, res::kComboMplotY, "Y");
        },
        [&](const QWidget& o) {
          click(o, res::kCheckPlotGrid);
          click(o, res::kCheckPlotYLimits);
        }}},
      {"CCommandSPLOT",
       {"splot_main", nullptr},
       {[&](const QWidget& m) {
          choose(m, {"MPG", "WT", "HP"});
        },
        {}}},
      {"CCommandFRONTIER",
       {"frontier_main", "frontier_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          choose(m, {"ONE", "WT", "HP"});
        },
        [&](const QWidget& o) {
          // The order matters: the box for panel data comes before the choice of varying periods
          // that depends on it, and both before the drop-down for the period indicator.
          for (int id : {res::kCheckPanelData, res::kRadioVaryingPeriods,
                         res::kCheckFrontierEfficiency, res::kCheckFrontierBootstrap})
            click(o, id);
          type(o, res::kComboPeriodIndicator, "CYL");
          type(o, res::kEditFrontierEfficiency, "ueff");
        }}},
      {"CCommandSELECTION",
       {"selection_main", "selection_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          choose(m, {"ONE", "WT"});
        },
        [&](const QWidget& o) {
          // The stratification box stands before the one for the strata's labels, which needs it.
          // The three labels typed below answer to the values 4, 6 and 8 of CYL.
          for (int id : {res::kCheckSelectionControls, res::kCheckSelectionMargin,
                         res::kCheckStratify, res::kCheckSelectionLabelStrata})
            click(o, id);
          type(o, res::kComboSelectionIndicator, "AM");
          type(o, res::kComboStratify, "CYL");
          type(o, res::kEditSelectionStrataLabels, "four,six,eight");
        }}},
      {"CCommandINCIDENTAL",
       {"incidental_main", "incidental_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          // Copying leaves the names in the available list, unlike choosing, so ONE and WT can go
          // into both equations.
          copy(m, res::kButtonCopyEquation1, {"ONE", "WT"});
          copy(m, res::kButtonCopyEquation2, {"ONE", "WT", "HP"});
        },
        [](const QWidget&) {}}},
      {"CCommandSWITCH",
       {"switch_main", "switch_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          copy(m, res::kButtonCopyEquation1, {"ONE", "WT"});
          copy(m, res::kButtonCopyEquation2, {"ONE", "HP"});
        },
        [&](const QWidget& o) {
          click(o, res::kCheckSwitchSeparate);
          type(o, res::kComboSwitchIndicator, "AM");
        }}},
      {"CCommandNTOBIT",
       {"ntobit_main", "ntobit_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          // Two equations need two dependent variables, so QSEC is chosen beside MPG; each then
          // gets its own regressors.
          type(m, res::kComboDependent2, "QSEC");
          copy(m, res::kButtonCopyEquation1, {"ONE", "WT"});
          copy(m, res::kButtonCopyEquation2, {"ONE", "WT", "HP"});
        },
        [](const QWidget&) {}}},
      {"CCommandBTOBIT",
       {"btobit_main", "btobit_options"},
       {[&](const QWidget& m) {
          type(m, res::kComboDependent, "MPG");
          type(m, res::kComboDependent2, "QSEC");
          copy(m, res::kButtonCopyEquation1, {"ONE", "WT"});
          copy(m, res::kButtonCopyEquation2, {"ONE", "HP"});
          click(m, res::kCheckWeight);
          type(m, res::kComboWeight, "HP");
        },
        [](const QWidget&) {}}},
  };
  for (const Shot& shot : shots) {
    // Every command is made afresh, so nothing typed for one shows in the next. It is declared
    // before the dialog that points to it and so outlives it.
    std::unique_ptr<tbk::CCommand> command = tbk::CreateCommand(shot.command, &bridge);
    tbk::CModelDlg dialog(command.get(), services, main_app.frame());
    for (int page = 0; page < 2 && shot.pictures[page] != nullptr; ++page) {
      dialog.show();
      // Selecting the Options page leaves the Main page, which is then validated: the first
      // function has to fill in all that Main requires. A refused value is reported through the
      // replaced message box and fails the run.
      dialog.tab_control().SelectPage(page);
      // Runs after the page is shown, since clicks on its controls count on that.
      shot.fill[page](*command->GetPage(page));
      ok = Save(dialog, folder, shot.pictures[page]) && ok;
    }
  }
  return ok;
}

}  // namespace

// Takes all pictures with one application and one engine, so the order of the calls matters: each
// function starts from the windows, data and settings that the ones before it left, and those that
// need a fresh engine run RESET first. Each result is combined with the call in front of "&& ok",
// so that one failure doesn't keep the later pictures from being taken.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  QDir().mkpath(folder);
  // A page that refuses its fields says so here and the run fails; a message box would wait
  // for a click that never comes.
  bool refused = false;
  tbk::BuilderMessageBox() = [&refused](QWidget*, const QString& text) {
    std::printf("refused: %s\n", qPrintable(text));
    refused = true;
  };
  tbk::CMainApp main_app;
  // Without a running application there is nothing to show, so the program ends before the first
  // picture.
  if (!main_app.InitInstance({}, false)) return 1;
  tbk::CMainFrame& frame = *main_app.frame();
  frame.resize(900, 600);
  frame.command_bar()->show();
  // The clock stands at 14:30, or the time shown in the frame would make each run's pictures
  // differ from the last.
  frame.SetClock([] { return QTime(14, 30); });
  frame.show();
  if (!QTest::qWaitForWindowExposed(&frame)) std::printf("not exposed: frame\n");
  frame.ShowOutputWindow();
  // Gives the output window something to show: a short command and its result, 3.
  main_app.bridge().RunCommandsAndWait("CALC;list;1+2$");
  frame.UpdateCommands();
  bool ok = Save(frame, folder, "main_frame");
  tbk::CDrawSampleDlg draw(main_app.bridge(), &frame);
  ok = Save(draw, folder, "draw_sample") && ok;
  tbk::CRejectDlg reject(main_app.bridge(), &frame);
  ok = Save(reject, folder, "reject") && ok;
  tbk::CSplashWnd splash(nullptr);
  splash.Create();
  ok = Save(splash, folder, "splash") && ok;
  tbk::CStopExecutionDlg stopping(&frame);
  ok = Save(stopping, folder, "stopping") && ok;
  ok = SaveOutputWindow(frame, folder) && ok;
  auto* go_to = new tbk::CGoToLineDlg(&frame);
  ok = Save(*go_to, folder, "go_to") && ok;
  go_to->close();
  for (const tbk::res::EditDialogDefinition& d : tbk::res::kEditDialogs) {
    // The function gets the dialog in place of a user: it takes the picture and returns the
    // dialog's cancel answer, so RunDialogModal doesn't wait. It is set anew in each turn because
    // it refers to that turn's definition d.
    main_app.dialogs().answer = [&](QDialog& dialog) {
      ok = Save(dialog, folder, QString("dialog_%1").arg(d.dialog)) && ok;
      return d.cancel;
    };
    // The three calls belong together in this order: the dialog is built, run with the answer
    // above, and released before the next one is built.
    main_app.dialogs().InitializeDialog(d.dialog);
    main_app.dialogs().RunDialogModal();
    main_app.dialogs().ReleaseDialog();
  }
  ok = SaveGridView(folder) && ok;
  ok = SaveSettingsDialogs(main_app, folder) && ok;
  ok = SaveCommandEditor(main_app, folder) && ok;
  // The plots read their data afresh.
  main_app.bridge().RunCommandsAndWait("RESET$");
  ok = SavePlotWindows(main_app, folder) && ok;
  ok = SaveProjectWindow(main_app, folder) && ok;
  ok = SaveProcedures(main_app, folder) && ok;
  ok = SaveDataEditor(main_app, folder) && ok;
  ok = SaveMenuDialogs(main_app, folder) && ok;
  ok = SaveProjectDialogs(main_app, folder) && ok;
  ok = SaveMatrixWindows(main_app, folder) && ok;
  ok = SaveCommandBuilder(main_app, folder) && ok;
  ok = SaveDataDescription(main_app, folder) && ok;
  // Set last, before main_app is destroyed on return: the project has changed during the run, and
  // a question about saving it is answered No without a box.
  main_app.projects().ask_save = [](const QString&) { return tbk::SaveAnswer::kNo; };
  // A refused value fails the run even when every picture was written, because the page in the
  // picture would not be one that composes a command.
  return ok && !refused ? 0 : 1;
}
