// Projects and start-up: one project at a time (the one-project box and the save prompt),
// ".sav" files, the recent-project list, a file named on the command line, and the splash
// window's three seconds.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/shell/main_app.h"
#include "res/commands.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace {

QString Touch(const QString& name) {
  const QString path = QDir::tempPath() + "/" + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  return path;
}

// An application whose engine only records the commands it is given; a command holding
// "bad" shows an engine error.
struct FakeEngineApp {
  CMainApp app;
  ScriptedBoxes boxes;
  std::vector<std::string> commands;
  std::vector<QString> asked;
  bool ok_answer = true;
  SaveAnswer save_answer = SaveAnswer::kNo;

  FakeEngineApp() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetCommandLoop([this] {
      std::FILE* f = std::fopen(CommandFileName.c_str(), "rb");
      char buffer[512] = {};
      std::fread(buffer, 1, sizeof buffer - 1, f);
      std::fclose(f);
      std::string text(buffer);
      text = text.substr(0, text.find("\r\n"));
      commands.push_back(text);
      if (text.find("bad") != std::string::npos) ShowErrorMessage("Error  813: bad");
      std::remove(CommandFileName.c_str());
    });
    app.projects().ask_ok_cancel = [this](const QString& text) {
      asked.push_back(text);
      return ok_answer;
    };
    app.projects().ask_save = [this](const QString& name) {
      asked.push_back("save " + name);
      return save_answer;
    };
  }
};

}  // namespace

class ProjectTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() { OpenApplicationSettings()->clear(); }

  void OneProjectAtATime();
  void SavFilesAndTheRecentList();
  void CommandLineOpensTheFile();
  void SplashStaysThreeSeconds_data();
  void SplashStaysThreeSeconds();
};

void ProjectTest::OneProjectAtATime() {
  FakeEngineApp f;
  CProjectDocTemplate& projects = f.app.projects();
  const QString one = Touch("one.tpj");
  const QString two = Touch("two.tpj");
  QVERIFY(f.app.OpenDocumentFile(one));
  QCOMPARE(f.commands.back(), "LOAD;FILE=" + one.toStdString() + "$");
  QCOMPARE(projects.document()->path, one);
  QVERIFY(!projects.document()->modified);
  // A run marks the project modified; Save All saves it.
  QVERIFY(f.app.frame()->commands().Action(res::kCommandSaveAll)->isEnabled());
  f.app.bridge().RunCommandsAndWait("CALC;1$");
  QVERIFY(projects.document()->modified);

  // Cancel in the one-project box, then in the save prompt: the first project stays.
  f.ok_answer = false;
  QVERIFY(!projects.OpenDocumentFile(two));
  QVERIFY(projects.aborted());
  QCOMPARE(f.asked.size(), std::size_t{1});
  QVERIFY(f.asked[0].startsWith("Only one project can be open at a time."));
  f.ok_answer = true;
  f.save_answer = SaveAnswer::kCancel;
  QVERIFY(!projects.OpenDocumentFile(two));
  QCOMPARE(f.asked.back(), QString("save one.tpj"));
  QCOMPARE(projects.document()->path, one);
  QVERIFY(projects.document()->modified);
  QCOMPARE(f.commands.back(), std::string("CALC;1$"));

  // Yes saves the first, then the second opens unmodified.
  f.save_answer = SaveAnswer::kYes;
  QVERIFY(projects.OpenDocumentFile(two));
  const std::size_t n = f.commands.size();
  QCOMPARE(f.commands[n - 2], "SAVE;FILE=" + one.toStdString() + "$");
  QCOMPARE(f.commands[n - 1], "LOAD;FILE=" + two.toStdString() + "$");
  QCOMPARE(projects.document()->path, two);
  QVERIFY(!projects.document()->modified);

  // An unmodified project closes without a question; a file the engine cannot load leaves
  // no project; a missing file or one that cannot be written in a command is not tried.
  f.asked.clear();
  const QString bad = Touch("bad.tpj");
  QVERIFY(!projects.OpenDocumentFile(bad));
  QVERIFY(f.asked.empty());
  QVERIFY(!projects.aborted());
  QVERIFY(projects.document() == nullptr);
  const std::size_t before = f.commands.size();
  QVERIFY(!projects.OpenDocumentFile(QDir::tempPath() + "/missing.tpj"));
  QVERIFY(!projects.OpenDocumentFile(Touch("x;y.tpj")));
  QCOMPARE(f.commands.size(), before);
  f.app.frame()->UpdateCommands();
  QVERIFY(!f.app.frame()->commands().Action(res::kCommandSaveAll)->isEnabled());
}

void ProjectTest::SavFilesAndTheRecentList() {
  FakeEngineApp f;
  const QString sav = Touch("old.SAV");
  QVERIFY(f.app.OpenDocumentFile(sav));
  QCOMPARE(f.app.projects().document()->path, QDir::tempPath() + "/old.tpj");
  QVERIFY(f.app.settings().recent_projects.isEmpty());
  const QString a = Touch("a.tpj");
  QVERIFY(f.app.OpenDocumentFile(a));
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});

  // File > Recent Project lists the entries; one that cannot be opened is removed.
  f.app.settings().recent_projects = {a, QDir::tempPath() + "/gone.tpj"};
  QMenu* recent = f.app.frame()->menuBar()->findChild<QMenu*>("RecentProjects");
  QVERIFY(recent != nullptr);
  f.app.FillRecentProjects(*recent);
  QCOMPARE(recent->actions().size(), 2);
  QCOMPARE(recent->actions()[0]->objectName(), QString::number(res::kCommandRecentProjectFirst));
  QCOMPARE(recent->actions()[1]->text(), QString("&2 gone.tpj"));
  recent->actions()[1]->trigger();
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});
  // An open cancelled by the user keeps the entry.
  f.app.bridge().RunCommandsAndWait("CALC;1$");
  f.ok_answer = false;
  f.app.OnOpenRecentProject(0);
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});
}

void ProjectTest::CommandLineOpensTheFile() {
  const QString project = Touch("start.tpj");
  {
    // A command file opens in the command editor.
    CMainApp app;
    QVERIFY(app.InitInstance({"tarbek", Touch("commands.tbk")}, false));
    QVERIFY(app.frame()->FindDocumentOfClass("CEditorDocument") != nullptr);
    QCOMPARE(app.frame()->client()->activeSubWindow()->windowTitle(), QString("commands.tbk"));
    QVERIFY(app.projects().document() == nullptr);
  }
  {
    // The real engine loads a project it saved.
    CMainApp app;
    QVERIFY(app.InitInstance({}, false));
    QCOMPARE(app.bridge().RunCommandsAndWait("CALC;kept=7$"), 0);
    QCOMPARE(app.bridge().RunCommandsAndWait(ProjectCommand("SAVE", project).toStdString()), 0);
  }
  CMainApp app;
  QVERIFY(app.InitInstance({"tarbek", project}, false));
  QVERIFY(app.projects().document() != nullptr);
  QCOMPARE(app.projects().document()->path, project);
  CMainApp missing;
  QVERIFY(!missing.InitInstance({"tarbek", QDir::tempPath() + "/nowhere.tpj"}, false));
}

void ProjectTest::SplashStaysThreeSeconds_data() {
  QTest::addColumn<qlonglong>("elapsed");
  QTest::addColumn<int>("remaining");
  QTest::newRow("at once") << 0LL << 3000;
  QTest::newRow("part way") << 1200LL << 1800;
  QTest::newRow("slow start") << 5000LL << 0;
}

void ProjectTest::SplashStaysThreeSeconds() {
  QFETCH(qlonglong, elapsed);
  QFETCH(int, remaining);
  QCOMPARE(CSplashWnd::RemainingMilliseconds(elapsed), remaining);
  if (elapsed != 0) return;
  // The window: the picture and a one-pixel border all round; gone after three seconds.
  QElapsedTimer clock;
  clock.start();
  CMainApp app;
  QVERIFY(app.InitInstance({"tarbek"}, true));
  CSplashWnd* splash = app.splash();
  QVERIFY(splash != nullptr && splash->isVisible());
  QCOMPARE(splash->size(), splash->picture().size() + QSize(2, 2));
  QTRY_VERIFY_WITH_TIMEOUT(app.splash() == nullptr, 6000);
  QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
  app.frame()->close();
}

QTEST_MAIN(ProjectTest)
#include "project_test.moc"
