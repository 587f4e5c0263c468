// The data-description dialogs of the command builder: DSTAT, CROSSTAB, HISTOGRAM, PLOT, MPLOT
// and SPLOT. Their texts, composed by clicking the controls by id on the real pages, are one
// table whose texts are exactly the commands of the script test describe_dialog_texts (so each
// runs through the runner); the enabling rules and validation words; and, through the Model
// dialog with the engine on airquality, DSTAT's output equal to the runner's, the plot windows
// of HISTOGRAM and PLOT, and an engine error keeping the dialog open with its input.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_describe.h"
#include "gui/shell/commands/command_plot.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "res/command_builder_dialogs.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Gives the label being edited in list id its text and ends the edit with Return.
void EditLabel(const QWidget& page, int id, const QString& text) {
  // Takes the editor from the list's viewport, where an item view parents its editors. An editor
  // that has been closed is hidden and may linger there until its deferred deletion, so only a
  // visible one counts as current. A failed check returns from this helper alone and the calling
  // test goes on, though the failure is recorded.
  auto* list = Control<QTreeWidget>(page, id);
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  QVERIFY2(editor != nullptr, "no label is being edited");
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  // The list takes the edit's end from its event queue.
  QCoreApplication::processEvents();
}

// Each Add click must be followed by its own edit, because Add leaves the new label open for
// editing and EditLabel needs that open editor.
void AddLabels(const QWidget& page, int add, int list, const QStringList& labels) {
  for (const QString& label : labels) {
    Click(page, add);
    EditLabel(page, list, label);
  }
}

// Counts plot windows by type, so other windows in the frame's client area do not matter. Callers
// compare against an earlier count rather than against zero.
int PlotWindows(CMainApp& app) {
  int n = 0;
  for (QMdiSubWindow* sub : app.frame()->client()->subWindowList())
    if (dynamic_cast<CPlotFrame*>(sub) != nullptr) ++n;
  return n;
}

// The matrices X and Y made here are the ones the MPLOT rows use. Qt Test runs the slots in the
// order they are declared, and the tests share one engine, so the test that resets it has to stay
// last.
class DescribeDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  DescribeDialogsTest()
      : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11, {"MATRIX;x=[1,2,3,4];y=[2,4,5,9]$"}) {
  }

 private Q_SLOTS:
  void DialogTexts();
  void EnablingAndValidation();
  void LabelsAndNumbersAsExchanged();
  void ModelDialogOnAirquality();
};

// Drives each row on a fresh Host, compares the composed text with the row's, and finally compares
// the whole list with the script's commands. A text changed here therefore needs the same change
// in the script.
void DescribeDialogsTest::DialogTexts() {
  Messages messages;
  using Set = std::function<void(Host&)>;
  // The name only labels a failure, command selects the dialog class for Host, set works the
  // controls, and text is the exact command expected.
  struct Row {
    const char* name;
    const char* command;
    Set set;
    QString text;
  };
  // This helper and those below capture by value, because the closures they return run long after
  // the helper's arguments are gone.
  auto variables = [](QStringList names) {
    return [names](Host& h) { ChooseVariables(h.page(0), names); };
  };
  // The variables come first: DSTAT does not let page 1 be selected while none is chosen.
  auto dstat_options = [](QStringList names, std::vector<int> boxes) {
    return [names, boxes](Host& h) {
      ChooseVariables(h.page(0), names);
      h.Show(1);
      for (int id : boxes) Click(h.page(1), id);
    };
  };
  // An empty function leaves the Options page as it opens. The column name goes into the text as
  // typed, which is why the rows expect Rhs=gear and not Rhs=GEAR.
  auto crosstab = [](std::function<void(Host&)> options) {
    return [options](Host& h) {
      Type(h.page(0), res::kComboCrosstabRow, "CYL");
      Type(h.page(0), res::kComboCrosstabColumn, "gear");  // letter case aside
      h.Show(1);
      if (options) options(h);
    };
  };
  // The type is chosen before the edits are filled, since it decides which of them are enabled. As
  // the rows show, 0 is automatic, 1 a number of bins, 2 typed limits, 3 bins within an interval,
  // 4 a width and 5 a proportion.
  auto histogram = [](int type, std::vector<std::pair<int, QString>> edits) {
    return [type, edits](Host& h) {
      Type(h.page(0), res::kComboHistogramVariable, "MPG");
      h.Show(1);
      Choose(h.page(1), res::kListHistogramType, type);
      for (const auto& [id, text] : edits) Type(h.page(1), id, text);
    };
  };
  // With x false the X variable box stays unchecked and the text has no Lhs. With x true the box
  // is clicked before the name is typed, because the combo is disabled until then.
  auto plot = [](bool x, std::function<void(QWidget&)> options, QStringList y = {"MPG"}) {
    return [x, options, y](Host& h) {
      if (x) {
        Click(h.page(0), res::kCheckPlotXVariable);
        Type(h.page(0), res::kComboDependent, "WT");
      }
      ChooseVariables(h.page(0), y);
      if (!options) return;
      h.Show(1);
      options(h.page(1));
    };
  };
  // The order of the rows matters: the composed texts are compared with the script's commands
  // position by position, so a new row belongs at the same place in both.
  const Row rows[] = {
      {"DSTAT with two variables", "CCommandDSTAT", variables({"MPG", "HP"}), "DSTAT;Rhs=MPG,HP$"},
      {"covariances and correlations are one option", "CCommandDSTAT",
       dstat_options({"MPG", "HP"}, {res::kCheckDstatCorrelation, res::kCheckDstatCovariance}),
       "DSTAT;Rhs=MPG,HP;Output=3$"},
      {"covariances alone", "CCommandDSTAT",
       dstat_options({"MPG", "HP"}, {res::kCheckDstatCovariance}), "DSTAT;Rhs=MPG,HP;Output=1$"},
      {"correlations alone", "CCommandDSTAT",
       dstat_options({"MPG", "WT"}, {res::kCheckDstatCorrelation}), "DSTAT;Rhs=MPG,WT;Output=2$"},
      {"stratification before weights", "CCommandDSTAT",
       [](Host& h) {
         ChooseVariables(h.page(0), {"MPG"});
         h.Show(1);
         // Weight is set before stratification on purpose: the text still has Str before Wts, so
         // the order comes from the command and not from the clicks.
         Click(h.page(1), res::kCheckWeight);
         Type(h.page(1), res::kComboWeight, "WT");
         Click(h.page(1), res::kCheckStratify);
         Type(h.page(1), res::kComboStratify, "CYL");
       },
       "DSTAT;Rhs=MPG;Str=CYL;Wts=WT$"},
      {"the other output options in their order", "CCommandDSTAT",
       dstat_options({"MPG"}, {res::kCheckDstatAutocorrelation, res::kCheckDstatSkewness,
                               res::kCheckDstatBoxPlots, res::kCheckDstatNormalPlot,
                               res::kCheckDstatQuantiles}),
       "DSTAT;Rhs=MPG;Quantiles;Plot;BoxPlots;All;AR1$"},
      {"CROSSTAB of two variables", "CCommandCROSSTAB", crosstab({}), "CROSSTAB;Lhs=CYL;Rhs=gear$"},
      {"row labels and none for the columns", "CCommandCROSSTAB", crosstab([](Host& h) {
         // The slash separates row labels from column labels. It is written even when one side is
         // empty: a,b/ has rows only, and /three,four,five has columns only.
         AddLabels(h.page(1), res::kButtonCrosstabAddRow, res::kListCrosstabRowLabels, {"a", "b"});
       }),
       "CROSSTAB;Lhs=CYL;Rhs=gear;Labels=a,b/$"},
      {"column labels alone, one removed", "CCommandCROSSTAB", crosstab([](Host& h) {
         const int list = res::kListCrosstabColumnLabels;
         // Four labels go in and the third, six, is selected and removed. The others close up in
         // their order, giving three,four,five.
         AddLabels(h.page(1), res::kButtonCrosstabAddColumn, list,
                   {"three", "four", "six", "five"});
         Select(h.page(1), list, {"six"});
         Click(h.page(1), res::kButtonCrosstabRemoveColumn);
       }),
       "CROSSTAB;Lhs=CYL;Rhs=gear;Labels=/three,four,five$"},
      {"row and total proportions shown, predictions kept", "CCommandCROSSTAB",
       crosstab([](Host& h) {
         // Show boxes feed Output and keep boxes feed Store, each in the fixed order P, R, C, T.
         // Total is clicked before row here, yet the text reads Output=R,T.
         for (int id : {res::kCheckCrosstabShowTotal, res::kCheckCrosstabKeepPredictions,
                        res::kCheckCrosstabShowRow})
           Click(h.page(1), id);
       }),
       "CROSSTAB;Lhs=CYL;Rhs=gear;Output=R,T;Store=P$"},
      {"every table shown and kept", "CCommandCROSSTAB", crosstab([](Host& h) {
         for (int id : {res::kCheckCrosstabShowPredictions, res::kCheckCrosstabKeepPredictions,
                        res::kCheckCrosstabShowRow, res::kCheckCrosstabKeepRow,
                        res::kCheckCrosstabShowColumn, res::kCheckCrosstabKeepColumn,
                        res::kCheckCrosstabShowTotal, res::kCheckCrosstabKeepTotal})
           Click(h.page(1), id);
       }),
       "CROSSTAB;Lhs=CYL;Rhs=gear;Output=P,R,C,T;Store=P,R,C,T$"},
      {"automatic bins", "CCommandHISTOGRAM", histogram(0, {}), "HISTOGRAM;Rhs=MPG$"},
      {"bins within an interval", "CCommandHISTOGRAM",
       histogram(3, {{res::kEditHistogramBins, "10"},
                     {res::kEditHistogramLower, "0"},
                     {res::kEditHistogramUpper, "5"}}),
       "HISTOGRAM;Rhs=MPG;Int=10;Limits=0,5$"},
      {"a number of bins", "CCommandHISTOGRAM", histogram(1, {{res::kEditHistogramBins, "6"}}),
       "HISTOGRAM;Rhs=MPG;Int=6$"},
      {"bin limits as typed", "CCommandHISTOGRAM",
       histogram(2, {{res::kEditHistogramLimits, "10,15,20,25,35"}}),
       "HISTOGRAM;Rhs=MPG;Limits=10,15,20,25,35$"},
      {"a bin width", "CCommandHISTOGRAM", histogram(4, {{res::kEditHistogramWidth, "2.5"}}),
       "HISTOGRAM;Rhs=MPG;Width=2.5$"},
      {"a proportion in each bin", "CCommandHISTOGRAM",
       histogram(5, {{res::kEditHistogramProportion, ".25"}}), "HISTOGRAM;Rhs=MPG;Bin=0.25$"},
      {"PLOT without an X variable", "CCommandPLOT", plot(false, {}), "PLOT;Rhs=MPG$"},
      {"fixed X limits, lower first", "CCommandPLOT",
       plot(true,
            [](QWidget& o) {
              Click(o, res::kCheckPlotXLimits);
              Type(o, res::kEditPlotXLower, "0");
              Type(o, res::kEditPlotXUpper, "10");
            }),
       "PLOT;Lhs=WT;Rhs=MPG;Endpoints=0,10$"},
      {"lines 1 and 3 checked, 2 not", "CCommandPLOT",
       plot(true,
            [](QWidget& o) {
              // The boxes are clicked in ascending order because each one enables the next.
              // Unchecking the second at the end also takes out the third, so the 30 typed for it
              // is dropped and only Bars=20 remains.
              for (int i = 0; i < 3; ++i) Click(o, res::kCheckPlotBar[i]);
              Type(o, res::kEditPlotBar[0], "20");
              Type(o, res::kEditPlotBar[2], "30");
              Click(o, res::kCheckPlotBar[1]);
            }),
       "PLOT;Lhs=WT;Rhs=MPG;Bars=20$"},
      {"every option, the title cut at 36 characters", "CCommandPLOT",
       plot(true,
            [](QWidget& o) {
              // These clicks follow neither the page nor the text. The command writes Title, Fill,
              // Grid, Regress and Limits in its own order.
              for (int id : {res::kCheckPlotRegression, res::kCheckPlotGrid, res::kCheckPlotFill,
                             res::kCheckPlotTitle, res::kCheckPlotYLimits})
                Click(o, id);
              // The keys arrive one at a time and the edit stops accepting them at its maximum
              // length. The title has 39 characters, so the last three, ght, are lost and the text
              // ends in wei.
              QTest::keyClicks(Control<QLineEdit>(o, res::kEditPlotTitle),
                               "Mileage and quarter-mile time by weight");
              Type(o, res::kEditPlotYLower, "10");
              Type(o, res::kEditPlotYUpper, "35");
              // Box i is clicked before its position is typed, as it enables both that edit and
              // box i + 1. The positions are 15 + 5 * i, that is 15, 20 and 25.
              for (int i = 0; i < 3; ++i) {
                Click(o, res::kCheckPlotBar[i]);
                Type(o, res::kEditPlotBar[i], QString::number(15 + 5 * i));
              }
              // Only two of the three spike lines are set, at 2 and 3, so a list shorter than the
              // number of boxes is covered too.
              for (int i = 0; i < 2; ++i) {
                Click(o, res::kCheckPlotSpike[i]);
                Type(o, res::kEditPlotSpike[i], QString::number(2 + i));
              }
            },
            {"MPG", "QSEC"}),
       "PLOT;Lhs=WT;Rhs=MPG,QSEC;Title=Mileage and quarter-mile time by wei;Fill;Grid;Regress;"
       "Limits=10,35;Bars=15,20,25;Spikes=2,3$"},
      {"MPLOT of two matrices", "CCommandMPLOT",
       [](Host& h) {
         // The control id that holds PLOT's X variable holds the X axis matrix here, and it
         // becomes Lhs.
         Type(h.page(0), res::kComboDependent, "X");
         Type(h.page(0), res::kComboMplotY, "Y");
       },
       "MPLOT;Lhs=X;Rhs=Y$"},
      {"MPLOT with every option", "CCommandMPLOT",
       [](Host& h) {
         Type(h.page(0), res::kComboDependent, "X");
         Type(h.page(0), res::kComboMplotY, "Y");
         h.Show(1);
         // The X limits become Endpoints and the Y limits become Limits, the same words PLOT uses.
         for (int id : {res::kCheckPlotGrid, res::kCheckPlotFill, res::kCheckPlotXLimits,
                        res::kCheckPlotYLimits})
           Click(h.page(1), id);
         for (const auto& [id, text] : {std::pair{res::kEditPlotXLower, "0"},
                                        {res::kEditPlotXUpper, "5"},
                                        {res::kEditPlotYLower, "0"},
                                        {res::kEditPlotYUpper, "10"}})
           Type(h.page(1), id, text);
       },
       "MPLOT;Lhs=X;Rhs=Y;Fill;Grid;Endpoints=0,5;Limits=0,10$"},
      {"SPLOT", "CCommandSPLOT", variables({"MPG", "WT", "HP"}), "SPLOT;Rhs=MPG,WT,HP$"},
  };
  QStringList composed;
  for (const Row& row : rows) {
    // A new Host for each row keeps boxes and names set by one row from reaching the next.
    Host h(row.command, engine_->bridge());
    row.set(h);
    const QString text = h.Compose();
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    composed << text;
  }
  // A row that composes its text must do so without a validation message.
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  // The script runs exactly these texts (the letter case of the names aside).
  QStringList script = ScriptCommands("describe_dialog_texts");
  // The script writes the column name in capitals while the CROSSTAB rows typed it in small
  // letters, so the case is levelled before the exact comparison.
  for (QString& t : composed) t.replace("gear", "GEAR");
  QCOMPARE(script, composed);
}

// Each refusal below adds one message, and the collected messages are compared as an ordered list.
// Moving a block or adding a refused Compose means changing the list of words as well.
void DescribeDialogsTest::EnablingAndValidation() {
  Messages messages;
  auto enabled = [](const QWidget& page, int id) { return IsControlEnabled(page, id); };
  // DSTAT: the weight and the stratification follow their boxes.
  {
    Host h("CCommandDSTAT", engine_->bridge());
    // The window title is DSTATS, although the command it composes is DSTAT.
    QCOMPARE(h.dialog->windowTitle(), QString("DSTATS"));
    QCOMPARE(Items(*Control<QTreeWidget>(h.page(0), res::kListAvailable)).mid(0, 2),
             (QStringList{"ONE", "MPG"}));
    // With nothing chosen, leaving the first page is refused, and this attempt supplies the first
    // of the expected messages.
    QVERIFY(!h.dialog->tab_control().SelectPage(1));
    ChooseVariables(h.page(0), {"MPG"});
    h.Show(1);
    QVERIFY(!enabled(h.page(1), res::kComboWeight) && !enabled(h.page(1), res::kComboStratify));
    Click(h.page(1), res::kCheckWeight);
    QVERIFY(enabled(h.page(1), res::kComboWeight) && !enabled(h.page(1), res::kComboStratify));
    Click(h.page(1), res::kCheckStratify);
    // Both boxes are checked and both combos empty: the weight is reported first. Once it is
    // filled, the next Compose reports the stratification.
    QCOMPARE(h.Compose(), QString("refused"));
    Type(h.page(1), res::kComboWeight, "WT");
    QCOMPARE(h.Compose(), QString("refused"));
    // Unchecking the box lifts the demand for a stratification variable, so the command composes
    // with the weight alone.
    Click(h.page(1), res::kCheckStratify);
    QVERIFY(!enabled(h.page(1), res::kComboStratify));
    QCOMPARE(h.Compose(), QString("DSTAT;Rhs=MPG;Wts=WT$"));
  }
  // HISTOGRAM: each edit is enabled for its types only.
  {
    Host h("CCommandHISTOGRAM", engine_->bridge());
    QCOMPARE(h.Compose(), QString("refused"));
    Type(h.page(0), res::kComboHistogramVariable, "mpg");
    h.Show(1);
    QCOMPARE(SelectedIndex(h.page(1), res::kListHistogramType), 0);
    // The order of this array gives the positions in the expected strings. Type 3 reads 100011:
    // bins, lower and upper enabled; width, proportion and limits disabled.
    const int edits[] = {res::kEditHistogramBins,       res::kEditHistogramWidth,
                         res::kEditHistogramProportion, res::kEditHistogramLimits,
                         res::kEditHistogramLower,      res::kEditHistogramUpper};
    const char* expected[] = {"000000", "100000", "000100", "100011", "010000", "001000"};
    for (int type = 0; type < 6; ++type) {
      Choose(h.page(1), res::kListHistogramType, type);
      QString seen;
      for (int id : edits) seen += enabled(h.page(1), id) ? '1' : '0';
      QVERIFY2(seen == expected[type], qPrintable(QString::number(type) + ": " + seen));
    }
    // A number that does not parse is refused when the page is validated.
    Type(h.page(1), res::kEditHistogramWidth, "wide");
    // The loop ended on type 5, which leaves the width edit disabled, yet its text is still parsed
    // and refused. Every number on the page has to be valid, not just the one in use.
    QCOMPARE(h.Compose(), QString("refused"));
  }
  // PLOT: the X variable and the two cascades of line boxes.
  {
    Host h("CCommandPLOT", engine_->bridge());
    QWidget& m = h.page(0);
    QVERIFY(!enabled(m, res::kComboDependent));
    ChooseVariables(m, {"MPG"});
    Click(m, res::kCheckPlotXVariable);
    QCOMPARE(h.Compose(), QString("refused"));
    Type(m, res::kComboDependent, "WT");
    h.Show(1);
    QWidget& o = h.page(1);
    // The same checks run for bars and then spikes. The loop holds pointers to the arrays, so
    // comparing addresses tells which set of position edits belongs to the boxes.
    for (const auto* row : {&res::kCheckPlotBar, &res::kCheckPlotSpike}) {
      const int* boxes = *row;
      const int* positions = row == &res::kCheckPlotBar ? res::kEditPlotBar : res::kEditPlotSpike;
      auto state = [&] {
        QString s;
        for (int i = 0; i < 3; ++i)
          s += QString(enabled(o, boxes[i]) ? "b" : "-") + (enabled(o, positions[i]) ? "e" : "-");
        return s;
      };
      QCOMPARE(state(), QString("b-----"));
      Click(o, boxes[0]);
      QCOMPARE(state(), QString("beb---"));
      Click(o, boxes[1]);
      Click(o, boxes[2]);
      QCOMPARE(state(), QString("bebebe"));
      // Unchecking 1 takes 2 and 3 with it, though they stay checked.
      Click(o, boxes[0]);
      QCOMPARE(state(), QString("b-----"));
      QVERIFY(IsChecked(o, boxes[1]) && IsChecked(o, boxes[2]));
      // Checking 1 again reopens all three lines at once, because 2 and 3 kept their check marks
      // while disabled.
      Click(o, boxes[0]);
      QCOMPARE(state(), QString("bebebe"));
    }
    for (int id : {res::kEditPlotTitle, res::kEditPlotXLower, res::kEditPlotYUpper})
      QVERIFY(!enabled(o, id));
    Click(o, res::kCheckPlotTitle);
    Click(o, res::kCheckPlotXLimits);
    QVERIFY(enabled(o, res::kEditPlotTitle) && enabled(o, res::kEditPlotXUpper));
    // The X limits box opens only the X edits; the Y edits wait for their own box.
    QVERIFY(!enabled(o, res::kEditPlotYLower));
    QCOMPARE(Control<QLineEdit>(o, res::kEditPlotTitle)->maxLength(), 36);
  }
  const QStringList words = {
      "Please specify at least one variable.",  // DSTAT, nothing chosen
      "Please specify a weight variable.",
      "Please specify a stratify variable.",
      "Please specify a variable.",  // HISTOGRAM
      "Please enter a number.",
      "Please specify a X axis variable.",
  };
  QCOMPARE(messages.shown, words);
  // Starts a second batch, so the list at the end of the test holds only the messages from here
  // on.
  messages.shown.clear();
  // Without matrices MPLOT stops at the Y axis matrix first; then the X axis matrix.
  {
    // Removes the fixture's matrices so that neither combo can offer X or Y. The same MATRIX
    // command brings them back below.
    engine_->Run("MATRIX;DELETE X$");
    engine_->Run("MATRIX;DELETE Y$");
    Host h("CCommandMPLOT", engine_->bridge());
    const QStringList matrices = {"X", "Y"};
    for (int id : {res::kComboDependent, res::kComboMplotY})
      for (const QString& m : matrices) QVERIFY(Control<QComboBox>(h.page(0), id)->findText(m) < 0);
    QCOMPARE(h.Compose(), QString("refused"));
    engine_->Run("MATRIX;x=[1,2,3,4];y=[2,4,5,9]$");
    Host again("CCommandMPLOT", engine_->bridge());
    // With Y given, the first check passes and the refusal comes from the missing X axis matrix.
    Type(again.page(0), res::kComboMplotY, "Y");
    QCOMPARE(again.Compose(), QString("refused"));
  }
  // CROSSTAB's words, and PLOT's and SPLOT's lists.
  {
    Host crosstab("CCommandCROSSTAB", engine_->bridge());
    QCOMPARE(crosstab.Compose(), QString("refused"));
    // The row variable is checked before the column variable, so filling it moves the refusal on
    // to the column.
    Type(crosstab.page(0), res::kComboCrosstabRow, "CYL");
    QCOMPARE(crosstab.Compose(), QString("refused"));
    Host plot("CCommandPLOT", engine_->bridge());
    QCOMPARE(plot.Compose(), QString("refused"));
    Host splot("CCommandSPLOT", engine_->bridge());
    // SPLOT has no options page; its variables are all it takes.
    QCOMPARE(splot.command->GetPageCount(), 1);
    QCOMPARE(splot.Compose(), QString("refused"));
  }
  QCOMPARE(messages.shown,
           (QStringList{"Please specify a Y axis matrix.", "Please specify a X axis matrix.",
                        "Please specify a row variable.", "Please specify a column variable.",
                        "Please specify at least one Y axis variable.",
                        "Please specify at least one variable."}));
}

void DescribeDialogsTest::LabelsAndNumbersAsExchanged() {
  Messages messages;
  Host h("CCommandCROSSTAB", engine_->bridge());
  Type(h.page(0), res::kComboCrosstabRow, "CYL");
  Type(h.page(0), res::kComboCrosstabColumn, "GEAR");
  h.Show(1);
  QWidget& o = h.page(1);
  // "Add" opens the new label "Unnamed" for editing; an edit emptied or cancelled keeps it.
  Click(o, res::kButtonCrosstabAddRow);
  auto* rows = Control<QTreeWidget>(o, res::kListCrosstabRowLabels);
  QCOMPARE(Items(*rows), QStringList{"Unnamed"});
  EditLabel(o, res::kListCrosstabRowLabels, "");
  QCOMPARE(Items(*rows), QStringList{"Unnamed"});
  Click(o, res::kButtonCrosstabAddRow);
  // Adding a label leaves nothing selected, even while the new one is open for editing.
  QCOMPARE(rows->selectedItems().size(), 0);
  EditLabel(o, res::kListCrosstabRowLabels, "low");
  // The label already reads low, so emptying it must restore low and not fall back to Unnamed.
  rows->editItem(rows->topLevelItem(1), 0);
  EditLabel(o, res::kListCrosstabRowLabels, "");
  QCOMPARE(Items(*rows), (QStringList{"Unnamed", "low"}));
  rows->editItem(rows->topLevelItem(0), 0);
  EditLabel(o, res::kListCrosstabRowLabels, "high");
  // Renaming keeps a label's place: the first entry is now high, and low stays second.
  QCOMPARE(h.Compose(), QString("CROSSTAB;Lhs=CYL;Rhs=GEAR;Labels=high,low/$"));

  // HISTOGRAM's numbers are those of the Options page's last exchange; its type is the list's.
  Host g("CCommandHISTOGRAM", engine_->bridge());
  Type(g.page(0), res::kComboHistogramVariable, "MPG");
  g.Show(1);
  Choose(g.page(1), res::kListHistogramType, 1);
  Type(g.page(1), res::kEditHistogramBins, "7");
  // GetCommandText does not fetch what is in the edits. The 7 has been typed but not exchanged, so
  // the text still has 0.
  QCOMPARE(g.command->GetCommandText(), QString("HISTOGRAM;Rhs=MPG;Int=0$"));
  // Leaving the Options page exchanges its contents, and the 7 reaches the command.
  g.Show(0);
  QCOMPARE(g.command->GetCommandText(), QString("HISTOGRAM;Rhs=MPG;Int=7$"));
  Choose(g.page(1), res::kListHistogramType, 4);
  // The new type counts at once, without an exchange, while the width still has its initial 0.
  QCOMPARE(g.command->GetCommandText(), QString("HISTOGRAM;Rhs=MPG;Width=0$"));
  // An empty bin-limits text goes on unchecked.
  Choose(g.page(1), res::kListHistogramType, 2);
  QCOMPARE(g.command->GetCommandText(), QString("HISTOGRAM;Rhs=MPG;Limits=$"));
  QVERIFY(messages.shown.isEmpty());
}

// Runs commands through the real Model dialog and engine, covering both outcomes of OK: success
// closes the dialog, an engine error leaves it open.
void DescribeDialogsTest::ModelDialogOnAirquality() {
  Messages messages;
  // The last test: the engine reads airquality.
  EngineApp& e = *engine_;
  e.Run("RESET$");
  e.Run("READ;FILE=\"" + OracleFile("descriptive/airquality.csv").toStdString() + "\"$");
  QCOMPARE(e.bridge().data_area().GetVariableCount(), 4);
  ModelDialogServices services;
  services.bridge = &e.bridge();
  // DSTAT runs, closes, and shows what the runner shows.
  {
    // The dialog is given a pointer to the command, so the command is declared first and is
    // destroyed after it. The later blocks keep the same order.
    CCommandDSTAT command;
    CModelDlg dialog(&command, services);
    dialog.show();
    ChooseVariables(command.main, {"WIND", "TEMP"});
    QVERIFY(dialog.tab_control().SelectPage(1));
    Click(command.options, res::kCheckDstatCovariance);
    Click(command.options, res::kCheckDstatCorrelation);
    // Remembers how much output there is already, so that only the lines of this run are compared.
    const std::size_t before = e.output.lines.size();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(), QString("DSTAT;Rhs=WIND,TEMP;Output=3$"));
    QCOMPARE(dialog.last_result(), 0);
    QVERIFY(!dialog.isVisible());
    QStringList shown = Trimmed(e.LinesFrom(before));
    QStringList expected = ExpectedSection("dstat_table.expected", "DSTAT;Rhs=Wind,Temp;Output=3$");
    // Guards the comparison below against a section that was not found.
    QVERIFY(!expected.isEmpty());
    // The first line is left out on both sides. The dialog's command has WIND,TEMP where the
    // runner's has Wind,Temp.
    QCOMPARE(shown.mid(1), expected.mid(1));
  }
  // HISTOGRAM and PLOT open their plot windows.
  const int windows = PlotWindows(e.app);
  {
    CCommandHISTOGRAM command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Type(command.main, res::kComboHistogramVariable, "TEMP");
    // OK is pressed from the first page, so the Options page's initial choice of automatic bins
    // applies.
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_result(), 0);
    // Waits with the event loop running, since the window need not be there as soon as the command
    // returns.
    QTRY_COMPARE(PlotWindows(e.app), windows + 1);
  }
  {
    CCommandPLOT command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Click(command.main, res::kCheckPlotXVariable);
    Type(command.main, res::kComboDependent, "TEMP");
    ChooseVariables(command.main, {"WIND"});
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(), QString("PLOT;Lhs=TEMP;Rhs=WIND$"));
    QCOMPARE(dialog.last_result(), 0);
    // The count is cumulative: the histogram's window is still open, so the plot makes it two more
    // than at the start.
    QTRY_COMPARE(PlotWindows(e.app), windows + 2);
  }
  // Bins of width 0: the engine's error 361, and the dialog stays with its input.
  {
    CCommandHISTOGRAM command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Type(command.main, res::kComboHistogramVariable, "WIND");
    QVERIFY(dialog.tab_control().SelectPage(1));
    Choose(command.options, res::kListHistogramType, 4);
    Type(command.options, res::kEditHistogramWidth, "0");
    // Emptied so that the first box found afterwards belongs to this run.
    e.boxes.shown.clear();
    Click(dialog, res::kIdOk);
    // A width of 0 parses as a number, so the dialog accepts it and sends the command; it is the
    // engine that rejects it.
    QCOMPARE(dialog.last_text(), QString("HISTOGRAM;Rhs=WIND;Width=0$"));
    QCOMPARE(dialog.last_result(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(!e.boxes.shown.empty());
    QVERIFY(QString::fromStdString(e.boxes.shown.front().text).contains("361"));
    QCOMPARE(ControlText(command.main, res::kComboHistogramVariable), QString("WIND"));
    QCOMPARE(SelectedIndex(command.options, res::kListHistogramType), 4);
    QCOMPARE(ControlText(command.options, res::kEditHistogramWidth), QString("0"));
    // The failed histogram opened no window, so the count is the same as after PLOT.
    QCOMPARE(PlotWindows(e.app), windows + 2);
  }
  // The engine's error went to the application's boxes. The validation messages collected here
  // stay empty through all four dialogs.
  QVERIFY(messages.shown.isEmpty());
}

TBK_GUI_TEST(DescribeDialogsTest);

}  // namespace TBK_TEST_FILE
#include "describe_dialogs_test.moc"
