// The partial-effects services: per-observation effects by central differences on a test
// function behind the evaluator hook, the dummy-regressor effects against R's glm fits on
// SwissLabor, the marginal-effects table, the ;MARGIN evaluation points against R's
// aggregate on mtcars, the decomposition against R's lm fits on mtcars and the binary choice
// data check (tests/oracle/estimation/make_partial_effects_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/decomposition.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/binary_choice_check.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "platform/recio/format.h"
#include "tests/linear/linear_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Reads the reference numbers into a map from key to values. A line is a key followed by numbers
// separated by blanks; empty lines and lines starting with # are skipped, and a key that occurs
// again has its values appended. A file that cannot be opened gives an empty map, so the tests
// then stop at ref.at(), which throws for an absent key.
std::map<std::string, std::vector<double>> Reference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/estimation/partial_effects_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// 1-based copy of a reference vector.
std::vector<double> OneBased(const std::vector<double>& v) {
  // The zero in front is a filler for index 0. The services take plain pointers and count from 1,
  // so the result's data() can be handed over as it is: {4, 5} becomes {0, 4, 5} and element 1 is
  // 4.
  std::vector<double> r(1, 0.0);
  r.insert(r.end(), v.begin(), v.end());
  return r;
}

// Returns a reference into the current observation, so a test can both set a regressor and check
// that a service put it back. LinearFunction reads the same cells, which is how a perturbed x
// reaches the function value.
double& X(int slot) {
  return CurrentObservation[static_cast<std::size_t>(slot)];
}

// ---------------------------------------------------------------- the test functions

// f = b1 + b2 x + b3 z over the slots below; records the x values and b1 values it saw.
int FunctionX = 2, FunctionZ = 3;
// Copied into err on each call of LinearFunction, so setting it to 1 makes the evaluations fail
// while r is still computed.
int FunctionFails = 0;
// One entry per evaluation, in call order. The step test takes the largest and smallest entries to
// learn how far x and b1 were moved, since the service itself restores them before it returns.
std::vector<double> SeenX, SeenB1;
void LinearFunction(double& r, const double* b, int& err) {
  SeenX.push_back(X(FunctionX));
  SeenB1.push_back(b[1]);
  err = FunctionFails;
  r = b[1] + b[2] * X(FunctionX) + b[3] * X(FunctionZ);
}

// Common base of the fixtures below. It puts LinearFunction behind the evaluator hook, resets the
// program-wide state the services read, and offers helpers that read the captured output lines and
// load mtcars. Derived fixtures call its SetUp first and then add their own data or replace the
// hook.
class PartialEffects : public testing::LinearDataFixture {
 protected:
  ModelCommandRecord command_;  // the model command the pre-scan is handed
  // The switches, saved model setup, report counter and hook are global, so values left by an
  // earlier test would otherwise carry over. The slots go back to 2 and 3 and the two logs are
  // emptied for the same reason.
  void SetUp() override {
    LinearDataFixture::SetUp();
    ResetModelCommandSwitches();
    ResetPartialsModelSetup();
    ResetObservationEffectsReports();
    CommandReaderState.skip_switch = 0;
    FunctionX = 2, FunctionZ = 3, FunctionFails = 0;
    SeenX.clear();
    SeenB1.clear();
    PredictionHooks.evaluate_user_function = &LinearFunction;
  }
  // Empties the hook table, so LinearFunction or a function set by a derived fixture does not stay
  // installed after the test.
  void TearDown() override { PredictionHooks = PredictionHooksRecord{}; }

  // Collects the output lines that start with the given error code. The prefix is the seven
  // characters of "Error  " and the code right-aligned in five columns, so 590 has four blanks
  // between the word and the number. The match is at the start of the line, so a code quoted
  // inside another text does not count.
  std::vector<std::string> Errors(int code) const {
    std::vector<std::string> e;
    const std::string head = recio::FormatLine("(A7,I5)", {"Error  ", code});
    for (const std::string& l : bridge_.OutputTexts())
      if (l.rfind(head, 0) == 0) e.push_back(l);
    return e;
  }
  std::vector<std::string> Window() const { return bridge_.OutputTexts(); }

  // Loads mtcars and, if asked, a further column G made from the cylinder counts: 4 gives 0, 8
  // gives -0.5 and the rest 2.7. The values are deliberately not all whole numbers: the group
  // tests expect just the groups 0 and 2, so 2.7 must count as 2 and -0.5 must not form a group of
  // its own.
  void LoadMtcars(bool groups = true) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsv(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/mtcars.csv", names, cols);
    if (groups) {
      std::vector<double> g;
      for (double cyl : cols[1]) g.push_back(cyl == 4 ? 0.0 : cyl == 8 ? -0.5 : 2.7);
      names.push_back("G");
      cols.push_back(g);
    }
    Load(names, cols);
  }
  // Gives the variable number, which is one more than the data column: number 1 is the constant
  // ONE, so the first loaded column is variable 2. StoreDataCell and FetchDataCell take the
  // column, hence G is variable 13 but cell column 12.
  static int Slot(const char* name) { return FindVariable(EngineName(name)); }
};

// ---------------------------------------------------------------- per-observation effects

TEST_F(PartialEffects, DerivativeScalingsAndGradient) {
  X(2) = 3.0;
  X(3) = 0.0;
  struct Case {
    int scaling;
    double effect;
  };
  // With x = 3 and z = 0 the function is 3.5. The expected effects are then 0.5 unscaled, 1.5 /
  // 3.5 = 0.4286 as an elasticity, 0.5 / 3.5 = 0.1429 as a semi-elasticity and 0.5 * 3 = 1.5 times
  // x.
  const double f = 2.0 + 0.5 * 3.0;
  for (const Case& c : {Case{kEffectUnscaled, 0.5}, Case{kEffectElasticity, 0.5 * 3.0 / f},
                        Case{kEffectSemiElasticity, 0.5 / f}, Case{kEffectTimesX, 1.5}}) {
    // The gradient starts at 9 and err at 1, so a gradient element left unwritten or an err that
    // is not cleared on success shows up in the checks below.
    std::vector<double> b = {0, 2.0, 0.5, 0.0}, g(4, 9.0);
    int err = 1;
    double fv = 0.0;
    const double d = ComputeObservationEffects(2, 0, kEffectDerivative, c.scaling, b.data(), 3,
                                               g.data(), err, fv);
    EXPECT_EQ(err, 0) << c.scaling;
    EXPECT_NEAR(d, c.effect, 1e-8) << c.scaling;
    // The unscaled effect is b2 itself, so its gradient with respect to (b1, b2, b3) is (0, 1, 0).
    // The gradient is a numerical one, hence the tolerance of 1e-8.
    if (c.scaling == kEffectUnscaled) {
      EXPECT_NEAR(g[1], 0.0, 1e-8);
      EXPECT_NEAR(g[2], 1.0, 1e-8);
      EXPECT_NEAR(g[3], 0.0, 1e-8);
    }
    // Exact comparison on purpose: the perturbed value must be replaced by the saved one. Adding
    // and subtracting a step could leave a rounding error that builds up over the observations.
    EXPECT_EQ(b[1], 2.0);  // the parameters are put back
    EXPECT_EQ(b[2], 0.5);
    EXPECT_EQ(X(2), 3.0);  // and x
    EXPECT_DOUBLE_EQ(fv, f);
  }
  // The elasticity of a function value of 1e-7 or less cannot be formed.
  std::vector<double> b = {0, -1.5, 0.5, 0.0}, g(4);
  // Here f = -1.5 + 0.5 * 3 = 0, the divisor of the elasticity, so the call has to report failure
  // through err.
  int err = 0;
  double fv = 0.0;
  ComputeObservationEffects(2, 0, kEffectDerivative, kEffectElasticity, b.data(), 3, g.data(), err,
                            fv);
  EXPECT_EQ(err, 1);
}

TEST_F(PartialEffects, ZeroValuesArePerturbedByTheSmallestStep) {
  X(2) = 0.0;
  X(3) = 0.0;
  // x, z and b1 are all 0, so a step proportional to the value would be 0 and the central
  // difference would divide by 0. The logs must show that x and b1 moved by exactly 1e-6 to both
  // sides.
  std::vector<double> b = {0, 0.0, 0.5, 0.0}, g(4);
  int err = 1;
  double fv = 0.0;
  ComputeObservationEffects(2, 0, kEffectDerivative, kEffectUnscaled, b.data(), 3, g.data(), err,
                            fv);
  ASSERT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(*std::max_element(SeenX.begin(), SeenX.end()), 1e-6);
  EXPECT_DOUBLE_EQ(*std::min_element(SeenX.begin(), SeenX.end()), -1e-6);
  EXPECT_DOUBLE_EQ(*std::max_element(SeenB1.begin(), SeenB1.end()), 1e-6);
  EXPECT_DOUBLE_EQ(*std::min_element(SeenB1.begin(), SeenB1.end()), -1e-6);
}

TEST_F(PartialEffects, DiscreteChangeAndCategorySwitch) {
  // 0.4 and 0.7 are neither 0 nor 1. The discrete change has to set x to 1 and to 0 itself,
  // whatever the observation holds, and the last checks can tell whether both slots were really
  // restored.
  X(2) = 0.4;
  X(3) = 0.7;
  double fv = 0.0;
  int err = 0;
  std::vector<double> g(4);
  // f1 = f0 = 0: the relative change fails, the plain change is 0.
  std::vector<double> zero = {0, 0.0, 0.0, 0.0};
  ComputeObservationEffects(2, 0, kEffectDiscreteChange, kEffectSemiElasticity, zero.data(), 3,
                            g.data(), err, fv);
  EXPECT_EQ(err, 1);
  double d = ComputeObservationEffects(2, 0, kEffectDiscreteChange, kEffectUnscaled, zero.data(), 3,
                                       g.data(), err, fv);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(d, 0.0);
  // The plain change is f1 - f0 = b2, so its derivative with respect to b2 is 1 even where b2 is 0
  // and the change itself vanishes.
  EXPECT_NEAR(g[2], 1.0, 1e-8);
  // Relative change (f1 - f0) / mean: f1 = 1 + 2 + 0.7 z, f0 = 1 + 0.7 z.
  std::vector<double> b = {0, 1.0, 2.0, 0.5};
  d = ComputeObservationEffects(2, 0, kEffectDiscreteChange, kEffectSemiElasticity, b.data(), 3,
                                g.data(), err, fv);
  // With z = 0.7 and b3 = 0.5 the values are f1 = 3.35 and f0 = 1.35, so the change of 2 is
  // divided by the mean 2.35, giving about 0.851. Dividing by f0 instead would give about 1.48.
  EXPECT_NEAR(d, 2.0 / ((3.35 + 1.35) / 2.0), 1e-12);
  // Switch from z to x: (b1 + b2) - (b1 + b3); both slots put back.
  d = ComputeObservationEffects(2, 3, kEffectCategorySwitch, kEffectUnscaled, b.data(), 3, g.data(),
                                err, fv);
  EXPECT_EQ(err, 0);
  // With x = 1 and z = 0 the function is 1 + 2 = 3, with x = 0 and z = 1 it is 1 + 0.5 = 1.5. The
  // difference b2 - b3 = 1.5 has the gradient (0, 1, -1) checked below; b1 cancels.
  EXPECT_NEAR(d, 1.5, 1e-12);
  EXPECT_NEAR(g[1], 0.0, 1e-8);
  EXPECT_NEAR(g[2], 1.0, 1e-8);
  EXPECT_NEAR(g[3], -1.0, 1e-8);
  EXPECT_EQ(X(2), 0.4);
  EXPECT_EQ(X(3), 0.7);
  // A failing evaluation fails the effect.
  FunctionFails = 1;
  ComputeObservationEffects(2, 0, kEffectFunctionValue, kEffectUnscaled, b.data(), 3, g.data(), err,
                            fv);
  EXPECT_EQ(err, 1);
  ComputeObservationEffects(2, 0, kEffectEvaluateOnly, kEffectUnscaled, b.data(), 3, g.data(), err,
                            fv);
  EXPECT_EQ(err, 1);
}

TEST_F(PartialEffects, MissingValuesReportTwiceAndFailEveryTime) {
  std::vector<double> b = {0, 1.0, 2.0, 0.0}, g(4);
  for (int i = 1; i <= 10; ++i) {
    // The ordinal is what the message prints as the observation number, so the first report must
    // name observation 1.
    DataAreaShape.SampleOrdinal = i;
    X(2) = MissingValueCode;
    int err = 0;
    double fv = 0.0;
    ComputeObservationEffects(2, 0, kEffectDerivative, kEffectUnscaled, b.data(), 3, g.data(), err,
                              fv);
    EXPECT_EQ(err, 1) << i;
  }
  // All ten calls fail, but two messages are written and the counter goes on to 10. The limit
  // keeps a long sample with many missing values from flooding the output, while the total remains
  // available.
  const auto reports = Errors(590);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("Obs=     1 Cannot compute PE - missing value found."),
            std::string::npos);
  EXPECT_EQ(ObservationEffectsMissingCount(), 10);
  // A new command starts counting again; under SKIP nothing is reported.
  ResetObservationEffectsReports();
  // With the skip switch on, the call still returns err = 1, so a caller must test err and cannot
  // rely on a message. The number of messages stays at the two from before although the counter
  // was reset.
  CommandReaderState.skip_switch = 1;
  int err = 0;
  double fv = 0.0;
  ComputeObservationEffects(2, 0, kEffectDerivative, kEffectUnscaled, b.data(), 3, g.data(), err,
                            fv);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(Errors(590).size(), 2u);
  CommandReaderState.skip_switch = 0;
}

TEST_F(PartialEffects, TreatmentSlotTakesTheTreatmentVariable) {
  // The observation holds 0 in slot 3 and 1 in slot 5. Taken as it stands it would give 1 + 2 * 1
  // + 4 * 0 = 3; the expected 7 = 1 + 2 + 4 * 1 shows that slot 3 takes the value of variable 5
  // for the evaluation.
  ModelCommandSwitches.Word(kTreatmentSwitch) = 1;
  ModelCommandSwitches.Word(kTreatmentVariable) = 5;
  ModelVariableList.weight_variable = 3;
  X(2) = 1.0;
  X(3) = 0.0;
  X(5) = 1.0;
  std::vector<double> b = {0, 1.0, 2.0, 4.0}, g(4);
  int err = 0;
  double fv = 0.0;
  EXPECT_EQ(ComputeObservationEffects(2, 0, kEffectEvaluateOnly, 0, b.data(), 3, g.data(), err, fv),
            7.0);
  // SetUp does not reset this global list, so the test clears it itself to keep weight variable 3
  // out of later tests.
  ModelVariableList = ModelVariableListRecord{};
}

TEST_F(PartialEffects, SpecificationErrorTextsAreRegistered) {
  for (int code = 190; code <= 228; ++code) {
    int err = 0;
    ReportEffectsSpecError(code, err);
    EXPECT_EQ(err, 1);
    // The text for 209 is not compared with the message table, yet the call is made and its report
    // is counted below: 190 to 228 are 39 codes.
    if (code == 209) continue;
    const std::string text(MessageBuffer.Trimmed());
    bool registered = false;
    // Looks for a message registered under 785 with exactly the text left in the message buffer,
    // so a change of wording on one side alone fails here.
    for (const RegisteredMessage& m : RegisteredMessageTable)
      registered = registered || (m.code == 785 && m.text == text);
    EXPECT_TRUE(registered) << code << " " << text;
  }
  EXPECT_EQ(Errors(785).size(), 39u);
}

// ---------------------------------------------------------------- dummy regressors

class DummyRegressors : public PartialEffects {
 protected:
  // Loads the seven SwissLabor columns as variables 2 to 8, with the header line read and dropped.
  // Variable 1 is the constant, so the regressor list 1, 3, ..., 8 leaves out PARTICIP, the
  // dependent variable.
  void SetUp() override {
    PartialEffects::SetUp();
    std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/estimation/swisslabor.csv");
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<double>> cols(7);
    while (std::getline(in, line)) {
      std::stringstream s(line);
      std::string cell;
      for (auto& c : cols)
        if (std::getline(s, cell, ',')) c.push_back(std::stod(cell));
    }
    Load({"PARTICIP", "INCOME", "AGE", "EDUCATIO", "YOUNGKID", "OLDKIDS", "FOREIGN"}, cols);
  }
};

// Compares the effect and Jacobian row of FOREIGN, the seventh regressor, with R's for each
// functional form. The two exp cases share their reference values and differ in the row length,
// where the eighth value of a row is not compared.
TEST_F(DummyRegressors, DiscreteChangeAndJacobianAgreeWithR) {
  const auto ref = Reference();
  struct Form {
    const char* name;
    int code;
    int form3;
    int row;  // values per Jacobian row
  };
  for (const Form& form :
       {Form{"probit", kDummyEffectsProbit, 0, 7}, Form{"logit", kDummyEffectsLogit, 0, 7},
        Form{"cloglog", kDummyEffectsProbit, 2, 7}, Form{"exp", kDummyEffectsExponential, 0, 7},
        Form{"exp", kDummyEffectsExponentialExtra, 0, 8}}) {
    // Has to be set before the call: the cloglog case passes the probit code as well, and form(3)
    // = 2 is what tells the two apart.
    ModelCommandSwitches.form(3) = form.form3;
    const std::string n = form.name;
    std::vector<int> codes = {0, 1, 3, 4, 5, 6, 7, 8};
    std::vector<double> b = OneBased(ref.at(n + ".b"));
    std::vector<double> means = OneBased(ref.at("means"));
    const std::vector<double> means0 = means;
    // -7 marks cells the service must leave alone. The Jacobian is stored row after row with one
    // filler in front, so it needs 7 * row + 1 elements.
    std::vector<double> effects(8, -7.0), jac(7 * form.row + 1, -7.0);
    DummyRegressorFlagsRecord flags;
    FlagDummyRegressors(codes.data(), 7, b.data(), effects.data(), jac.data(), means.data(),
                        form.code, flags);
    EXPECT_NEAR(effects[7], ref.at(n + ".effect")[0], 1e-12) << n;
    // First element of row 7. With rows of 7 values that is 43, with rows of 8 it is 49.
    const int s = 6 * form.row + 1;
    for (int j = 1; j <= 7; ++j)
      EXPECT_NEAR(jac[static_cast<std::size_t>(s + j - 1)], ref.at(n + ".jacobian")[j - 1], 1e-12)
          << n << " " << j;
    // Regressors with other values keep their effects and rows; the means are put back.
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(effects[static_cast<std::size_t>(i)], -7.0) << n;
    // First cell of the second row, which belongs to INCOME. It must still hold the marker, since
    // INCOME is not a dummy and keeps the row the caller computed.
    EXPECT_EQ(jac[static_cast<std::size_t>(form.row + 1)], -7.0) << n;
    EXPECT_EQ(means, means0);
    // A regressor treated as a dummy is marked by adding 3000 to its code, so 8 becomes 3008. Code
    // that reads the list afterwards has to allow for this.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 3008})) << n;
  }
}

TEST_F(DummyRegressors, DummiesWithinTolerance) {
  const int rows = DataAreaShape.RowCount;
  for (int r = 1; r <= rows; ++r) {
    // INCOME takes 0, 1 and 1.0000000001, which must pass as a dummy. AGE has a single 0.5 in row
    // 5, and that one row is enough to rule it out.
    StoreDataCell(r, 2, r % 3 == 0 ? 1.0000000001 : r % 2);  // INCOME: a dummy
    StoreDataCell(r, 3, r == 5 ? 0.5 : r % 2);               // AGE: not one
  }
  std::vector<int> codes = {0, 1, 3, 4};
  std::vector<double> b = {0, 0.1, 0.2, 0.3}, e(4, 0.0), jac(10, 0.0), means = {0, 1, 0.5, 0.5};
  DummyRegressorFlagsRecord flags;
  FlagDummyRegressors(codes.data(), 3, b.data(), e.data(), jac.data(), means.data(),
                      kDummyFlagsOnly, flags);
  EXPECT_EQ(flags.flag[2], 'Y');
  EXPECT_EQ(flags.flag[3], 'N');
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 4}));
  // A later call that skips the scan: a mean of exactly 1 is still a dummy, 1.2 is not.
  means = {0, 1, 1.2, 0.5};
  FlagDummyRegressors(codes.data(), 3, b.data(), e.data(), jac.data(), means.data(),
                      kDummyEffectsSkipScan + kDummyEffectsLogit, flags);
  EXPECT_EQ(flags.flag[2], 'N');
  EXPECT_EQ(e[2], 0.0);
  EXPECT_NE(e[1], 0.0);
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 4}));
}

// ---------------------------------------------------------------- the table

TEST_F(PartialEffects, TableSplitsColumnsAndRows) {
  SetVariableName(2, EngineName("X1"));
  SetVariableName(3, EngineName("X2"));
  const int n = 25, c = 6;
  std::vector<int> codes(n + 1, 2);
  // Every row is first given to X2; row 1 then becomes the constant and rows 2, 5 and 21 go to X1.
  // The constant's row must not be printed, which the loop checks by finding no ONE in the output.
  for (int i = 1; i <= n; ++i) codes[static_cast<std::size_t>(i)] = 3;
  codes[1] = 1;
  codes[2] = 2, codes[5] = 2, codes[21] = 2;  // X1 in three rows
  std::vector<EngineName> names(c + 1);
  for (int j = 1; j <= c; ++j)
    names[static_cast<std::size_t>(j)] = EngineName("C" + std::to_string(j));
  std::vector<double> values(n * c + 1, 0.0);
  // Stored column after column, each value naming its own cell: row 5 in column 4 is 5.04. Totals
  // can thus be traced back to the rows and columns they were formed from.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= c; ++j) values[static_cast<std::size_t>(i + (j - 1) * n)] = i + 0.01 * j;
  PrintMarginalEffectsTable(n, codes.data(), names.data(), EngineName("Y"), values.data(), c);
  int tables = 0, totals = 0;
  std::string last_total;
  for (const std::string& l : Window()) {
    if (l.rfind("| Marginal Effects for Y", 0) == 0) ++tables;
    if (l.rfind("| X1      *", 0) == 0) ++totals, last_total = l;
    EXPECT_EQ(l.find("ONE"), std::string::npos);
  }
  // 25 rows and 6 columns are each split in two, which makes 2 * 2 = 4 tables, each with its own
  // heading.
  EXPECT_EQ(tables, 4);
  // X1 (rows 2, 5, 21): one total in the tables of rows 1-19, rows 2 + 5.
  EXPECT_EQ(totals, 2);
  // Column 4 gives 2.04 + 5.04 = 7.08. Were row 21 added across the split, the total would be
  // 28.12.
  EXPECT_NE(last_total.find("  7.08000"), std::string::npos) << last_total;
}

TEST_F(PartialEffects, TableText) {
  SetVariableName(2, EngineName("INCOME"));
  SetVariableName(3, EngineName("AGE"));
  const std::vector<int> codes = {0, 1, 2, 3, 2};
  const std::vector<EngineName> names = {EngineName(), EngineName("Effect"),
                                         EngineName("Std.Err.")};
  // Column after column behind the filler: four effects, then four standard errors. INCOME stands
  // in rows 2 and 4, so the expected text covers a variable that occurs twice.
  const std::vector<double> values = {0, 0.5, 0.25, -0.125, 1.0, 0.1, 0.05, 0.0125, 0.2};
  PrintMarginalEffectsTable(4, codes.data(), names.data(), EngineName("Pr[Y=1]"), values.data(), 2);
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/estimation/marginal_effects_table.expected");
  std::vector<std::string> expected;
  std::string line;
  while (std::getline(in, line)) expected.push_back(line);
  EXPECT_EQ(Window(), expected);
  // Nothing during the quiet passes of an imputation run.
  bridge_.Clear();
  // These two settings put the run in a quiet pass. The state is global and is reset right after
  // the call, or later tests would print no table.
  ImputationRunState.replication_mode = 1;
  ImputationRunState.pass_counter = 3;
  PrintMarginalEffectsTable(4, codes.data(), names.data(), EngineName("Pr[Y=1]"), values.data(), 2);
  ImputationRunState = ImputationRunStateRecord{};
  EXPECT_TRUE(Window().empty());
}

// ---------------------------------------------------------------- evaluation points

class EvaluationPoints : public PartialEffects {
 protected:
  void SetUp() override {
    PartialEffects::SetUp();
    LoadMtcars();
    means = OneBased(Reference().at("groups.all"));
  }
  // Runs SetUpPartialEffects over the sub-command text after "MARGIN".
  int Run(const std::string& after, std::vector<int> slots) {
    // The sub-command starts the buffer, so position 7 is the character right after the six
    // letters of MARGIN. SetUpPartialEffects reads the specification from there up to the closing
    // $.
    CommandBuffer.Assign("MARGIN" + after + "$");
    ModelCommandSwitches.Word(kMarketsPosition) = 7;
    // K is taken before the filler is put in front of the slots, otherwise it would be one too
    // large. The points matrix, labels and m start with impossible values so that results of an
    // earlier Run cannot pass for new ones.
    K = static_cast<int>(slots.size());
    slots.insert(slots.begin(), 0);
    P.assign(static_cast<std::size_t>(K * kPartialEffectsPoints + 1), -1.0);
    labels.assign(kPartialEffectsPoints + 1, EngineName("unset"));
    m = -1;
    int err = 0;
    SetUpPartialEffects(K, slots.data(), means.data(), m, P.data(), labels.data(), err);
    return err;
  }
  // Element i of evaluation point j. The points are columns of length K, so with K = 3 element 2
  // of point 3 is at index 2 + 2 * 3 = 8.
  double At(int i, int j) const { return P[static_cast<std::size_t>(i + (j - 1) * K)]; }
  std::string Label(int j) const {
    return std::string(labels[static_cast<std::size_t>(j)].padded());
  }
  // Fills the matrix with 1, 2, 3, ... row by row: the 3 x 2 case has the rows (1, 2), (3, 4) and
  // (5, 6). The expected values in the tests below can be read off from this.
  void Matrix(const char* name, int rows, int cols) {
    std::vector<double> v;
    for (int k = 1; k <= rows * cols; ++k) v.push_back(k);
    StoreNamedMatrix(v, EngineName(name), rows, cols);
  }
  std::vector<double> means, P;
  std::vector<EngineName> labels;
  int K = 0, m = 0;
};

TEST_F(EvaluationPoints, GroupMeansAgreeWithR) {
  const auto ref = Reference();
  ASSERT_EQ(Run("=G(a,b,c)", {1, Slot("WT"), Slot("HP")}), 0);
  ASSERT_EQ(m, 3);
  EXPECT_EQ(Label(1), "a       ");
  // The listed names stand for the group values 0, 1 and 2. No observation is in group 1, so b is
  // dropped without leaving a gap and c becomes the second point.
  EXPECT_EQ(Label(2), "c       ");
  EXPECT_EQ(Label(3), "All Obs.");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(At(i, 1), ref.at("groups.mean0")[i - 1], 1e-12) << i;
    EXPECT_NEAR(At(i, 2), ref.at("groups.mean2")[i - 1], 1e-12) << i;
    EXPECT_EQ(At(i, 3), means[static_cast<std::size_t>(i)]);
  }
  ASSERT_EQ(Run("=G;", {1, Slot("WT")}), 0);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(Label(1), "G=0     ");
  EXPECT_EQ(Label(2), "G=2     ");
  ASSERT_EQ(Run("", {1, Slot("WT")}), 0);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(Label(1), "All Obs.");
}

// The position the model pre-scan keeps for ;MARGIN= (and ;PARTIAL EFFECTS) is the one read.
TEST_F(EvaluationPoints, PositionFromThePrescan) {
  DefaultsCommand(-1);
  struct Case {
    const char* text;
    int m;
  };
  // Sends whole commands through the pre-scan to check that the position it stores is one
  // SetUpPartialEffects can read. The first gives two groups and the overall means, the second
  // names no groups and leaves just the overall means. In both, All Obs. is the last point.
  for (const Case& c : {Case{"LHS=AM;RHS=ONE,WT;MARGIN=G(a,b,c)$", 3},
                        Case{"LHS=AM;RHS=ONE,WT;PARTIALEFFECTS$", 1}}) {
    CurrentModelCode = kModelProbit;
    CommandBuffer.Assign(c.text);
    PrescanModelCommand(command_);
    ASSERT_EQ(CurrentModelCode, kModelProbit) << c.text;
    ASSERT_GT(ModelCommandSwitches.Word(kMarketsPosition), 0) << c.text;
    const int slots[] = {0, 1, Slot("WT")};
    P.assign(2 * kPartialEffectsPoints + 1, 0.0);
    labels.assign(kPartialEffectsPoints + 1, EngineName());
    int err = 0;
    SetUpPartialEffects(2, slots, means.data(), m, P.data(), labels.data(), err);
    EXPECT_EQ(err, 0) << c.text;
    EXPECT_EQ(m, c.m) << c.text;
    EXPECT_EQ(labels[static_cast<std::size_t>(m)], EngineName("All Obs.")) << c.text;
  }
}

TEST_F(EvaluationPoints, MatrixVectors) {
  Matrix("MK", 3, 3);  // K x K: read by columns
  ASSERT_EQ(Run("=MK", {1, Slot("WT"), Slot("HP")}), 0);
  ASSERT_EQ(m, 4);
  EXPECT_EQ(Label(1), "All Obs.");
  EXPECT_EQ(Label(2), "MK    r1");
  EXPECT_EQ(Label(4), "MK    r3");
  // Point 1 is the overall means, so the matrix starts at point 2. Its first vector is column 1 of
  // the 3 x 3 matrix, (1, 4, 7), and point 4 ends with 9. For groups the order is the other way
  // round, with the overall means last.
  EXPECT_EQ(At(1, 2), 1.0);
  EXPECT_EQ(At(2, 2), 4.0);
  EXPECT_EQ(At(3, 4), 9.0);
  Matrix("ROWS", 3, 2);  // 3 x K: its rows
  ASSERT_EQ(Run("=ROWS", {1, Slot("WT")}), 0);
  ASSERT_EQ(m, 4);
  EXPECT_EQ(At(1, 3), 3.0);
  EXPECT_EQ(At(2, 3), 4.0);
  EXPECT_EQ(Label(3), "ROWS  r2");
  Matrix("ONEV", 1, 2);
  ASSERT_EQ(Run("=ONEV", {1, Slot("WT")}), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(Label(2), "ONEV    ");
  // A name that is a matrix and a variable is the matrix.
  Matrix("WT", 1, 1);
  // One regressor and a 1 x 1 matrix give the overall means and one vector, m = 2.
  ASSERT_EQ(Run("=WT", {Slot("HP")}), 0);
  EXPECT_EQ(m, 2);
}

TEST_F(EvaluationPoints, Errors) {
  struct Case {
    const char* text;
    int code;
  };
  Matrix("WIDE", 2, 11);
  Matrix("ODD", 3, 4);
  std::vector<double> bad(33, 1.0);
  bad[5] = 10.0;
  std::vector<std::vector<double>> cols = {bad};
  // K is 2 here. WIDE is 2 x 11 and ODD has no dimension equal to 2, and both give 654; an unknown
  // name gives 653 and a name of 19 letters gives 73.
  for (const Case& c : {Case{"=WIDE", 654}, Case{"=ODD", 654}, Case{"=NOSUCH;", 653},
                        Case{"=AVERYLONGNAMEOFMORE", 73}}) {
    bridge_.Clear();
    EXPECT_EQ(Run(c.text, {1, Slot("WT")}), 1) << c.text;
    EXPECT_EQ(Errors(c.code).size(), 1u) << c.text;
  }
  // A groups value of 10.
  for (int r = 1; r <= 32; ++r) StoreDataCell(r, 12, r == 6 ? 10.0 : 1.0);
  bridge_.Clear();
  EXPECT_EQ(Run("=G", {1, Slot("WT")}), 1);
  EXPECT_EQ(Errors(654).size(), 1u);
}

// ---------------------------------------------------------------- decomposition

class Decomposition : public PartialEffects {
 protected:
  void SetUp() override {
    PartialEffects::SetUp();
    LoadMtcars(false);
    // Must follow the base SetUp, which installs LinearFunction. Fitted looks its regressors up by
    // name in the order constant, WT, HP, matching the list 1, 7, 5 under which Store saves the
    // coefficients.
    PredictionHooks.evaluate_user_function = &Fitted;
  }
  static void Fitted(double& r, const double* b, int& err) {
    err = 0;
    r = b[1] + b[2] * X(FindVariable(EngineName("WT"))) + b[3] * X(FindVariable(EngineName("HP")));
  }
  // The three estimations of a DECOMPOSE run: sets a, b and pooled.
  void Store(const std::vector<std::string>& sets) {
    const auto ref = Reference();
    PartialsModelSetup.two_sample.mode = 1;
    for (int k = 1; k <= 3; ++k) {
      const std::string key = "decompose." + sets[static_cast<std::size_t>(k - 1)];
      std::vector<double> b = OneBased(ref.at(key + ".b"));
      // The coefficients fill elements 1 to 3 and sigma goes behind them as element 4.
      b.push_back(ref.at(key + ".sigma")[0]);
      const std::vector<double> V = OneBased(ref.at(key + ".vcov"));
      const int list[] = {0, 1, 7, 5};
      // The sample number has to be set before the save, as it tells which of the three
      // estimations is being stored: 1 and 2 for the two samples, 3 for the pooled one.
      PartialsModelSetup.two_sample.sample = k;
      SaveModelSetupForPartials(b.data(), V.data(), list, 3, 3, 1);
    }
  }
  int Run(int va, int vb, double w, const char* variable = "AM") {
    int err = 0;
    DecomposeAverageFunction(Slot(variable), va, vb, w, err);
    return err;
  }
};

TEST_F(Decomposition, AveragesAndWaldAgreeWithR) {
  const auto ref = Reference();
  Store({"a", "b", "p"});
  ASSERT_EQ(Run(0, 1, 0.0), 0);
  const auto& F = ref.at("decompose.F");
  const DecompositionAverages& a = LastDecomposition();
  for (int c = 1; c <= 3; ++c)
    for (int s = 1; s <= 2; ++s)
      EXPECT_NEAR(a.F[c][s], F[static_cast<std::size_t>((c - 1) * 2 + s - 1)], 1e-10) << c << s;
  EXPECT_EQ(a.Na, 19);
  EXPECT_EQ(a.Nb, 13);
  const auto& W = ref.at("decompose.wald");
  EXPECT_NEAR(PartialsModelSetup.two_sample.wald, W[0], 1e-8);
  EXPECT_EQ(PartialsModelSetup.two_sample.df, 3);
  EXPECT_NEAR(PartialsModelSetup.two_sample.p_value, W[2], 1e-8);
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/estimation/decomposition.expected");
  std::vector<std::string> expected;
  std::string line;
  while (std::getline(in, line)) expected.push_back(line);
  EXPECT_EQ(Window(), expected);
  // The weighted set: half of each, labelled "Weighted".
  bridge_.Clear();
  // The variable a refers to the last decomposition, so the checks below see the new run without
  // fetching it again. With a weight of 0.5 the third set is a mix of the first two in place of
  // the pooled coefficients.
  ASSERT_EQ(Run(0, 1, 0.5), 0);
  EXPECT_NEAR(a.F[3][1], ref.at("decompose.weighted.F")[0], 1e-10);
  EXPECT_NEAR(a.F[3][2], ref.at("decompose.weighted.F")[1], 1e-10);
  bool weighted = false;
  for (const std::string& l : Window()) weighted = weighted || l.rfind("Weighted", 0) == 0;
  EXPECT_TRUE(weighted);
}

TEST_F(Decomposition, EqualCoefficientsAndSmallSamples) {
  Store({"a", "a", "a"});
  // The three sets are identical, so both averages over one sample come from the same arithmetic
  // and their difference can be compared with 0 exactly.
  ASSERT_EQ(Run(0, 1, 0.0), 0);
  const auto& F = LastDecomposition().F;
  EXPECT_EQ(F[1][2] - F[2][2], 0.0);  // Blinder: no part due to the coefficients
  EXPECT_EQ(F[1][1] - F[2][1], 0.0);  // Andrisani
  bool blinder = false;
  for (const std::string& l : Window())
    if (l.rfind("Blinder", 0) == 0) blinder = l.find(" 0.00000") != std::string::npos;
  EXPECT_TRUE(blinder);
  // CARB: 3 observations with value 3, 7 with value 1, 10 with value 2.
  bridge_.Clear();
  EXPECT_EQ(Run(2, 3, 0.0, "CARB"), 1);
  EXPECT_EQ(Errors(784).size(), 1u);
  EXPECT_EQ(Run(1, 2, 0.0, "CARB"), 0);
  // Sample values beyond 9 show as 1 and 0.
  DataAreaShape.VariableCount = 12;
  SetVariableName(13, EngineName("AM10"));
  // Column 12 is variable 13. AM in column 9 is 0 or 1, so the new variable is 10 or 20, values
  // that do not fit the single character the table has for them.
  for (int r = 1; r <= 32; ++r) StoreDataCell(r, 12, 10.0 + 10.0 * FetchDataCell(r, 9));
  bridge_.Clear();
  EXPECT_EQ(Run(10, 20, 0.0, "AM10"), 0);
  bool letters = false;
  for (const std::string& l : Window())
    letters = letters || l.rfind("Total Change in Function    (a,1) - (b,0)", 0) == 0;
  EXPECT_TRUE(letters);
  // Drops the three stored estimations. The decomposition must then fail with 784, the same code
  // as for a sample that is too small.
  ResetPartialsModelSetup();
  bridge_.Clear();
  EXPECT_EQ(Run(0, 1, 0.0), 1);
  EXPECT_EQ(Errors(784).size(), 1u);
}

TEST_F(Decomposition, NoTotalChangeLeavesThePercentagesBlank) {
  Store({"a", "a", "a"});
  // The function now ignores the data and the sets are equal, so every average is b1 and the total
  // change is 0. A percentage of that total cannot be formed and has to be left blank instead of
  // being printed as nan or asterisks.
  PredictionHooks.evaluate_user_function = [](double& r, const double* b, int& err) {
    err = 0;
    r = b[1];
  };
  ASSERT_EQ(Run(0, 1, 0.0), 0);
  for (const std::string& l : Window()) {
    EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    EXPECT_EQ(l.find("***"), std::string::npos) << l;
    if (l.rfind("Oaxaca", 0) == 0 && l.find(") = ") != std::string::npos) {
      EXPECT_NE(l.find("(       %)"), std::string::npos) << l;
    }
  }
}

// ---------------------------------------------------------------- binary choice data

class BinaryCheck : public PartialEffects {
 protected:
  // Loads y as variable 2 and the regressors from variable 3 on, then runs the check and returns
  // its flag: 1 for a problem, 0 for none. K counts the constant, so two regressors give K = 3 and
  // the list 1, 3, 4. The output is cleared after loading so that Window holds just what the check
  // wrote.
  int Run(std::vector<double> y, std::vector<std::vector<double>> x) {
    std::vector<std::vector<double>> cols = {y};
    std::vector<std::string> names = {"Y"};
    for (std::size_t j = 0; j < x.size(); ++j) {
      cols.push_back(x[j]);
      names.push_back("X" + std::to_string(j + 1));
    }
    Load(names, cols);
    const int K = static_cast<int>(x.size()) + 1;
    std::vector<int> list = {0, 1};
    for (int j = 2; j <= K; ++j) list.push_back(j + 1);
    std::vector<double> l0(K + 1), h0(K + 1), l1(K + 1), h1(K + 1);
    int flag = -1;
    bridge_.Clear();
    CheckBinaryChoiceData(2, 1, l0.data(), h0.data(), l1.data(), h1.data(), list.data(), K, flag);
    return flag;
  }
  std::vector<std::string> Boxed(const char* what) const {
    std::vector<std::string> lines;
    for (const std::string& l : Window())
      if (l.find(what) != std::string::npos) lines.push_back(l);
    return lines;
  }
};

TEST_F(BinaryCheck, SeparatingRegressorsAreBoxed) {
  // 1e-5 and 0.99995 must pass as 0 and 1. For X2 the zeros have 1, 2, 0 and the ones 2, 5, 4, so
  // the ranges meet at 2, and touching already counts as separation. For X1 the zeros span 1 to 3
  // and the ones 1 to 2, which overlap.
  const std::vector<double> y = {1e-5, 0.99995, 0, 1, 1, 0};
  // X1 overlaps; X2 touches (largest zero 2 = smallest one 2); X3 is constant.
  EXPECT_EQ(Run(y, {{1, 2, 3, 1, 2, 3}, {1, 2, 2, 5, 4, 0}, {7, 7, 7, 7, 7, 7}}), 1);
  const auto heads = Boxed("not estimable if it contains");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0], "| The binary choice model is not estimable if it contains X2        |");
  EXPECT_EQ(Boxed("value between")[0],
            "| value between      2.00 and      2.00 divides the full sample of  |");
  EXPECT_EQ(Boxed("perfectly")[0],
            "| observations on Y        perfectly into zeros and ones.           |");
  EXPECT_EQ(Boxed("value between")[1],
            "| value between      7.00 and      7.00 divides the full sample of  |");
  EXPECT_EQ(Run(y, {{1, 2, 3, 1, 2, 3}}), 0);
  EXPECT_TRUE(Window().empty());
}

TEST_F(BinaryCheck, NonBinaryAndOneGroup) {
  // A value of 0.5 stops the check with error 461 before any regressor is reported, yet the flag
  // is 1 as for separation. A caller that needs to tell the two cases apart has to look at the
  // messages.
  EXPECT_EQ(Run({0, 1, 0.5, 1}, {{1, 2, 3, 4}}), 1);
  EXPECT_EQ(Errors(461).size(), 1u);
  EXPECT_TRUE(Boxed("not estimable").empty());
  // Every observation a one: each regressor but ONE is reported against the starting values.
  EXPECT_EQ(Run({1, 1, 1}, {{1, 2, 3}, {4, 5, 6}}), 1);
  EXPECT_EQ(Boxed("not estimable").size(), 2u);
  // With no zeros in the sample, one of the two bounds still holds its starting value, which is
  // too wide for the field and so prints as asterisks.
  EXPECT_NE(Boxed("value between")[0].find("*********"), std::string::npos);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
