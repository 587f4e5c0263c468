// Tools > Options and Help > About: Cancel keeps everything; OK changes the settings in its
// order and re-applies the text options to open text views whenever an editor option changed;
// the cells are range-checked and kept at least one row; the trace folder follows its radio
// button and refuses a path that cannot go into a command; the font's size in whole points;
// the About box's support rectangle acts only with an address.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>

#include "gui/shell/frame/about_box.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/options_sheet.h"
#include "gui/shell/frame/splash_window.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "res/dialogs.h"
#include "res/settings_dialogs.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// A text view that records the options it was given.
class RecordingTextView : public QPlainTextEdit, public TextOptionsView {
 public:
  void ApplyTextOptions(const QFont& font, bool auto_word_selection) override {
    ++applied;
    last_font = font;
    word_selection = auto_word_selection;
  }
  int applied = 0;
  QFont last_font;
  bool word_selection = false;
};

// An open text window of the frame whose view records its options.
RecordingTextView* OpenRecordingView(CMainFrame& frame) {
  auto* view = new RecordingTextView;
  auto* document = new QObject(view);
  QMdiSubWindow* sub = frame.client()->addSubWindow(view);
  AttachDocument(*sub, document, "CEditorDocument", view, "CEditorView");
  sub->show();
  return view;
}

template <class T>
T* Control(QWidget& page, int id) {
  return page.findChild<T*>(QString::number(id));
}

// Runs Tools > Options; change edits the open sheet, then OK (true) or Cancel closes it.
void RunOptions(CMainFrame& frame, const std::function<void(COptionsDlg&)>& change, bool ok) {
  bool answered = false;
  AnswerModalDialog([&](QWidget* w) {
    auto* sheet = dynamic_cast<COptionsDlg*>(w);
    if (sheet == nullptr) return false;
    change(*sheet);
    Control<QPushButton>(*sheet, ok ? res::kIdOk : res::kIdCancel)->click();
    answered = true;
    return true;
  });
  frame.commands().Action(res::kCommandOptions)->trigger();
  QVERIFY(answered);
}

// Every setting the sheet can change, for comparing before and after.
QStringList Snapshot(const AppSettings& s, CMainFrame& frame) {
  return {s.text_font.toString(),
          QString::number(s.auto_Word_Selection),
          QString::number(s.show_Toolbar),
          QString::number(s.default_Cells),
          QString::number(s.select_Output_Window),
          QString::number(s.use_High_Execution_Priority),
          QString::number(s.show_Error_Messages),
          QString::number(s.save_Where),
          s.trace_directory,
          QString::number(frame.Bar(res::kBarStatus)->isVisibleTo(&frame)),
          QString::number(frame.Bar(res::kBarToolbar)->isVisibleTo(&frame)),
          QString::number(frame.Bar(res::kBarCommand)->isVisibleTo(&frame))};
}

// Changes every page of the sheet, each shown in turn as the user would.
void ChangeEverything(COptionsDlg& sheet) {
  for (int id : {res::kCheckShowStatusBar, res::kCheckShowToolBar, res::kCheckShowCommandBar})
    Control<QCheckBox>(sheet.general, id)->toggle();
  QVERIFY(sheet.SetActivePage(1));
  sheet.editor.choose_font = [](QFont& font) {
    font = QFont("DejaVu Serif");
    font.setPointSizeF(14);
    return true;
  };
  Control<QPushButton>(sheet.editor, res::kButtonChooseFont)->click();
  Control<QCheckBox>(sheet.editor, res::kCheckAutoWordSelection)->toggle();
  Control<QCheckBox>(sheet.editor, res::kCheckShowEditorToolBar)->toggle();
  QVERIFY(sheet.SetActivePage(2));
  Control<QLineEdit>(sheet.data, res::kEditDefaultCells)->setText("3000000");
  QVERIFY(sheet.SetActivePage(3));
  Control<QCheckBox>(sheet.execution, res::kCheckBringOutputToFront)->toggle();
  Control<QCheckBox>(sheet.execution, res::kCheckShowErrorBoxes)->toggle();
  Control<QRadioButton>(sheet.execution, res::kRadioFasterExecution)->click();
  QVERIFY(sheet.SetActivePage(4));
  Control<QRadioButton>(sheet.trace, res::kRadioTraceSpecificFolder)->click();
  Control<QLineEdit>(sheet.trace, res::kEditTraceFolder)->setText("/tmp/traces");
}

class OptionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() { OpenApplicationSettings()->clear(); }

  void CancelChangesNothingOkChangesEverything();
  void OnlyTheEditorOptionsReapplyTheTextOptions();
  void CellsAreRangeCheckedAndKeptToOneRow_data();
  void CellsAreRangeCheckedAndKeptToOneRow();
  void TraceFolderFollowsItsButton();
  void FontSizeInWholePoints_data();
  void FontSizeInWholePoints();
  void AboutBoxOpensMailOnlyWithAnAddress();
};

void OptionsTest::CancelChangesNothingOkChangesEverything() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  AppSettings& s = app.settings();
  RecordingTextView* view = OpenRecordingView(frame);
  const QStringList before = Snapshot(s, frame);
  QCOMPARE(frame.commands().Action(res::kCommandOptions)->isEnabled(), true);

  RunOptions(frame, ChangeEverything, /*ok=*/false);
  QCOMPARE(Snapshot(s, frame), before);
  QCOMPARE(view->applied, 0);

  RunOptions(frame, ChangeEverything, /*ok=*/true);
  QCOMPARE(s.text_font.family(), QString("DejaVu Serif"));
  QVERIFY(s.text_font.pixelSize() > 0);  // kept as the settings file stores it
  QCOMPARE(s.auto_Word_Selection, 0);
  QCOMPARE(s.show_Toolbar, 0);
  QCOMPARE(s.default_Cells, std::int64_t{3000000});
  QCOMPARE(s.select_Output_Window, 0);
  QCOMPARE(s.show_Error_Messages, 1);
  QCOMPARE(s.use_High_Execution_Priority, 1);  // "Faster command execution"
  QCOMPARE(s.save_Where, 1);
  QCOMPARE(s.trace_directory, QString("/tmp/traces"));
  // Each bar the other way round.
  QCOMPARE(frame.Bar(res::kBarStatus)->isVisibleTo(&frame), before[9] == "0");
  QCOMPARE(frame.Bar(res::kBarToolbar)->isVisibleTo(&frame), before[10] == "0");
  QCOMPARE(frame.Bar(res::kBarCommand)->isVisibleTo(&frame), before[11] == "0");
  QCOMPARE(view->applied, 1);
  QCOMPARE(view->last_font, s.text_font);
  QCOMPARE(view->word_selection, false);
  // Nothing reached the settings file: it is written at exit.
  QVERIFY(!OpenApplicationSettings()->contains("Project/default_Cells"));
  // The next sheet starts from the new values.
  RunOptions(
      frame,
      [](COptionsDlg& sheet) {
        QCOMPARE(sheet.editor.Description().section(';', 0, 0), QString("DejaVu Serif"));
        QVERIFY(!Control<QCheckBox>(sheet.editor, res::kCheckAutoWordSelection)->isChecked());
        QCOMPARE(Control<QLineEdit>(sheet.data, res::kEditDefaultCells)->text(),
                 QString("3000000"));
        QVERIFY(Control<QRadioButton>(sheet.execution, res::kRadioFasterExecution)->isChecked());
        QVERIFY(Control<QLineEdit>(sheet.trace, res::kEditTraceFolder)->isEnabledTo(&sheet.trace));
      },
      false);
}

void OptionsTest::OnlyTheEditorOptionsReapplyTheTextOptions() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  RecordingTextView* view = OpenRecordingView(frame);
  // OK with nothing of the editor changed leaves the text views alone.
  RunOptions(
      frame,
      [](COptionsDlg& sheet) {
        Control<QCheckBox>(sheet.general, res::kCheckShowStatusBar)->toggle();
      },
      true);
  QCOMPARE(view->applied, 0);
  // Changing only the editor's toolbar option re-applies the font and word selection too.
  RunOptions(
      frame,
      [](COptionsDlg& sheet) {
        QVERIFY(sheet.SetActivePage(1));
        Control<QCheckBox>(sheet.editor, res::kCheckShowEditorToolBar)->toggle();
      },
      true);
  QCOMPARE(app.settings().show_Toolbar, 0);
  QCOMPARE(view->applied, 1);
  QCOMPARE(view->last_font, app.settings().text_font);
  QCOMPARE(view->word_selection, true);
  // The output window's text takes the font as well.
  frame.ShowOutputWindow();
  frame.output_document()->view()->setFont(QFont("DejaVu Serif", 20));
  RunOptions(
      frame,
      [](COptionsDlg& sheet) {
        QVERIFY(sheet.SetActivePage(1));
        Control<QCheckBox>(sheet.editor, res::kCheckShowEditorToolBar)->toggle();
      },
      true);
  QCOMPARE(frame.output_document()->view()->font(), app.settings().text_font);
}

void OptionsTest::CellsAreRangeCheckedAndKeptToOneRow_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("refused");
  QTest::addColumn<QString>("megabytes");
  QTest::addColumn<qlonglong>("stored");
  QTest::newRow("none") << "0" << true << "" << 0LL;
  QTest::newRow("above the largest") << "600000000" << true << "" << 0LL;
  QTest::newRow("empty") << "" << true << "" << 0LL;
  QTest::newRow("below a row") << "100" << false << "0.000762939" << 900LL;
  QTest::newRow("one row") << "900" << false << "0.00686646" << 900LL;
  QTest::newRow("a million") << "1000000" << false << "7.62939" << 1000000LL;
  QTest::newRow("the largest") << "500000000" << false << "3814.7" << 500000000LL;
}

void OptionsTest::CellsAreRangeCheckedAndKeptToOneRow() {
  QFETCH(QString, typed);
  QFETCH(bool, refused);
  QFETCH(QString, megabytes);
  QFETCH(qlonglong, stored);
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  COptionsDlg sheet(*app.frame(), app.settings(), app.bridge());
  QStringList messages;
  sheet.data.show_message = [&](const QString& text) { messages << text; };
  QCOMPARE(Control<QLineEdit>(sheet.data, res::kEditDefaultMegabytes)->text(),
           QString("15.2588"));  // the 2000000 cells of a first start
  sheet.show();
  QVERIFY(sheet.SetActivePage(2));
  Control<QLineEdit>(sheet.data, res::kEditDefaultCells)->setText(typed);
  if (!megabytes.isEmpty())
    QCOMPARE(Control<QLineEdit>(sheet.data, res::kEditDefaultMegabytes)->text(), megabytes);
  // Leaving the page and OK both take its values.
  QCOMPARE(sheet.SetActivePage(0), !refused);
  sheet.accept();
  if (refused) {
    QCOMPARE(messages, QStringList(2, "Please enter an integer between 1 and 500000000."));
    QVERIFY(sheet.isVisible());
    QCOMPARE(sheet.GetActivePage(), &sheet.data);
    sheet.reject();
    QCOMPARE(app.settings().default_Cells, std::int64_t{2000000});
    return;
  }
  QVERIFY(messages.isEmpty());
  QVERIFY(!sheet.isVisible());
  sheet.ApplyChanges();
  QCOMPARE(app.settings().default_Cells, std::int64_t{stored});
  // The data area itself keeps its size until the next new project or start.
  QCOMPARE(app.bridge().data_area().CellCount(), std::int64_t{2000000});
}

void OptionsTest::TraceFolderFollowsItsButton() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  COptionsDlg sheet(*app.frame(), app.settings(), app.bridge());
  COptionsTracePage& page = sheet.trace;
  QStringList messages;
  page.show_message = [&](const QString& text) { messages << text; };
  sheet.show();
  QVERIFY(sheet.SetActivePage(4));
  auto* folder = Control<QLineEdit>(page, res::kEditTraceFolder);
  auto* browse = Control<QPushButton>(page, res::kButtonTraceBrowse);
  const int radios[] = {res::kRadioTraceProgramFolder, res::kRadioTraceSpecificFolder,
                        res::kRadioTraceAsk, res::kRadioTraceNone, res::kRadioTraceSpecificFolder};
  QVERIFY(Control<QRadioButton>(page, res::kRadioTraceProgramFolder)->isChecked());
  QVERIFY(!folder->isEnabled() && !browse->isEnabled());
  for (int id : radios) {
    QTest::mouseClick(Control<QRadioButton>(page, id), Qt::LeftButton, {}, QPoint(5, 5));
    const bool specific = id == res::kRadioTraceSpecificFolder;
    QCOMPARE(folder->isEnabled(), specific);
    QCOMPARE(browse->isEnabled(), specific);
  }
  // The browser's folder goes into the edit; one that could not go into a command is refused.
  QStringList offered{"/tmp/a$b", "/tmp/traces", ""};
  page.choose_folder = [&](const QString&) { return offered.takeFirst(); };
  browse->click();
  QCOMPARE(folder->text(), QString());
  QCOMPARE(messages.size(), 1);
  QVERIFY(messages[0].contains("/tmp/a$b"));
  browse->click();
  QCOMPARE(folder->text(), QString("/tmp/traces"));
  browse->click();  // cancelled
  QCOMPARE(folder->text(), QString("/tmp/traces"));
  // A typed folder is held to the same rule when the page's values are taken.
  folder->setText("/tmp/say \"hi\"");
  sheet.accept();
  QVERIFY(sheet.isVisible());
  QCOMPARE(messages.size(), 2);
  folder->setText("/tmp/traces");
  sheet.accept();
  QVERIFY(!sheet.isVisible());
  sheet.ApplyChanges();
  QCOMPARE(app.settings().save_Where, 1);
  QCOMPARE(app.settings().trace_directory, QString("/tmp/traces"));
}

void OptionsTest::FontSizeInWholePoints_data() {
  QTest::addColumn<double>("points");
  QTest::addColumn<int>("pixels");
  QTest::addColumn<int>("dpi");
  QTest::addColumn<QString>("description");
  QTest::newRow("10 points") << 10.0 << 0 << 96 << "DejaVu Sans Mono; 10 Point";
  QTest::newRow("10.5 points") << 10.5 << 0 << 96 << "DejaVu Sans Mono; 11 Point";
  QTest::newRow("14 pixels are 10.5 points") << 0.0 << 14 << 96 << "DejaVu Sans Mono; 11 Point";
  QTest::newRow("13 pixels are 9.75 points") << 0.0 << 13 << 96 << "DejaVu Sans Mono; 10 Point";
  QTest::newRow("12 pixels are 9 points") << 0.0 << 12 << 96 << "DejaVu Sans Mono; 9 Point";
  QTest::newRow("21 pixels at 144 dpi") << 0.0 << 21 << 144 << "DejaVu Sans Mono; 11 Point";
}

void OptionsTest::FontSizeInWholePoints() {
  QFETCH(double, points);
  QFETCH(int, pixels);
  QFETCH(int, dpi);
  QFETCH(QString, description);
  QFont font("DejaVu Sans Mono");
  if (pixels > 0)
    font.setPixelSize(pixels);
  else
    font.setPointSizeF(points);
  QCOMPARE(FontDescription(font, dpi), description);
  // A font chosen by points keeps its description once held in pixels.
  QCOMPARE(FontDescription(FontInPixels(font, dpi), dpi), description);
}

void OptionsTest::AboutBoxOpensMailOnlyWithAnAddress() {
  for (const QString& address : {QString(), QString("support@example.org")}) {
    CAboutDlg about(address, nullptr);
    QCOMPARE(about.windowTitle(), QString("About VOSKAR Version 6"));
    QStringList opened;
    about.open_address = [&](const QString& a) { opened << a; };
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    CLogoWnd* logo = about.logo();
    QCOMPARE(logo->geometry(), about.findChild<QWidget*>("1141")->geometry());
    const QPoint inside = about.SupportRect().center();
    QVERIFY(logo->rect().contains(about.SupportRect()));
    QMouseEvent move(QEvent::MouseMove, inside, logo->mapToGlobal(inside), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(logo, &move);
    QCOMPARE(logo->cursor().shape(), address.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(2, 2));  // outside the rectangle
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(logo, Qt::LeftButton, {}, inside);
    QCOMPARE(opened, address.isEmpty() ? QStringList() : QStringList{address});
  }
}

TBK_GUI_TEST(OptionsTest);

}  // namespace TBK_TEST_FILE
#include "options_test.moc"
