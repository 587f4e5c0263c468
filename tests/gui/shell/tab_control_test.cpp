// The tab control over dialog pages (captions from the templates, one page shown, a page that
// refuses to be left, which windows RemoveAllPages destroys) and the child window that keeps
// its placement per class.
#include <QLabel>
#include <QMdiArea>
#include <QTabBar>
#include <QTest>

#include <memory>

#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/tab_control.h"
#include "res/dialog_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

class TestPage : public CTabPageEx {
 public:
  using CTabPageEx::CTabPageEx;
  bool OnKillActive() override {
    ++leave_checks;
    return !refuse;
  }
  bool refuse = false;
  int leave_checks = 0;
};

void ClickTab(CTabCtrlEx& tabs, int index) {
  QTest::mouseClick(tabs.tab_bar(), Qt::LeftButton, {}, tabs.tab_bar()->tabRect(index).center());
}

QString StoredPlacement(const QString& value) {
  std::unique_ptr<QSettings> settings = OpenApplicationSettings();
  return settings->value("Settings/" + value).toStringList().join(',');
}

class TabControlTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void PagesShowOneAtATimeAndMayRefuseToBeLeft() {
    CTabCtrlEx tabs;
    tabs.resize(500, 240);
    TestPage status(res::kDialogStatusPage), trace(res::kDialogTracePage), go(res::kDialogGoTo);
    for (TestPage* page : {&status, &trace, &go}) tabs.AddPage(page);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QCOMPARE(tabs.GetPageCount(), 3);
    QCOMPARE(tabs.GetCurSel(), 0);
    const QStringList captions{"Status", "Trace", "Go To"};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(tabs.tab_bar()->tabText(i), captions[i]);
      QCOMPARE(tabs.GetPage(i)->GetCaption(), captions[i]);
      QCOMPARE(tabs.GetPage(i)->owner(), &tabs);
    }
    QVERIFY(status.isVisible() && !trace.isVisible() && !go.isVisible());
    QCOMPARE(status.geometry(), tabs.GetDisplayRect());

    ClickTab(tabs, 2);
    QCOMPARE(tabs.GetCurSel(), 2);
    QVERIFY(go.isVisible() && !status.isVisible());
    QVERIFY(go.isEnabled() && !status.isEnabled());
    // A page that refuses to be left keeps its tab.
    go.refuse = true;
    ClickTab(tabs, 0);
    QCOMPARE(tabs.GetCurSel(), 2);
    QCOMPARE(tabs.tab_bar()->currentIndex(), 2);
    QVERIFY(go.isVisible() && !status.isVisible());
    QVERIFY(go.leave_checks > 0);
    // An index out of range is taken as 0.
    QVERIFY(!tabs.SelectPage(99));
    go.refuse = false;
    QVERIFY(tabs.SelectPage(99));
    QCOMPARE(tabs.GetCurSel(), 0);
    // The shown page follows the control's size.
    tabs.resize(600, 300);
    QCOMPARE(status.geometry(), tabs.GetDisplayRect());
  }

  void RemoveAllPagesDestroysOnlyItsOwnWindows() {
    TestPage mine(res::kDialogStatusPage), theirs(res::kDialogGoTo);
    CTabCtrlEx first;
    first.AddPage(&theirs);
    {
      CTabCtrlEx second;
      second.AddPage(&mine);
      second.AddPage(&theirs);  // its window was made by the first control
      QVERIFY(!mine.findChildren<QLabel*>().isEmpty());
      second.RemoveAllPages();
      QCOMPARE(second.GetPageCount(), 0);
      QCOMPARE(second.GetCurSel(), -1);
      QCOMPARE(second.tab_bar()->count(), 0);
      QVERIFY(!mine.IsCreated());
      QVERIFY(mine.findChildren<QLabel*>().isEmpty());
      QCOMPARE(mine.owner(), nullptr);
      QVERIFY(theirs.IsCreated());
      QCOMPARE(theirs.owner(), &first);
      // Added again, the page gets a window anew.
      second.AddPage(&mine);
      QVERIFY(mine.IsCreated());
    }
    // The control went away without destroying the page objects.
    QVERIFY(!mine.IsCreated());
    QCOMPARE(mine.parentWidget(), nullptr);
    first.RemoveAllPages();
    QVERIFY(!theirs.IsCreated());
  }

  void PlacementIsKeptPerClass() {
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    auto make = [&area] {
      auto* frame = new CMDIPosChildWnd("CTestWnd");
      area.addSubWindow(frame);
      frame->OnCreateClient(new QLabel("text"));
      frame->show();
      return frame;
    };
    OpenApplicationSettings()->remove("Settings/CTestWndPos");  // an earlier run's
    // Never restored: nothing is written.
    auto* never = new CMDIPosChildWnd("CTestWnd");
    area.addSubWindow(never);
    never->setGeometry(5, 5, 200, 100);
    delete never;
    QVERIFY(StoredPlacement("CTestWndPos").isEmpty());

    CMDIPosChildWnd* one = make();
    one->setGeometry(10, 20, 300, 200);
    delete one;
    QCOMPARE(StoredPlacement("CTestWndPos"), QString("0,1,-1,-1,-1,-1,10,20,310,220"));
    // Two windows of one class share the value: the last one destroyed wins; the next window
    // of the class starts there.
    CMDIPosChildWnd* a = make();
    CMDIPosChildWnd* b = make();
    QCOMPARE(a->geometry(), QRect(10, 20, 300, 200));
    QCOMPARE(b->geometry(), QRect(10, 20, 300, 200));
    a->setGeometry(30, 40, 200, 100);
    b->setGeometry(50, 60, 250, 150);
    delete b;
    delete a;
    QCOMPARE(StoredPlacement("CTestWndPos"), QString("0,1,-1,-1,-1,-1,30,40,230,140"));
    CMDIPosChildWnd* next = make();
    QCOMPARE(next->geometry(), QRect(30, 40, 200, 100));
    // Maximised: the restore-to-maximised flag with the normal rectangle.
    next->showMaximized();
    delete next;
    QCOMPARE(StoredPlacement("CTestWndPos"), QString("2,3,-1,-1,-1,-1,30,40,230,140"));
  }
};

TBK_GUI_TEST(TabControlTest);

}  // namespace TBK_TEST_FILE
#include "tab_control_test.moc"
