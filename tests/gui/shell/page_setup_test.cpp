// Page set-up in the user's measurement system: twips shown as hundredths of a millimetre or
// thousandths of an inch, rounded to tens, and the dialog's values coming back in twips.
#include <QSpinBox>
#include <QTest>

#include "gui/shell/editors/page_setup.h"

using namespace tbk;

namespace TBK_TEST_FILE {

class PageSetupTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void LengthsInTheLocalesUnits_data() {
    QTest::addColumn<int>("twips");
    QTest::addColumn<bool>("metric");
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("shown");
    QTest::newRow("inch metric") << 1440 << true << 2540 << "25.40 mm";
    QTest::newRow("inch imperial") << 1440 << false << 1000 << "1.000 in";
    QTest::newRow("half inch metric") << 720 << true << 1270 << "12.70 mm";
    // 100 twips = 176.39 hundredths of a mm, rounded to 180; 69.44 thousandths of an inch to 70.
    QTest::newRow("rounded up metric") << 100 << true << 180 << "1.80 mm";
    QTest::newRow("rounded up imperial") << 100 << false << 70 << "0.070 in";
    // 3 twips = 5.29 hundredths: a remainder of 5 rounds away from zero, also below zero.
    QTest::newRow("remainder five") << 3 << true << 10 << "0.10 mm";
    QTest::newRow("negative remainder five") << -3 << true << -10 << "-0.10 mm";
    QTest::newRow("zero") << 0 << false << 0 << "0.000 in";
  }
  void LengthsInTheLocalesUnits() {
    QFETCH(int, twips);
    QFETCH(bool, metric);
    QFETCH(int, units);
    QFETCH(QString, shown);
    const PageUnits u = metric ? PageUnits::kHundredthsOfMillimetre : PageUnits::kThousandthsOfInch;
    QCOMPARE(TwipsToPageUnits(twips, u), units);
    QCOMPARE(FormatPageLength(twips, u), shown);
  }

  void TheLocaleChoosesTheUnits() {
    QCOMPARE(LocalePageUnits(QLocale(QLocale::German, QLocale::Germany)),
             PageUnits::kHundredthsOfMillimetre);
    QCOMPARE(LocalePageUnits(QLocale(QLocale::English, QLocale::UnitedStates)),
             PageUnits::kThousandthsOfInch);
    QCOMPARE(MulDivRounded(7, 1, 2), 4);
    QCOMPARE(MulDivRounded(-7, 1, 2), -4);
    QCOMPARE(MulDivRounded(1, 1, 0), 0);
  }

  void TheDialogReturnsTwips() {
    PageSetupValues values;
    values.margins = {1440, 720, 1440, 2880};
    values.orientation = QPageLayout::Landscape;
    CPageSetupDlg dialog(values, PageUnits::kHundredthsOfMillimetre, nullptr);
    PageSetupValues back = dialog.Values();
    QCOMPARE(back.margins.left, 1440);
    QCOMPARE(back.margins.top, 720);
    QCOMPARE(back.margins.bottom, 2880);
    QCOMPARE(back.orientation, QPageLayout::Landscape);
    QCOMPARE(back.paper_width, 12240);
    QList<QSpinBox*> boxes = dialog.findChildren<QSpinBox*>();
    QCOMPARE(boxes.size(), 4);
    QCOMPARE(boxes[0]->value(), 2540);
    boxes[0]->setValue(1000);  // 10 mm
    QCOMPARE(dialog.Values().margins.left, 567);
    // A paper the list does not hold comes back through the units' rounding: 10000 twips are
    // 6944 thousandths of an inch, kept as 6940, which are 9994 twips.
    values.paper_width = 10000;
    values.paper_height = 14000;
    CPageSetupDlg custom(values, PageUnits::kThousandthsOfInch, nullptr);
    QCOMPARE(custom.Values().paper_width, 9994);
    QCOMPARE(custom.Values().paper_height, 13997);
  }
};

TBK_GUI_TEST(PageSetupTest);

}  // namespace TBK_TEST_FILE
#include "page_setup_test.moc"
