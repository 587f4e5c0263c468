// The matrix windows over the real engine: result matrices' titles and labels, read-only
// system matrices, edits written back bit for bit when a window closes (the last window
// closing wins, a busy run refuses), inserting and deleting rows and columns, the write-back
// before the project's save question, New Matrix, the calculator's own pane and Insert
// Function's lists.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/workspace.h"
#include "gui/shell/data_windows/calculator.h"
#include "gui/shell/data_windows/insert_function.h"
#include "gui/shell/data_windows/matrix_window.h"
#include "gui/shell/data_windows/new_matrix.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "res/function_strings.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString Mtcars() {
  return QStringLiteral(TBK_SOURCE_DIR "/examples/mtcars.csv");
}

// The application with its project, the engine run on the test's thread.
struct App {
  CMainApp app;
  ScriptedBoxes boxes;
  QStringList refused;

  App() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetThreadsUsed(false);
    app.frame()->resize(1000, 700);
    app.frame()->show();
    CMatrixDoc::MessageBox() = [this](const QString& text) { refused << text; };
  }
  ~App() { CMatrixDoc::MessageBox() = nullptr; }
  CEngineBridge& bridge() { return app.bridge(); }
  void Run(const std::string& text) {
    const std::size_t before = boxes.shown.size();
    QCOMPARE(bridge().RunCommandsAndWait(text), 0);
    if (boxes.shown.size() != before) QFAIL(boxes.shown.back().text.c_str());
  }
  void Store(const QString& name, const std::vector<double>& values, int rows, int columns) {
    QCOMPARE(bridge().WriteMatrix(name, values.data(), rows, columns), 0);
  }
  std::vector<double> Engine(const QString& name) {
    const int i = bridge().FindMatrix(name);
    if (i < 1) return {};
    std::vector<double> v(
        static_cast<std::size_t>(bridge().GetMatrixRows(i) * bridge().GetMatrixColumns(i)));
    bridge().ReadMatrix(name, v.data());
    return v;
  }
  // The newest matrix window on name.
  CMatrixWnd* Open(const QString& name) {
    app.frame()->OpenMatrixWindow(name);
    CMatrixWnd* newest = nullptr;
    for (QMdiSubWindow* sub : app.frame()->client()->subWindowList(QMdiArea::CreationOrder))
      if (auto* w = dynamic_cast<CMatrixWnd*>(sub); w && w->document().name() == name) newest = w;
    return newest;
  }
  int MatrixWindows() {
    int n = 0;
    for (QMdiSubWindow* sub : app.frame()->client()->subWindowList())
      if (dynamic_cast<CMatrixWnd*>(sub) != nullptr) ++n;
    return n;
  }
};

// Types text into the window's entry for cell (column, row) and presses Enter.
void Enter(CMatrixWnd& w, int column, int row, const QString& text) {
  w.view().setFocus();
  w.view().SetSelection({column, row, column, row}, {column, row});
  QLineEdit& entry = w.entry();
  entry.setFocus();
  entry.selectAll();
  QTest::keyClick(&entry, Qt::Key_Backspace);
  QTest::keyClicks(&entry, text);
  QTest::keyClick(&entry, Qt::Key_Return);
}

QStringList Headers(const CMatrixDoc& doc, bool rows) {
  QStringList h;
  const int n = rows ? doc.GetRowCount() : doc.GetColumnCount();
  for (int i = 1; i <= n; ++i) h << (rows ? doc.GetRowHeader(i) : doc.GetColumnHeader(i));
  return h;
}

class MatrixWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void ResultMatricesShowTheirTitlesAndLabels();
  void WindowTitles_data();
  void WindowTitles();
  void EditsGoBackBitForBit();
  void TheLastWindowClosingWins();
  void AMatrixTooLargeToShowIsNeverWrittenBack();
  void ClosingDuringARunIsRefused();
  void RowsAndColumnsAreInsertedAndDeleted();
  void ClosingTheProjectSavesTheEdits();
  void NewMatrixRunsItsCommand();
  void TheCalculatorWritesIntoItsOwnPane();
  void InsertFunctionListsTheFunctions();
  void OpensWholeOverMaximisedWindows();
};

void MatrixWindowTest::ResultMatricesShowTheirTitlesAndLabels() {
  App a;
  a.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$\nDSTAT;Rhs=mpg,cyl,disp$");
  CMatrixWnd* w = a.Open("LASTDSTA");
  QVERIFY(w != nullptr);
  QCOMPARE(w->windowTitle(), QString(" Last descriptive statistics results"));
  QCOMPARE(Headers(w->document(), false),
           (QStringList{"Mean", "Std.Deviation", "Skewness", "Kurtosis", "Minimum", "Maximum",
                        "Cases", "Missing"}));
  QCOMPARE(Headers(w->document(), true),
           (QStringList{QString::fromStdString(a.bridge().data_area().GetVariableName(1)),
                        QString::fromStdString(a.bridge().data_area().GetVariableName(2)),
                        QString::fromStdString(a.bridge().data_area().GetVariableName(3))}));
  QCOMPARE(w->status_line().text(), QString("[3, 8]"));
  // The column headers are wider than a cell: the cells widen to them.
  QVERIFY(w->document().GetCellWidth() > 80);
  QVERIFY(w->document().read_only() == 0);

  // LASTFREQ: the frequency table's title and its values' labels.
  a.Run("FREQ;Rhs=cyl$");
  CMatrixWnd* f = a.Open("LASTFREQ");
  QCOMPARE(f->windowTitle(), QString("Frequency Table for      CYL"));
  QCOMPARE(Headers(f->document(), true), (QStringList{"CYL =  4", "CYL =  6", "CYL =  8"}));
  QCOMPARE(Headers(f->document(), false), (QStringList{"Value", "Frequency", "Proportion"}));
  // RESET forgets the labels: the rows of a matrix stored afresh under the name are numbered.
  a.Run("RESET$\nMATR;LASTFREQ=[1,2,3]$");
  QCOMPARE(Headers(a.Open("LASTFREQ")->document(), true), QStringList{"1"});
  QCOMPARE(a.Open("LASTFREQ")->windowTitle(), QString("Matrix - LASTFREQ"));

  // B (slot 1) is read-only: no entry, no typing, no insert or delete.
  a.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  a.Run("REGRESS;Lhs=mpg;Rhs=one,cyl$");
  CMatrixWnd* b = a.Open("B");
  QVERIFY(b != nullptr);
  QCOMPARE(b->document().read_only(), 1);
  QCOMPARE(b->windowTitle(), QString("Matrix - B"));
  QCOMPARE(Headers(b->document(), true), (QStringList{"1", "2"}));
  QVERIFY(!b->entry().isEnabled());
  b->view().setFocus();
  QTest::keyClick(&b->view(), Qt::Key_5);
  QVERIFY(!b->entry().hasFocus());
  for (int id : {kCommandMatrixInsertRows, kCommandMatrixInsertColumns, kCommandMatrixDelete})
    QVERIFY(!b->view().IsCommandEnabled(id));

  // A 3 x 2 user matrix: numbered rows and columns.
  a.Store("M", {1, 2, 3, 4, 5, 6}, 3, 2);
  CMatrixWnd* m = a.Open("M");
  QCOMPARE(m->status_line().text(), QString("[3, 2]"));
  QCOMPARE(m->windowTitle(), QString("Matrix - M"));
  QCOMPARE(Headers(m->document(), true), (QStringList{"1", "2", "3"}));
  QCOMPARE(m->view().CellText(2, 3), QString("6"));
  // The frame is fitted to the matrix: no wider than two columns and the headers need.
  QVERIFY(m->width() <= (m->width() - m->widget()->width()) + 80 * 2 + 130);
  // A name the engine does not hold opens nothing.
  const int windows = a.MatrixWindows();
  a.app.frame()->OpenMatrixWindow("NOSUCH");
  QCOMPARE(a.MatrixWindows(), windows);
}

void MatrixWindowTest::WindowTitles_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("frequency_title");
  QTest::addColumn<QString>("title");
  QTest::newRow("coefficients") << "LASTBETA"
                                << ""
                                << " Last coefficient vector";
  QTest::newRow("covariance") << "COV.[B^]"
                              << ""
                              << "Matrix - COV.[B^]";
  QTest::newRow("frequencies") << "LASTFREQ"
                               << "Frequency Table for  CYL"
                               << "Frequency Table for  CYL";
  QTest::newRow("cross tabulation") << "XTAB_FRQ"
                                    << ""
                                    << " Cross tabulation of actual (row) vs. predicted (column) "
                                       "outcomes for multinomial choice";
  QTest::newRow("case counts") << "lastbeta"
                               << ""
                               << "Matrix - lastbeta";
  QTest::newRow("a crosstab's other table") << "XTAB"
                                            << ""
                                            << "Matrix - XTAB";
}

void MatrixWindowTest::WindowTitles() {
  QFETCH(QString, name);
  QFETCH(QString, frequency_title);
  QFETCH(QString, title);
  QCOMPARE(MatrixWindowTitle(name, frequency_title), title);
}

void MatrixWindowTest::EditsGoBackBitForBit() {
  App a;
  a.Store("M", {1.0 / 3.0, 0.1, 2.0, 3.0}, 2, 2);
  CMatrixWnd* w = a.Open("M");
  QCOMPARE(w->entry().text(), QString("0.333333"));
  // A text that is no number, or an empty one, leaves the element alone.
  Enter(*w, 2, 2, "abc");
  Enter(*w, 2, 2, "");
  QVERIFY(!w->document().IsModified());
  Enter(*w, 1, 2, "0.7");
  QVERIFY(w->document().IsModified());
  QCOMPARE(w->windowTitle(), QString("Matrix - M *"));
  // Nothing reaches the engine before the window closes; then the project has changed.
  QCOMPARE(a.Engine("M")[2], 2.0);
  a.app.projects().document()->SetModifiedFlag(false);
  QVERIFY(w->close());
  QVERIFY(a.app.projects().document()->IsModified());
  const std::vector<double> m = a.Engine("M");
  QCOMPARE(m.size(), std::size_t{4});
  QCOMPARE(m[0], 1.0 / 3.0);
  QCOMPARE(m[1], 0.1);
  QCOMPARE(m[2], 0.7);
  QCOMPARE(m[3], 3.0);
}

void MatrixWindowTest::TheLastWindowClosingWins() {
  App a;
  a.Store("M", {1, 2}, 1, 2);
  CMatrixWnd* first = a.Open("M");
  CMatrixWnd* second = a.Open("M");
  QVERIFY(first != second);
  Enter(*first, 1, 1, "10");
  Enter(*second, 2, 1, "20");
  // Each window shows its own copy.
  QCOMPARE(first->view().CellText(2, 1), QString("2"));
  QVERIFY(first->close());
  QCOMPARE(a.Engine("M"), (std::vector<double>{10, 2}));
  QVERIFY(second->close());
  QCOMPARE(a.Engine("M"), (std::vector<double>{1, 20}));
}

void MatrixWindowTest::AMatrixTooLargeToShowIsNeverWrittenBack() {
  App a;
  // The engine hands over at most 50,000 elements: the window stays empty and read-only, so
  // closing it cannot replace the matrix with nothing.
  std::vector<double> big(251 * 200);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>(i);
  a.Store("BIG", big, 251, 200);
  CMatrixWnd* w = a.Open("BIG");
  QVERIFY(w != nullptr);
  QCOMPARE(w->document().read_only(), 1);
  QCOMPARE(w->status_line().text(), QString("[0, 0]"));
  w->view().setFocus();
  w->view().RunCommand(kCommandMatrixInsertColumns);
  QVERIFY(!w->document().IsModified());
  QVERIFY(w->close());
  std::vector<double> held(big.size());
  int rows = 0;
  int columns = 0;
  int limit = static_cast<int>(held.size());
  MoveNamedMatrix(EngineName("BIG"), 0, held, rows, columns, limit);
  QCOMPARE(limit, 0);
  QCOMPARE(rows, 251);
  QCOMPARE(held, big);
}

void MatrixWindowTest::ClosingDuringARunIsRefused() {
  App a;
  a.Store("M", {1, 2}, 1, 2);
  CMatrixWnd* edited = a.Open("M");
  CMatrixWnd* untouched = a.Open("M");
  Enter(*edited, 1, 1, "5");
  bool closed_edited = true;
  bool closed_untouched = false;
  a.bridge().SetCommandLoop([&] {
    closed_edited = edited->close();
    closed_untouched = untouched->close();
  });
  a.bridge().RunCommandsAndWait("CALC;1$");
  a.bridge().SetCommandLoop([] { ExecuteCommands(); });
  QVERIFY(!closed_edited);
  QVERIFY(closed_untouched);
  QCOMPARE(a.refused, QStringList{kMatrixBusyText});
  QCOMPARE(a.Engine("M"), (std::vector<double>{1, 2}));
  QVERIFY(edited->close());
  QCOMPARE(a.Engine("M"), (std::vector<double>{5, 2}));
}

void MatrixWindowTest::RowsAndColumnsAreInsertedAndDeleted() {
  App a;
  a.Store("M", {1, 2, 3, 4, 5, 6}, 3, 2);
  CMatrixWnd* w = a.Open("M");
  CMatrixView& view = w->view();
  view.setFocus();
  // Whole rows 2..3: rows go in above row 2, no columns.
  view.SetSelection({-1, 2, -1, 3}, {1, 2});
  QVERIFY(!view.IsCommandEnabled(kCommandMatrixInsertColumns));
  view.RunCommand(kCommandMatrixInsertRows);
  QCOMPARE(w->status_line().text(), QString("[5, 2]"));
  view.SetSelection({-1, -1, -1, -1});
  QCOMPARE(view.CopyText(),
           QString("\t1\t2\r\n1\t1\t2\r\n2\t0\t0\r\n3\t0\t0\r\n4\t3\t4\r\n5\t5\t6\r\n"));
  view.SetSelection({-1, 2, -1, 3}, {1, 2});
  // Cut and Clear never clear elements; Delete removes the rows again.
  QVERIFY(!view.IsCommandEnabled(res::kCommandEditClear));
  QVERIFY(!view.IsCommandEnabled(res::kCommandEditCut));
  QTest::keyClick(&view, Qt::Key_Delete);
  QCOMPARE(w->document().GetRowCount(), 3);
  // Column 2 whole: a column goes in before it.
  view.SetSelection({2, -1, 2, -1}, {2, 1});
  QVERIFY(!view.IsCommandEnabled(kCommandMatrixInsertRows));
  view.RunCommand(kCommandMatrixInsertColumns);
  QCOMPARE(w->document().GetValue(3, 3), 6.0);
  QCOMPARE(w->document().GetValue(2, 3), 0.0);
  // Every column deleted: 0 x 0; Insert Columns then makes 1 x 1 holding 0.
  view.SetSelection({1, -1, 3, -1}, {1, 1});
  view.RunCommand(kCommandMatrixDelete);
  QCOMPARE(w->status_line().text(), QString("[0, 0]"));
  QCOMPARE(view.selection(), (GridSelection{1, 1, 1, 1}));
  QVERIFY(!view.IsCommandEnabled(kCommandMatrixDelete));
  view.RunCommand(kCommandMatrixInsertColumns);
  QCOMPARE(w->status_line().text(), QString("[1, 1]"));
  QVERIFY(w->close());
  QCOMPARE(a.Engine("M"), std::vector<double>{0.0});
  QCOMPARE(a.bridge().GetMatrixRows(a.bridge().FindMatrix("M")), 1);
}

void MatrixWindowTest::ClosingTheProjectSavesTheEdits() {
  App a;
  QTemporaryDir dir;
  const QString path = dir.filePath("edited.tpj");
  CProjectDocTemplate& projects = a.app.projects();
  a.Store("M", {1, 2}, 1, 2);
  projects.document()->SetPathName(path);
  projects.document()->SetModifiedFlag(false);
  CMatrixWnd* w = a.Open("M");
  Enter(*w, 2, 1, "0.1");
  std::vector<double> at_question;
  projects.ask_save = [&](const QString&) {
    at_question = a.Engine("M");
    return SaveAnswer::kYes;
  };
  QVERIFY(projects.CloseDocument());
  // The edit reached the engine before the question (which the write-back made necessary).
  QCOMPARE(at_question, (std::vector<double>{1, 0.1}));
  QCOMPARE(a.MatrixWindows(), 0);
  QVERIFY(projects.OpenDocumentFile(path));
  QCOMPARE(a.Engine("M"), (std::vector<double>{1, 0.1}));
}

void MatrixWindowTest::NewMatrixRunsItsCommand() {
  App a;
  a.app.frame()->UpdateCommands();
  QVERIFY(a.app.frame()->commands().Action(res::kCommandNewMatrix)->isEnabled());
  CNewMatrixDlg dialog(a.bridge(), a.app.frame());
  dialog.show();
  QVERIFY(!dialog.ok_button().isEnabled());
  // The list holds the matrix functions' call forms only, sorted.
  QCOMPARE(dialog.functions().count(), 83);
  QCOMPARE(dialog.functions().item(0)->text(), QString("A"));
  QTest::keyClicks(&dialog.name(), "A");
  QVERIFY(dialog.ok_button().isEnabled());
  // "<<" puts the chosen call form at the caret.
  dialog.functions().setCurrentItem(dialog.functions().findItems("Iden(r)", Qt::MatchExactly)[0]);
  DialogControl<QPushButton>(dialog, res::kButtonNewMatrixInsert)->click();
  QCOMPARE(dialog.expression().text(), QString("Iden(r)"));
  // An expression the engine rejects keeps the dialog open with the input.
  dialog.expression().setText("Nofunc(3)+");
  dialog.ok_button().click();
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.expression().text(), QString("Nofunc(3)+"));
  a.boxes.shown.clear();
  dialog.expression().setText("Iden(3)");
  QCOMPARE(dialog.CommandText(), QString("MATR;A=Iden(3)$"));
  dialog.ok_button().click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(a.Engine("A"), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // An emptied name disables OK again.
  dialog.name().clear();
  QVERIFY(!dialog.ok_button().isEnabled());
}

void MatrixWindowTest::TheCalculatorWritesIntoItsOwnPane() {
  App a;
  a.Store("A", {1, 2, 3, 4}, 2, 2);
  a.app.frame()->UpdateCommands();
  QAction* matrix_calculator = a.app.frame()->commands().Action(res::kCommandMatrixCalculator);
  QVERIFY(matrix_calculator->isEnabled());
  matrix_calculator->trigger();
  auto* calc = dynamic_cast<CCalculatorWnd*>(a.app.frame()->client()->activeSubWindow());
  QVERIFY(calc != nullptr);
  QCOMPARE(calc->mode_list().currentText(), QString("Matrix"));
  QCOMPARE(calc->windowTitle(), QString("Calculator"));
  COutputEditorView* output = a.app.frame()->output_document()->view();
  const QString output_before = output->toPlainText();
  QTest::keyClicks(&calc->expression(), "A'A");
  QTest::keyClick(&calc->expression(), Qt::Key_Return);
  QCOMPARE(calc->expression().text(), QString());
  // A'A = [10,14/14,20], listed in the calculator's pane only.
  const QString shown = calc->view().toPlainText();
  QVERIFY2(shown.contains("MATR;list;A'A$") && shown.contains("20"), qPrintable(shown));
  QCOMPARE(output->toPlainText(), output_before);

  // Before a mode is chosen the command text is empty: nothing is computed.
  QCOMPARE(a.app.frame()->OpenNewDocument(a.app.templates().Find(res::kTemplateCalculator), true) !=
               nullptr,
           true);
  auto* fresh = dynamic_cast<CCalculatorWnd*>(a.app.frame()->client()->activeSubWindow());
  QVERIFY(fresh != nullptr && fresh != calc);
  QCOMPARE(fresh->mode_list().currentIndex(), -1);
  QCOMPARE(fresh->CommandText("1+1"), QString());
  QTest::keyClicks(&fresh->expression(), "1+1");
  QTest::keyClick(&fresh->expression(), Qt::Key_Return);
  QCOMPARE(fresh->expression().text(), QString());
  QVERIFY(!fresh->view().toPlainText().contains("2"));

  // The function button with "Scalar" opens Insert Function on category 1; the chosen call
  // form goes in at the caret, and Cancel inserts nothing.
  fresh->SetMode(0);
  QCOMPARE(fresh->CommandText("Phi(0)"), QString("CALC;list;Phi(0)$"));
  int category = -1;
  CCalculatorWnd::RunFunctionDialog() = [&](CInsertFunctionDlg& dialog) {
    category = dialog.categories().currentRow();
    dialog.functions().setCurrentRow(0);
    dialog.OnInsert();
  };
  QTest::keyClicks(&fresh->expression(), "1+");
  fresh->function_button().click();
  QCOMPARE(category, 1);
  QCOMPARE(fresh->expression().text(), QString("1+Abs(x)"));
  CCalculatorWnd::RunFunctionDialog() = [](CInsertFunctionDlg& dialog) { dialog.reject(); };
  fresh->function_button().click();
  QCOMPARE(fresh->expression().text(), QString("1+Abs(x)"));
  CCalculatorWnd::RunFunctionDialog() = [](CInsertFunctionDlg& dialog) { dialog.exec(); };
}

void MatrixWindowTest::InsertFunctionListsTheFunctions() {
  CInsertFunctionDlg all(kCalculatorFunctionBase, nullptr, 0);
  QCOMPARE(all.categories().count(), 3);
  QCOMPARE(all.categories().item(0)->text(), QString("All"));
  // Every scalar and matrix function, alphabetical ignoring case, "A" twice.
  QListWidget& list = all.functions();
  QCOMPARE(list.count(), 76 + 83);
  QStringList forms;
  for (int i = 0; i < list.count(); ++i) forms << list.item(i)->text();
  for (int i = 1; i < forms.size(); ++i)
    QVERIFY2(forms[i - 1].compare(forms[i], Qt::CaseInsensitive) <= 0, qPrintable(forms[i]));
  QCOMPARE(forms.mid(0, 3), (QStringList{"A", "A", "Abs(x)"}));
  // "A" shows the second entry's description.
  list.setCurrentRow(0);
  QCOMPARE(all.name_display().text(), QString("A"));
  const QString second = SplitFunctionEntry(LoadString(res::kStringMatrixFunctions + 1)).second;
  QVERIFY(!second.isEmpty());
  QCOMPARE(all.description_display().text(), second);
  // An entry without a line feed has no description and goes in whole.
  list.setCurrentRow(static_cast<int>(forms.indexOf("Qfr(c,A) = c'Ac for vector c and matrix A.")));
  QCOMPARE(all.description_display().text(), QString());
  all.OnInsert();
  QCOMPARE(all.result(), res::kButtonInsertFunction);
  QCOMPARE(all.GetInsertText(), QString("Qfr(c,A) = c'Ac for vector c and matrix A."));

  // One category at a time; Cancel chooses nothing.
  CInsertFunctionDlg matrix(kCalculatorFunctionBase, nullptr, 2);
  QCOMPARE(matrix.functions().count(), 83);
  // "<A>" in a description is text, not markup.
  matrix.functions().setCurrentItem(matrix.functions().findItems("Ginv(A)", Qt::MatchExactly)[0]);
  QVERIFY(matrix.description_display().text().endsWith("[A] or <A>."));
  QCOMPARE(matrix.description_display().textFormat(), Qt::PlainText);
  matrix.categories().setCurrentRow(1);
  QCOMPARE(matrix.functions().count(), 76);
  QCOMPARE(matrix.functions().currentRow(), 0);
  QCOMPARE(matrix.name_display().text(), QString("Abs(x)"));
  QCOMPARE(matrix.description_display().text(), QString("absolute value."));
  matrix.reject();
  QCOMPARE(matrix.GetInsertText(), QString());

  // Every function but the one written out whole says what it does.
  for (int first : {res::kStringScalarFunctions, res::kStringMatrixFunctions})
    for (const QString& entry : FunctionEntries(first))
      if (!entry.startsWith("Qfr(c,A)"))
        QVERIFY2(!SplitFunctionEntry(entry).second.trimmed().isEmpty(), qPrintable(entry));
}

// Opened from the project tree while the windows are maximised, a small matrix's window is
// maximised as they are, filling the visible area with its frame's buttons in the menu bar's
// place (never a frameless strip sized to the matrix with the others showing through). Over a
// window of ordinary size it keeps to the matrix's size, inside the visible area.
void MatrixWindowTest::OpensWholeOverMaximisedWindows() {
  App a;
  a.Store("M", {1, 2, 3, 4}, 2, 2);
  CMatrixWnd* first = a.Open("M");
  QVERIFY(first != nullptr);
  QVERIFY(!first->isMaximized());
  QMdiArea& area = *a.app.frame()->client();
  const QRect room = area.viewport()->rect();
  QVERIFY(room.contains(first->geometry()));
  QVERIFY(first->width() < room.width() && first->height() < room.height());
  first->showMaximized();
  CMatrixWnd* second = a.Open("M");
  QVERIFY(second != nullptr && second != first);
  QCOMPARE(area.currentSubWindow(), second);
  QVERIFY(second->isMaximized());
  QCOMPARE(second->geometry(), room);
  QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
  const QString path = qEnvironmentVariable("TBK_GUI_TEST_HOME") + "/matrix_over_maximised.png";
  QVERIFY(a.app.frame()->grab().save(path));
}

TBK_GUI_TEST(MatrixWindowTest);

}  // namespace TBK_TEST_FILE
#include "matrix_window_test.moc"
