// Document templates and the main frame's services: the templates' order and the files they
// take, the stand-ins' answers, finding and activating documents and views by class, the
// procedure and matrix windows, the text options, the bars' state and menu, and the command
// bar's Delete key and Insert Command.
// Before Qt's headers: a field of the engine's procedure records is named like a Qt keyword.
#include "fsrc/core/command_reader.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/dialogs/sample_dialogs.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/output/output_window.h"
#include "res/command_builder_dialogs.h"
#include "res/commands.h"
#include "res/document_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// An application started without showing its frame, whose "not available" boxes are kept.
struct QuietApp {
  CMainApp app;
  QStringList boxes;
  QuietApp() {
    app.show_not_available = [this](const QString& text) { boxes << text; };
    app.InitInstance({}, false);
  }
};

// A text view that records the options it was given.
class OptionsView : public QPlainTextEdit, public TextOptionsView {
 public:
  void ApplyTextOptions(const QFont& font, bool auto_word_selection) override {
    setFont(font);
    word_selection = auto_word_selection ? 1 : 0;
  }
  int word_selection = -1;
};

// A view that counts its rebuilds.
class CountingView : public QWidget, public UpdatingView {
 public:
  void OnUpdate() override { ++updates; }
  int updates = 0;
};

// A child frame showing document through view.
QMdiSubWindow* AddFrame(CMainFrame& frame, QObject* document, const char* document_class,
                        QWidget* view, const char* view_class) {
  QMdiSubWindow* sub = frame.client()->addSubWindow(view);
  AttachDocument(*sub, document, document_class, view, view_class);
  sub->show();
  return sub;
}

class DocumentsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() {
    OpenApplicationSettings()->clear();
    ProcedureLibrary.count = 0;
  }

  void TemplatesAreRegisteredInOrder();
  void FilesGoToTheirTemplate_data();
  void FilesGoToTheirTemplate();
  void StandInsOpenNothingAndSaySo();
  void DocumentsAndViewsAreFoundByClass();
  void ProcedureAndMatrixWindows();
  void TextOptionsReachTheTextViews();
  void DataViewsFollowEachPass();
  void BarStateComesBack();
  void BarMenuOverTheBars();
  void CommandBarKeepsDeleteAndInsertsAtTheCaret();
};

void DocumentsTest::TemplatesAreRegisteredInOrder() {
  QuietApp q;
  QList<int> order;
  for (const CDocTemplate* t : q.app.templates().all()) order << t->resource();
  QCOMPARE(order, (QList<int>{129, 131, 133, 135, 134, 140, 137, 136}));
  // Only the command files and the project can be new, in that order.
  QStringList names;
  for (const CDocTemplate* t : q.app.templates().NewChoices()) names << t->GetDocString(2);
  QCOMPARE(names, (QStringList{"Text/Command Document", "Project"}));
  QCOMPARE(q.app.templates().Find(res::kTemplateProject)->GetDocString(3),
           QString("Projects (*.tpj)"));
  // The output template is the frame's output window, found by its class.
  QCOMPARE(q.app.frame()->FindDocumentOfClass("COutputEditorDocument"),
           static_cast<QObject*>(q.app.frame()->output_document()));
}

void DocumentsTest::FilesGoToTheirTemplate_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("resource");
  QTest::newRow("command file") << "/d/run.tbk" << 129;
  QTest::newRow("project, any case") << "/d/p.TPJ" << 131;
  QTest::newRow("saved project") << "/d/p.sav" << 131;
  QTest::newRow("plot") << "/d/fig.wmf" << 140;
  QTest::newRow("anything else: the first template") << "/d/notes.txt" << 129;
}

void DocumentsTest::FilesGoToTheirTemplate() {
  QFETCH(QString, path);
  QFETCH(int, resource);
  QuietApp q;
  QCOMPARE(q.app.templates().MatchFile(path)->resource(), resource);
}

void DocumentsTest::StandInsOpenNothingAndSaySo() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  const qsizetype frames = frame.client()->subWindowList().size();
  // File > New offers both names; each choice answers that its window is missing.
  QStringList offered;
  int choice = 0;
  q.app.choose_new_document = [&](const QStringList& names) {
    offered = names;
    return choice;
  };
  // The first opens an untitled command file.
  frame.commands().Action(res::kCommandFileNew)->trigger();
  QCOMPARE(frame.client()->subWindowList().size(), frames + 1);
  QMdiSubWindow* command_file = frame.client()->activeSubWindow();
  QCOMPARE(FrameDocument(*command_file).document_class, QString("CEditorDocument"));
  QVERIFY(command_file->windowTitle().startsWith("Untitled "));
  command_file->close();
  choice = 1;
  frame.commands().Action(res::kCommandFileNew)->trigger();
  choice = -1;  // cancelled: nothing at all
  frame.commands().Action(res::kCommandFileNew)->trigger();
  QCOMPARE(offered, (QStringList{"Text/Command Document", "Project"}));
  // A plot file and Insert Command.
  QVERIFY(q.app.OpenDocumentFile("/d/fig.wmf"));
  // Insert Command opens the wizard; cancelled, it inserts nothing.
  QVERIFY(frame.commands().Action(res::kCommandInsertCommand)->isEnabled());
  bool wizard = false;
  AnswerModalDialog([&wizard](QWidget* w) {
    wizard = dynamic_cast<CCommandBuilderDlg*>(w) != nullptr;
    static_cast<QDialog*>(w)->reject();
    return true;
  });
  frame.commands().Action(res::kCommandInsertCommand)->trigger();
  QVERIFY(wizard);
  QVERIFY(frame.command_bar()->combo()->currentText().isEmpty());
  QCOMPARE(q.boxes, (QStringList{"Opening the plot file /d/fig.wmf is not available in this "
                                 "version."}));
  // The new project took the place of the one opened at start-up.
  QCOMPARE(frame.client()->subWindowList().size(), frames);
  // The data editor opens once; asking again brings the same window forward.
  CDocTemplate* editors = q.app.templates().Find(res::kTemplateDataEditor);
  QObject* editor = frame.ActivateOrOpenDocument(editors, "CDataEditorDoc");
  QVERIFY(editor != nullptr);
  QCOMPARE(frame.ActivateOrOpenDocument(editors, "CDataEditorDoc"), editor);
  QCOMPARE(frame.client()->subWindowList().size(), frames + 1);
  // The project and data windows need an open project.
  frame.UpdateCommands();
  QVERIFY(frame.commands().Action(res::kCommandProjectWindow)->isEnabled());
  QVERIFY(q.app.projects().CloseDocument());
  // The data editor closed with the project.
  QTRY_VERIFY(frame.FindDocumentOfClass("CDataEditorDoc") == nullptr);
  frame.UpdateCommands();
  QVERIFY(!frame.commands().Action(res::kCommandProjectWindow)->isEnabled());
  QVERIFY(!frame.commands().Action(res::kCommandDataEditor)->isEnabled());
  QVERIFY(frame.commands().Action(res::kCommandFileOpen)->isEnabled());
  // The Reject dialog's help button answers too.
  CRejectDlg reject(q.app.bridge(), nullptr);
  QString help;
  reject.show_not_available = [&](const QString& text) { help = text; };
  QPushButton* button = reject.findChild<QPushButton*>(QString::number(res::kButtonRejectHelp));
  QVERIFY(button->isEnabled());
  button->click();
  QCOMPARE(help, QString("Help is not available in this version."));
}

void DocumentsTest::DocumentsAndViewsAreFoundByClass() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  frame.resize(800, 600);
  QObject editor_doc;
  QObject procedure_doc;
  auto* editor_view = new QPlainTextEdit;
  auto* editor_second_view = new QPlainTextEdit;
  auto* procedure_view = new QPlainTextEdit;
  QMdiSubWindow* editor =
      AddFrame(frame, &editor_doc, "CEditorDocument", editor_view, "CEditorView");
  QMdiSubWindow* procedure =
      AddFrame(frame, &procedure_doc, "CProcedureDocument", procedure_view, "CProcedureView");
  AddFrame(frame, &editor_doc, "CEditorDocument", editor_second_view, "CEditorView");
  frame.client()->setActiveSubWindow(procedure);
  // From the top: the procedure document is an editor document too.
  QCOMPARE(frame.FindDocumentOfClass("CEditorDocument"), &procedure_doc);
  QCOMPARE(frame.FindDocumentOfClass("CProcedureDocument"), &procedure_doc);
  QCOMPARE(frame.FindDocumentOfClass("CMatrixDoc"), nullptr);
  QVERIFY(frame.IsDocumentOfClassOpen("CEditorDocument"));
  QVERIFY(!frame.IsDocumentOfClassOpen("CDataEditorDoc"));
  // Views: the top frame's document first; a document's views in the order they were made.
  QCOMPARE(frame.FindViewOfClass("CMyEditView"), procedure_view);
  QCOMPARE(frame.FindViewOfClass("CProcedureView"), procedure_view);
  frame.client()->setActiveSubWindow(editor);
  QCOMPARE(frame.FindViewOfClass("CEditorView"), editor_view);
  QCOMPARE(frame.FindViewOfClass("COutputEditorView"),
           static_cast<QWidget*>(frame.output_document()->view()));  // hidden, but there
  QCOMPARE(frame.FindViewOfClass("CMatrixView"), nullptr);
  // Activating takes the exact class: an editor document, not the procedure; a minimised
  // frame is restored.
  frame.client()->setActiveSubWindow(procedure);
  editor->showMinimized();
  QCOMPARE(frame.ActivateOrOpenDocument(q.app.templates().Find(res::kTemplateCommandFiles),
                                        "CEditorDocument"),
           &editor_doc);
  QCOMPARE(frame.client()->activeSubWindow(), editor);
  QVERIFY(!editor->isMinimized());
  QVERIFY(q.boxes.isEmpty());
  // Window > Output brings the hidden output window forward through its template.
  frame.commands().Action(res::kCommandOutputWindow)->trigger();
  QCOMPARE(frame.client()->activeSubWindow(),
           static_cast<QMdiSubWindow*>(&frame.output_document()->frame()));
  QVERIFY(!static_cast<QMdiSubWindow*>(&frame.output_document()->frame())->isHidden());
}

void DocumentsTest::ProcedureAndMatrixWindows() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  QObject procedure_doc;
  procedure_doc.setProperty("procedureName", "MyProc");
  QMdiSubWindow* procedure =
      AddFrame(frame, &procedure_doc, "CProcedureDocument", new QPlainTextEdit, "CProcedureView");
  QMdiSubWindow* other =
      AddFrame(frame, new QObject(&frame), "CEditorDocument", new QPlainTextEdit, "CEditorView");
  frame.client()->setActiveSubWindow(other);
  // The engine holds no procedure of the name: nothing happens, not even for an open window.
  frame.OpenProcedureWindow("myproc");
  QCOMPARE(frame.client()->activeSubWindow(), other);
  ProcedureLibrary.count = 2;
  ProcedureLibrary.procedure[1].name = EngineName("MYPROC");
  ProcedureLibrary.procedure[2].name = EngineName("SECOND");
  // Held and open (the name in another case): that window comes forward.
  frame.OpenProcedureWindow("myproc");
  QCOMPARE(frame.client()->activeSubWindow(), procedure);
  QVERIFY(q.boxes.isEmpty());
  // Held and not open: a new window on it. A matrix the engine does not hold opens nothing.
  frame.OpenProcedureWindow("second");
  const FrameContents opened = FrameDocument(*frame.client()->activeSubWindow());
  QCOMPARE(opened.document_class, QString("CProcedureDocument"));
  QCOMPARE(opened.document->property("procedureName").toString(), QString("SECOND"));
  const int windows = static_cast<int>(frame.client()->subWindowList().size());
  frame.OpenMatrixWindow("A");
  QVERIFY(q.boxes.isEmpty());
  QCOMPARE(static_cast<int>(frame.client()->subWindowList().size()), windows);
}

void DocumentsTest::TextOptionsReachTheTextViews() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  QObject doc;
  auto* editor = new OptionsView;
  auto* matrix = new QPlainTextEdit;
  AddFrame(frame, &doc, "CEditorDocument", editor, "CEditorView");
  AddFrame(frame, new QObject(&frame), "CMatrixDoc", matrix, "CMatrixView");
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(23);
  q.app.settings().text_font = font;
  q.app.settings().auto_Word_Selection = 0;
  frame.ApplyTextOptions();
  QCOMPARE(editor->font().pixelSize(), 23);
  QCOMPARE(editor->word_selection, 0);
  QCOMPARE(frame.output_document()->view()->font().pixelSize(), 23);  // a plain text view
  QVERIFY(matrix->font().pixelSize() != 23);                          // not a text view
}

void DocumentsTest::DataViewsFollowEachPass() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  QObject data;
  QObject matrix;
  auto* data_view = new CountingView;
  auto* matrix_view = new CountingView;
  AddFrame(frame, &data, "CDataEditorDoc", data_view, "CDataEditorView");
  AddFrame(frame, &matrix, "CMatrixDoc", matrix_view, "CMatrixView");
  q.app.bridge().SetCommandLoop([] { std::remove(CommandFileName.c_str()); });
  QCOMPARE(q.app.bridge().RunCommands("CALC;1$", nullptr, false, 3), 0);
  QCOMPARE(data_view->updates, 3);    // after every pass
  QCOMPARE(matrix_view->updates, 0);  // matrix windows are not reloaded
}

void DocumentsTest::BarStateComesBack() {
  {
    QuietApp q;
    CMainFrame& frame = *q.app.frame();
    // At the first start every bar shows, the command bar too.
    QVERIFY(!frame.toolbar()->isHidden());
    QVERIFY(!frame.command_bar()->isHidden());
    QVERIFY(!frame.statusBar()->isHidden());
    frame.toolbar()->hide();
    frame.command_bar()->hide();
    Q_EMIT frame.bar_menu()->aboutToShow();
    frame.bar_menu()->actions().value(3)->trigger();  // Status Bar off
    QVERIFY(frame.statusBar()->isHidden());
    frame.close();
  }
  const std::unique_ptr<QSettings> stored = OpenApplicationSettings();
  QSettings& settings = *stored;
  QCOMPARE(settings.value("General-Summary/Bars").toInt(), 3);
  QCOMPARE(settings.value("General-Bar0/BarID").toInt(), res::kBarToolbar);
  QCOMPARE(settings.value("General-Bar0/Visible").toInt(), 0);
  QCOMPARE(settings.value("General-Bar1/BarID").toInt(), res::kBarCommand);
  QCOMPARE(settings.value("General-Bar1/Visible").toInt(), 0);
  QCOMPARE(settings.value("General-Bar2/BarID").toInt(), res::kBarStatus);
  QCOMPARE(settings.value("General-Bar2/Visible").toInt(), 0);
  QuietApp again;
  CMainFrame& frame = *again.app.frame();
  // What the user left, not the first start's bars.
  QVERIFY(frame.toolbar()->isHidden());
  QVERIFY(frame.command_bar()->isHidden());
  QVERIFY(frame.statusBar()->isHidden());
  // The View menu's entry follows the status bar.
  QAction* status = nullptr;
  for (QAction* a : FindSubmenu(*frame.menuBar(), "&View")->actions())
    if (a->text() == "&Status Bar") status = a;
  QVERIFY(status != nullptr && !status->isChecked());
  status->trigger();
  QVERIFY(!frame.statusBar()->isHidden());
}

void DocumentsTest::BarMenuOverTheBars() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  QMenu* menu = frame.bar_menu();
  QList<int> ids;
  QStringList texts;
  for (QAction* a : menu->actions()) {
    ids << (a->isSeparator() ? 0 : a->data().toInt());
    texts << a->text();
  }
  QCOMPARE(ids, (QList<int>{res::kBarToolbar, res::kBarCommand, 0, res::kBarStatus}));
  QCOMPARE(texts, (QStringList{"Standard", "Command", "", "Status Bar"}));
  // Over the toolbar and the status bar, not over the command bar or the client area.
  QCOMPARE(
      frame.BarMenuFor(frame.toolbar()->widgetForAction(frame.commands().Action(res::kCommandRun))),
      menu);
  QCOMPARE(frame.BarMenuFor(frame.Pane(res::kPaneClock)), menu);
  QCOMPARE(frame.BarMenuFor(frame.command_bar()->combo()), nullptr);
  QCOMPARE(frame.BarMenuFor(frame.client()), nullptr);
  // Its entries show the state and switch the bar.
  Q_EMIT menu->aboutToShow();
  QVERIFY(menu->actions().value(1)->isChecked());
  menu->actions().value(1)->trigger();
  QVERIFY(frame.command_bar()->isHidden());
  Q_EMIT menu->aboutToShow();
  QVERIFY(!menu->actions().value(1)->isChecked());
}

void DocumentsTest::CommandBarKeepsDeleteAndInsertsAtTheCaret() {
  QuietApp q;
  CMainFrame& frame = *q.app.frame();
  int cleared = 0;
  frame.commands().SetHandler(res::kCommandEditClear, [&] { ++cleared; });
  frame.UpdateCommands();
  frame.command_bar()->show();
  frame.show();
  QVERIFY(QTest::qWaitForWindowActive(&frame));
  QLineEdit* edit = frame.command_bar()->combo()->lineEdit();
  edit->setFocus();
  edit->setText("abcd");
  edit->setCursorPosition(1);
  QTest::keyClick(edit, Qt::Key_Delete);
  QCOMPARE(edit->text(), QString("acd"));  // one character, once
  QCOMPARE(cleared, 0);
  // Elsewhere the key is Edit > Clear's.
  frame.client()->setFocus();
  QTest::keyClick(frame.client(), Qt::Key_Delete);
  QCOMPARE(cleared, 1);
  // A composed command replaces the selection; its line ends are dropped.
  edit->setText("abcd");
  edit->setCursorPosition(2);
  frame.command_bar()->InsertAtCaret("DSTAT;Rhs=x$");
  QCOMPARE(edit->text(), QString("abDSTAT;Rhs=x$cd"));
  QCOMPARE(edit->cursorPosition(), 14);
  edit->setSelection(1, 2);
  frame.command_bar()->InsertAtCaret("A\r\nB");
  QCOMPARE(edit->text(), QString("aABSTAT;Rhs=x$cd"));
  QCOMPARE(edit->cursorPosition(), 3);
  // The func button is Insert > Command, enabled with it: the wizard's name at the caret.
  QToolButton* func = frame.command_bar()->insert_button();
  QCOMPARE(func->text(), QString("func"));
  QVERIFY(func->isEnabled());
  AnswerModalDialog([](QWidget* w) {
    auto* wizard = dynamic_cast<CCommandBuilderDlg*>(w);
    if (wizard == nullptr) return false;
    auto* categories =
        wizard->catalogue().findChild<QListWidget*>(QString::number(res::kListWizardCategories));
    categories->setCurrentRow(1);  // Environment: STOP alone
    wizard->finish_button()->click();
    return true;
  });
  func->click();
  QCOMPARE(edit->text(), QString("aABSTOPSTAT;Rhs=x$cd"));
  QCOMPARE(edit->cursorPosition(), 7);
  QVERIFY(q.boxes.isEmpty());
  frame.close();
}

TBK_GUI_TEST(DocumentsTest);

}  // namespace TBK_TEST_FILE
#include "documents_test.moc"
