// The prediction kinds at one synthetic observation against R
// (tests/oracle/estimation/make_predictions_oracle.R): fitted value, residual and the two
// extra columns of every kind but 12 and 20 (which are checked by construction), the
// threshold rules of binary predictions, ties, skipped observations and the missing test.
#include "fsrc/estimation/effects/predictions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Predicts one fixed observation under many model kinds and compares the results with a file of
// reference values or with numbers worked out by hand. A scenario is an Obs plus whatever its
// setter writes into the global records; Run copies the Obs into ModelVariableList and
// CurrentObservation and calls the predictor. Since the globals keep their values between calls,
// the order is SetUp, setter, Run, and a test that moves on to an unrelated scenario calls SetUp
// itself first. The last test checks the missing-data function on a local table.
std::map<std::string, std::vector<double>> Reference() {
  std::map<std::string, std::vector<double>> ref;
  // If the file cannot be opened the map stays empty, and the tests fail when they look up their
  // keys.
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/estimation/predictions_reference.txt");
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

// One observation: X(1) = 1, X(2) = y, X(3) = 0.7, X(4) = -1.2, X(5) = 0.4, X(6) = 1.5,
// X(7) = 0.3, X(8) = 2, X(9) = 0, X(10) = 1, X(11) = 0.25; the main list (1, 3, 4) with
// b = (0.2, 0.5, -0.3), so that b'x = 0.91.
struct Obs {
  std::vector<int> list = {0, 1, 3, 4};
  std::vector<double> b = {0.0, 0.2, 0.5, -0.3};
  std::vector<double> aux = {0.0};
  double y = 1.5;
  // Number of coefficients in the main list. It stays at 3 when Extra appends, which is how the
  // main part is told from what follows it.
  int K = 3;
  int kind = 0;
  int A = 2, B = 0, G = 1, P = 0, E = 0;
  PredictionLimits limits;
  // Appends behind the main list. The two vectors may differ in length: a coefficient without a
  // variable is an ancillary parameter, and {5, 6} with {0.3, -0.2} adds a second index of 0.3 *
  // 0.4 - 0.2 * 1.5 = -0.18.
  void Extra(std::vector<int> l, std::vector<double> c) {
    list.insert(list.end(), l.begin(), l.end());
    b.insert(b.end(), c.begin(), c.end());
  }
};

class PredictionKinds : public ::testing::Test {
 protected:
  // Also called directly by tests that run several scenarios, because the setters write to global
  // records that would otherwise leak into the next one.
  void SetUp() override {
    ResetWorkspaceRecords();
    ResetModelCommandSwitches();
    ResetPredictionRecords();
    ModelVariableList = ModelVariableListRecord{};
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    DataAreaShape.SampleCount = 20;
  }
  // Puts back a default hook record, so that a function installed by one test does not stay in the
  // global after it.
  void TearDown() override { PredictionHooks = PredictionHooksRecord{}; }

  ObservationPrediction Run(Obs& s) {
    // Rewrites slots 1 to 11 at each call, so a value for one of them has to come through the Obs
    // or by pointing a word at another slot. Slot 12 is left as the test set it.
    const double values[] = {0, 1, s.y, 0.7, -1.2, 0.4, 1.5, 0.3, 2.0, 0.0, 1.0, 0.25};
    for (int v = 1; v <= 11; ++v) CurrentObservation[static_cast<std::size_t>(v)] = values[v];
    // The record's words are reused here: instrument_count carries the prediction kind, and what
    // A, B, G and P mean depends on that kind. Fields not assigned below, such as weight_variable,
    // keep what the setter gave them.
    ModelVariableListRecord& L = ModelVariableList;
    L.lhs_count = 2;
    L.rhs_count = s.K;
    L.instrument_count = s.kind;
    L.first_variable = s.A;
    L.variant_word = s.B;
    L.group_word = s.G;
    L.periods_word = s.P;
    L.extra_count = s.E;
    // The predictor gets raw pointers into the Obs, whose vectors must not be resized while it is
    // in use.
    ObservationPredictor predictor(s.list.data(), s.b.data(), s.aux.data(), &s.limits);
    ObservationPrediction o;
    predictor.Predict(1, o);
    return o;
  }
};

// The kinds that use the normal density take it, as every estimator does, with the factor
// 0.39894228 (1/sqrt(2 pi) to eight digits): their values agree with R's exact density to a
// few parts in 1e9.
constexpr double kDensity = 5e-9;

// One line of the table. The setter changes a default Obs and the freshly reset global records;
// the name, with "kind." in front, is the key in the reference file.
struct KindCase {
  const char* name;
  std::function<void(Obs&)> set;
  double tolerance;
};

// Short names for the global records. They return references, so a setter without captures can
// write to them directly.
ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}
PredictionModelWordsRecord& M() {
  return PredictionModelWords;
}
double& Par(int k) {
  return PredictionParameters[static_cast<std::size_t>(k)];
}
// Stores the selection equation that was estimated beforehand. Unlike list and b of Obs, the
// vectors have no padding slot, and variables and coefficients pair up by position.
void Held(int kind, int selection, std::vector<int> vars, std::vector<double> coef) {
  HeldSelectionEquation.kind = kind;
  HeldSelectionEquation.first_word = selection;
  HeldSelectionEquation.variable = vars;
  HeldSelectionEquation.coefficient = coef;
}

// The tolerance follows the arithmetic involved: 1e-10 for most closed forms, kDensity where the
// rounded normal density enters, and 1e-6 for the cases with a bivariate normal probability.
const std::vector<KindCase>& Cases() {
  static const std::vector<KindCase> cases = {
      {"k1_probit", [](Obs& s) { s.kind = 1, s.y = 1; }, 1e-10},
      {"k1_cloglog", [](Obs& s) { s.kind = 1, s.y = 1, S().form(3) = 2; }, 1e-10},
      {"k1_gompertz", [](Obs& s) { s.kind = 1, s.y = 1, S().form(3) = 6; }, 1e-10},
      {"k1_variance",
       [](Obs& s) {
         s.kind = 1, s.y = 1, M().second_form_switch = 1, M().variance_count = 1;
         s.Extra({7}, {0.8});
       },
       1e-10},
      {"k1_bivariate",
       [](Obs& s) {
         s.kind = 1, s.y = 1, s.P = 2;
         // The third coefficient, 0.4, has no variable of its own: it is the correlation that
         // follows the second index.
         s.Extra({5, 6}, {0.3, -0.2, 0.4});
       },
       1e-6},
      {"k1_partial",
       [](Obs& s) {
         s.kind = 1, s.y = 1, s.P = 2, M().selection_switch = 1;
         s.Extra({5, 6}, {0.3, -0.2});
       },
       1e-10},
      {"k1_no_dependent", [](Obs& s) { s.kind = 1, s.A = -1; }, 1e-10},
      {"k2_interval",
       [](Obs& s) {
         s.kind = 2, S().Word(kListSwitch) = 1, Par(1) = 1.3;
         // A 3 x 3 covariance stored from index 1, with variances 0.04, 0.09 and 0.16. For x = (1,
         // 0.7, -1.2) the form x'Vx is 0.2949.
         s.aux = {0, 0.04, 0.01, 0, 0.01, 0.09, 0.02, 0, 0.02, 0.16};
       },
       1e-9},
      {"k2_standardized",
       [](Obs& s) {
         s.kind = 2, S().Word(kListSwitch) = 1, Par(1) = 1.3, M().standardized_residual = 1;
         s.aux = {0, 0.04, 0.01, 0, 0.01, 0.09, 0.02, 0, 0.02, 0.16};
       },
       1e-9},
      {"k3_tobit", [](Obs& s) { s.kind = 3, s.A = s.B = 1, Par(1) = 1.3, Par(4) = 1e20; },
       kDensity},
      {"k3_two_limits",
       [](Obs& s) { s.kind = 3, s.A = 8, s.B = 1, Par(1) = 1.3, Par(3) = -0.5, Par(4) = 1; },
       kDensity},
      {"k3_variance",
       [](Obs& s) {
         s.kind = 3, s.A = s.B = 1, Par(1) = 1.3, Par(4) = 1e20, S().form(4) = 1, S().form(5) = 1;
         s.Extra({7}, {0.5});
       },
       kDensity},
      {"k4_truncated", [](Obs& s) { s.kind = 4, s.A = s.B = 1, Par(1) = 1.3, Par(4) = 1e20; },
       kDensity},
      {"k9_truncated",
       [](Obs& s) { s.kind = 9, s.A = 8, s.B = 1, Par(1) = 1.3, Par(3) = -0.5, Par(4) = 1; },
       kDensity},
      {"k5_probit",
       [](Obs& s) {
         // Word 10 points at a variable equal to 1, a selected observation; the next case uses 9,
         // whose value is 0. The appended 0.45 is the coefficient of the correction term and has
         // no variable.
         s.kind = 5, Held(-2, 10, {1, 5}, {0.1, 0.6});
         s.Extra({}, {0.45});
       },
       kDensity},
      {"k5_logit_not_selected",
       [](Obs& s) {
         s.kind = 5, Held(2, 9, {1, 5}, {0.1, 0.6});
         s.Extra({}, {0.45});
       },
       kDensity},
      {"k5_multinomial",
       [](Obs& s) {
         // Two selection equations one after the other, each starting with the constant: the
         // indices are 0.1 + 0.6 * 0.4 = 0.34 and -0.2 + 0.3 * 1.5 = 0.25.
         s.kind = 5, S().form(5) = 1, Held(22, 10, {1, 5, 1, 6}, {0.1, 0.6, -0.2, 0.3});
         s.Extra({}, {0.45});
       },
       kDensity},
      {"k6_regime_variable",
       [](Obs& s) {
         s.kind = 6, s.A = 11, s.B = 2;
         s.Extra({5, 6}, {0.3, -0.2});
       },
       1e-10},
      {"k6_switching",
       [](Obs& s) {
         // A = 0 names no regime variable, where the case above has variable 11; two further
         // coefficients follow those of the second index instead.
         s.kind = 6, s.A = 0, s.B = 2;
         s.Extra({5, 6}, {0.3, -0.2, 0.8, 1.1});
       },
       1e-10},
      {"k6_switching_reversed",
       [](Obs& s) {
         s.kind = 6, s.A = 0, s.B = 2, s.P = 1;
         s.Extra({5, 6}, {0.3, -0.2, 0.8, 1.1});
       },
       1e-10},
      {"k7_loglogistic", [](Obs& s) { s.kind = 7, s.A = 1, s.y = 0.4, Par(1) = 1.5; }, 1e-10},
      {"k7_weibull", [](Obs& s) { s.kind = 7, s.A = 2, s.y = 0.4, Par(1) = 1.5; }, 1e-10},
      {"k7_lognormal", [](Obs& s) { s.kind = 7, s.A = 3, s.y = 0.4, Par(1) = 1.5; }, kDensity},
      {"k7_gamma", [](Obs& s) { s.kind = 7, s.A = 6, s.y = 0.4, Par(1) = 1.5, Par(3) = 2.0; },
       1e-10},
      {"k7_generalized_f",
       [](Obs& s) {
         // The two shapes come from the model words here, while the gamma case above passes its
         // extra shape in Par(3).
         s.kind = 7, s.A = 7, s.y = 0.4, Par(1) = 1.5, M().shape1 = 1.5, M().shape2 = 2.5;
       },
       1e-10},
      {"k7_heterogeneity",
       [](Obs& s) {
         s.kind = 7, s.A = 2, s.y = 0.4, Par(1) = 1.5, M().second_form_switch = 1;
         s.Extra({}, {0.5});
       },
       1e-10},
      {"k7_gompertz",
       [](Obs& s) {
         // form(1) names the group variable, 10, whose value is 1, and form(4) the group wanted.
         // They agree, so the observation is predicted; with form(4) = 2 it is skipped, as a later
         // test checks.
         s.kind = 7, s.A = 5, s.y = 0.4, Par(1) = 1.5, S().form(1) = 10, S().form(4) = 1;
       },
       1e-10},
      {"k8_poisson", [](Obs& s) { s.kind = 8, s.y = 2, s.G = 0; }, 1e-10},
      {"k8_negbin",
       [](Obs& s) {
         s.kind = 8, s.y = 2, s.G = 0, S().form(3) = 1;
         s.Extra({}, {0.5});
       },
       1e-10},
      {"k8_zip",
       [](Obs& s) {
         // y = 0 is the outcome to which zero inflation adds probability, so this case takes the
         // branch that y = 2 would miss.
         s.kind = 8, s.y = 0, s.G = 1;
         s.Extra({}, {-0.7});
       },
       1e-10},
      {"k8_zinb_normal",
       [](Obs& s) {
         s.kind = 8, s.y = 2, s.G = 3, S().form(3) = 1;
         s.Extra({}, {0.5, 0.6});
       },
       1e-10},
      {"k8_exposure", [](Obs& s) { s.kind = 8, s.y = 2, s.G = 0, M().exposure_variable = 8; },
       1e-10},
      {"k8_third_form",
       [](Obs& s) {
         s.kind = 8, s.y = 2, s.G = 0, M().variant_switch = 3;
         s.Extra({}, {0.3});
       },
       1e-10},
      {"k8_generalized",
       [](Obs& s) {
         s.kind = 8, s.y = 2, s.G = 0, M().variant_switch = 2, M().extra_list = {5};
         s.Extra({}, {0.25});
       },
       1e-10},
      {"k8_model_type3",
       [](Obs& s) {
         s.kind = 8, s.y = 2, s.G = 0, M().model_type = 3;
         s.Extra({}, {0.2});
       },
       1e-10},
      {"k23_form14", [](Obs& s) { s.kind = 23, s.y = 2, S().form(3) = 14; }, 1e-10},
      {"k23_form11", [](Obs& s) { s.kind = 23, s.y = 2, S().form(3) = 11; }, 1e-10},
      {"k23_trials", [](Obs& s) { s.kind = 23, s.y = 2, S().form(3) = 7, s.limits.value[1] = 5; },
       1e-10},
      {"k23_trials_inflated",
       [](Obs& s) {
         // The number of trials travels in the limits: 2 successes out of 5.
         s.kind = 23, s.y = 2, S().form(3) = 7, s.limits.value[1] = 5;
         M().zero_inflation_list = {5};
         s.Extra({}, {0.6});
       },
       1e-10},
      {"k23_gamma_mean",
       [](Obs& s) {
         s.kind = 23, s.y = 2, Par(2) = 2.0;
         // A negative entry with no coefficient is a marker behind the main list, not a variable
         // number; -1 and -2 choose between the two forms of the mean.
         s.Extra({-1}, {});
       },
       1e-10},
      {"k23_ratio_mean",
       [](Obs& s) {
         s.kind = 23, s.y = 2, Par(2) = 2.0;
         s.Extra({-2}, {});
       },
       1e-10},
      {"k24_ratio",
       [](Obs& s) {
         s.kind = 24, s.y = 2;
         s.Extra({}, {0.1, -0.2, 0.3});
       },
       1e-10},
      {"k10_threshold", [](Obs& s) { s.kind = 10, s.A = 8, Par(1) = 0.8, Par(4) = 1.5; }, 1e-10},
      {"k13_interval",
       [](Obs& s) {
         s.kind = 13, s.y = 2, Par(1) = 1.3;
         s.limits.value[1] = 0, s.limits.value[2] = 1.5, s.limits.value[3] = 3.0;
       },
       kDensity},
      {"k13_selection",
       [](Obs& s) {
         s.kind = 13, s.A = 8, s.B = 2, Par(1) = 1.3, Par(2) = 0.4;
         // Written straight to the global record, since Obs has no field for it. Run leaves it
         // alone and the next SetUp clears it.
         ModelVariableList.weight_variable = -1;
         s.limits.value[1] = 0, s.limits.value[2] = 1.5, s.limits.value[3] = 3.0;
         s.Extra({5, 6}, {0.3, -0.2});
       },
       1e-6},
      {"k13_selection_zero",
       [](Obs& s) {
         // Variable 9 is 0, where the case above uses variable 8 with value 2. No limits are set
         // for this one.
         s.kind = 13, s.A = 9, s.B = 2, Par(1) = 1.3, Par(2) = 0.4;
         ModelVariableList.weight_variable = -1;
         s.Extra({5, 6}, {0.3, -0.2});
       },
       kDensity},
      {"k14_probit",
       [](Obs& s) {
         s.kind = 14, s.y = 2, s.A = 0, s.B = 4, s.G = 1;
         // Four outcomes need three cut points. The first is fixed at 0 and the other two are
         // appended, so with b'x = 0.91 outcome 2 has probability F(1.9 - 0.91) - F(0.8 - 0.91),
         // about 0.383 for the normal.
         s.Extra({}, {0.8, 1.9});
       },
       1e-10},
      {"k14_logit",
       [](Obs& s) {
         s.kind = 14, s.y = 2, s.A = 1, s.B = 4, s.G = 1;
         s.Extra({}, {0.8, 1.9});
       },
       1e-10},
      {"k15_probability", [](Obs& s) { s.kind = 15, s.y = 1, s.G = 1; }, 1e-10},
      {"k15_threshold", [](Obs& s) { s.kind = 15, s.y = 1, s.G = 0; }, 1e-10},
      {"k16_three",
       [](Obs& s) {
         s.kind = 16, s.y = 1, s.A = 3;
         s.Extra({}, {-0.1, 0.2, 0.4});
       },
       1e-10},
      {"k16_burr",
       [](Obs& s) {
         s.kind = 16, s.y = 1, s.A = 2, S().form(2) = 1;
         s.Extra({}, {1.7});
       },
       1e-10},
      {"k16_arctangent",
       [](Obs& s) { s.kind = 16, s.y = 1, s.A = 2, S().Word(kArctangentSwitch) = 1; }, 1e-10},
      {"k17_two_selections",
       [](Obs& s) {
         s.kind = 17, Held(-2, 10, {1, 5, 1, 6}, {0.1, 0.6, -0.2, 0.3});
         // first_selection_count = 2 splits the four held coefficients into two equations. The
         // selection variables are 10 and 9, with values 1 and 0, and each equation has its own
         // correction coefficient below.
         M().second_selection_variable = 9, M().first_selection_count = 2, M().rho = 0.3;
         s.Extra({}, {0.45, -0.35});
       },
       1e-6},
      {"k19_corrected",
       [](Obs& s) {
         s.kind = 19, s.A = 2, Par(1) = 1.3, Par(2) = 0.4;
         s.Extra({5, 6}, {0.3, -0.2});
       },
       kDensity},
      {"k22_box_cox",
       [](Obs& s) {
         s.kind = 22, s.K = 2, s.B = 1, Par(1) = 0.5, Par(2) = 0.25;
         // The lists are replaced, not extended: K = 2 counts variables 3 and 8, and the constant
         // comes after them. Both are positive (0.7 and 2), as a power transform needs, while
         // variable 4 of the default list is negative.
         s.list = {0, 3, 8, 1};
         s.b = {0, 0.5, -0.3, 0.3};
       },
       1e-10},
  };
  return cases;
}

TEST_F(PredictionKinds, EveryKindEqualsTheReference) {
  const auto ref = Reference();
  for (const KindCase& c : Cases()) {
    // Must come before the setter, which writes to the globals. Without it the form(3) = 2 of one
    // case would still hold in the next.
    SetUp();
    Obs s;
    c.set(s);
    const ObservationPrediction o = Run(s);
    const auto it = ref.find(std::string("kind.") + c.name);
    // A name without a reference line ends the test here, before the iterator is read.
    ASSERT_NE(it, ref.end()) << c.name;
    const std::vector<double>& r = it->second;
    EXPECT_EQ(o.flag, 0) << c.name;
    EXPECT_NEAR(o.fitted, r[0], c.tolerance) << c.name;
    // Relative above 1 in size, absolute below: a reference of 40 allows 40 times the tolerance.
    EXPECT_NEAR(o.residual, r[1], c.tolerance * std::max(1.0, std::fabs(r[1]))) << c.name;
    EXPECT_NEAR(o.c4, r[2], c.tolerance) << c.name;
    EXPECT_NEAR(o.c5, r[3], c.tolerance * std::max(1.0, std::fabs(r[3]))) << c.name;
  }
}

// The bivariate binary model: the predicted pair, the probability of the observed pair and
// the density of the two indices.
TEST_F(PredictionKinds, BivariateBinaryCells) {
  const auto r = Reference().at("kind.k18_bivariate");
  Obs s;
  // A = 2 and G = 10 name the two dependent variables, both 1 here, so the observed pair is (1,
  // 1).
  s.kind = 18, s.y = 1, s.A = 2, s.G = 10, Par(2) = 0.4;
  s.Extra({5, 6}, {0.3, -0.2});
  const ObservationPrediction o = Run(s);
  // The predicted outcomes are whole numbers and compare exactly; the probability is computed
  // numerically and gets a tolerance.
  EXPECT_EQ(o.fitted, r[0]);
  EXPECT_NEAR(o.residual, r[1], 1e-6);
  EXPECT_EQ(o.c4, r[2]);
  EXPECT_EQ(o.c5, r[3]);
  EXPECT_EQ(o.y, r[4]);
  EXPECT_NEAR(o.density, r[5], 1e-12);
  // With the selection switch an observation whose y2 is 0 is not in the selected sample.
  M().selection_switch = 1;
  CurrentObservation[10] = 0.0;
  // Variable 9 is 0 in the observation that Run loads, which makes y2 zero. Flag 2 keeps this
  // apart from flag 1, missing data.
  s.G = 9;
  EXPECT_EQ(Run(s).flag, 2);
}

// Binary predictions by their threshold: 0.3 predicts 1 for P = 0.35; 0 predicts 1 only
// above 0.5; 1 or more predicts 0 throughout.
TEST_F(PredictionKinds, BinaryThresholdRules) {
  struct Case {
    double threshold, probability, predicted;
  } cases[] = {{0.3, 0.35, 1}, {0.0, 0.35, 0}, {0.0, 0.55, 1},
               {1.0, 0.9, 0},  {0.6, 0.55, 0}, {0.6, 0.65, 1}};
  for (const Case& c : cases) {
    SetUp();
    Obs s;
    // With the constant alone in the model, b[1] is the index itself.
    s.kind = 1, s.y = 1, s.K = 1, s.list = {0, 1}, s.b = {0, 0.0};
    // The index whose normal probability is the case's probability.
    double lo = -5, hi = 5;
    // Bisection on the normal distribution function, which increases in mid. The bracket of width
    // 10 shrinks to the limit of double precision; 0.55 gives an index near 0.126.
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2;
      (0.5 * std::erfc(-mid / std::sqrt(2.0)) < c.probability ? lo : hi) = mid;
    }
    s.b[1] = lo;
    Par(5) = c.threshold;
    const ObservationPrediction o = Run(s);
    EXPECT_NEAR(o.c5, c.probability, 1e-9);
    EXPECT_EQ(o.fitted, c.predicted) << c.threshold << " " << c.probability;
  }
}

// An ordered model with two outcomes of equal probability predicts the lower one.
TEST_F(PredictionKinds, OrderedTiePredictsTheLowerOutcome) {
  Obs s;
  s.kind = 14, s.y = 1, s.A = 0, s.B = 2, s.G = 1;
  // An index of 0 lies exactly on the first cut point, so outcomes 0 and 1 both have probability
  // 0.5.
  s.b = {0, 0.0, 0.0, 0.0};
  const ObservationPrediction o = Run(s);
  EXPECT_EQ(o.fitted, 0.0);
  EXPECT_DOUBLE_EQ(o.residual, 0.5);
  EXPECT_DOUBLE_EQ(o.c5, 0.5);
}

// Group effects (kind 12): the constant of the observation's group, and of its period.
TEST_F(PredictionKinds, GroupEffects) {
  Obs s;
  // Variable 8 holds the group number, 2, and picks the second constant, 1.5. E = 2 is the number
  // of groups, so period constants start behind the first two.
  s.kind = 12, s.G = 8, s.E = 2;
  M().group_constants = {0.5, 1.5, -0.25};
  ObservationPrediction o = Run(s);
  EXPECT_DOUBLE_EQ(o.c4, 1.5);
  EXPECT_DOUBLE_EQ(o.c5, 1.0);
  EXPECT_DOUBLE_EQ(o.fitted, 0.91 + 1.5);
  M().period_variable = 10;  // period 1: the constant at E + 1 = 3
  o = Run(s);
  EXPECT_DOUBLE_EQ(o.fitted, 0.91 + 1.5 - 0.25);
  s.G = 9;  // group 0 has no constant: missing data
  EXPECT_EQ(Run(s).flag, 1);
}

// The user-function kind evaluates through the installed hook; without it the observation
// is missing data. The residual is y - fitted, 0 when the dependent variable is ONE.
TEST_F(PredictionKinds, UserFunctionThroughItsHook) {
  Obs s;
  s.kind = 20;
  EXPECT_EQ(Run(s).flag, 1);
  // The hook receives b counted from 1, so b[1] = 0.2 gives 0.4 and, with y = 1.5, a residual of
  // 1.1. Setting err to 0 reports success.
  PredictionHooks.evaluate_user_function = [](double& r, const double* b, int& err) {
    r = 2.0 * b[1];
    err = 0;
  };
  const ObservationPrediction o = Run(s);
  EXPECT_EQ(o.flag, 0);
  EXPECT_DOUBLE_EQ(o.fitted, 0.4);
  EXPECT_DOUBLE_EQ(o.residual, 1.1);
}

// Kind 4 skips an observation outside its limits; kind 11 forms no residual; kind 21 takes
// the caller's values; a missing regressor is missing data; a Gompertz duration model skips
// the observations of other groups.
TEST_F(PredictionKinds, SkippedMissingAndSuppliedObservations) {
  Obs s;
  // Par(4) = 1e20 puts the upper limit out of reach, so it is the lower limit that y = -0.5 fails.
  s.kind = 4, s.A = s.B = 1, s.y = -0.5, Par(1) = 1.3, Par(4) = 1e20;
  EXPECT_TRUE(Run(s).skipped);
  SetUp();
  Obs g;
  g.kind = 7, g.A = 5, g.y = 0.4, Par(1) = 1.5, S().form(1) = 10, S().form(4) = 2;
  EXPECT_TRUE(Run(g).skipped);
  SetUp();
  Obs i;
  i.kind = 11;
  ObservationPrediction o = Run(i);
  EXPECT_DOUBLE_EQ(o.fitted, 0.91);
  EXPECT_TRUE(IsMissingValue(o.residual));
  SetUp();
  Obs m;
  m.kind = 2;
  // Variable 12 lies beyond the slots Run fills, so the missing code placed there is still present
  // when the predictor reads the list.
  m.list = {0, 1, 3, 12};
  CurrentObservation[12] = MissingValueCode;
  o = Run(m);
  EXPECT_EQ(o.flag, 1);
  EXPECT_TRUE(IsMissingValue(o.fitted));
  SetUp();
  Obs a;
  a.kind = 21;
  a.aux = {0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};  // N = 2: y, fitted, residual of 1 and 2
  // Must match the layout of aux, where fitted values start N places after y and residuals 2N
  // places after. Observation 2 therefore reads indices 2, 4 and 6.
  DataAreaShape.SampleCount = 2;
  // Run predicts observation 1 but also loads the model words, which the second predictor below
  // relies on for observation 2.
  Run(a);
  ObservationPredictor p(a.list.data(), a.b.data(), a.aux.data());
  p.Predict(2, o);
  EXPECT_DOUBLE_EQ(o.y, 2.0);
  EXPECT_DOUBLE_EQ(o.fitted, 4.0);
  EXPECT_DOUBLE_EQ(o.residual, 6.0);
}

TEST(CheckObservationMissing, TestsTheListAndTheTwoWords) {
  Table<double, kObservationSlots> X{};
  X[2] = 1.0;
  X[3] = MissingValueCode;
  X[4] = 2.0;
  const int list[] = {0, 2, 4};
  double a = 0, b = 0;
  // Starts at a value the function does not return here, so the 0 expected below shows that it was
  // written.
  int flag = -1;
  // The fourth argument says how many of the two words are tested. With 0, the missing value in
  // slot 3 goes unnoticed, as the list names slots 2 and 4.
  EXPECT_FALSE(CheckObservationMissing(X.base(), 3, 3, 0, list, 2, a, b, flag));
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(CheckObservationMissing(X.base(), 3, 4, 1, list, 2, a, b, flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(IsMissingValue(a) && IsMissingValue(b));
  // One word is tested, the first, so the missing second one passes; with 2 in the next call it is
  // caught.
  EXPECT_FALSE(CheckObservationMissing(X.base(), 4, 3, 1, list, 2, a, b, flag));
  EXPECT_TRUE(CheckObservationMissing(X.base(), 4, 3, 2, list, 2, a, b, flag));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
