// The discrete choice dialogs of the command builder: ORDERED, VOSKAR with its Tree
// Specification dialog, VOSKAR's multinomial probit, HEV and RPL forms, DISCRETE CHOICE and the
// multinomial LOGIT. Their texts, composed by clicking the controls by id on the real pages,
// are one table whose texts the engine has are exactly the commands of the script test
// discrete_dialog_texts; the tree's text and its keeping; the enabling rules and validation
// words; and, through the Model dialog with the engine, ORDERED and VOSKAR giving what their
// script tests give, and forms the engine does not have yet keeping the dialog open.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <tuple>

#include "gui/shell/commands/command_choice_tree.h"
#include "gui/shell/commands/command_discrete_choice.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/frame/tab_control.h"
#include "res/discrete_choice_dialogs.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

bool Enabled(const QWidget& page, int id) {
  // Takes its arguments in the order the checks read, page first; it only forwards to
  // IsControlEnabled.
  return IsControlEnabled(page, id);
}

void TypeLines(const QWidget& page, int id, const QString& text) {
  // Replaces the whole content of a multi-line edit in one step, without key events. The probit
  // form has a control with the same id that is filled with Type instead, so the two helpers are
  // not interchangeable there.
  Control<QPlainTextEdit>(page, id)->setPlainText(text);
}

// Copies names from the available list (1084) with button copy, one after the other.
void CopyNames(const QWidget& page, int copy, const QStringList& names) {
  // One name is selected and copied at a time, so the target list, and with it ;Rhs= or ;Rh2=,
  // gets the names in the order given here and not in the order of the available list.
  for (const QString& name : names) {
    Select(page, res::kListAvailable, {name});
    Click(page, copy);
  }
}

// The label being edited in tree gets text, and the edit ends with Return (or Escape).
void EndEdit(QTreeWidget& tree, const QString& text, bool cancel = false) {
  // Qt places the label's line edit on the tree's viewport and removes a closed one only later, so
  // an earlier, hidden editor may still be found. Only a visible one is the edit in progress.
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : tree.viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  // A failed check returns from this helper only, not from the test slot: the failure is recorded
  // and the caller goes on.
  QVERIFY2(editor != nullptr, "no label is being edited");
  if (!cancel) {
    // The default label is cleared and the new one typed key by key, so the editor's own length
    // limit applies. TreeSpecification counts on this when it types 11 characters and expects 8.
    editor->clear();
    QTest::keyClicks(editor, text);
  }
  // Return commits the typed label. Escape drops the edit but leaves the node in place with its
  // default label.
  QTest::keyClick(editor, cancel ? Qt::Key_Escape : Qt::Key_Return);
  // Qt's item delegate queues the commit that Return asks for, so the events must run before the
  // caller reads the label or clicks the next button.
  QCoreApplication::processEvents();
}

// Output lines after the echo, the estimation's date and time left out.
QStringList Results(QStringList lines) {
  // The echo has to go because the dialog and the script spell the same command differently, for
  // example CHOICE against choice and ShowTree against Show. The results below it must be equal.
  lines = Trimmed(lines).mid(1);
  // The line is cut to its fixed beginning and not removed, so its presence and its place in the
  // output are still compared.
  for (QString& line : lines)
    if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
  return lines;
}

QStringList ScriptCommands() {
  // The qualified name is needed: inside this namespace the plain name finds this function, which
  // takes no arguments. The pattern names the commands that prepare the data; they have no row in
  // the dialog table, so they must not be in the list compared with it.
  return tbk::testing::ScriptCommands("discrete_dialog_texts",
                                      QRegularExpression("^(READ;|CREATE;)"));
}

// A tree dialog shown with its last accepted tree, as the button opens it.
struct TreeDialog {
  CCB_VOSKAR_Tree_Page& page;
  explicit TreeDialog(CCB_VOSKAR_Tree_Page& p) : page(p) {
    // Prepare comes before show, so the tree widget is filled from the page's stored tree when the
    // first check reads it.
    page.Prepare(nullptr);
    page.show();
  }
  // The end of a block closes the dialog. The page itself lives on in the caller, which is how one
  // block can check what the block before it stored.
  ~TreeDialog() { page.hide(); }
  QTreeWidget& tree() const { return *Control<QTreeWidget>(page, res::kTreeNodes); }
  // Clicks button (Add Sibling or Add Child) and names the new node.
  void Add(int button, const QString& label) {
    // The click makes the node, makes it current and opens its label for editing, so EndEdit must
    // follow before anything else is clicked.
    Click(page, button);
    EndEdit(tree(), label);
  }
  void SelectNode(const QString& label) {
    // The search goes through every level and wants exactly one hit, so a label used with
    // SelectNode must be unique in the whole tree. On a miss the earlier selection stays and the
    // caller goes on.
    const QList<QTreeWidgetItem*> found =
        tree().findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(found.size() == 1, qPrintable(label));
    tree().setCurrentItem(found.front());
  }
  // The labels of every node, parents first, "/" marking a level down.
  QString Shape() const {
    QString s;
    // A std::function is used because the walk calls itself, which a lambda held by auto cannot do
    // by its own name. Each level adds one slash: a leaf y at the fourth level is written ///y.
    std::function<void(QTreeWidgetItem*, QString)> walk = [&](QTreeWidgetItem* item,
                                                              const QString& prefix) {
      s += (s.isEmpty() ? "" : " ") + prefix + item->text(0);
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), prefix + "/");
    };
    for (int i = 0; i < tree().topLevelItemCount(); ++i) walk(tree().topLevelItem(i), "");
    return s;
  }
  void Ok() { Click(page, res::kIdOk); }
  void Cancel() { Click(page, res::kIdCancel); }
};

// Two branches: FLY (AIR) and GROUND (TRAIN, BUS, CAR).
void DrawTravelTree(TreeDialog& d) {
  // Expects an empty tree. With nothing selected, Add Sibling makes a top level node; each new
  // node becomes the current one, so the next Add Child goes below it.
  d.Add(res::kButtonTreeAddSibling, "FLY");
  d.Add(res::kButtonTreeAddChild, "AIR");
  // AIR is current here, and a sibling of AIR would land inside FLY. Going back to FLY puts GROUND
  // on the top level.
  d.SelectNode("FLY");
  d.Add(res::kButtonTreeAddSibling, "GROUND");
  d.Add(res::kButtonTreeAddChild, "TRAIN");
  d.Add(res::kButtonTreeAddSibling, "BUS");
  d.Add(res::kButtonTreeAddSibling, "CAR");
}

// The slots share one engine filled with the TravelMode data. Two of them compose texts, or get
// them refused, without running a command; one works on the tree page alone; the last runs
// commands in the engine.
class DiscreteChoiceDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  // The two CREATE commands add the columns the dialogs name later: MODE, the dependent variable
  // of ORDERED and LOGIT, which turns an ALTNUM of 1 into 0 and 4 into 3, and CENS, the censoring
  // variable.
  DiscreteChoiceDialogsTest()
      : EngineAppTest(OracleFile("discrete/travelmode_plain.csv"), 11,
                      {"CREATE;mode=altnum-1$", "CREATE;cens=0$"}) {}

 private Q_SLOTS:
  void DialogTexts();
  void TreeSpecification();
  void EnablingAndValidation();
  // Qt runs the slots in the order they are declared. This one ends by resetting the engine and
  // reading other data, so a slot put after it should not take TravelMode for granted.
  void ThroughTheModelDialog();
};

void DiscreteChoiceDialogsTest::DialogTexts() {
  // Collects the message boxes shown while the rows are composed; the check after the loop wants
  // none, so each row must be a complete and valid input.
  Messages messages;
  CEngineBridge& bridge = engine_->bridge();
  struct Row {
    const char* name;
    // Fills the pages of a fresh command as the row's steps say and returns the command text.
    std::function<QString()> compose;
    QString text;
    // The engine has the form; else it answers 890, or (;ExtremeValue, ;Gompertz) it reads
    // another spelling.
    bool in_script = true;
  };
  // A row of command C: set fills its pages in.
  using Ordered = PageHost<CCommandORDEREDPROBABILITY>;
  using Voskar = PageHost<CCommandVOSKAR>;
  using Mnp = PageHost<CCommandVOSKAR_MPROBIT>;
  using Discrete = PageHost<CCommandDISCRETECHOICE>;
  using Mlogit = PageHost<CCommandLOGIT>;
  // The rows differ only in what more does after the common input MODE on ONE and GCOST. It is
  // captured by copy because the parameter is gone when the row is composed, and it may be empty,
  // hence the test before the call.
  auto ordered = [&bridge](std::function<void(Ordered&)> more) {
    return Composed<CCommandORDEREDPROBABILITY>(bridge, [more](Ordered& h) {
      Type(h.page(0), res::kComboDependent, "MODE");
      ChooseVariables(h.page(0), {"ONE", "GCOST"});
      if (more) more(h);
    });
  };
  // VOSKAR and DISCRETE CHOICE on the four modes, with attributes chosen on Options.
  auto choice = []<class H>(H& h, QStringList attributes) {
    // The lambda is a template because the two page hosts are different types with the same
    // control ids. It leaves the Options page in front, so a row that works on Main first calls
    // Show(0), while one that works on Options can go straight to page 1.
    Type(h.page(0), res::kComboChoiceVariable, "CHOICE");
    Type(h.page(0), res::kEditChoiceNamesFixed, "air,train,bus,car");
    h.Show(1);
    CopyNames(h.page(1), res::kButtonChoiceAttributeCopy, attributes);
  };
  // With an empty attribute list nothing is copied, and the text then has no ;Rhs= at all.
  auto voskar = [&bridge, choice](QStringList attributes, std::function<void(Voskar&)> more) {
    return Composed<CCommandVOSKAR>(bridge, [=](Voskar& h) {
      choice(h, attributes);
      if (more) more(h);
    });
  };
  // Fixed on ONE and GCOST, so every DISCRETE CHOICE row ends up with the same ;Rhs= and shows
  // only what its own steps add.
  auto discrete = [&bridge, choice](std::function<void(Discrete&)> more) {
    return Composed<CCommandDISCRETECHOICE>(bridge, [=](Discrete& h) {
      choice(h, {"ONE", "GCOST"});
      if (more) more(h);
    });
  };
  auto mnp = [&bridge](std::function<void(Mnp&)> more) {
    return Composed<CCommandVOSKAR_MPROBIT>(bridge, [more](Mnp& h) {
      // In this form the choice names and both variable lists are on the first page, so no page
      // change is needed: attributes go to ;Rhs=, and the second copy button fills ;Rh2=.
      QWidget& m = h.page(0);
      Type(m, res::kComboChoiceVariable, "CHOICE");
      Type(m, res::kEditMnpChoiceNames, "air,train,bus,car");
      CopyNames(m, res::kButtonChoiceAttributeCopy, {"GCOST", "WAIT"});
      CopyNames(m, res::kButtonChoiceAscCopy, {"ONE"});
      if (more) more(h);
    });
  };
  auto mlogit = [&bridge](std::function<void(Mlogit&)> more) {
    // The same common input as the ORDERED rows, through the same control ids, on the LOGIT pages.
    return Composed<CCommandLOGIT>(bridge, [more](Mlogit& h) {
      Type(h.page(0), res::kComboDependent, "MODE");
      ChooseVariables(h.page(0), {"ONE", "GCOST"});
      if (more) more(h);
    });
  };
  // The order of the rows matters: those marked in_script must stand in the order of the script's
  // commands, because the two lists are compared place by place.
  const Row rows[] = {
      // ORDERED.
      {"ordered probit", ordered({}), "ORDERED;Lhs=MODE;Rhs=ONE,GCOST$"},
      {"logit and the hazard form write the keyword twice", ordered([](Ordered& h) {
         // Entry 1 of the model list writes ;Logit by itself, and the hazard box writes
         // ;Hazard;Logit whatever the list says. The next row has the list untouched and shows the
         // hazard pair alone.
         h.Show(1);
         Choose(h.page(1), res::kListOrderedModel, 1);
         Click(h.page(1), res::kCheckOrderedHazard);
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Logit;Hazard;Logit$"},
      {"the hazard form drops an earlier heteroscedasticity", ordered([](Ordered& h) {
         // The heteroscedasticity box comes first because it enables the variable list and its
         // button. The hazard box must come before the endpoints, which are disabled without it.
         // In the text neither ;Het nor ;Rh2=INCOME is left.
         h.Show(1);
         QWidget& o = h.page(1);
         Click(o, res::kCheckOrderedHet);
         Select(o, res::kListAvailable, {"INCOME"});
         Click(o, res::kButtonOrderedHetChoose);
         Click(o, res::kCheckOrderedHazard);
         Click(o, res::kCheckOrderedEndpoints);
         Type(o, res::kEditOrderedEndpoints, "0,1,2");
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Hazard;Logit;Endpoints=0,1,2$"},
      {"heteroscedastic variables", ordered([](Ordered& h) {
         // The same steps as in the row above but without the hazard form: now the chosen variable
         // is written.
         h.Show(1);
         Click(h.page(1), res::kCheckOrderedHet);
         Select(h.page(1), res::kListAvailable, {"INCOME"});
         Click(h.page(1), res::kButtonOrderedHetChoose);
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Het;Rh2=INCOME$", false},
      {"proportions without names",
       ordered([](Ordered& h) { Choose(h.page(0), res::kListChoiceDataKind, 1); }),
       "ORDERED;Lhs=;Rhs=ONE,GCOST$"},
      {"proportions without names, censored", ordered([](Ordered& h) {
         // Proportions take ;Lhs= from the names field, which is left empty, so the MODE typed
         // earlier is not written. The censoring variable still follows its comma, which gives
         // ;Lhs=,CENS.
         Choose(h.page(0), res::kListChoiceDataKind, 1);
         h.Show(1);
         Click(h.page(1), res::kCheckOrderedCensor);
         Type(h.page(1), res::kComboOrderedCensor, "CENS");
       }),
       "ORDERED;Lhs=,CENS;Rhs=ONE,GCOST$"},
      {"weights and stratification", ordered([](Ordered& h) {
         // The box for no scaling adds ,N behind the weight variable.
         Click(h.page(0), res::kCheckWeight);
         Type(h.page(0), res::kComboWeight, "INCOME");
         Click(h.page(0), res::kCheckNoScaling);
         h.Show(1);
         Click(h.page(1), res::kCheckStratify);
         Type(h.page(1), res::kComboStratify, "SIZE");
         // The optimization settings belong to a sub-dialog that this test does not open; they are
         // set in the command directly. The switch and the number are both set to get ;Maxit=50.
         h.command.options.optimization.iterations_on = true;
         h.command.options.optimization.max_iterations = 50;
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Wts=INCOME,N;Str=SIZE;Maxit=50$"},
      {"a fixed number of periods", ordered([](Ordered& h) {
         // The fixed number of periods is the panel's preset choice, so only the box and the
         // number are needed.
         h.Show(1);
         Click(h.page(1), res::kCheckOrderedPanel);
         Type(h.page(1), res::kEditOrderedPeriods, "4");
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Pds=4$"},
      {"marginal effects, then the sub-dialogs' texts in their order", ordered([](Ordered& h) {
         // The settings are made in another order than they are written: the Lagrange multiplier
         // test, set last, gives ;Maxit=0 first, then come ;Table= and ;Keep=. The order belongs
         // to the composer, not to the user.
         h.Show(2);
         Click(h.page(2), res::kCheckOrderedMarginal);
         h.command.output.fitted_values.keep = true;
         h.command.output.fitted_values.prediction_name = "ordp";
         h.command.output.model_estimates.table = true;
         h.command.output.model_estimates.table_name = "ord";
         h.command.options.hypothesis_tests.lagrange_multiplier = true;
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Marginal Effects;Maxit=0;Table=ord;Keep=ordp$"},
      {"periods given by a variable", ordered([](Ordered& h) {
         // The panel box has to come first: it enables the two radio buttons, and the second of
         // them exchanges the number field for the variable field.
         h.Show(1);
         Click(h.page(1), res::kCheckOrderedPanel);
         Click(h.page(1), res::kRadioOrderedVaryingPeriods);
         Type(h.page(1), res::kComboOrderedPeriodIndicator, "COUNT");
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;Pds=COUNT$"},
      {"extreme value model and selection", ordered([](Ordered& h) {
         // Entry 2 of the model list gives ;ExtremeValue; entry 1, used above, gives ;Logit.
         h.Show(1);
         Choose(h.page(1), res::kListOrderedModel, 2);
         Click(h.page(1), res::kCheckOrderedSelection);
       }),
       "ORDERED;Lhs=MODE;Rhs=ONE,GCOST;ExtremeValue;Selection$", false},
      // VOSKAR.
      {"VOSKAR on a fixed choice set", voskar({"ONE", "GCOST", "WAIT"}, {}),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST,WAIT$"},
      {"choice based sampling weights",
       voskar({"ONE", "GCOST", "WAIT"},
              [](Voskar& h) {
                // The common steps left Options in front, so Main is shown again before its
                // controls are clicked. The weights are joined to the names by a slash, inside
                // ;Choices=.
                h.Show(0);
                Click(h.page(0), res::kCheckChoiceSampleWeights);
                Type(h.page(0), res::kEditChoiceSampleWeights, ".14,.13,.09,.64");
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car/.14,.13,.09,.64;Rhs=ONE,GCOST,WAIT$"},
      {"the code in brackets before the weights",
       voskar({"ONE"},
              [](Voskar& h) {
                // The weights are entered before the code here, but the text has the code first.
                // The position in ;Choices= does not depend on the order of entry.
                h.Show(0);
                QWidget& m = h.page(0);
                Click(m, res::kCheckChoiceSampleWeights);
                Type(m, res::kEditChoiceSampleWeights, ".14,.13,.09,.64");
                Click(m, res::kCheckChoiceOneLine);
                Type(m, res::kEditChoiceOneLineCode, "1,2,3,4");
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car[1,2,3,4]/.14,.13,.09,.64;Rhs=ONE$"},
      {"a variable choice set: the count after the choice",
       voskar({"ONE", "GCOST"},
              [](Voskar& h) {
                // The radio button comes first because the count and the second names field are
                // disabled while the set is fixed.
                h.Show(0);
                Click(h.page(0), res::kRadioChoiceSetVariable);
                Type(h.page(0), res::kComboChoiceCount, "COUNT");
                Type(h.page(0), res::kEditChoiceNamesVariable, "air,train,bus,car");
              }),
       "VOSKAR;Lhs=CHOICE,COUNT;Choices=air,train,bus,car;Rhs=ONE,GCOST$"},
      {"and the universal set's indicator",
       voskar({"ONE", "GCOST"},
              [](Voskar& h) {
                // The indicator is the third name in ;Lhs=, after the choice and the count, and
                // its field is enabled only once its box is ticked.
                h.Show(0);
                QWidget& m = h.page(0);
                Click(m, res::kRadioChoiceSetVariable);
                Type(m, res::kComboChoiceCount, "COUNT");
                Click(m, res::kCheckChoiceUniversal);
                Type(m, res::kComboChoiceUniversal, "ALTNUM");
                Type(m, res::kEditChoiceNamesVariable, "air,train,bus,car");
              }),
       "VOSKAR;Lhs=CHOICE,COUNT,ALTNUM;Choices=air,train,bus,car;Rhs=ONE,GCOST$"},
      {"proportions write nothing, weights and the tree display",
       voskar({"GCOST"},
              [](Voskar& h) {
                // Entry 1 of the data type list is chosen and leaves no trace in the text, unlike
                // entry 2 in the next row.
                h.Show(0);
                Choose(h.page(0), res::kListChoiceDataType, 1);
                Click(h.page(0), res::kCheckWeight);
                Type(h.page(0), res::kComboWeight, "SIZE");
                h.Show(1);
                // Both lists of the page are filled from the one available list; only the button
                // decides whether a name goes to ;Rhs= or to ;Rh2=.
                CopyNames(h.page(1), res::kButtonChoiceAscCopy, {"ONE", "INCOME"});
                h.Show(2);
                Click(h.page(2), res::kCheckChoiceShowTree);
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Wts=SIZE;Rhs=GCOST;Rh2=ONE,INCOME;ShowTree$"},
      {"frequencies",
       voskar({"ONE"},
              [](Voskar& h) {
                // Entry 2 writes ;Frequencies, between the choices and the lists.
                h.Show(0);
                Choose(h.page(0), res::kListChoiceDataType, 2);
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Frequencies;Rhs=ONE$", false},
      {"no lists; lambda only with the functions, unchanged 0",
       voskar({},
              [](Voskar& h) {
                // The Options page is already in front. No attribute was copied, so the functions
                // stand alone, and the lambda field is left at its preset 0, which is written once
                // the Box-Cox box is ticked.
                QWidget& o = h.page(1);
                Click(o, res::kCheckChoiceUtility);
                TypeLines(o, res::kEditChoiceUtility, "U(air,train,bus)=a+b*gcost");
                Click(o, res::kCheckChoiceBoxCox);
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Model:U(air,train,bus)=a+b*gcost;Lambda=0$",
       false},
      {"a Box-Cox box without the functions writes no lambda",
       voskar({"ONE"},
              [](Voskar& h) {
                // The functions are switched on only to reach the Box-Cox box and its field, then
                // off again. The box keeps its tick and the field its 0.5, yet the text has no
                // lambda.
                QWidget& o = h.page(1);
                Click(o, res::kCheckChoiceUtility);
                Click(o, res::kCheckChoiceBoxCox);
                Type(o, res::kEditChoiceLambda, "0.5");
                Click(o, res::kCheckChoiceUtility);
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE$"},
      {"the nested logit's options in their order",
       voskar({"ONE", "GCOST"},
              [](Voskar& h) {
                // The steps are again not in the order of the text: the Lagrange box gives
                // ;Maxit=0 before ;Describe, and the tree comes after both although it is drawn
                // earlier.
                QWidget& o = h.page(1);
                Click(o, res::kCheckChoiceIvSet);
                Type(o, res::kEditChoiceIvSet, "(FLY,GROUND)=0.8");
                Click(o, res::kCheckChoiceLagrange);
                // Only the switch is set; the level keeps its preset, which is written as
                // ;Output=0.
                h.command.options.optimization.output_on = true;
                // The tree drawn in its dialog, opened by its button.
                AnswerModalDialog([](QWidget* w) {
                  // The answer has to be ready before the button is clicked, since the modal
                  // dialog holds up the click until it is closed. Any widget other than the tree
                  // page is turned down with false.
                  auto* page = dynamic_cast<CCB_VOSKAR_Tree_Page*>(w);
                  if (page == nullptr) return false;
                  TreeDialog d(*page);
                  DrawTravelTree(d);
                  d.Ok();
                  return true;
                });
                // The click returns only after the handler above has drawn the tree and pressed
                // OK; from then on the command has the text that goes into ;Tree=.
                Click(o, res::kButtonTreeSpecification);
                h.Show(2);
                Click(h.page(2), res::kCheckChoiceDescribe);
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST;IVset:(FLY,GROUND)=0.8;"
       "Maxit=0;Describe;Tree=FLY(AIR),GROUND(TRAIN,BUS,CAR);Output=0$"},
      {"every output option",
       voskar({"ONE"},
              [](Voskar& h) {
                // VOSKAR puts an equals sign before the scaling text, as in ;Scale=gcost. DISCRETE
                // CHOICE, further down, writes the text directly behind the word.
                h.Show(0);
                Click(h.page(0), res::kCheckChoiceIia);
                Type(h.page(0), res::kEditChoiceIia, "air");
                Click(h.page(0), res::kCheckChoiceScaling);
                Type(h.page(0), res::kEditChoiceScaling, "gcost");
                h.Show(1);
                Click(h.page(1), res::kCheckChoiceLabels);
                Type(h.page(1), res::kEditChoiceLabels, "cost");
                h.Show(2);
                QWidget& u = h.page(2);
                Click(u, res::kCheckChoiceCovariance);
                Click(u, res::kCheckChoiceCrosstab);
                Click(u, res::kCheckChoicePredictions);
                // The effects box must be ticked before the weighted effects box, which is
                // disabled without it.
                Click(u, res::kCheckChoiceEffects);
                Type(u, res::kEditChoiceEffects, "gcost(*)");
                Click(u, res::kCheckChoiceWeightedEffects);
                Click(u, res::kCheckChoiceEffectsAtMeans);
                // Each entry is a box, the name field that this box enables, and the name to type.
                // The loop therefore clicks before it types. The seven names come out in the order
                // of this table.
                const std::tuple<int, int, const char*> keeps[] = {
                    {res::kCheckChoiceBranchIv, res::kEditChoiceBranchIv, "ivb"},
                    {res::kCheckChoiceLimbIv, res::kEditChoiceLimbIv, "ivl"},
                    {res::kCheckChoiceTrunkIv, res::kEditChoiceTrunkIv, "ivt"},
                    {res::kCheckChoiceProbabilities, res::kEditChoiceProbabilities, "p"},
                    {res::kCheckChoiceBranchProbabilities, res::kEditChoiceBranchProbabilities,
                     "cp"},
                    {res::kCheckChoiceUtilities, res::kEditChoiceUtilities, "u"},
                    {res::kCheckKeepTable, res::kEditTableName, "vk"}};
                for (const auto& [box, edit, name] : keeps) {
                  Click(u, box);
                  Type(u, edit, name);
                }
              }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;IAS=air;Scale=gcost;Attr=cost;Rhs=ONE;PrintVC;"
       "Crosstab;List;"
       "Effects:gcost(*);Pwt;Means;IVB=ivb;IVL=ivl;IVT=ivt;Prob=p;Cprob=cp;Utility=u;Table=vk$",
       false},
      // Multinomial probit, HEV and RPL.
      {"the multinomial probit", mnp({}),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=GCOST,WAIT;Rh2=ONE;MNP$"},
      {"its points, correlations, deviations and heterogeneity", mnp([](Mnp& h) {
         // The points, correlations and deviations are written as typed, brackets included. Only
         // the heterogeneity variable comes from a list, which needs its box ticked first.
         h.Show(1);
         QWidget& o = h.page(1);
         Click(o, res::kCheckMnpPoints);
         Type(o, res::kEditMnpPoints, "25");
         Click(o, res::kCheckMnpCorrelation);
         Type(o, res::kEditMnpCorrelation, "0.2,0,0,0,0,0");
         Click(o, res::kCheckMnpDeviations);
         Type(o, res::kEditMnpDeviations, "(1),1,1,1");
         Click(o, res::kCheckMnpHeterogeneity);
         Select(o, res::kListAvailable, {"INCOME"});
         Click(o, res::kButtonMnpHeterogeneityChoose);
       }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=GCOST,WAIT;Rh2=ONE;MNP;Pts=25;"
       "Cor=0.2,0,0,0,0,0;SDV=(1),1,1,1;Hfn=INCOME$"},
      {"HEV drops the probit's settings", mnp([](Mnp& h) {
         // The points are set while the probit is still the chosen model; entry 1 then turns to
         // HEV and ;Pts=25 is gone from the text. The box for the kept parameters is ticked as
         // well, but only the RPL row below writes ;Parameters.
         h.Show(1);
         QWidget& o = h.page(1);
         Click(o, res::kCheckMnpPoints);
         Type(o, res::kEditMnpPoints, "25");
         Choose(o, res::kListMnpModel, 1);
         Click(o, res::kCheckHevDeviations);
         Type(o, res::kEditHevDeviations, "(air,train)=1");
         h.Show(2);
         Click(h.page(2), res::kCheckMnpParameters);
       }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=GCOST,WAIT;Rh2=ONE;HET;IVSET:(air,train)="
       "1$"},
      {"RPL with an empty heterogeneity list", mnp([](Mnp& h) {
         // An RPL means box without a variable is accepted and leaves the bare ;RPL. The probit's
         // heterogeneity box without a variable is refused instead, as EnablingAndValidation
         // checks.
         h.Show(1);
         Choose(h.page(1), res::kListMnpModel, 2);
         Click(h.page(1), res::kCheckRplMeans);
       }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=GCOST,WAIT;Rh2=ONE;RPL$", false},
      {"RPL's own settings, and the kept parameters", mnp([](Mnp& h) {
         // The first click ticks the probit's own correlation box, which no longer counts after
         // the change to RPL. The ;Cor in the text, without values, comes from RPL's box. RPL also
         // has its own list of available variables.
         h.Show(1);
         QWidget& o = h.page(1);
         Click(o, res::kCheckMnpCorrelation);
         Choose(o, res::kListMnpModel, 2);
         Click(o, res::kCheckRplMeans);
         Select(o, res::kListRplAvailable, {"INCOME"});
         Click(o, res::kButtonRplMeansChoose);
         Click(o, res::kCheckRplPoints);
         Type(o, res::kEditRplPoints, "10");
         Click(o, res::kCheckRplCorrelated);
         Click(o, res::kCheckRplFunctions);
         Type(o, res::kEditRplFunctions, "gcost(n)");
         h.Show(2);
         Click(h.page(2), res::kCheckMnpParameters);
         Click(h.page(2), res::kCheckChoicePredictions);
       }),
       "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=GCOST,WAIT;Rh2=ONE;RPL=INCOME;Pts=10;"
       "Cor;Parameters;Fcn=gcost(n);List$",
       false},
      {"written functions with their lambda key", mnp([](Mnp& h) {
         // The radio button takes the place of both lists, so ;Rhs= and ;Rh2= disappear although
         // the common steps filled them. Here ;Frequencies and ;Attr= stand before ;Choices=, in
         // VOSKAR's own form after it. The key of the lambda is also spelled differently from
         // VOSKAR's, and the comparison is letter by letter.
         QWidget& m = h.page(0);
         Click(m, res::kRadioMnpFunctions);
         Type(m, res::kEditChoiceUtility, "U(air,train,bus)=a+b*gcost");
         Click(m, res::kCheckChoiceBoxCox);
         Choose(m, res::kListChoiceDataType, 2);
         Click(m, res::kCheckChoiceLabels);
         Type(m, res::kEditChoiceLabels, "1");
       }),
       "VOSKAR;Lhs=CHOICE;Frequencies;Attr=1;Choices=air,train,bus,car;"
       "Model:U(air,train,bus)=a+b*gcost;Labmda=0;MNP$",
       false},
      // DISCRETE CHOICE.
      {"DISCRETE CHOICE", discrete({}),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST$"},
      {"ranks without the IIA test and the scaling", discrete([](Discrete& h) {
         // The test and the scaling are filled in first, while they are still enabled. Entry 3,
         // ranks, then disables them, and what was typed is left out of the text.
         h.Show(0);
         QWidget& m = h.page(0);
         Click(m, res::kCheckChoiceIia);
         Type(m, res::kEditChoiceIia, "air");
         Click(m, res::kCheckChoiceScaling);
         Type(m, res::kEditChoiceScaling, "(gcost)=0.5,1.5,5");
         Choose(m, res::kListChoiceDataType, 3);
       }),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;Ranks;Rhs=ONE,GCOST$"},
      {"the scaling right after ;Scale", discrete([](Discrete& h) {
         // The typed text begins with its own bracket and follows ;Scale without an equals sign.
         h.Show(0);
         Click(h.page(0), res::kCheckChoiceScaling);
         Type(h.page(0), res::kEditChoiceScaling, "(gcost,wait)=0.5,1.5,5");
       }),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;Scale(gcost,wait)=0.5,1.5,5;"
       "Rhs=ONE,GCOST$"},
      {"best then worst", discrete([](Discrete& h) {
         // One entry of the list writes two specifications, ;BestWorst and ;Seq=BW.
         h.Show(0);
         Choose(h.page(0), res::kListChoiceDataType, 5);
       }),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;BestWorst;Seq=BW;Rhs=ONE,GCOST$"},
      {"a variable set writes the names last exchanged", discrete([](Discrete& h) {
         // In this command the second names field is enabled only while the indicator's box is
         // ticked, so the box is needed to type the names at all.
         h.Show(0);
         QWidget& m = h.page(0);
         Click(m, res::kRadioChoiceSetVariable);
         Type(m, res::kComboChoiceCount, "COUNT");
         Click(m, res::kCheckChoiceUniversal);
         Type(m, res::kComboChoiceUniversal, "ALTNUM");
         Type(m, res::kEditChoiceNamesVariable, "air,train,bus,car");
         // Leaving the page and coming back makes the pages exchange their contents with the
         // command, which stores the names. The box is then switched off: ALTNUM leaves ;Lhs= and
         // the field is disabled, but the stored names are still written.
         h.Show(1);
         h.Show(0);
         Click(m, res::kCheckChoiceUniversal);
         QVERIFY(!Enabled(m, res::kEditChoiceNamesVariable));
       }),
       "DISCRETECHOICE;Lhs=CHOICE,COUNT;Choices=air,train,bus,car;Rhs=ONE,GCOST$"},
      {"sequential and conditional, Box-Cox's key", discrete([](Discrete& h) {
         // Here the functions are written in addition to the attribute list, so ;Rhs= and ;Model:
         // stand side by side. The Lagrange multiplier test set at the end again gives ;Maxit=0.
         QWidget& o = h.page(1);
         Click(o, res::kCheckDiscreteSequential);
         Click(o, res::kCheckDiscreteConditional);
         Choose(o, res::kListDiscreteModelType, 1);
         Click(o, res::kCheckChoiceUtility);
         TypeLines(o, res::kEditChoiceUtility, "U(air)=a");
         Click(o, res::kCheckChoiceBoxCox);
         Type(o, res::kEditChoiceLambda, "0.5");
         h.command.options.hypothesis_tests.lagrange_multiplier = true;
       }),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;Sequential;Conditional;"
       "Rhs=ONE,GCOST;Model:U(air)=a;Labmda=0.5;Maxit=0$",
       false},
      {"no limb or trunk IVs here", discrete([](Discrete& h) {
         // The effects box is ticked with nothing typed, which still writes ;Effects: with an
         // empty list, and ;Means follows it. The probabilities are clicked first but written
         // last.
         h.Show(2);
         QWidget& u = h.page(2);
         Click(u, res::kCheckChoiceProbabilities);
         Type(u, res::kEditChoiceProbabilities, "p");
         Click(u, res::kCheckChoiceEffects);
         Click(u, res::kCheckChoiceEffectsAtMeans);
       }),
       "DISCRETECHOICE;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST;Effects:;Means;"
       "Prob=p$",
       false},
      // Multinomial LOGIT.
      {"multinomial logit", mlogit({}), "LOGIT;Lhs=MODE;Rhs=ONE,GCOST$"},
      {"the scale needs the GME box",
       mlogit([](Mlogit& h) { Click(h.page(0), res::kCheckMlogitScale); }),
       "LOGIT;Lhs=MODE;Rhs=ONE,GCOST$"},
      {"GME last, after the optimization", mlogit([](Mlogit& h) {
         // The scale box is ticked first and has no effect until the GME box joins it. The 3 in
         // ;GME=3 is the preset number of support points, which this row does not touch.
         Click(h.page(0), res::kCheckMlogitScale);
         Click(h.page(0), res::kCheckMlogitGme);
         h.command.options.optimization.iterations_on = true;
         h.command.options.optimization.max_iterations = 100;
       }),
       "LOGIT;Lhs=MODE;Rhs=ONE,GCOST;Maxit=100;GME=3;SCALE=1/N$"},
      {"proportions without names",
       mlogit([](Mlogit& h) { Choose(h.page(0), res::kListChoiceDataKind, 1); }),
       "LOGIT;Lhs=;Rhs=ONE,GCOST$"},
      {"its options", mlogit([](Mlogit& h) {
         Click(h.page(0), res::kCheckWeight);
         Type(h.page(0), res::kComboWeight, "INCOME");
         h.Show(1);
         // The last of the four boxes enables the name field, so the name can only be typed after
         // the loop.
         for (int id : {res::kCheckMlogitChoiceBased, res::kCheckMlogitMarginal,
                        res::kCheckMlogitCovariance, res::kCheckMlogitTable})
           Click(h.page(1), id);
         Type(h.page(1), res::kEditMlogitTable, "mlog");
       }),
       "LOGIT;Lhs=MODE;Rhs=ONE,GCOST;Wts=INCOME;Choice;Marginal Effects;PrintVC;Table=mlog$"},
      {"the Burr form", mlogit([](Mlogit& h) {
         // The Burr box alone adds ;Model=Burr at the end of the text.
         h.Show(1);
         Click(h.page(1), res::kCheckMlogitBurr);
       }),
       "LOGIT;Lhs=MODE;Rhs=ONE,GCOST;Model=Burr$", false},
  };
  // Collects the texts in table order. A new row marked in_script therefore needs the same command
  // at the same place in the script, and the other way round.
  QStringList script;
  for (const Row& row : rows) {
    const QString text = row.compose();
    // The message carries the row's name and the text it really gave, because the rows share this
    // one line. The loop stops at the first row that differs.
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    if (row.in_script) script << text;
  }
  // A message shown by any row fails here, even when its text was right.
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  // The script runs exactly the texts of the forms the engine has.
  QCOMPARE(ScriptCommands(), script);
}

void DiscreteChoiceDialogsTest::TreeSpecification() {
  // One page serves all the blocks below, and each block opens it with the tree the block before
  // it left. They cannot be reordered or removed one by one.
  CCB_VOSKAR_Tree_Page page;
  QCOMPARE(page.GetTreeText(), QString());
  // Depth 2: the top level in "(" and ")".
  {
    TreeDialog d(page);
    QCOMPARE(page.windowTitle(), QString("Tree Specification"));
    // Nothing selected: Rename and Remove are off, Remove would otherwise empty the tree.
    QCOMPARE(States(page, {res::kButtonTreeAddSibling, res::kButtonTreeAddChild,
                           res::kButtonTreeRename, res::kButtonTreeRemove}),
             QString("1100"));
    // The last node drawn, CAR, stays current, which is what enables Rename and Remove.
    DrawTravelTree(d);
    QCOMPARE(States(page, {res::kButtonTreeRename, res::kButtonTreeRemove}), QString("11"));
    d.Ok();
  }
  QCOMPARE(page.GetTreeText(), QString(";Tree=FLY(AIR),GROUND(TRAIN,BUS,CAR)"));
  // Reopening shows the tree of the last OK; a collapsed node keeps its descendants in the
  // text and in the stored tree; Cancel keeps both.
  {
    TreeDialog d(page);
    QCOMPARE(d.Shape(), QString("FLY /AIR GROUND /TRAIN /BUS /CAR"));
    d.tree().collapseAll();
    d.Ok();
  }
  QCOMPARE(page.GetTreeText(), QString(";Tree=FLY(AIR),GROUND(TRAIN,BUS,CAR)"));
  {
    TreeDialog d(page);
    QCOMPARE(d.Shape(), QString("FLY /AIR GROUND /TRAIN /BUS /CAR"));
    // Removing a branch takes its three alternatives along. This happens in the widget only; the
    // stored tree changes with OK, so Cancel leaves the text as it was.
    d.SelectNode("GROUND");
    Click(page, res::kButtonTreeRemove);
    QCOMPARE(d.Shape(), QString("FLY /AIR"));
    d.Cancel();
  }
  QCOMPARE(page.GetTreeText(), QString(";Tree=FLY(AIR),GROUND(TRAIN,BUS,CAR)"));
  {
    TreeDialog d(page);
    QCOMPARE(d.Shape(), QString("FLY /AIR GROUND /TRAIN /BUS /CAR"));
    // A click on no node clears the selection.
    d.SelectNode("BUS");
    // The point two pixels inside the lower right corner lies clear of the few rows of this tree,
    // so the click meets no node.
    QTest::mouseClick(d.tree().viewport(), Qt::LeftButton, {},
                      d.tree().viewport()->rect().bottomRight() - QPoint(2, 2));
    QVERIFY(d.tree().selectedItems().isEmpty());
    QVERIFY(!Enabled(page, res::kButtonTreeRemove));
    // Everything removed: an empty tree gives no text.
    for (const char* top : {"FLY", "GROUND"}) {
      d.SelectNode(top);
      Click(page, res::kButtonTreeRemove);
    }
    d.Ok();
  }
  QCOMPARE(page.GetTreeText(), QString());
  // The text is empty for an empty tree, so the stored records are checked as well: nothing of the
  // old tree may remain for the next opening.
  QVERIFY(page.node_records().empty());
  // Depth 3 and 4; a fifth level cannot be made; labels stop at 8 characters; the default
  // labels are written as they stand.
  {
    TreeDialog d(page);
    QCOMPARE(d.Shape(), QString());
    // In an empty tree Add Child also makes a top level node. The next two clicks go down one
    // level each: L1, then B1 below it, then a.
    d.Add(res::kButtonTreeAddChild, "L1");
    d.Add(res::kButtonTreeAddChild, "B1");
    d.Add(res::kButtonTreeAddChild, "a");
    d.Add(res::kButtonTreeAddSibling, "b");
    // The current node is b, on the third level, so B1 has to be selected before B2 can be added
    // beside it. L1 is selected further down for the same reason.
    d.SelectNode("B1");
    d.Add(res::kButtonTreeAddSibling, "B2");
    d.Add(res::kButtonTreeAddChild, "c");
    d.SelectNode("L1");
    d.Add(res::kButtonTreeAddSibling, "L2");
    d.Add(res::kButtonTreeAddChild, "B3");
    d.Add(res::kButtonTreeAddChild, "d");
    d.Ok();
  }
  // With three levels the top level is closed in square brackets and the one below it in round
  // ones; the lowest level is a plain list with commas.
  QCOMPARE(page.GetTreeText(), QString(";Tree=L1[B1(a,b),B2(c)],L2[B3(d)]"));
  {
    TreeDialog d(page);
    for (const char* top : {"L1", "L2"}) {
      d.SelectNode(top);
      Click(page, res::kButtonTreeRemove);
    }
    d.Add(res::kButtonTreeAddChild, "T");
    d.Add(res::kButtonTreeAddChild, "L");
    d.Add(res::kButtonTreeAddChild, "B");
    // The current node B is on the third level, so one more child is still possible. After it the
    // button is off.
    QVERIFY(Enabled(page, res::kButtonTreeAddChild));
    // Eleven characters are typed and the editor takes the first eight, so the node is called
    // ABCDEFGH.
    d.Add(res::kButtonTreeAddChild, "ABCDEFGHIJK");
    QVERIFY(!Enabled(page, res::kButtonTreeAddChild));
    // The handler is called directly because the button is disabled and a click would not reach
    // it. A node made here would show up in the shape checked below.
    page.OnAddChild();  // does nothing at depth 4
    // The limit concerns the depth only: another node on the fourth level is allowed.
    d.Add(res::kButtonTreeAddSibling, "y");
    QCOMPARE(d.Shape(), QString("T /L //B ///ABCDEFGH ///y"));
    d.SelectNode("T");
    QVERIFY(Enabled(page, res::kButtonTreeAddChild));
    // Both edits end with Escape, so the nodes keep the labels they were made with: Enter name for
    // the sibling and New node for the child below it.
    Click(page, res::kButtonTreeAddSibling);
    EndEdit(d.tree(), {}, true);
    Click(page, res::kButtonTreeAddChild);
    EndEdit(d.tree(), {}, true);
    d.Ok();
  }
  // The kind of bracket follows the depth of the whole tree, not that of the single branch: Enter
  // name has only one level below it but gets the curly brackets that T needs with its three.
  QCOMPARE(page.GetTreeText(), QString(";Tree=T{L[B(ABCDEFGH,y)]},Enter name{New node}"));
  // One level.
  {
    TreeDialog d(page);
    // Empties the widget only, not the stored tree; the OK below then replaces the stored tree
    // with the three new nodes.
    d.tree().clear();
    for (const char* label : {"a", "b", "c"}) d.Add(res::kButtonTreeAddSibling, label);
    d.Ok();
  }
  // A single level has no brackets at all.
  QCOMPARE(page.GetTreeText(), QString(";Tree=a,b,c"));
}

void DiscreteChoiceDialogsTest::EnablingAndValidation() {
  // Gathers the words of every refusal in this slot, in order. Each Compose that gives refused
  // adds one, so an added or moved check also changes the list at the end.
  Messages messages;
  CEngineBridge& bridge = engine_->bridge();
  // ORDERED: the data kind, the hazard form against heteroscedasticity, the panel.
  {
    PageHost<CCommandORDEREDPROBABILITY> h(bridge);
    QCOMPARE(h.dialog->windowTitle(), QString("ORDERED"));
    QWidget& m = h.page(0);
    // States gives one digit for each id, in the order listed, with 1 for an enabled control.
    QCOMPARE(States(m, {res::kComboDependent, res::kEditChoiceProportions}), QString("10"));
    Choose(m, res::kListChoiceDataKind, 1);
    QCOMPARE(States(m, {res::kComboDependent, res::kEditChoiceProportions}), QString("01"));
    // The proportions are chosen and their names are empty, but the message is about the missing
    // regressor: the empty names are not refused, which is why the table can have ;Lhs= with
    // nothing behind it.
    QCOMPARE(h.Compose(), QString("refused"));  // no regressor
    ChooseVariables(m, {"ONE"});
    h.Show(1);
    QWidget& o = h.page(1);
    const std::initializer_list<int> het = {res::kCheckOrderedHet, res::kListOrderedHet,
                                            res::kListAvailable, res::kButtonOrderedHetChoose};
    QCOMPARE(States(o, het), QString("1000"));
    Click(o, res::kCheckOrderedHet);
    QCOMPARE(States(o, het), QString("1111"));
    QCOMPARE(h.Compose(), QString("refused"));  // no heteroscedastic variable
    // The hazard form disables even the box for heteroscedasticity but does not clear its tick.
    // When the form is switched off below, all four controls are back at once.
    Click(o, res::kCheckOrderedHazard);
    QCOMPARE(States(o, het), QString("0000"));
    QCOMPARE(States(o, {res::kCheckOrderedEndpoints, res::kEditOrderedEndpoints}), QString("10"));
    Click(o, res::kCheckOrderedEndpoints);
    QCOMPARE(States(o, {res::kEditOrderedEndpoints}), QString("1"));
    Click(o, res::kCheckOrderedHazard);
    QCOMPARE(States(o, het), QString("1111"));
    // The endpoints box was ticked a moment ago; without the hazard form both it and its field are
    // disabled all the same.
    QCOMPARE(States(o, {res::kCheckOrderedEndpoints, res::kEditOrderedEndpoints}), QString("00"));
    // The box is cleared because its empty variable list would be refused first and hide the
    // messages of the panel and the censoring.
    Click(o, res::kCheckOrderedHet);
    const std::initializer_list<int> panel = {
        res::kRadioOrderedFixedPeriods, res::kRadioOrderedVaryingPeriods, res::kEditOrderedPeriods,
        res::kComboOrderedPeriodIndicator};
    QCOMPARE(States(o, panel), QString("0000"));
    Click(o, res::kCheckOrderedPanel);
    QCOMPARE(States(o, panel), QString("1110"));
    Click(o, res::kRadioOrderedVaryingPeriods);
    QCOMPARE(States(o, panel), QString("1101"));
    QCOMPARE(h.Compose(), QString("refused"));  // no period indicator
    // Switching the panel off takes away its missing indicator, so the next refusal can only come
    // from the censoring variable.
    Click(o, res::kCheckOrderedPanel);
    Click(o, res::kCheckOrderedCensor);
    QCOMPARE(h.Compose(), QString("refused"));  // no censoring variable
  }
  // VOSKAR: the choice set rule; DISCRETE CHOICE: a variable set's names follow the indicator,
  // and ranked data switch the test and the scaling off.
  {
    PageHost<CCommandVOSKAR> v(bridge);
    PageHost<CCommandDISCRETECHOICE> d(bridge);
    // The first three controls belong to the fixed choice set and the last four to the variable
    // one, so a change of the radio button turns the groups over.
    const std::initializer_list<int> set = {
        res::kEditChoiceNamesFixed,   res::kCheckChoiceSampleWeights, res::kCheckChoiceOneLine,
        res::kComboChoiceCount,       res::kCheckChoiceUniversal,     res::kComboChoiceUniversal,
        res::kEditChoiceNamesVariable};
    QCOMPARE(States(v.page(0), set), QString("1110000"));
    QCOMPARE(States(d.page(0), set), QString("1110000"));
    for (QWidget* m : {&v.page(0), &d.page(0)}) Click(*m, res::kRadioChoiceSetVariable);
    // The two commands differ in the last digit: VOSKAR enables the names of a variable set at
    // once, DISCRETE CHOICE only together with the indicator's box.
    QCOMPARE(States(v.page(0), set), QString("0001101"));
    QCOMPARE(States(d.page(0), set), QString("0001100"));
    for (QWidget* m : {&v.page(0), &d.page(0)}) Click(*m, res::kCheckChoiceUniversal);
    QCOMPARE(States(v.page(0), set), QString("0001111"));
    QCOMPARE(States(d.page(0), set), QString("0001111"));
    QWidget& m = d.page(0);
    Click(m, res::kCheckChoiceIia);
    QCOMPARE(States(m, {res::kCheckChoiceIia, res::kEditChoiceIia, res::kCheckChoiceScaling,
                        res::kEditChoiceScaling}),
             QString("1110"));
    Choose(m, res::kListChoiceDataType, 3);
    QCOMPARE(States(m, {res::kCheckChoiceIia, res::kEditChoiceIia, res::kCheckChoiceScaling,
                        res::kEditChoiceScaling}),
             QString("0000"));
    // Entry 4 enables the test again, and its field too, which shows that the ranks only disabled
    // the box and left its tick.
    Choose(m, res::kListChoiceDataType, 4);
    QCOMPARE(States(m, {res::kCheckChoiceIia, res::kEditChoiceIia}), QString("11"));
    // The words: the choice variable, the universal set's indicator, the count variable.
    QCOMPARE(v.Compose(), QString("refused"));
    // One field is filled at a time, so each Compose gets one check further: first the choice
    // variable, then the universal set's indicator, then the count.
    Type(v.page(0), res::kComboChoiceVariable, "choice");
    QCOMPARE(v.Compose(), QString("refused"));
    Type(v.page(0), res::kComboChoiceUniversal, "ALTNUM");
    QCOMPARE(v.Compose(), QString("refused"));
    Type(v.page(0), res::kComboChoiceCount, "COUNT");
    // Options: the attribute lists copy without doubles and delete; Box-Cox with the functions.
    v.Show(1);
    QWidget& o = v.page(1);
    CopyNames(o, res::kButtonChoiceAttributeCopy, {"GCOST", "WAIT"});
    // WAIT is already in the list and is passed over, while ONE is added at the end. The other
    // list may take WAIT as well, because doubles are looked for only within one list.
    CopyNames(o, res::kButtonChoiceAttributeCopy, {"WAIT", "ONE"});
    CopyNames(o, res::kButtonChoiceAscCopy, {"WAIT"});
    QCOMPARE(Items(*Control<QTreeWidget>(o, res::kListChoiceAttributes)),
             (QStringList{"GCOST", "WAIT", "ONE"}));
    // Copying does not take names out of the available list: it still has all 14.
    QCOMPARE(Items(*Control<QTreeWidget>(o, res::kListAvailable)).size(), 14);
    Select(o, res::kListChoiceAttributes, {"GCOST"});
    Click(o, res::kButtonChoiceAttributeDelete);
    const std::initializer_list<int> utility = {res::kEditChoiceUtility, res::kCheckChoiceBoxCox,
                                                res::kEditChoiceLambda};
    QCOMPARE(States(o, utility), QString("000"));
    Click(o, res::kCheckChoiceUtility);
    QCOMPARE(States(o, utility), QString("110"));
    Click(o, res::kCheckChoiceBoxCox);
    QCOMPARE(States(o, utility), QString("111"));
    // A lambda that is not a number is refused while the functions are on. The valid 0.25 typed
    // next then stays out of the text, because the functions are switched off again.
    Type(o, res::kEditChoiceLambda, "x");
    QCOMPARE(v.Compose(), QString("refused"));
    Type(o, res::kEditChoiceLambda, "0.25");
    Click(o, res::kCheckChoiceUtility);
    QCOMPARE(States(o, utility), QString("000"));
    // The choice variable is written as it was typed, in small letters. The choice names were left
    // empty, which gives ;Choices= and no message.
    QCOMPARE(v.Compose(),
             QString("VOSKAR;Lhs=choice,COUNT,ALTNUM;Choices=;Rhs=WAIT,ONE;Rh2=WAIT$"));
    // Output: each name follows its box and takes at most 8 characters.
    v.Show(2);
    QWidget& u = v.page(2);
    QCOMPARE(States(u, {res::kEditChoiceLimbIv, res::kCheckChoiceWeightedEffects}), QString("00"));
    Click(u, res::kCheckChoiceLimbIv);
    Click(u, res::kCheckChoiceEffects);
    QCOMPARE(States(u, {res::kEditChoiceLimbIv, res::kCheckChoiceWeightedEffects}), QString("11"));
    QCOMPARE(Control<QLineEdit>(u, res::kEditChoiceLimbIv)->maxLength(), 8);
  }
  // VOSKAR's MNP, HEV and RPL: the utility form; each model shows its own group only.
  {
    PageHost<CCommandVOSKAR_MPROBIT> h(bridge);
    QCOMPARE(h.dialog->windowTitle(), QString("VOSKAR (Multnomial Probit, HEV, RPL)"));
    QWidget& m = h.page(0);
    const std::initializer_list<int> form = {res::kListChoiceAttributes, res::kButtonChoiceAscCopy,
                                             res::kCheckChoiceBoxCox, res::kEditChoiceUtility,
                                             res::kEditChoiceLambda};
    // The form starts with the lists. The radio button below turns the first four digits round,
    // and the lambda field additionally waits for the Box-Cox box.
    QCOMPARE(States(m, form), QString("11000"));
    Type(m, res::kComboChoiceVariable, "CHOICE");
    QCOMPARE(h.Compose(), QString("refused"));  // ;Rhs= is always written: a list is needed
    Click(m, res::kRadioMnpFunctions);
    QCOMPARE(States(m, form), QString("00110"));
    Click(m, res::kCheckChoiceBoxCox);
    QCOMPARE(States(m, form), QString("00111"));
    h.Show(1);
    QWidget& o = h.page(1);
    auto shown = [&o](std::initializer_list<int> ids) {
      QString s;
      // isVisibleTo asks whether the control would be seen if the page were, so the answer depends
      // only on the groups hidden inside the page.
      for (int id : ids) s += Control<QWidget>(o, id)->isVisibleTo(&o) ? '1' : '0';
      return s;
    };
    // Each group is paired with one control inside it, so the digits must change in pairs as the
    // model changes.
    const std::initializer_list<int> groups = {res::kGroupMnp, res::kListMnpHeterogeneity,
                                               res::kGroupHev, res::kEditHevDeviations,
                                               res::kGroupRpl, res::kListRplMeans};
    QCOMPARE(shown(groups), QString("110000"));
    Click(o, res::kCheckMnpHeterogeneity);
    QCOMPARE(h.Compose(), QString("refused"));  // no heterogeneity variable
    // The heterogeneity box is still ticked and still has no variable, but with HEV its group is
    // hidden and the same input is accepted. The functions were left empty too, which writes a
    // bare ;Model: without a message.
    Choose(o, res::kListMnpModel, 1);
    QCOMPARE(shown(groups), QString("001100"));
    // The hidden list is not asked for.
    QCOMPARE(h.Compose(), QString("VOSKAR;Lhs=CHOICE;Choices=;Model:;Labmda=0;HET$"));
    Choose(o, res::kListMnpModel, 2);
    QCOMPARE(shown(groups), QString("000011"));
    QCOMPARE(States(o, {res::kListRplMeans, res::kListRplAvailable, res::kEditRplPoints}),
             QString("000"));
    // The means box enables the two lists of its own only; the points field waits for the points
    // box.
    Click(o, res::kCheckRplMeans);
    QCOMPARE(States(o, {res::kListRplMeans, res::kListRplAvailable, res::kEditRplPoints}),
             QString("110"));
  }
  // LOGIT: the table name follows its box; the support points must be a number.
  {
    PageHost<CCommandLOGIT> h(bridge);
    QCOMPARE(h.dialog->windowTitle(),
             QString("LOGIT (Multinomial and Generalized Maximum Entropy)"));
    QCOMPARE(ControlText(h.page(0), res::kEditMlogitSupportPoints), QString("3"));
    Type(h.page(0), res::kComboDependent, "MODE");
    ChooseVariables(h.page(0), {"ONE"});
    // The GME box is not ticked yet, and the wrong number is refused all the same: the field is
    // checked whether it will be written or not.
    Type(h.page(0), res::kEditMlogitSupportPoints, "many");
    QCOMPARE(h.Compose(), QString("refused"));
    Type(h.page(0), res::kEditMlogitSupportPoints, "5");
    Click(h.page(0), res::kCheckMlogitGme);
    h.Show(1);
    QVERIFY(!Enabled(h.page(1), res::kEditMlogitTable));
    // The box enables the name field, and with no name typed the text has ;Table= with nothing
    // behind it.
    Click(h.page(1), res::kCheckMlogitTable);
    QVERIFY(Enabled(h.page(1), res::kEditMlogitTable));
    QCOMPARE(Control<QLineEdit>(h.page(1), res::kEditMlogitTable)->maxLength(), 8);
    QCOMPARE(h.Compose(), QString("LOGIT;Lhs=MODE;Rhs=ONE;Table=;GME=5$"));
  }
  // The eleven refusals above in their order, one message each. A further or a missing message
  // fails just like a wrong word.
  QCOMPARE(messages.shown, (QStringList{
                               "Please specify at least one independent variable.",
                               "Please specify at least one heteroscedastic variable.",
                               "Please specify a period indicator variable.",
                               "Please specify a censor variable.",
                               "Please specify a choice variable.",
                               "Please specify a universal choice set variable.",
                               "Please specify a count variable.",
                               "Please enter a number.",
                               "Please specify at least one Attribute variable.",
                               "Please specify at least one covariance heterogeneity variable.",
                               "Please enter an integer.",
                           }));
}

void DiscreteChoiceDialogsTest::ThroughTheModelDialog() {
  // Catches the dialogs' own words about missing input. The engine's errors arrive in e.boxes
  // instead, so this list must stay empty even for the command that fails.
  Messages messages;
  EngineApp& e = *engine_;
  ModelDialogServices services;
  services.bridge = &e.bridge();
  // VOSKAR on TravelMode: it runs, closes, and prints what its script test prints.
  {
    // The command is declared before the dialog, which holds a pointer to it, so it is destroyed
    // after the dialog.
    CCommandVOSKAR command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Type(command.main, res::kComboChoiceVariable, "CHOICE");
    Type(command.main, res::kEditChoiceNamesFixed, "air,train,bus,car");
    QVERIFY(dialog.tab_control().SelectPage(1));
    CopyNames(command.options, res::kButtonChoiceAttributeCopy, {"ONE", "GCOST", "WAIT"});
    QVERIFY(dialog.tab_control().SelectPage(2));
    Click(command.output, res::kCheckChoiceShowTree);
    // The engine's output grows through the whole slot. The count taken here separates the lines
    // this command prints from those before it.
    const std::size_t before = e.output.lines.size();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(),
             QString("VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST,WAIT;ShowTree$"));
    // The result 0 goes with a closed dialog; the block below has the result 1 and a dialog that
    // stays open.
    QCOMPARE(dialog.last_result(), 0);
    QVERIFY(!dialog.isVisible());
    const QStringList expected =
        ExpectedSection("voskar_travelmode.expected",
                        "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Show$");
    // Keeps the comparison below from passing on two empty lists if the section is not found under
    // this command.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Results(e.LinesFrom(before)), Results(expected));
  }
  // A form the engine does not have yet: its message, and the dialog stays with its input.
  {
    CCommandVOSKAR command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Type(command.main, res::kComboChoiceVariable, "CHOICE");
    Type(command.main, res::kEditChoiceNamesFixed, "air,train,bus,car");
    Choose(command.main, res::kListChoiceDataType, 2);
    // Cleared so that the first box read below is the one this command causes.
    e.boxes.shown.clear();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(),
             QString("VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Frequencies$"));
    QCOMPARE(dialog.last_result(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(!e.boxes.shown.empty());
    QVERIFY(QString::fromStdString(e.boxes.shown.front().text).contains("890"));
    // The user can correct the input and try again, so the chosen data type and the typed names
    // must still be in the controls.
    QCOMPARE(SelectedIndex(command.main, res::kListChoiceDataType), 2);
    QCOMPARE(ControlText(command.main, res::kEditChoiceNamesFixed), QString("air,train,bus,car"));
  }
  // ORDERED on the ordered choice issue's data (mtcars: gear coded 0, 1, 2, on wt).
  {
    // The old data are dropped and the new ones read before the dialog is made, so that it offers
    // GEAR and WT. Subtracting 3 turns the gears 3, 4 and 5 into 0, 1 and 2.
    e.Run("RESET$");
    e.Run("READ;FILE=\"" + OracleFile("datafiles/mtcars.csv").toStdString() + "\"$");
    e.Run("CREATE;gear=gear-3$");
    CCommandORDEREDPROBABILITY command;
    CModelDlg dialog(&command, services);
    dialog.show();
    Type(command.main, res::kComboDependent, "GEAR");
    ChooseVariables(command.main, {"ONE", "WT"});
    const std::size_t before = e.output.lines.size();
    Click(dialog, res::kIdOk);
    QCOMPARE(dialog.last_text(), QString("ORDERED;Lhs=GEAR;Rhs=ONE,WT$"));
    QCOMPARE(dialog.last_result(), 0);
    QVERIFY(!dialog.isVisible());
    // The section is looked up by the script's own spelling in small letters; the dialog's text
    // has capitals. Results drops both echoes, so only the estimates are compared.
    const QStringList expected =
        ExpectedSection("ordered_estimation.expected", "ORDERED;Lhs=gear;Rhs=one,wt$");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Results(e.LinesFrom(before)), Results(expected));
  }
  QVERIFY(messages.shown.isEmpty());
}

TBK_GUI_TEST(DiscreteChoiceDialogsTest);

}  // namespace TBK_TEST_FILE
#include "discrete_choice_dialogs_test.moc"
