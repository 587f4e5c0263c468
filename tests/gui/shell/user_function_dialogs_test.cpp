// The command builder's dialogs on user functions: NLSQ, NLSURE, MINIMIZE, MAXIMIZE,
// FINTEGRATE, FPLOT and WALD. Their texts, composed by clicking the controls by id on the real
// pages, are one table whose texts the engine reads are exactly the commands of the script
// test user_function_dialog_texts; the function lists edited in place; the enabling rules and
// the sub-dialogs without start values or restrictions; and, through the Model dialog with the
// engine, NLSQ, MINIMIZE and WALD giving what their script tests give, FPLOT's plot window, and
// the engine's errors keeping the dialog open with the text as typed.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "gui/shell/commands/command_user_functions.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "res/user_function_dialogs.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Adds a function line and types it in place (Return ends the edit).
void AddFunction(const QWidget& page, const QString& text) {
  // The add button opens an edit in place on the new line. The text has to go through that edit,
  // because a line's text changes only when its edit is ended.
  Click(page, res::kButtonAddUserFunction);
  auto* list = Control<QTreeWidget>(page, res::kListUserFunctions);
  // The view can still hold closed edits that wait for their deferred deletion, so the visible one
  // is taken, not the first one found.
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  // QVERIFY2 returns from this helper only: the failure is recorded, the null pointer is not used
  // below, and the calling test goes on without the line.
  QVERIFY2(editor != nullptr, "no function is being edited");
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  // Qt's item delegates queue the commit that Return causes. Without this pass the caller could
  // read the list, or press another button, before the text has arrived.
  QCoreApplication::processEvents();
}

// Names are chosen one by one, so the order written after ;Inst= follows `names`, as in
// ONE,CONC,CSQ. The ids also occur on NLSURE's Main page for its dependent variables; the page
// passed in decides which list is meant.
void Instruments(const QWidget& page, const QStringList& names) {
  for (const QString& name : names) {
    Select(page, res::kListAvailable, {name});
    Click(page, res::kButtonChoose);
  }
}

// Fills the three edits that NLSQ, MINIMIZE, MAXIMIZE, FINTEGRATE and FPLOT have in common. NLSURE
// has label and start edits under ids of its own and a function list, so it cannot use this.
void Texts(const QWidget& page, const QString& function, const QString& labels,
           const QString& start) {
  Type(page, res::kEditUserFunction, function);
  Type(page, res::kEditUserLabels, labels);
  Type(page, res::kEditUserStart, start);
}

// Picks the commands out of the script by their form: NLSURE and WALD number their functions
// (;Fn1=) and are found by their first word, the others by ;Fcn=. Each command must stand on one
// line there. If the script cannot be opened the list is empty, and the comparison in DialogTexts
// fails.
QStringList ScriptCommands() {
  QFile file(TBK_SOURCE_DIR "/tests/scripts/user_function_dialog_texts.tbk");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList commands;
  for (const QString& line : QString::fromLatin1(file.readAll()).split('\n'))
    if (line.contains(";Fcn=") || line.startsWith("WALD") || line.startsWith("NLSURE"))
      commands << line;
  return commands;
}

// Output lines after the echo, the estimation's date and time left out.
QStringList Results(QStringList lines) {
  // The echo has to go because the two sides spell the command differently: the dialog writes
  // Lhs=RATE where the script has Lhs=rate, and MINIMIZE's specifications come in another order.
  lines = Trimmed(lines).mid(1);
  // The line is shortened, not removed, so both sides must still have it in the same place.
  for (QString& line : lines)
    if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
  return lines;
}

// Counts by frame class, so other windows in the main frame do not matter. Callers compare a count
// taken before a command with one taken after it.
int PlotWindows(CMainApp& app) {
  int n = 0;
  for (QMdiSubWindow* sub : app.frame()->client()->subWindowList())
    if (dynamic_cast<CPlotFrame*>(sub) != nullptr) ++n;
  return n;
}

// Puromycin (treated), as the nonlinear least squares script test reads it.
const char kPuromycin[] =
    "READ;Nobs=12;Nvar=2;Names=conc,rate$\n0.02 76\n0.02 47\n0.06 97\n0.06 107\n0.11 123\n"
    "0.11 139\n0.22 159\n0.22 152\n0.56 191\n0.56 201\n1.10 207\n1.10 200\n";

// The data set is replaced by Puromycin before the tests. CSQ is created from it to give a third
// instrument beside ONE and CONC and a regressor for the NLSURE functions.
class UserFunctionDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  UserFunctionDialogsTest()
      : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11,
                      {"RESET$", kPuromycin, "CREATE;csq=conc*conc$"}) {}

 private Q_SLOTS:
  void DialogTexts();
  void ListsRulesAndSubDialogs();
  void ThroughTheModelDialog();
};

// Ties the dialogs to the engine in two steps: each row's composed text must equal its literal,
// and the texts marked in_script, in row order, must equal the script's commands. A new row the
// engine can read therefore needs its command at the same position in the script.
void UserFunctionDialogsTest::DialogTexts() {
  Messages messages;
  CEngineBridge& bridge = engine_->bridge();
  // `compose` is called in the loop further down, not while the table is built, so a row must hold
  // copies of what it needs.
  struct Row {
    const char* name;
    std::function<QString()> compose;
    QString text;
    // The engine reads the form; else it answers 890 or reads another spelling.
    bool in_script = true;
  };
  using Nlsq = PageHost<CCommandNLSQ>;
  using Nlsure = PageHost<CCommandNLSURE>;
  using Minimize = PageHost<CCommandMINIMISE>;
  using Maximize = PageHost<CCommandMAXIMISE>;
  using Fintegrate = PageHost<CCommandFINTEGRATE>;
  using Wald = PageHost<CCommandWALD>;
  // `more` is captured by value because the composer runs after this call has returned. It may be
  // empty, which leaves only the settings made here.
  auto nlsq = [&bridge](std::function<void(Nlsq&)> more) {
    return Composed<CCommandNLSQ>(bridge, [more](Nlsq& h) {
      Type(h.page(0), res::kComboDependent, "RATE");
      Texts(h.page(0), "vm*conc/(k+conc)", "vm,k", "200,0.1");
      if (more) more(h);
    });
  };
  // The settings of MINIMIZE and MAXIMIZE alike.
  auto minmax_options = [](auto& h) {
    // The auto parameter lets one body serve both page hosts, so the two rows can differ in
    // nothing but the command word.
    Texts(h.page(0), "(rate-a*conc)^2", "a", "1");
    h.Show(1);
    QWidget& o = h.page(1);
    Click(o, res::kCheckPrintCovariance);
    Click(o, res::kCheckMinMaxList);
    // The box comes before the name because the keep edit starts out disabled.
    Click(o, res::kCheckMinMaxKeep);
    Type(o, res::kEditMinMaxKeep, "fv");
  };
  // `method` is the index in the method list; the rows show 1 giving ;Hf1 and 4 giving ;Gl2. The
  // label t is typed again as the parameter, and this second entry is what becomes ;Vary(t).
  auto fintegrate = [&bridge](int method, bool points) {
    return Composed<CCommandFINTEGRATE>(bridge, [=](Fintegrate& h) {
      QWidget& m = h.page(0);
      Texts(m, "EXP(-t)", "t", "0");
      Type(m, res::kEditIntegrateParameter, "t");
      Choose(m, res::kListIntegrateMethod, method);
      if (points) {
        Click(m, res::kCheckQuadraturePoints);
        Type(m, res::kEditQuadraturePoints, "20");
      }
    });
  };
  // The order of adding gives the numbers: b1/b0 becomes Fn1 and b0+b1 becomes Fn2. The options in
  // `more` are set after both functions are in the list.
  auto wald = [&bridge](std::function<void(Wald&)> more) {
    return Composed<CCommandWALD>(bridge, [more](Wald& h) {
      AddFunction(h.page(0), "b1/b0");
      AddFunction(h.page(0), "b0+b1");
      if (more) more(h);
    });
  };
  const Row rows[] = {
      {"NLSQ with a dependent variable and a function only",
       Composed<CCommandNLSQ>(bridge,
                              [](Nlsq& h) {
                                // Labels and start values are left empty here, and the text still
                                // carries ;Labels=;Start= with nothing after the equals signs;
                                // they are not dropped.
                                Type(h.page(0), res::kComboDependent, "RATE");
                                Type(h.page(0), res::kEditUserFunction, "vm*conc/(k+conc)");
                              }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=;Start=$"},
      {"fix all overrides the names", nlsq([](Nlsq& h) {
         h.Show(1);
         Click(h.page(1), res::kCheckUserFix);
         Type(h.page(1), res::kEditUserFix, "k");
         // The name k stays in its edit, but the text ends in ;FixAll and has no ;Fix=k.
         Click(h.page(1), res::kCheckUserFixAll);
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;FixAll$"},
      {"a fixed parameter", nlsq([](Nlsq& h) {
         h.Show(1);
         Click(h.page(1), res::kCheckUserFix);
         Type(h.page(1), res::kEditUserFix, "k");
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Fix=k$"},
      {"least squares with Newey-West: no instruments, no periods", nlsq([](Nlsq& h) {
         h.Show(1);
         // The estimator is left at least squares. The 4 periods typed next do not reach the text,
         // since ;Pds= appears in these NLSQ rows only with GMM.
         Choose(h.page(1), res::kListUserRobust, 1);
         Type(h.page(1), res::kEditUserPeriods, "4");
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1$"},
      {"two stage least squares", nlsq([](Nlsq& h) {
         h.Show(1);
         Choose(h.page(1), res::kListUserEstimator, 1);
         Instruments(h.page(1), {"ONE", "CONC", "CSQ"});
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Inst=ONE,CONC,CSQ$"},
      {"GMM with White", nlsq([](Nlsq& h) {
         h.Show(1);
         // Estimator 2 is GMM. With the robust list left at White the text has ;Pds=0; the next
         // row picks Newey-West and types 4, which gives ;Pds=4.
         Choose(h.page(1), res::kListUserEstimator, 2);
         Instruments(h.page(1), {"ONE", "CONC", "CSQ"});
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Inst=ONE,CONC,CSQ;Pds=0$",
       false},
      {"GMM with Newey-West and 4 periods", nlsq([](Nlsq& h) {
         h.Show(1);
         Choose(h.page(1), res::kListUserEstimator, 2);
         Instruments(h.page(1), {"ONE", "CONC", "CSQ"});
         Choose(h.page(1), res::kListUserRobust, 1);
         Type(h.page(1), res::kEditUserPeriods, "4");
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Inst=ONE,CONC,CSQ;Pds=4$",
       false},
      {"the Main page's boxes and the output", nlsq([](Nlsq& h) {
         QWidget& m = h.page(0);
         Click(m, res::kCheckWeight);
         Type(m, res::kComboWeight, "CONC");
         // This box adds the N in ;Wts=CONC,N. The next two give ;DFC and ;Het.
         Click(m, res::kCheckNoScaling);
         Click(m, res::kCheckNlsqDegrees);
         Click(m, res::kCheckNlsqWhite);
         h.Show(1);
         Click(h.page(1), res::kCheckPrintCovariance);
         Click(h.page(1), res::kCheckUserTable);
         Type(h.page(1), res::kEditUserTable, "nl");
         // These settings belong to sub-dialogs. They are set on the command directly, so the row
         // checks how they are written and placed (;List;Maxit=30;Test:vm=210) without opening a
         // modal dialog.
         h.command.options.fitted_values.list = true;
         h.command.options.optimization.iterations_on = true;
         h.command.options.optimization.max_iterations = 30;
         h.command.options.hypothesis_tests.test = true;
         h.command.options.hypothesis_tests.test_text = "vm=210";
       }),
       "NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Wts=CONC,N;DFC;Het;"
       "PrintVC;Table=nl;List;Maxit=30;Test:vm=210$"},
      // NLSURE.
      {"NLSURE numbers its functions",
       Composed<CCommandNLSURE>(bridge,
                                [](Nlsure& h) {
                                  QWidget& m = h.page(0);
                                  for (const char* name : {"RATE", "CONC"}) {
                                    Select(m, res::kListAvailable, {name});
                                    Click(m, res::kButtonChoose);
                                  }
                                  AddFunction(m, "a1+c1*csq");
                                  AddFunction(m, "a3+c3*csq");
                                  AddFunction(m, "a2+c2*csq");
                                  // Removing the middle one of three functions shows that the
                                  // numbers are given on writing: a2+c2*csq was added third and
                                  // comes out as Fn2, with no gap.
                                  Select(m, res::kListUserFunctions, {"a3+c3*csq"});
                                  Click(m, res::kButtonRemoveUserFunction);
                                  Type(m, res::kEditNlsureLabels, "a1,c1,a2,c2");
                                  Type(m, res::kEditNlsureStart, "0,0,0,0");
                                }),
       "NLSURE;Lhs=RATE,CONC;Fn1=a1+c1*csq;Fn2=a2+c2*csq;Labels=a1,c1,a2,c2;Start=0,0,0,0$"},
      {"its estimators write their weights and instruments",
       Composed<CCommandNLSURE>(bridge,
                                [](Nlsure& h) {
                                  QWidget& m = h.page(0);
                                  Select(m, res::kListAvailable, {"RATE"});
                                  Click(m, res::kButtonChoose);
                                  AddFunction(m, "a+c*csq");
                                  Type(m, res::kEditNlsureLabels, "a,c");
                                  Type(m, res::kEditNlsureStart, "0,0");
                                  h.Show(1);
                                  QWidget& o = h.page(1);
                                  // Estimator 6 is the one that enables both the robust list and
                                  // the instruments, as the masks in ListsRulesAndSubDialogs show,
                                  // so ;Inst= and ;Pds= can be checked in one text.
                                  Choose(o, res::kListUserEstimator, 6);
                                  Instruments(o, {"ONE", "CSQ"});
                                  Choose(o, res::kListUserRobust, 1);
                                  Type(o, res::kEditUserPeriods, "4");
                                  Click(o, res::kCheckPrintCovariance);
                                }),
       "NLSURE;Lhs=RATE;Fn1=a+c*csq;Labels=a,c;Start=0,0;Inst=ONE,CSQ;Pds=4;PrintVC$"},
      // MINIMIZE and MAXIMIZE.
      {"MINIMIZE",
       Composed<CCommandMINIMISE>(
           bridge, [](Minimize& h) { Texts(h.page(0), "(a-1)^2+(b-2)^2", "a,b", "0,0"); }),
       "MINIMIZE;Fcn=(a-1)^2+(b-2)^2;Labels=a,b;Start=0,0$"},
      {"MINIMIZE's options",
       Composed<CCommandMINIMISE>(bridge, [minmax_options](Minimize& h) { minmax_options(h); }),
       "MINIMIZE;Fcn=(rate-a*conc)^2;Labels=a;Start=1;PrintVC;List;Keep=fv$"},
      {"MAXIMIZE's with the same settings",
       Composed<CCommandMAXIMISE>(bridge, [minmax_options](Maximize& h) { minmax_options(h); }),
       "MAXIMIZE;Fcn=(rate-a*conc)^2;Labels=a;Start=1;PrintVC;List;Keep=fv$"},
      {"all observations without the keep box",
       Composed<CCommandMINIMISE>(bridge,
                                  [](Minimize& h) {
                                    Texts(h.page(0), "(rate-a*conc)^2", "a", "1");
                                    h.Show(1);
                                    // The keep box stays unchecked, so the text has ;Fill without
                                    // a ;Keep=.
                                    Click(h.page(1), res::kRadioMinMaxFillAll);
                                  }),
       "MINIMIZE;Fcn=(rate-a*conc)^2;Labels=a;Start=1;Fill$"},
      {"sum of terms with Newey-West writes no periods",
       Composed<CCommandMINIMISE>(bridge,
                                  [](Minimize& h) {
                                    Texts(h.page(0), "(rate-a*conc)^2", "a", "1");
                                    h.Show(1);
                                    // Newey-West is picked while the estimator is still the
                                    // initial one, under which this list is disabled. After the
                                    // change to sum of terms the text has ;Inst=ONE,CONC but no
                                    // ;Pds=.
                                    Choose(h.page(1), res::kListUserRobust, 1);
                                    Choose(h.page(1), res::kListUserEstimator, 1);
                                    Instruments(h.page(1), {"ONE", "CONC"});
                                  }),
       "MINIMIZE;Fcn=(rate-a*conc)^2;Labels=a;Start=1;Inst=ONE,CONC$"},
      // FINTEGRATE, FPLOT.
      {"Hermite type 1 without points", fintegrate(1, false),
       "FINTEGRATE;Fcn=EXP(-t);Labels=t;Start=0;Vary(t);Hf1$", false},
      {"Gauss-Laguerre type 2 with 20 points", fintegrate(4, true),
       "FINTEGRATE;Fcn=EXP(-t);Labels=t;Start=0;Vary(t);Gl2;Lpt=20$", false},
      {"Simpson's rule: points and limits",
       Composed<CCommandFINTEGRATE>(bridge,
                                    [](Fintegrate& h) {
                                      QWidget& m = h.page(0);
                                      Texts(m, "t", "t", "0");
                                      Type(m, res::kEditIntegrateParameter, "t");
                                      // Only the upper limit is typed; the lower one keeps its
                                      // initial 0, hence ;Limits=0,0.1.
                                      Type(m, res::kEditFunctionPoints, "11");
                                      Type(m, res::kEditFunctionUpper, "0.1");
                                      // A box checked for a quadrature stays out of Simpson's text.
                                      Choose(m, res::kListIntegrateMethod, 2);
                                      // The box is disabled under the initial method, so a
                                      // quadrature method is chosen first to reach it. The text
                                      // after the return to method 0 must have no ;Lpt=.
                                      Click(m, res::kCheckQuadraturePoints);
                                      Choose(m, res::kListIntegrateMethod, 0);
                                    }),
       "FINTEGRATE;Fcn=t;Labels=t;Start=0;Vary(t);Pts=11;Limits=0,0.1$", false},
      {"FPLOT",
       Composed<CCommandFPLOT>(bridge,
                               [](PageHost<CCommandFPLOT>& h) {
                                 // FPLOT writes its limits before its points and ends with
                                 // ;Plot(t), where FINTEGRATE puts ;Vary(t) ahead of ;Pts= and
                                 // ;Limits=. The parts are the same but the order is not, so the
                                 // expected texts cannot be derived from each other.
                                 QWidget& m = h.page(0);
                                 Texts(m, "t^2", "t", "0");
                                 Type(m, res::kEditPlotParameter, "t");
                                 Type(m, res::kEditFunctionLower, "-1");
                                 Type(m, res::kEditFunctionUpper, "1");
                                 Type(m, res::kEditFunctionPoints, "50");
                               }),
       "FPLOT;Fcn=t^2;Labels=t;Start=0;Limits=-1,1;Pts=50;Plot(t)$"},
      // WALD.
      {"WALD with no option box writes only the functions", wald({}), "WALD;Fn1=b1/b0;Fn2=b0+b1$"},
      {"WALD renumbers after a removal", wald([](Wald& h) {
         // With the first function gone, b0+b1 moves up to Fn1 and the added b1 becomes Fn2.
         Select(h.page(0), res::kListUserFunctions, {"b1/b0"});
         Click(h.page(0), res::kButtonRemoveUserFunction);
         AddFunction(h.page(0), "b1");
         h.Show(1);
         QWidget& o = h.page(1);
         // Each option has its own box, and its edit is disabled until that box is checked; the
         // clicks must come before the typing.
         for (int id : {res::kCheckWaldLabels, res::kCheckWaldStart, res::kCheckWaldCovariance})
           Click(o, id);
         Type(o, res::kEditWaldLabels, "b0,b1");
         Type(o, res::kEditWaldStart, "B");
         Type(o, res::kComboWaldCovariance, "VARB");
       }),
       "WALD;Fn1=b0+b1;Fn2=b1;Labels=b0,b1;Start=B;Var=VARB$"},
  };
  QStringList script;
  for (const Row& row : rows) {
    const QString text = row.compose();
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    if (row.in_script) script << text;
  }
  // No row may have caused a message, so none of the texts comes from a refused page.
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  // Compares order and number as well as wording: a script command without a row fails here too.
  QCOMPARE(ScriptCommands(), script);
}

void UserFunctionDialogsTest::ListsRulesAndSubDialogs() {
  // Collects the messages of the whole test. Each "refused" below adds one, and the list at the
  // end names them in that order, so adding or moving a refusal means changing that list.
  Messages messages;
  CEngineBridge& bridge = engine_->bridge();
  // The function list: a new line is "Enter function", an emptied edit keeps the text, Edit
  // Fcn. edits the first selected line.
  {
    PageHost<CCommandWALD> h(bridge);
    QWidget& m = h.page(0);
    QCOMPARE(h.Compose(), QString("refused"));
    auto* list = Control<QTreeWidget>(m, res::kListUserFunctions);
    // Empties the edit and presses Return; the line must then still read "Enter function".
    AddFunction(m, "");
    QCOMPARE(Items(*list), QStringList{"Enter function"});
    AddFunction(m, "b0");
    // Two lines are selected to show that the edit opens on the first of them and leaves b0 alone.
    Select(m, res::kListUserFunctions, {"Enter function", "b0"});
    Click(m, res::kButtonEditUserFunction);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    QVERIFY(editor != nullptr && editor->text() == "Enter function");
    editor->setText("b1");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(Items(*list), (QStringList{"b1", "b0"}));
    h.Show(1);
    QCOMPARE(States(h.page(1), {res::kEditWaldLabels, res::kComboWaldCovariance}), QString("00"));
    Click(h.page(1), res::kCheckWaldCovariance);
    // The box is checked while the name is still empty, which is refused with the message about a
    // covariance matrix.
    QCOMPARE(h.Compose(), QString("refused"));  // no such matrix
  }
  // NLSQ's estimator rules; the fixed parameters.
  {
    PageHost<CCommandNLSQ> h(bridge);
    QCOMPARE(h.Compose(), QString("refused"));  // no dependent variable
    Type(h.page(0), res::kComboDependent, "RATE");
    h.Show(1);
    QWidget& o = h.page(1);
    // States gives one digit per id in this order, 1 for enabled: robust list, periods,
    // instruments, choose button. "1000" thus means that only the robust list can be used.
    const std::initializer_list<int> ids = {res::kListUserRobust, res::kEditUserPeriods,
                                            res::kListUserInstruments, res::kButtonChoose};
    QCOMPARE(States(o, ids), QString("1000"));
    Choose(o, res::kListUserRobust, 1);
    QCOMPARE(States(o, ids), QString("1100"));
    Choose(o, res::kListUserEstimator, 1);
    QCOMPARE(States(o, ids), QString("0011"));
    QCOMPARE(h.Compose(), QString("refused"));  // no instrument
    Choose(o, res::kListUserEstimator, 2);
    // The periods are enabled again because Newey-West, chosen before the change to two stage
    // least squares, is still selected. Without that earlier choice the second digit would not be
    // expected to be 1.
    QCOMPARE(States(o, ids), QString("1111"));
    const std::initializer_list<int> fix = {res::kEditUserFix, res::kCheckUserFixAll};
    QCOMPARE(States(o, fix), QString("00"));
    Click(o, res::kCheckUserFix);
    QCOMPARE(States(o, fix), QString("11"));
    Click(o, res::kCheckUserFixAll);
    // Fix all disables the names but stays enabled itself, so it can be unchecked again.
    QCOMPARE(States(o, fix), QString("01"));
    // The Optimization dialog never writes start values from these pages.
    bool start_box = true;
    // Has to be set up before the click, which does not return until the modal dialog is closed.
    // `start_box` starts as true, so the check below also fails if the dialog never appears.
    AnswerModalDialog([&start_box](QWidget* w) {
      auto* d = dynamic_cast<COptimizationDlg*>(w);
      if (d == nullptr) return false;
      start_box = IsControlEnabled(*d, res::kCheckStartValues);
      d->reject();
      return true;
    });
    Click(o, res::kButtonOptimization);
    QVERIFY(!start_box);
    // Sets the start values past the disabled box. The option text must still be empty, since
    // NLSQ's Main page writes ;Start= itself and a second one would clash with it.
    h.command.options.optimization.start = true;
    h.command.options.optimization.start_values = "1,1";
    QCOMPARE(h.command.options.optimization.GetOptionText(), QString());
  }
  // NLSURE's estimators; MINIMIZE's criterion; its Hypothesis Tests without restrictions.
  {
    PageHost<CCommandNLSURE> n(bridge);
    QCOMPARE(n.Compose(), QString("refused"));  // no dependent variable
    Select(n.page(0), res::kListAvailable, {"RATE"});
    Click(n.page(0), res::kButtonChoose);
    // With RATE chosen the complaint moves on to the functions: the dependent variables are
    // checked first.
    QCOMPARE(n.Compose(), QString("refused"));  // no function
    AddFunction(n.page(0), "a");
    n.Show(1);
    QWidget& o = n.page(1);
    QCOMPARE(SelectedIndex(o, res::kListUserEstimator), 4);
    const std::initializer_list<int> ids = {res::kComboNlsureSigma, res::kListUserRobust,
                                            res::kListUserInstruments};
    // One mask per estimator index, in the order sigma matrix, robust list, instruments. Index 3,
    // for instance, is "101": the matrix and the instruments without the robust list. The robust
    // list is enabled for index 6 alone.
    const char* expected[] = {"000", "100", "001", "101", "000", "001", "011"};
    for (int e = 0; e < 7; ++e) {
      Choose(o, res::kListUserEstimator, e);
      QCOMPARE(States(o, ids), QString(expected[e]));
    }
    PageHost<CCommandMINIMISE> h(bridge);
    h.Show(1);
    QWidget& p = h.page(1);
    QCOMPARE(States(p, {res::kListUserRobust, res::kListUserInstruments}), QString("00"));
    Choose(p, res::kListUserEstimator, 2);
    QCOMPARE(States(p, {res::kListUserRobust, res::kListUserInstruments}), QString("11"));
    QVERIFY(!IsControlEnabled(p, res::kEditMinMaxKeep));
    // QLineEdit cuts longer input, so a kept name cannot exceed 8 characters.
    QCOMPARE(Control<QLineEdit>(p, res::kEditMinMaxKeep)->maxLength(), 8);
    QString boxes;
    AnswerModalDialog([&boxes](QWidget* w) {
      auto* d = dynamic_cast<CHypothesisTestsDlg*>(w);
      if (d == nullptr) return false;
      // The expected "01" means that fixed restrictions cannot be chosen and linear ones can.
      // `boxes` starts empty, so a dialog that never opened fails the comparison.
      boxes = States(*d, {res::kCheckFixedRestrictions, res::kCheckLinearRestrictions});
      d->reject();
      return true;
    });
    Click(p, res::kButtonHypothesisTests);
    QCOMPARE(boxes, QString("01"));
  }
  // FINTEGRATE's method rules.
  {
    PageHost<CCommandFINTEGRATE> h(bridge);
    QWidget& m = h.page(0);
    // The first two edits belong to Simpson's rule, the last two controls to the quadratures. The
    // masks go from "1100" to "0010", and the number of quadrature points needs its box as well.
    const std::initializer_list<int> ids = {res::kEditFunctionPoints, res::kEditFunctionLower,
                                            res::kCheckQuadraturePoints,
                                            res::kEditQuadraturePoints};
    QCOMPARE(States(m, ids), QString("1100"));
    Choose(m, res::kListIntegrateMethod, 3);
    QCOMPARE(States(m, ids), QString("0010"));
    Click(m, res::kCheckQuadraturePoints);
    QCOMPARE(States(m, ids), QString("0011"));
    Type(m, res::kEditQuadraturePoints, "many");
    QCOMPARE(h.Compose(), QString("refused"));
  }
  QCOMPARE(messages.shown, (QStringList{
                               "Please specify at least one function.",
                               "Please specify a covariance matrix.",
                               "Please specify a dependent variable.",
                               "Please specify at least one instrumental variable.",
                               "Please specify at least one dependent variable.",
                               "Please specify at least one function.",
                               "Please enter an integer.",
                           }));
}

void UserFunctionDialogsTest::ThroughTheModelDialog() {
  Messages messages;
  EngineApp& e = *engine_;
  ModelDialogServices services;
  services.bridge = &e.bridge();
  // Takes a command through a whole dialog: show, fill, OK, then the result and whether the dialog
  // stayed open, which must be so exactly when the result is not 0. The dialog ends with the call,
  // so blocks that look at it afterwards, or need its tabs, build their own.
  auto run = [&](CCommand& command, const std::function<void()>& fill, int result) {
    CModelDlg dialog(&command, services);
    dialog.show();
    fill();
    Click(dialog, res::kIdOk);
    if (dialog.last_result() != result) qWarning("%s", qPrintable(dialog.last_text()));
    // QCOMPARE contains a plain return, which a lambda returning a string cannot have, so each
    // check gets a void lambda. A failure is recorded, but `run` still goes on and returns the
    // text.
    [&] { QCOMPARE(dialog.last_result(), result); }();
    [&] { QCOMPARE(dialog.isVisible(), result != 0); }();
    return dialog.last_text();
  };
  // NLSQ and MINIMIZE on Puromycin print what their script test prints.
  {
    CCommandNLSQ command;
    // Marks the end of the output so far, so only lines from this run are compared.
    const std::size_t before = e.output.lines.size();
    const QString text = run(
        command,
        [&] {
          Type(command.main, res::kComboDependent, "RATE");
          Texts(command.main, "vm*conc/(k+conc)", "vm,k", "200,0.1");
          Click(command.main, res::kCheckNlsqWhite);
        },
        0);
    QCOMPARE(text, QString("NLSQ;Lhs=RATE;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Het$"));
    // The section is looked up by the command as the script spells it, with rate in lower case,
    // not as the dialog writes it.
    const QStringList expected =
        ExpectedSection("nlsq_estimation.expected",
                        "NLSQ;Lhs=rate;Fcn=vm*conc/(k+conc);Labels=vm,k;Start=200,0.1;Het$");
    // Catches a key that finds no section, before the comparison could work on an empty
    // expectation.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Results(e.LinesFrom(before)), Results(expected));
  }
  {
    CCommandMINIMISE command;
    const std::size_t before = e.output.lines.size();
    run(
        command, [&] { Texts(command.main, "(a-1)^2+(b-2)^2", "a,b", "0,0"); }, 0);
    const QStringList expected = ExpectedSection(
        "nlsq_estimation.expected", "MINIMIZE;Labels=a,b;Start=0,0;Fcn=(a-1)^2+(b-2)^2$");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Results(e.LinesFrom(before)), Results(expected));
  }
  // A function the engine rejects: its error, the dialog open with the text as typed.
  {
    CCommandMINIMISE command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Texts(command.main, "(a-1)^^2", "a", "0");
    // Drops boxes from earlier commands, so the one found below must come from this run.
    e.boxes.shown.clear();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_result(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(!e.boxes.shown.empty());
    QCOMPARE(ControlText(command.main, res::kEditUserFunction), QString("(a-1)^^2"));
  }
  // FINTEGRATE's ;Vary(...) is read as the engine's ;Plot(...): the dialog closes on a run.
  {
    CCommandFINTEGRATE command;
    // The block above leaves an error box behind; uncleared, it would fail the check that this run
    // shows none.
    e.boxes.shown.clear();
    run(
        command,
        [&] {
          Texts(command.main, "EXP(-t^2)", "t", "0");
          Type(command.main, res::kEditIntegrateParameter, "t");
          Choose(command.main, res::kListIntegrateMethod, 1);
        },
        0);
    QVERIFY(e.boxes.shown.empty());
  }
  // FPLOT opens a plot window.
  {
    const int windows = PlotWindows(e.app);
    CCommandFPLOT command;
    run(
        command,
        [&] {
          Texts(command.main, "t^2", "t", "0");
          Type(command.main, res::kEditPlotParameter, "t");
          Type(command.main, res::kEditFunctionLower, "-1");
          Type(command.main, res::kEditFunctionUpper, "1");
          Type(command.main, res::kEditFunctionPoints, "50");
        },
        0);
    // The window may appear only after the run has returned, so the count is polled. It is taken
    // relative to `windows`, which allows for plots already open.
    QTRY_COMPARE(PlotWindows(e.app), windows + 1);
  }
  // WALD after the function commands' regression prints their script's table.
  {
    // Replaces the Puromycin data, so blocks that need conc and rate must stay above this one.
    e.Run("RESET$");
    e.Run("READ;Nobs=6;Nvar=3;Names=y,x,z$\n1 1 2\n2 3 1\n4 2 5\n3 5 4\n6 4 3\n5 6 7\n");
    // Leaves the B and VARB that the dialog names. By hand the slope is 10.5/17.5 = 0.6 and the
    // constant 3.5 - 0.6*3.5 = 1.4, so b1/b0 = 0.42857 and b0+b1 = 2.0, the values looked for
    // below.
    e.Run("REGRESS;Lhs=y;Rhs=one,x$");
    CCommandWALD command;
    CModelDlg dialog(&command, services);
    dialog.show();
    AddFunction(command.main, "b1/b0");
    AddFunction(command.main, "b0+b1");
    // The options are on the second page, which is brought up before its controls are clicked.
    QVERIFY(dialog.tab_control().SelectPage(1));
    for (int id : {res::kCheckWaldLabels, res::kCheckWaldStart, res::kCheckWaldCovariance})
      Click(command.options, id);
    Type(command.options, res::kEditWaldLabels, "b0,b1");
    Type(command.options, res::kEditWaldStart, "B");
    Type(command.options, res::kComboWaldCovariance, "VARB");
    // Taken after the regression, so its table is not among the lines searched.
    const std::size_t before = e.output.lines.size();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(),
             QString("WALD;Fn1=b1/b0;Fn2=b0+b1;Labels=b0,b1;Start=B;Var=VARB$"));
    QCOMPARE(dialog.last_result(), 0);
    QVERIFY(!dialog.isVisible());
    // The functions' values are the script test's; the engine takes the covariance matrix from
    // ;Covariance=, not from the ;Var= the dialog writes, so their standard errors are not.
    const QStringList shown = Results(e.LinesFrom(before));
    QVERIFY(shown.contains("Fncn(1)|    0.42857    .....(Fixed Parameter)....."));
    QVERIFY(shown.contains("Fncn(2)|        2.0    .....(Fixed Parameter)....."));
  }
  // The dialogs themselves showed no message; the engine's errors are collected apart, in e.boxes.
  QVERIFY(messages.shown.isEmpty());
}

TBK_GUI_TEST(UserFunctionDialogsTest);

}  // namespace TBK_TEST_FILE
#include "user_function_dialogs_test.moc"
