// Project > Settings with the real engine: the data page's cells, rows and columns settle one
// another; OK resizes the data area only after its question and runs Rows;n$; Cancel on the
// question keeps the data area but the dates, skipping and output switches still apply; the
// DATES command by kind and only when the kind changed; the command's enabling.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/project/project_document.h"
#include "gui/shell/project/project_settings.h"
#include "res/commands.h"
#include "res/dialogs.h"
#include "res/settings_dialogs.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Looks a control up by its resource id, which is its object name in decimal. The search goes
// through all descendants, so a page or the whole sheet can be passed. The result is null when the
// id is absent or the control is not a T, and the callers use it unchecked.
template <class T>
T* Control(QWidget& page, int id) {
  return page.findChild<T*>(QString::number(id));
}

QString Text(QWidget& page, int id) {
  return Control<QLineEdit>(page, id)->text();
}

// The real engine with its output recorded and the data-area question answered by a script.
struct SettingsApp {
  // Declared first and so destroyed last: the output and the boxes handed to its bridge are gone
  // before it is.
  CMainApp app;
  RecordingDocument output;
  ScriptedBoxes boxes;
  QStringList asked;
  // Read when the question comes up, not when the sheet is made, so a test may change it between
  // sheets.
  bool ok_answer = true;

  SettingsApp() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetOutputDocument(&output);
  }
  // The bridge holds a plain pointer to the output, which is destroyed before the application, so
  // it has to be withdrawn here.
  ~SettingsApp() { app.bridge().SetOutputDocument(nullptr); }

  // A sheet on the engine's state, shown and not modal, its question scripted.
  std::unique_ptr<CProjectDlg> Sheet() {
    // The sheet's question handler captures this fixture, so a sheet must not outlive it. The
    // tests declare the fixture first, which destroys the sheet first.
    auto sheet = std::make_unique<CProjectDlg>(app.bridge(), nullptr);
    sheet->ask_ok_cancel = [this](const QString& text) {
      asked << text;
      return ok_answer;
    };
    sheet->show();
    return sheet;
  }

  // OK on the sheet, then its steps.
  void Accept(CProjectDlg& sheet) {
    sheet.accept();
    // A failed QVERIFY returns from this helper only: a refused sheet skips ApplyChanges, but the
    // calling test carries on to its next line.
    QVERIFY(!sheet.isVisible());
    sheet.ApplyChanges();
  }

  // The commands the engine echoed, from the output's lines.
  QStringList Echoed() const {
    // Keeps the lines that start with "|->" and strips that marker, so "|-> SKIP$" gives "SKIP$".
    // The recording is never cleared, so the list grows over a whole test; a test with several
    // sheets must look only at the tail.
    QStringList commands;
    for (const OutputLine& line : output.lines) {
      const QString text = QString::fromStdString(line.text).trimmed();
      if (text.startsWith("|->")) commands << text.mid(3).trimmed();
    }
    return commands;
  }
};

// Fills the dates page. Quarter and month are zero-based list positions, while the command counts
// from one: quarter 2 of 1990 becomes "1990.3" and month 1 of 1985 becomes "1985.02". A negative
// value leaves that list as it was.
void ChooseDates(CProjectDlg& sheet, int kind, const QString& year, int quarter, int month) {
  QVERIFY(sheet.SetActivePage(1));
  Control<QComboBox>(sheet.dates, res::kListObservationKind)->setCurrentIndex(kind);
  Control<QLineEdit>(sheet.dates, res::kEditFirstYear)->setText(year);
  if (quarter >= 0)
    Control<QComboBox>(sheet.dates, res::kListFirstQuarter)->setCurrentIndex(quarter);
  if (month >= 0) Control<QComboBox>(sheet.dates, res::kListFirstMonth)->setCurrentIndex(month);
}

// Compared as a whole with the text the sheet asks, so the line break must stay "\r\n".
const char kQuestion[] =
    "As a result of changes you have made to the 'Data Area' settings,\r\nTarbek will have to "
    "delete all variables.";

class ProjectSettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  // Runs before each test and each data row, so settings stored by one cannot reach the next.
  void init() { OpenApplicationSettings()->clear(); }

  void DataAreaFieldsSettle_data();
  void DataAreaFieldsSettle();
  void OkAsksThenResizesTheDataArea();
  void CancelOnTheQuestionAppliesTheRest();
  void DatesRunOnlyWhenTheKindChanges();
  void DataTypeEnabling();
  void CommandNeedsAProject();
};

// Rows are the cells divided by 900 columns, rounded down: 1000000 / 900 gives 1111. Below 900
// cells there is one row and the columns shrink to the cell count, as with 500. Megabytes are
// cells * 8 / 1048576, so 1000000 cells show 7.629.
void ProjectSettingsTest::DataAreaFieldsSettle_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("cells");
  QTest::addColumn<QString>("rows");
  QTest::addColumn<QString>("columns");
  QTest::addColumn<QString>("megabytes");
  QTest::newRow("a million") << "1000000"
                             << "1000000"
                             << "1111"
                             << "900"
                             << "7.629";
  QTest::newRow("less than a row") << "500"
                                   << "500"
                                   << "1"
                                   << "500"
                                   << "0.004";
  QTest::newRow("one row") << "900"
                           << "900"
                           << "1"
                           << "900"
                           << "0.007";
  QTest::newRow("the largest") << "500000000"
                               << "500000000"
                               << "555555"
                               << "900"
                               << "3814.697";
  // Out of range: nothing follows until the page's values are taken.
  QTest::newRow("none") << "0"
                        << "0"
                        << "2222"
                        << "900"
                        << "15.259";
}

void ProjectSettingsTest::DataAreaFieldsSettle() {
  QFETCH(QString, typed);
  QFETCH(QString, cells);
  QFETCH(QString, rows);
  QFETCH(QString, columns);
  QFETCH(QString, megabytes);
  SettingsApp s;
  // Fixes the starting rows at 2000000 / 900 rounded down. The "none" row of the data relies on
  // these opening values, because typing 0 leaves them in place.
  QVERIFY(s.app.bridge().RunCommandsAndWait("ROWS;2222$") == 0);
  auto sheet = s.Sheet();
  QWidget& page = sheet->data;
  QCOMPARE(Text(page, res::kEditProjectCells), QString("2000000"));
  QCOMPARE(Text(page, res::kEditProjectRows), QString("2222"));
  QCOMPARE(Text(page, res::kEditProjectColumns), QString("900"));
  QCOMPARE(Text(page, res::kEditProjectMegabytes), QString("15.259"));
  // The other fields are compared straight after this with no event processing between, so they
  // have to follow from the text change itself.
  Control<QLineEdit>(page, res::kEditProjectCells)->setText(typed);
  QCOMPARE(Text(page, res::kEditProjectCells), cells);
  QCOMPARE(Text(page, res::kEditProjectRows), rows);
  QCOMPARE(Text(page, res::kEditProjectColumns), columns);
  QCOMPARE(Text(page, res::kEditProjectMegabytes), megabytes);
  QStringList messages;
  // Records the page's refusal instead of showing a box, which would wait for an answer.
  sheet->data.show_message = [&](const QString& text) { messages << text; };
  sheet->accept();
  // Only the 0 row is refused: its sheet stays open with one message, while the others close
  // silently.
  QCOMPARE(sheet->isVisible(), typed == "0");
  QCOMPARE(messages.size(), typed == "0" ? 1 : 0);
  if (typed == "0")
    QCOMPARE(messages[0], QString("Please enter an integer between 1 and 500000000."));
}

void ProjectSettingsTest::OkAsksThenResizesTheDataArea() {
  SettingsApp s;
  CDataArea& area = s.app.bridge().data_area();
  // OK without changes asks nothing and runs nothing.
  {
    // The block destroys this sheet before the next one is made, and shows that the question
    // depends on a changed value and not on OK alone.
    auto sheet = s.Sheet();
    s.Accept(*sheet);
    QVERIFY(s.asked.isEmpty());
    QVERIFY(s.Echoed().isEmpty());
  }
  auto sheet = s.Sheet();
  Control<QLineEdit>(sheet->data, res::kEditProjectCells)->setText("1000000");
  s.Accept(*sheet);
  QCOMPARE(s.asked, QStringList{kQuestion});
  QCOMPARE(area.GetCellCount(), 1000000);
  // 1000000 cells over 900 columns hold 1111 full rows, the same number the command carries.
  QCOMPARE(area.GetRowCount(), 1111);
  QCOMPARE(s.Echoed(), QStringList{"Rows;1111$"});
}

void ProjectSettingsTest::CancelOnTheQuestionAppliesTheRest() {
  SettingsApp s;
  CEngineBridge& bridge = s.app.bridge();
  CDataArea& area = bridge.data_area();
  // Taken from the engine before the sheet opens, to show later that the refused size was not
  // applied.
  const int cells = area.GetCellCount();
  // Both switches must start off, or the checks after OK would pass without the sheet having done
  // anything.
  QVERIFY(!bridge.IsSkipOn());
  QVERIFY(!bridge.IsOutputSuppressed());
  s.ok_answer = false;
  auto sheet = s.Sheet();
  Control<QLineEdit>(sheet->data, res::kEditProjectCells)->setText("1000000");
  // Kind 2 takes a year and a quarter; list position 2 is the third quarter.
  ChooseDates(*sheet, 2, "1990", 2, -1);
  QVERIFY(sheet->SetActivePage(2));
  Control<QCheckBox>(sheet->execution, res::kCheckSkipMissing)->setChecked(true);
  QVERIFY(sheet->SetActivePage(3));
  Control<QCheckBox>(sheet->output, res::kCheckModelTime)->setChecked(true);
  Control<QCheckBox>(sheet->output, res::kCheckShowOutput)->setChecked(false);
  s.Accept(*sheet);
  QCOMPARE(s.asked, QStringList{kQuestion});
  QCOMPARE(area.GetCellCount(), cells);
  // The exact list proves that no Rows command ran and that the dates come before SKIP. The output
  // switches echo nothing, so they are checked through the bridge below.
  QCOMPARE(s.Echoed(), (QStringList{"dates;1990.3$", "SKIP$"}));
  QCOMPARE(bridge.GetDataType(), 2);
  QCOMPARE(bridge.GetFirstYear(), 1990);
  QCOMPARE(bridge.GetFirstQuarter(), 3);
  QVERIFY(bridge.IsSkipOn());
  QVERIFY(bridge.GetOutputSwitch());
  // The box reads the other way round from the engine: unchecking "show output" turns suppression
  // on.
  QVERIFY(bridge.IsOutputSuppressed());
  // The next sheet shows the engine's new state; clearing both boxes undoes them.
  auto again = s.Sheet();
  QCOMPARE(Control<QComboBox>(again->dates, res::kListFirstQuarter)->currentIndex(), 2);
  QVERIFY(Control<QCheckBox>(again->execution, res::kCheckSkipMissing)->isChecked());
  QVERIFY(!Control<QCheckBox>(again->output, res::kCheckShowOutput)->isChecked());
  QVERIFY(again->SetActivePage(2));
  Control<QCheckBox>(again->execution, res::kCheckSkipMissing)->setChecked(false);
  QVERIFY(again->SetActivePage(3));
  Control<QCheckBox>(again->output, res::kCheckShowOutput)->setChecked(true);
  s.Accept(*again);
  QVERIFY(!bridge.IsSkipOn());
  QVERIFY(!bridge.IsOutputSuppressed());
  // Only the last command is compared, as the list still holds those of the first sheet.
  QCOMPARE(s.Echoed().last(), QString("NOSKIP$"));
}

void ProjectSettingsTest::DatesRunOnlyWhenTheKindChanges() {
  SettingsApp s;
  CEngineBridge& bridge = s.app.bridge();
  struct Step {
    int kind;
    QString year;
    int quarter, month;
    QString command;  // "" when nothing runs
    int data_type, first_year, first_period;
  };
  // The steps share one engine, and each sheet opens on what the step before left, so their order
  // matters. In the second step the kind is still 3, so 1999 and month 5 are dropped and the
  // engine keeps 1985 and period 2. Going undated resets year and period to 1 whatever year was
  // typed.
  const Step steps[] = {
      {3, "1985", -1, 1, "dates;1985.02$", 3, 1985, 2},
      {3, "1999", -1, 5, "", 3, 1985, 2},  // only the year and month changed
      {2, "1990", 2, -1, "dates;1990.3$", 2, 1990, 3},
      {2, "2001", 0, -1, "", 2, 1990, 3},
      {1, "1950", -1, -1, "dates;1950$", 1, 1950, 1},
      {0, "1950", -1, -1, "dates;undated$", 0, 1, 1},
  };
  for (const Step& step : steps) {
    // Counts the commands so far, so that only those of this step are compared.
    const qsizetype before = s.Echoed().size();
    auto sheet = s.Sheet();
    ChooseDates(*sheet, step.kind, step.year, step.quarter, step.month);
    s.Accept(*sheet);
    const QStringList run = s.Echoed().mid(before);
    QCOMPARE(run, step.command.isEmpty() ? QStringList() : QStringList{step.command});
    QCOMPARE(bridge.GetDataType(), step.data_type);
    QCOMPARE(bridge.GetFirstYear(), step.first_year);
    // GetFirstMonth gives the period for every kind: the quarter for quarterly data, and 1 for
    // yearly or undated data.
    QCOMPARE(bridge.GetFirstMonth(), step.first_period);
  }
  QVERIFY(s.boxes.shown.empty());
  // A year past 4000 is refused by the page.
  auto sheet = s.Sheet();
  QStringList messages;
  sheet->dates.show_message = [&](const QString& text) { messages << text; };
  // 4001 is the first year above the limit.
  ChooseDates(*sheet, 1, "4001", -1, -1);
  sheet->accept();
  QVERIFY(sheet->isVisible());
  QCOMPARE(messages, QStringList{"Please enter an integer between 0 and 4000."});
}

void ProjectSettingsTest::DataTypeEnabling() {
  SettingsApp s;
  auto sheet = s.Sheet();
  QVERIFY(sheet->SetActivePage(1));
  QWidget& page = sheet->dates;
  QCOMPARE(Control<QComboBox>(page, res::kListFirstMonth)->itemText(1), QString("Febuary"));
  // kind: year, quarter, month enabled.
  const bool expected[4][3] = {
      {false, false, false}, {true, false, false}, {true, true, false}, {true, false, true}};
  // After the first kind, each change switches at least one control: 2 to 0 turns year and quarter
  // off, 0 to 3 turns year and month on, 3 to 1 turns month off. A control that is not updated
  // therefore fails.
  for (int kind : {2, 0, 3, 1}) {
    Control<QComboBox>(page, res::kListObservationKind)->setCurrentIndex(kind);
    QCOMPARE(Control<QLineEdit>(page, res::kEditFirstYear)->isEnabled(), expected[kind][0]);
    QCOMPARE(Control<QComboBox>(page, res::kListFirstQuarter)->isEnabled(), expected[kind][1]);
    QCOMPARE(Control<QComboBox>(page, res::kListFirstMonth)->isEnabled(), expected[kind][2]);
  }
}

void ProjectSettingsTest::CommandNeedsAProject() {
  const QString project = QDir::temp().filePath("settings.tpj");
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  // The project opened at start-up is closed: the command needs one.
  app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
  QVERIFY(app.projects().CloseDocument());
  QAction* settings = app.frame()->commands().Action(res::kCommandProjectSettings);
  // The enabled states are read only after a refresh, here and again once the project is open.
  app.frame()->UpdateCommands();
  QVERIFY(!settings->isEnabled());
  QVERIFY(app.frame()->commands().Action(res::kCommandOptions)->isEnabled());
  QVERIFY(app.frame()->commands().Action(res::kCommandAppAbout)->isEnabled());
  // Has the engine write a real project file, so that the open below has something to load.
  QCOMPARE(
      app.bridge().RunCommandsAndWait(("SAVE;file=" + QuotedPath(project) + "$").toStdString()), 0);
  QVERIFY(app.OpenDocumentFile(project));
  app.frame()->UpdateCommands();
  QVERIFY(settings->isEnabled());
  // The menu opens the sheet; Cancel leaves the engine as it was.
  bool shown = false;
  // Set up before the trigger, because the modal sheet holds up trigger() until it is answered.
  // Returning false passes over a window that is not the settings sheet.
  AnswerModalDialog([&](QWidget* w) {
    auto* sheet = dynamic_cast<CProjectDlg*>(w);
    if (sheet == nullptr) return false;
    shown = sheet->windowTitle() == "Project Settings";
    // Gives Cancel a change to throw away; without it the final cell count would prove nothing.
    Control<QLineEdit>(sheet->data, res::kEditProjectCells)->setText("1000000");
    Control<QPushButton>(*sheet, res::kIdCancel)->click();
    return true;
  });
  settings->trigger();
  QVERIFY(shown);
  QCOMPARE(app.bridge().data_area().GetCellCount(), 2000000);
}

TBK_GUI_TEST(ProjectSettingsTest);

}  // namespace TBK_TEST_FILE
#include "project_settings_test.moc"
