// The choice model forms the nested logit kernel computes itself -- covariance heterogeneity
// and Box-Cox utilities -- checked against their likelihoods written out in R
// (tests/oracle/discrete/make_forms_oracle.R), their derivatives against central differences,
// their errors, and the titles and stored-models names of the family's forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scale_grid.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Keys carry the model as a prefix (cov., box., nbox.) and map to vectors, so a single number such
// as cov.logl is read as element 0. at() throws on a missing key, which makes a stale reference
// file end the test instead of comparing against nothing.
std::map<std::string, std::vector<double>> FormsReference() {
  return testing::ReadReference("tests/oracle/discrete/forms_reference.txt");
}

// Written without the closing "$", so a test can append further options before it ends the
// command. The model has ten parameters: two attribute coefficients, three constants, two branch
// IVs, the held limb and trunk IVs, and one coefficient for income.
constexpr const char* kCovariance =
    "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
    "Rhs=gcost,wait;Rh2=one;Hfn=income";
// No Tree= here, so this is the one-branch case. Like kCovariance it lacks the closing "$", and
// the bound test below appends ;Maxit=0 to it.
constexpr const char* kBoxCox =
    "BCLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;BCL=gcost";

// Sums the kernel's log likelihood over the kept situations at theta (1-based).
double StoreLogLikelihood(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                          const std::vector<double>& theta) {
  // The store is global and holds the situations of the command run last, so L and t must come
  // from that same command. Calling this after another Run with an older layout would pair
  // parameters with the wrong data.
  const NestedSituationStoreRecord& store = NestedSituationStore;
  double total = 0.0;
  NestedKernelResult r;
  for (int s = 0; s < store.Situations(); ++s) {
    // The sixth argument sets how much is computed: the tests read the log likelihood after 1, the
    // gradient as well after 2, and the Hessian too after 3. Only the likelihood is needed here,
    // so the derivatives are not requested.
    ComputeChoiceProbabilityKernel(L, t, store, s, theta.data(), 1, r);
    total += r.logl;
  }
  return total;
}

TEST(ChoiceForms, CovarianceHeterogeneityMatchesR) {
  // The watch is declared before the command runs and is read after it: Layout() and Tables() give
  // the kernel the parameter positions and choice set tables that belong to the situations now in
  // the store.
  ChoiceModelWatch watch;
  const auto ref = FormsReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kCovariance) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Covariance Heterogeneity Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Covariates in Inclusive Value Parameters"));
  EXPECT_TRUE(h.Has("Variable IV parameters are denoted s_..."));
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cov.b"), RelativeOrAbsolute(1e-6), "B");
  // Standard errors are compared a hundred times more loosely than the coefficients, 1e-4 against
  // 1e-6.
  ExpectClose(RegressHarness::StandardErrors(), ref.at("cov.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("cov.logl")[0], 1e-6);
  // Away from the estimates the kernel's likelihood is R's too.
  std::vector<double> theta = {0.0};
  const std::vector<double>& p = ref.at("cov.point");
  // The leading 0.0 fills the unused slot 0, so p[0] lands at theta[1]. R's point has eight
  // numbers because it leaves out the two held parameters: seven go in front, the two 1.0 values
  // follow, and p[7] comes last, which makes 1 + 7 + 3 = 11 elements for k = 10.
  theta.insert(theta.end(), p.begin(), p.begin() + 7);
  theta.insert(theta.end(), {1.0, 1.0, p[7]});  // the held limb and trunk IVs, then s_INCOME
  // An ASSERT and not an EXPECT, because the kernel reads theta by the layout's positions. With
  // another parameter count the vector built above would be misaligned or too short.
  ASSERT_EQ(watch.Layout().k, 10);
  EXPECT_NEAR(StoreLogLikelihood(watch.Layout(), watch.Tables(), theta),
              ref.at("cov.point_logl")[0], 1e-9);
}

TEST(ChoiceForms, BoxCoxMatchesR) {
  const auto ref = FormsReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // R's maximum has utilities near -400: the default bound on the utilities lets them through.
  h.Run(std::string(kBoxCox) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Box-Cox Nested Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Box-Cox Transformation Parameters"));
  // With no tree there is a single branch, and the report must not mention a random utility
  // normalization, which concerns how nested branches are scaled.
  EXPECT_FALSE(h.Has("Nested logit random utility normalization"));
  ExpectClose(RegressHarness::Matrix("B"), ref.at("box.b"), RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("box.logl")[0], 1e-6);
  // The second derivatives of the form are minus the outer products of the scores.
  ExpectClose(RegressHarness::StandardErrors(), ref.at("box.opg_se"), RelativeOrAbsolute(2e-3),
              "se");
}

// Gradient and second derivatives against central differences: covariance heterogeneity in
// each random-utility form (exact second derivatives), Box-Cox (gradient; the second
// derivatives are -g g').
TEST(ChoiceForms, KernelDerivativesMatchDifferences) {
  ChoiceModelWatch watch;
  struct Case {
    std::string command;
    // Chooses what the kernel's Hessian is held against. When true, it is the differenced
    // gradient. When false, it is the negated product of gradient elements, so a gradient of (2,
    // -1) expects H(1,2) = -(2)(-1) = 2.
    bool exact_hessian;
  };
  // Two Hfn variables give the covariance form two heterogeneity coefficients, so their cross
  // derivatives are checked as well. The string stays open at the end for the RU1, RU2 and Model:
  // variants.
  const std::string cov =
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);Rhs=gcost,"
      "wait;Rh2=one;Hfn=income,size";
  const std::vector<Case> cases = {
      {cov, true},
      {cov + ";RU1;Model:U(ground)=bg*size", true},
      {cov + ";RU2", true},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
       "Rhs=gcost,wait,travel;Rh2=one;BCL=gcost,travel",
       false},
      // BCX() terms in the branches' utilities, in the forms that scale them differently.
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
       "Rhs=gcost,wait;Rh2=one;Model:U(fly)=bi*BCX(income)/U(ground)=bs*BCX(size)",
       false},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
       "Rhs=gcost,wait;Rh2=one;RU2;Model:U(fly)=bi*BCX(income)/U(ground)=bs*BCX(size)",
       false},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const Case& c : cases) {
    // Drops what earlier commands printed, so the errors and the dump shown on failure belong to
    // the case at hand. The loops in the later tests clear for the same reason.
    h.bridge_.Clear();
    // No iterations are needed: the command is run for the layout, tables and situation store it
    // leaves behind, and the test picks its own theta below.
    h.Run(c.command + ";Maxit=0$");
    const ChoiceModelParameterLayoutRecord& L = watch.Layout();
    ASSERT_EQ(L.nested, 1) << c.command << "\n" << h.Dump();
    const int K = L.k;
    std::vector<double> theta(static_cast<std::size_t>(K) + 1);
    // Gives the coefficients small, differing, nonzero values, so that swapped positions show up
    // in the derivatives. For k = 1 this is 0.01 sin(3) - 0.02, about -0.0186; for k = 4 it is
    // 0.01 sin(12), about -0.0054.
    for (int k = 1; k <= K; ++k)
      theta[static_cast<std::size_t>(k)] = 0.01 * std::sin(3.0 * k) - (k <= 2 ? 0.02 : 0.0);
    // The two branch IV parameters overwrite the small values set above. Since k is at most K they
    // lie above 0.6 and no higher than 0.9, away from both 0 and 1; with K = 10 and k = 6 the
    // value is 0.6 + 0.18 = 0.78.
    for (int k = L.iv_first + 1; k <= L.iv_first + 2; ++k)
      theta[static_cast<std::size_t>(k)] = 0.6 + 0.3 * k / K;
    // The transformation parameters become -0.3 for m = 1 and -1.0 for m = 2, so negative
    // exponents are covered. The BCX() terms get the positive 0.45 below.
    for (int m = 1; m <= L.nbc; ++m)
      theta[static_cast<std::size_t>(L.bc_first + m)] = 0.4 - 0.7 * m;
    // Positions in theta start at 1, so 0 stands for a model without BCX() terms. Without the test
    // such a model would write to the unused slot 0.
    if (L.bcx_lambda > 0) theta[static_cast<std::size_t>(L.bcx_lambda)] = 0.45;
    const NestedSituationStoreRecord& store = NestedSituationStore;
    // Takes a spread of situations (0, 23, 46 and so on), because each one costs a full set of
    // differences in K parameters for K + 1 functions.
    for (int s = 0; s < store.Situations(); s += 23) {
      NestedKernelResult at;
      ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, theta.data(), 3, at);
      ASSERT_EQ(at.status, 0);
      // Row 0 differences ln L, row j the gradient's element j.
      const auto rows = DifferenceJacobian(
          [&](const std::vector<double>& p, double* out) {
            NestedKernelResult f;
            // Order 2 yields the likelihood and the gradient in one call, so a single set of
            // perturbed points serves both the gradient check and the Hessian check.
            ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, p.data(), 2,
                                           f);
            out[0] = f.logl;
            for (int j = 1; j <= K; ++j) out[j] = f.gradient[static_cast<std::size_t>(j - 1)];
            return true;
          },
          theta, 1, K + 1, EngineStep());
      // The loops below read rows[0] to rows[K], so a wrong row count must stop the test here.
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(K + 1));
      for (int k = 1; k <= K; ++k) {
        // Parameters count from 1, in theta and in k, while the gradient and the difference
        // columns count from 0.
        const std::size_t column = static_cast<std::size_t>(k - 1);
        const double g = at.gradient[static_cast<std::size_t>(k - 1)];
        // The tolerance is absolute for small values and relative for large ones: a gradient
        // element of 0.2 may differ by 1e-6, one of 50 by 5e-5.
        EXPECT_NEAR(g, rows[0][column], 1e-6 * std::max(1.0, std::fabs(g)))
            << c.command << " situation " << s << " parameter " << k;
        for (int j = 1; j <= K; ++j) {
          // The kernel stores the full K by K matrix row by row. With K = 10, H(2,3) is element 1
          // * 10 + 2 = 12. Both triangles are visited, so a matrix filled on one side only would
          // fail.
          const double ha = at.hessian[static_cast<std::size_t>(k - 1) * K + (j - 1)];
          const double expected = c.exact_hessian
                                      ? rows[static_cast<std::size_t>(j)][column]
                                      : -g * at.gradient[static_cast<std::size_t>(j - 1)];
          EXPECT_NEAR(ha, expected, 1e-5 * std::max(1.0, std::fabs(ha)))
              << c.command << " situation " << s << " H(" << k << "," << j << ")";
        }
      }
    }
  }
}

// The bound on the utilities (DEFAULTS;U=, 100) limits how far one lies below its best
// sibling, not its level: a common level of all utilities changes no fit, and a utility held
// at the bound moves with the best, derivatives included.
TEST(ChoiceForms, UtilityBoundIsADistanceBelowTheBest) {
  ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // gcost + 20000 adds about -300 to every utility at the estimates.
  h.Run("CREATE;gfar=gcost+20000$");
  // Both commands stop after "wait," so that the cost variable can be appended as the last
  // attribute. gcost and gfar then take the same place in B, and the two coefficient vectors can
  // be compared element by element.
  const std::vector<std::string> models = {
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rh2=one;Rhs=wait,",
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);RU2;"
      "Rh2=one;Rhs=wait,",
  };
  for (const std::string& model : models) {
    h.bridge_.Clear();
    h.Run(model + "gcost$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The first fit's results are kept in local variables, because the second command replaces B
    // and LOGL.
    const std::vector<double> b = RegressHarness::Matrix("B");
    const double logl = RegressHarness::Scalar("LOGL");
    h.bridge_.Clear();
    h.Run(model + "gfar$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Adding 20000 to every alternative's cost shifts all utilities of a situation by the same
    // amount, which cancels in the probabilities. A bound on the level of the utilities would
    // instead cut them near -300 and change the fit.
    ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-5), model);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6) << model;
  }
  // A bound of 0.5 holds many alternatives of the one-branch Box-Cox model.
  h.bridge_.Clear();
  h.Run(std::string(kBoxCox) + ";Maxit=0$");
  const int K = watch.Layout().k;
  std::vector<double> theta(static_cast<std::size_t>(K) + 1, 0.0);
  // Values for gcost, wait and the three constants, in the order of the parameters. The Box-Cox
  // parameter follows separately at 0.7, since its position is taken from the layout.
  const std::vector<double> at_point = {-0.03, -0.09, 3.0, 1.5, 0.5};
  for (int k = 1; k <= 5; ++k) theta[static_cast<std::size_t>(k)] = at_point[k - 1];
  theta[static_cast<std::size_t>(watch.Layout().bc_first + 1)] = 0.7;
  const NestedSituationStoreRecord& store = NestedSituationStore;
  // The bound is a global setting that the kernel reads at each call, and the loop overwrites it
  // twice per pass. Its value on entry is kept here and put back after the loop.
  const double bound = OptimizerSettings.largest_utility;
  int held = 0;
  for (int s = 0; s < store.Situations(); s += 7) {
    NestedKernelResult at, loose;
    // A bound of 600 gives the comparison value, the likelihood with practically nothing held. It
    // is computed first because the 0.5 set next has to stay in force for both the gradient and
    // its differences.
    OptimizerSettings.largest_utility = 600.0;
    ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, theta.data(), 1,
                                   loose);
    OptimizerSettings.largest_utility = 0.5;
    ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, theta.data(), 2, at);
    ASSERT_EQ(at.status, 0);
    // Counts situations in which the tight bound moved the likelihood, which means at least one
    // alternative was held.
    held += std::fabs(at.logl - loose.logl) > 1e-9 ? 1 : 0;
    // The likelihood has a kink where an alternative passes from free to held, and a difference
    // taken across it would match the gradient on neither side. The fixed step of 1e-6 keeps the
    // two points close together.
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& p) {
          NestedKernelResult f;
          ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, p.data(), 1, f);
          return f.logl;
        },
        theta, 1, FixedStep(1e-6));
    ASSERT_GE(num.size(), static_cast<std::size_t>(K));
    for (int k = 1; k <= K; ++k) {
      const double g = at.gradient[static_cast<std::size_t>(k - 1)];
      EXPECT_NEAR(g, num[static_cast<std::size_t>(k - 1)], 1e-5 * std::max(1.0, std::fabs(g)))
          << "situation " << s << " parameter " << k;
    }
  }
  OptimizerSettings.largest_utility = bound;
  // Shows that the gradient check really met held alternatives. If no situation had been affected,
  // the comparisons above would pass without testing the bound.
  EXPECT_GT(held, 5);
}

TEST(ChoiceForms, FormErrorsEndTheCommand) {
  struct Case {
    std::string command;
    int code;
    std::string text;
  };
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;";
  const std::string bc = "BCLO;Lhs=choice;Choices=air,train,bus,car;";
  // Several mistakes share a code, so the text tells them apart: 1078 stands both for a
  // three-level tree and for no tree at all, and 1052 covers the four ways in which the lists of
  // BCLO can disagree.
  const std::vector<Case> cases = {
      {head + "Tree=fly(air),ground(train,bus,car);Rhs=gcost;Rh2=one;Hfn=one$", 1077,
       "needs nonconstant variables."},
      {head + "Tree=L1[fly(air)],L2[rail(train),road(bus,car)];Rhs=gcost;Rh2=one;Hfn=income$", 1078,
       "only for 2 level models."},
      {head + "Rhs=gcost;Rh2=one;Hfn=income$", 1078, "needs 2 or more branches."},
      {bc + "Rhs=gcost,wait;Rh2=one$", 1052, "must include ;BCL=list"},
      {bc + "Rh2=one;BCL=gcost$", 1052, "BCL=list must be used with RHS=list"},
      {bc + "Rhs=one,gcost;BCL=gcost$", 1052, "ONE must be in RH2, not RHS"},
      {bc + "Rhs=gcost;Rh2=one;BCL=wait$", 1052, "ALL vars in BCL=list must appear"},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
    // Exactly one error means the command stops at the first mistake and reports no further errors
    // that follow from it.
    EXPECT_EQ(h.Errors().size(), 1u) << c.command << "\n" << h.Dump();
  }
}

// A Box-Cox attribute of 0 leaves its situation out (reason 15); with too few situations
// left, 1021 comes with 1022.
TEST(ChoiceForms, BoxCoxOfZeroSkipsTheSituation) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;";
  // The transformation is asked for in two ways, through ;BCL= and through a BCX() term, and both
  // must reject the zero alike.
  for (const std::string& model :
       {head + "Rhs=gz,wait;Rh2=one;BCL=gz", head + "Model:U(*)=bg*BCX(gz)+bw*wait/U(air)=a_air"}) {
    h.bridge_.Clear();
    // CREATE runs before the sample is cut, so gz is set on all rows. Rows 1-40 are ten situations
    // of four alternatives, and only ids 1 to 3 keep a positive gz, which leaves three usable
    // ones. SAMPLE;ALL restores the full sample for the second pass.
    h.Run("CREATE;if(id>3)gz=0;(else)gz=gcost$\r\nSAMPLE;1-40$\r\n" + model +
          ";CheckData$\r\nSAMPLE;ALL$");
    EXPECT_TRUE(h.Has("Box-Cox transformation is applied to nonpositive value in twig"))
        << h.Dump();
    EXPECT_TRUE(h.HasError(1021, "Using Box-Cox function on a variable that equals 0?"))
        << h.Dump();
    EXPECT_TRUE(h.HasError(1022, "Insufficient valid observations to fit a model")) << h.Dump();
    EXPECT_FALSE(h.Has("Box-Cox Nested Logit Model"));
  }
}

// BCX() terms of the Model: form transform their attributes with one LAMBDA: with gcost's
// terms so written the model is the Box-Cox logit of ;BCL=gcost, R's maximum.
TEST(ChoiceForms, BoxCoxTermsShareOneLambda) {
  const auto ref = FormsReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Model:U(air,train,bus,car)=bg*BCX(gcost)+"
      "bw*wait/U(air)=a_air/U(train)=a_train/U(bus)=a_bus$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Box-Cox Nested Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Box-Cox Transformation Parameters"));
  EXPECT_TRUE(h.Has("Box-Cox model. LAMBDA is  free:"));
  EXPECT_TRUE(h.Has("LAMBDA"));
  // The labels are written so that the parameters come in the order of the ;BCL=gcost model (cost,
  // wait, the constants, then LAMBDA), which lets the same reference vector serve both.
  ExpectClose(RegressHarness::Matrix("B"), ref.at("box.b"), RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("box.logl")[0], 1e-6);
  // The switch goes with the command.
  h.bridge_.Clear();
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Two attributes and three constants make five. A sixth element would be a LAMBDA left over from
  // the command before.
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 5u);
}

// A BCX() term in a branch's utility: the nested model with income transformed in the fly
// branch equals R's maximum; a nonpositive value there leaves its situation out (reason 17).
TEST(ChoiceForms, BoxCoxTermAboveTheAlternativesMatchesR) {
  const auto ref = FormsReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The string must end with "income)": the second half of the test cuts off these seven
  // characters to put another variable in their place.
  const std::string command =
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
      "Model:U(*)=bg*gcost+bw*wait/U(air)=a_air/U(train)=a_tr/U(bus)=a_bus/"
      "U(fly)=bi*BCX(income)";
  h.Run(command + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Box-Cox Nested Logit Model")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nbox.b"), RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nbox.logl")[0], 1e-6);
  ExpectClose(RegressHarness::StandardErrors(), ref.at("nbox.opg_se"), RelativeOrAbsolute(2e-3),
              "se");
  h.bridge_.Clear();
  // The factor (id>1) is 0 for the first individual and 1 for the others, so income0 equals income
  // except in one situation, where it is 0.
  h.Run("CREATE;income0=income*(id>1)$");
  h.Run(command.substr(0, command.size() - 7) + "income0);Check$");
  EXPECT_TRUE(h.Has("Box-Cox transformation applied to nonpositive value in branch")) << h.Dump();
  // One situation of the 210 is dropped, the one with id 1, so 209 remain. A larger loss would
  // mean that the check reaches beyond the situation holding the nonpositive value.
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 209.0);
}

// Calls the naming functions directly, with no data and no command. Several cases turn on more
// than one switch, and the expected strings record which one decides. The results title, the
// simulation title and the short name can be decided by different switches.
TEST(ChoiceForms, TitlesAndNamesTakeTheLastTrueLine) {
  struct Case {
    const char* what;
    ChoiceModelSwitchesRecord c;
    ChoiceFormWords w;
    std::string title, simulation, name;
  };
  // Starts from a record with default switches and lets the lambda turn on what the case needs, so
  // a case states only its differences from the plain model.
  auto sw = [](auto set) {
    ChoiceModelSwitchesRecord c;
    set(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"plain",
       {},
       {},
       "FIML Nested Multinomial Logit Model",
       "FIML: Nested Multinomial Logit Model",
       "NstdLogt"},
      {"one branch",
       {},
       {.one_branch = 1},
       "FIML Nested Multinomial Logit Model",
       "Discrete Choice (One Level) Model",
       "NstdLogt"},
      {"HEV",
       sw([](auto& c) { c.hev = 1; }),
       {.one_branch = 1},
       "Heteroskedastic Extreme Value Model",
       "Heteroskedastic Extreme Value Model",
       "HetExVlu"},
      {"covariance",
       sw([](auto& c) { c.covariance_heterogeneity = 2; }),
       {},
       "Covariance Heterogeneity Model",
       "Covariance Heterogeneity Model",
       "CovHetro"},
      {"Box-Cox",
       sw([](auto& c) { c.box_cox = 1; }),
       {.one_branch = 1},
       "Box-Cox Nested Logit Model",
       "Discrete Choice (One Level) Model",
       "B-CLogit"},
      {"latent class + Box-Cox",
       sw([](auto& c) {
         // Two switches compete here and the titles settle it differently: the results title and
         // short name follow Box-Cox, while the simulation title follows the latent classes.
         c.latent_class_count = 3;
         c.box_cox = 1;
       }),
       {},
       "Box-Cox Nested Logit Model",
       "Latent Class Multi. Logit Model",
       "B-CLogit"},
      {"endogenous attributes",
       sw([](auto& c) { c.latent_class_count = 8; }),
       {.draw_count = -3},
       "Endog. Attrib. Choice LC Model",
       "Endogenous Attrib. Choice LC Model",
       "LCMLogit"},
      {"EC only",
       sw([](auto& c) {
         // The error-components-only switch changes the results title and the short name, but the
         // simulation title stays that of the random parameters model.
         c.random_parameter_count = 1;
         c.error_components = 40;
         c.error_components_only = 1;
       }),
       {},
       "Error Components (Random Effects) model",
       "Random Parameters Multinom. Logit Model",
       "EC Logit"},
      {"RP with EC",
       sw([](auto& c) {
         c.random_parameter_count = 2;
         c.error_components = 40;
       }),
       {.error_components = 1},
       "Random Parms/Error Compnts. Logit Model",
       "Random Parameters/Er.Cmp. Logit Model",
       "RP Logit"},
      {"GMX regret",
       sw([](auto& c) {
         // Regret decides both titles, yet the short name still comes from the generalized mixed
         // switch.
         c.random_parameter_count = 1;
         c.generalized_mixed = 1;
         c.regret = 1;
       }),
       {},
       "Random Parameters Random Regret Model",
       "Random Parameters Random Regret Model",
       "GMXLogit"},
      {"GNL over MNP",
       sw([](auto& c) {
         // With both switches on, GNL prevails over MNP in all three strings. The trailing blank
         // in the expected name counts: the short names in this table are eight characters wide.
         c.mnp = 1;
         c.gnl = 1;
       }),
       {},
       "Generalized Nested Logit Model",
       "Generalized Nested Logit Model",
       "GVOskar "},
      {"scaled MNL",
       sw([](auto& c) {
         // The scaled form is a special case of the generalized mixed one: the results title and
         // short name tell it apart, the simulation title does not.
         c.random_parameter_count = 1;
         c.generalized_mixed = 1;
         c.scaled_mnl_switch = 1;
       }),
       {},
       "Scaled Multinomial Logit Model",
       "Generalized Mixed (RP) Logit Model",
       "SclLogit"},
      {"scaled latent class",
       sw([](auto& c) {
         c.latent_class_count = 3;
         c.scaled_latent_class = 1;
       }),
       {},
       "Scaled Latent Class MNL Model",
       "Latent Class Multi. Logit Model",
       "LCMLogit"},
      {"nonlinear LC-RP",
       sw([](auto& c) {
         c.random_parameter_count = 1;
         c.latent_class_rp = 1;
         c.nlrp = 1;
       }),
       {},
       "Nonlinear Utility Mixed Logit Model",
       "Nonlinear Utility Mixed Logit Model",
       "NLRPLogt"},
      {"hybrid RE",
       sw([](auto& c) {
         c.random_parameter_count = 1;
         c.re_mnl = 1;
         c.hybrid = 1;
       }),
       {},
       "Hybrid Choice Mixed Logit Model",
       "Random Effects Multinomial Logit Model",
       "RP Logit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoiceModelResultsTitle(c.c, c.w), c.title) << c.what;
    EXPECT_EQ(ChoiceModelSimulationTitle(c.c, c.w), c.simulation) << c.what;
    // The short name depends on the switches alone, so it takes no words argument. That is why the
    // one-branch and plain cases share a name although their simulation titles differ.
    EXPECT_EQ(ChoiceModelShortName(c.c), c.name) << c.what;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

namespace tbk::testing {
namespace TBK_TEST_FILE {

// ;SCALE(gcost[air])=0.5,2,5,3: five points, three between the best one's neighbours, then the
// best once more; R's same grid over the conditional logit with air's gcost scaled.
TEST(ChoiceScaleGrid, BestPointIsRsAndIsReported) {
  const auto ref = testing::ReadReference("tests/oracle/discrete/scale_grid_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;"
      "Scale(gcost[air])=0.5,2,5,3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Five coarse points, three finer ones and the final refit of the best make 5 + 3 + 1 = 9.
  EXPECT_EQ(ScaleGrid().fits, 9);
  EXPECT_EQ(ScaleGrid().factor, ref.at("grid.best")[0]);
  // Nine models are fitted but a single report may appear, the one for the best point. The fits
  // made along the way must stay silent.
  EXPECT_EQ(h.LinesStarting("Discrete choice (multinomial logit) model").size(), 1u) << h.Dump();
  EXPECT_TRUE(h.Has("Data scaling factor is   =      0.50000")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("grid.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("grid.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("grid.logl_best")[0], 1e-6);
}

// The nested model over a grid: the reported fit is the one of its point fitted alone on data
// scaled by hand, so every point started from the same values.
TEST(ChoiceScaleGrid, NestedPointEqualsThePointFittedAlone) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  const std::string head =
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);";
  h.Run(head + "Rhs=gcost,wait;Rh2=one;Scale(gcost[air])=0.6,1.8,4,2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The same count as above, for four coarse and two finer points: 4 + 2 + 1 = 7.
  EXPECT_EQ(ScaleGrid().fits, 7);
  // The factor and the results are saved before the next command runs, since that command
  // overwrites B and LOGL.
  const double factor = ScaleGrid().factor;
  const std::vector<double> grid_b = RegressHarness::Matrix("B");
  const double grid_logl = RegressHarness::Scalar("LOGL");
  h.bridge_.Clear();
  char create[96];
  // Seventeen significant digits carry a double through text without loss, so the hand-scaled data
  // use the very factor the grid chose. The text needs at most 28 + 24 + 16 = 68 characters, which
  // fits the buffer. altnum=1 is air, the alternative named in the scaling request.
  std::snprintf(create, sizeof create, "CREATE;if(altnum=1)gz=gcost*%.17g;(else)gz=gcost$", factor);
  h.Run(std::string(create) + "\r\n" + head + "Rhs=gz,wait;Rh2=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), grid_b, RelativeOrAbsolute(1e-6), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), grid_logl, 1e-8);
}

TEST(ChoiceScaleGrid, BadRequestsAreRefused) {
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;";
  // All ten mistakes give code 1055, so only the text identifies the check that caught them. The
  // limits are tested from just outside: 21 points against a maximum of 20, and a second count of
  // 1 against a minimum of 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Scale(gcost)=0.5,2,21$", "Number of grid points must be 2,3,... up to 20."},
      {"Scale(gcost)=0.5,2,5,1$", "Number of grid points must be 2,3,... up to 20."},
      {"Scale(gcost=0.5,2,5$", "Did not find closing paren in ;SCALE(list) spec"},
      {"Scale(nothing)=0.5,2,5$", "The list of variables to be scaled has an error"},
      {"Scale(choice)=0.5,2,5$", "You are attempting to scale the LHS variable."},
      {"Scale(gcost[air)=0.5,2,5$", "Did not find ] looking for [choices] for scaling."},
      {"Scale(gcost[ship])=0.5,2,5$", "In scaling spec, [choices list] has an unknown name"},
      {"Scale(gcost)=0.5,x,5$", "The list of values given for SCALE grid is bad"},
      {"Scale(gcost)=0.5,2$", "Grid must = Lo,Hi,N or Lo,Hi,N,N2. Check spec."},
      {"Scale(gcost)=2,0.5,5$", "Grid must have Low > 0 and High > low. Check #s."},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const auto& [tail, text] : cases) {
    h.bridge_.Clear();
    h.Run(head + tail);
    EXPECT_TRUE(h.HasError(1055, text)) << tail << "\n" << h.Dump();
    // A refused grid must not fall back to an ordinary fit without scaling, so the model's title
    // may not appear.
    EXPECT_FALSE(h.Has("Discrete choice (multinomial logit) model")) << tail;
  }
}

// ;USET with three names and two values warns 1070 and sets two, on both verbs; its errors.
TEST(ChoiceStartValues, UsetSetsTheNamedParameters) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const std::string verb : {"VOSKAR", "DISCRETE CHOICE"}) {
    h.bridge_.Clear();
    h.Run(verb +
          ";Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Alg=BFGS;"
          "USET:(gcost,wait,a_air)=[-0.02,-0.1]$");
    EXPECT_TRUE(h.HasError(1070, "Warning, ;IUSET: # values not equal to # names")) << h.Dump();
    // The mismatch is a warning kept in the same list as the errors. It must be the sole entry,
    // and the model is still fitted.
    ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), 5u) << verb;
    // Exact equality after a BFGS fit shows that the named coefficients are held at the given
    // values and not merely started there. An estimated coefficient would have moved away.
    EXPECT_EQ(b[0], -0.02) << verb;
    EXPECT_EQ(b[1], -0.1) << verb;
    EXPECT_GT(b[2], 1.0) << verb;  // A_AIR stays free
  }
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;";
  // The codes separate three stages: 1067 when the form of the request is wrong, 1068 when a name
  // is unknown, 1069 when a value cannot be read. In the last case the first group is good and the
  // second is not, and the command must still end.
  const std::vector<std::pair<std::string, int>> errors = {
      {"USET(gcost)=1$", 1067},  {"USET:gcost=1$", 1067},    {"USET:(gcost,zz)=1,2$", 1068},
      {"USET:(gcost)=x$", 1069}, {"USET:(gcost)=[1$", 1069}, {"USET:(gcost)=1/(wait)=y$", 1069},
  };
  for (const auto& [tail, code] : errors) {
    h.bridge_.Clear();
    h.Run(head + tail);
    EXPECT_TRUE(h.HasError(code, "USET")) << tail << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Discrete choice (multinomial logit) model")) << tail;
  }
  // ;USE alone (the previous model's estimates) is not built.
  h.bridge_.Clear();
  h.Run(head + "USE$");
  EXPECT_FALSE(h.Has("Discrete choice (multinomial logit) model")) << h.Dump();
}

// A Model: label written "()" starts at the estimate of the same label in the previous choice
// model fitted without ;CAL, else at 0.
TEST(ChoiceStartValues, MissingStartsComeFromThePreviousModel) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> prev = RegressHarness::Matrix("B");  // GCOST WAIT A_AIR A_TRAIN A_BUS
  ASSERT_EQ(prev.size(), 5u);
  // With Maxit=0 the reported B is the vector of starting values, which is what the comparisons
  // below read. a_bus has no parentheses, so it starts at 0 even though the previous model
  // estimated an A_BUS.
  const std::string model =
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Model:U(*)=gcost()*gcost+wait(-0.5)*wait/"
      "U(air)=a_air()+bnew()*income/U(train)=a_train()/U(bus)=a_bus;Maxit=0";
  h.bridge_.Clear();
  h.Run(model + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // GCOST WAIT A_AIR BNEW A_TRAIN A_BUS: written values and plain labels keep their own start.
  ExpectClose(RegressHarness::Matrix("B"), {prev[0], -0.5, prev[2], 0.0, prev[3], 0.0},
              RelativeOrAbsolute(1e-12), "B");
  // A ;CAL fit is not kept: the next model still starts from the first one's estimates.
  h.bridge_.Clear();
  // This model leaves out wait, so its cost coefficient and constants differ from the first
  // model's. Had it been kept, the starts below would show its values. The Maxit=0 run in between
  // passed on the same numbers it had received, so the expected vector is unchanged.
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost;Rh2=one;CAL$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run(model + "$");
  ExpectClose(RegressHarness::Matrix("B"), {prev[0], -0.5, prev[2], 0.0, prev[3], 0.0},
              RelativeOrAbsolute(1e-12), "B after ;CAL");
}

// ;MCS: the choices are drawn from the utilities in the LHS; the model is fitted to them and
// the LHS holds the utilities again afterwards.
TEST(ChoiceSimulation, SimulatedChoicesFollowTheUtilities) {
  ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/two_utilities.csv");
  h.Run("VOSKAR;Lhs=u;Choices=first,second;Rhs=x;MCS$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("LHS variable simulated: UIJ=U        + uij")) << h.Dump();
  EXPECT_TRUE(h.Has("Simulated outcome = j s.t. UIj = MAX(UIJ)."));
  // FindVariable counts variables from 1 and FetchDataCell counts columns from 0, hence u - 1
  // throughout, while the rows count from 1. The column from SimulatedUtilityColumn() is passed on
  // as it is.
  const int u = FindVariable(EngineName("U"));
  const int column = SimulatedUtilityColumn();
  for (int r = 1; r <= 800; ++r) {
    // The comparison is exact because the utilities are put back as saved and not recomputed.
    ASSERT_EQ(FetchDataCell(r, column), FetchDataCell(r, u - 1)) << "row " << r;
  }
  // Drawn again from the utilities the command put back.
  ASSERT_TRUE(SimulateChoices(watch.Tables().nalt));
  int larger_wins = 0;
  for (int s = 0; s < 400; ++s) {
    // Situation s occupies rows 2s + 1 and 2s + 2, so s = 3 is rows 7 and 8.
    const double y1 = FetchDataCell(2 * s + 1, u - 1), y2 = FetchDataCell(2 * s + 2, u - 1);
    EXPECT_EQ(y1 + y2, 1.0) << "situation " << s;
    EXPECT_TRUE(y1 == 0.0 || y1 == 1.0);
    if (y1 == 1.0) ++larger_wins;
    EXPECT_GT(FetchDataCell(2 * s + 1, column), FetchDataCell(2 * s + 2, column) + 5.0);
  }
  // The first utility leads by more than 5 in each situation. With extreme value disturbances, as
  // in a logit model, the second then wins with probability below 1/(1 + e^5), about 0.0067, or
  // fewer than 2.7 times expected in 400. Four such draws are allowed.
  EXPECT_GE(larger_wins, 396);
  RestoreSimulatedUtilities();
  // A drawn choice is at most 1, so a value above 5 can only be the utility put back.
  EXPECT_GT(FetchDataCell(1, u - 1), 5.0);
}

// Attributes coded -888: the box counts the individuals per coefficient; with ;888 they enter
// as 0 and the flagged coefficient has no gradient or Hessian entries in those situations.
TEST(ChoiceAbsentAttributes, CountedAndLeftOutOfTheirSituations) {
  ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // gz is absent for one alternative only, in the situations of ids 1 to 7; wz is absent for all
  // four alternatives of ids 3 and 9. The box must therefore report 7 and 2 individuals, not the
  // number of rows coded.
  const std::string data =
      "CREATE;if(id<=7 & altnum=2)gz=-888;(else)gz=gcost$\r\n"
      "CREATE;if(id=3 | id=9)wz=-888;(else)wz=wait$\r\n";
  h.Run(data + "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gz,wz;Rh2=one$");
  EXPECT_TRUE(h.Has("| Data Contain Values -888 indicating attributes that |")) << h.Dump();
  EXPECT_TRUE(h.Has("|     GZ                         7                    |")) << h.Dump();
  EXPECT_TRUE(h.Has("|     WZ                         2                    |")) << h.Dump();
  EXPECT_FALSE(h.Has("| Note: DSTATS reported will be distorted by zeros    |"));
  h.bridge_.Clear();
  h.Run(
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
      "Rhs=gz,wz;Rh2=one;888;Maxit=0$");
  EXPECT_TRUE(h.Has("| Note: DSTATS reported will be distorted by zeros    |")) << h.Dump();
  const NestedSituationStoreRecord& store = NestedSituationStore;
  const int K = watch.Layout().k;
  std::vector<double> theta(static_cast<std::size_t>(K) + 1, 0.5);
  theta[1] = -0.01;
  theta[2] = -0.05;
  NestedKernelResult r;
  // Situations count from 0, so s = 2 is id 3, s = 6 is id 7 and s = 8 is id 9. The five cover gz
  // alone (0 and 6), both absent (2), neither (7) and wz alone (8).
  for (int s : {0, 2, 6, 7, 8}) {
    ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, theta.data(), 3, r);
    const bool gz = s < 7, wz = s == 2 || s == 8;
    // Compares two truth values, so it fails in both directions: when a flagged coefficient keeps
    // a gradient, and when an attribute that is present loses it.
    EXPECT_EQ(r.gradient[0] == 0.0, gz) << "situation " << s;
    EXPECT_EQ(r.gradient[1] == 0.0, wz) << "situation " << s;
    for (int j = 0; j < K; ++j) {
      if (gz) {
        EXPECT_EQ(r.hessian[static_cast<std::size_t>(j)], 0.0) << s << " " << j;
      }
      if (wz) {
        // wz is the second parameter, so its Hessian row starts at element K; the row of gz above
        // starts at 0.
        EXPECT_EQ(r.hessian[static_cast<std::size_t>(K + j)], 0.0) << s << " " << j;
      }
    }
  }
  // The multinomial logit's criterion alike, linear and regret: over situations 1-7 (gz absent
  // in each) the gradient and Hessian row of gz are 0; over 8-14 they are not.
  for (const std::string verb : {"VOSKAR", "RRLO"}) {
    h.bridge_.Clear();
    h.Run(verb + ";Lhs=choice;Choices=air,train,bus,car;Rhs=gz,wz;Rh2=one;888;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const MnlSituationStoreRecord& all = MnlSituationStore;
    // Copies situations from..to-1 into a store of their own, so the criterion sums over just
    // these. Row offsets are rebuilt from 0 and not copied: for situations 7 to 13 with four rows
    // each, first becomes 0, 4, 8 up to 28. The attributes are copied per row, the absence flags
    // per situation.
    auto part = [&](int from, int to) {
      MnlSituationStoreRecord p;
      p.k1 = all.k1;
      p.first.assign(1, 0);
      for (int s = from; s < to; ++s) {
        for (int q = all.first[static_cast<std::size_t>(s)];
             q < all.first[static_cast<std::size_t>(s) + 1]; ++q) {
          p.alt.push_back(all.alt[static_cast<std::size_t>(q)]);
          p.y.push_back(all.y[static_cast<std::size_t>(q)]);
          for (int k = 0; k < all.k1; ++k)
            p.x.push_back(all.x[static_cast<std::size_t>(q) * all.k1 + k]);
        }
        p.first.push_back(static_cast<int>(p.alt.size()));
        p.chosen_alt.push_back(all.chosen_alt[static_cast<std::size_t>(s)]);
        p.total.push_back(all.total[static_cast<std::size_t>(s)]);
        for (int k = 0; k < all.k1; ++k)
          p.absent.push_back(all.absent[static_cast<std::size_t>(s) * all.k1 + k]);
      }
      return p;
    };
    constexpr int n = 5;
    // Slot 0 is unused, as the criterion works with vectors that count from 1. The five values
    // belong to gz, wz and the three constants.
    const double b[n + 1] = {0.0, -0.01, -0.05, 2.0, 1.5, 1.0};
    const ParameterFreeMapRecord all_free;  // no parameter held or tied: the map stays off
    for (int from : {0, 7}) {
      const MnlSituationStoreRecord p = part(from, from + 7);
      double g[n + 1] = {}, H[(n + 2) * (n + 2) + 1] = {};
      CriterionOutput out{.g = Vec1<double>(g, n), .H = Vec1<double>(H, (n + 2) * (n + 2))};
      ComputeMnlCriterion({.curvature = true}, Vec1<const double>(b, n), out,
                          {p, all_free, watch.Layout(), watch.Tables()});
      ASSERT_EQ(out.err, 0);
      double row = std::fabs(g[1]);
      // H is a packed triangle counting from 1, and entry (j,1) sits at j(j-1)/2 + 1, which gives
      // 1, 2, 4, 7 and 11 for j = 1 to 5. Absolute values are summed so that entries cannot
      // cancel: the sum is 0 only when each one is.
      for (int j = 1; j <= n; ++j) row += std::fabs(H[j * (j - 1) / 2 + 1]);
      if (from == 0)
        EXPECT_EQ(row, 0.0) << verb;
      else
        EXPECT_GT(row, 0.0) << verb;
    }
  }
}

// The consistency rules of the driver's entry, on switches set directly.
TEST(ChoiceFormRules, SwitchesAreMadeConsistent) {
  struct Case {
    const char* what;
    ChoiceModelSwitchesRecord c;
    ChoiceFormExtras x;
    // The expected values after the call. hev stands for the sum of four switches (HEV, covariance
    // heterogeneity, Box-Cox and generalized mixed), so one number checks that all four are off.
    int classes, draw, gnl, rp, hev, nlrp, lcrp;
  };
  // LCLO as the pre-scan leaves it: the class count 1 and the random-parameter words on.
  ChoiceModelSwitchesRecord latent;
  latent.latent_class_count = 1;
  latent.random_parameter_count = 1;
  latent.random_parameter_draws = 2;
  ChoiceModelSwitchesRecord gnl_rpl;
  // GNL and random parameters are both requested. GNL stays on, while the random parameters and
  // the covariance heterogeneity are cleared.
  gnl_rpl.gnl = 1;
  gnl_rpl.random_parameter_count = 1;
  gnl_rpl.random_parameter_draws = 2;
  gnl_rpl.covariance_heterogeneity = 1;
  ChoiceModelSwitchesRecord ranks;
  // With ranked data the random parameters survive and the other forms switched on below must all
  // be cleared, the latent class count included.
  ranks.ranked_data = 1;
  ranks.random_parameter_count = 1;
  ranks.hev = ranks.gnl = ranks.nlrp = ranks.box_cox = ranks.generalized_mixed = 1;
  ranks.latent_class_count = 1;
  // Requests of 0, 1 and 31 end at 3 classes while 5 is taken as given, so a class count out of
  // range is replaced and not refused. 103 is a request of another kind: it gives 8 classes and a
  // draw count of -3.
  const std::vector<Case> cases = {
      {"request 0", latent, {.latent_class_request = 0}, 3, 0, 0, 0, 0, 0, 0},
      {"request 1", latent, {.latent_class_request = 1}, 3, 0, 0, 0, 0, 0, 0},
      {"request 31", latent, {.latent_class_request = 31}, 3, 0, 0, 0, 0, 0, 0},
      {"request 5", latent, {.latent_class_request = 5}, 5, 0, 0, 0, 0, 0, 0},
      {"request 103", latent, {.latent_class_request = 103}, 8, -3, 0, 0, 0, 0, 0},
      {"GNL with RPL", gnl_rpl, {}, 0, 0, 1, 0, 0, 0, 0},
      {"ranks with RPLO", ranks, {.random_utility_form = 2, .scale_grid = 1}, 0, 0, 0, 1, 0, 0, 0},
  };
  // Taken by value because MakeChoiceFormsConsistent changes both of its arguments, while the
  // table is const.
  for (Case c : cases) {
    MakeChoiceFormsConsistent(c.c, c.x);
    EXPECT_EQ(c.c.latent_class_count, c.classes) << c.what;
    EXPECT_EQ(c.x.draw_count, c.draw) << c.what;
    EXPECT_EQ(c.c.gnl, c.gnl) << c.what;
    EXPECT_EQ(c.c.random_parameter_count, c.rp) << c.what;
    EXPECT_EQ(c.c.hev + c.c.covariance_heterogeneity + c.c.box_cox + c.c.generalized_mixed, c.hev)
        << c.what;
    EXPECT_EQ(c.c.nlrp, c.nlrp) << c.what;
    EXPECT_EQ(c.c.latent_class_rp, c.lcrp) << c.what;
  }
  // A fresh copy, since the loop changed only its own. The random utility form and the scale grid,
  // which the table has no columns for, must also be reset by ranked data.
  ChoiceModelSwitchesRecord ranked = ranks;
  ChoiceFormExtras x{.random_utility_form = 2, .scale_grid = 1};
  MakeChoiceFormsConsistent(ranked, x);
  EXPECT_EQ(x.random_utility_form + x.scale_grid, 0);
  // The nonlinear-utility form clears the others and asks for BFGS.
  ChoiceModelSwitchesRecord nl;
  nl.nlrp = 1;
  nl.random_parameter_count = 1;
  nl.mnp = nl.scale_word = nl.stop_after_mnl = 1;
  ChoiceFormExtras y;
  MakeChoiceFormsConsistent(nl, y);
  // The sum is 0 only if the three switches set to 1 above have all been cleared.
  EXPECT_EQ(nl.mnp + nl.scale_word + nl.stop_after_mnl, 0);
  EXPECT_EQ(y.bfgs, 1);
}

// 1053: each failed test sets its message, the last one wins.
TEST(ChoiceFormRules, CombinationsTheFormsCannotCarry) {
  struct Case {
    const char* what;
    ChoiceModelSwitchesRecord c;
    ChoiceFormFacts f;
    std::string message;  // empty: accepted
  };
  auto with = [](auto set) {
    ChoiceModelSwitchesRecord c;
    set(c);
    return c;
  };
  // The accepted cases mark the limits of the rules: GNL may carry a tree, and choice-based
  // sampling passes with random parameters, although the message for that test names RPL.
  const std::vector<Case> cases = {
      {"grid with HEV",
       with([](auto& c) { c.hev = 1; }),
       {.scale_grid = 1},
       "Scaling option is not available with HEV/RPL/MNP/GNL/LCM model"},
      {"tree with MNP",
       with([](auto& c) { c.mnp = 1; }),
       {.tree_given = 1},
       "Nested models are not available with HEV, RPL, MNP, SMNL "},
      {"tree with GNL", with([](auto& c) { c.gnl = 1; }), {.tree_given = 1}, ""},
      {"choice-based with latent class",
       with([](auto& c) { c.latent_class_count = 3; }),
       {.choice_based = 1},
       "Choice based sampling not useable in HEV, RPL, MNP or LCM model"},
      {"choice-based with RPL",
       with([](auto& c) { c.random_parameter_count = 2; }),
       {.choice_based = 1},
       ""},
      {"ranks with HEV",
       with([](auto& c) {
         c.hev = 1;
         c.ranked_data = 1;
       }),
       {},
       "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model"},
      {"latent class, grid and ranks: the last wins",
       with([](auto& c) {
         c.latent_class_count = 3;
         c.ranked_data = 1;
       }),
       {.scale_grid = 1},
       "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model"},
      {"grid, tree and choice-based with HEV",
       with([](auto& c) { c.hev = 1; }),
       {.scale_grid = 1, .tree_given = 1, .choice_based = 1},
       "Choice based sampling not useable in HEV, RPL, MNP or LCM model"},
      {"plain nested with grid", {}, {.scale_grid = 1, .tree_given = 1}, ""},
  };
  for (const Case& c : cases) {
    std::string message;
    const int code = CheckChoiceFormCombinations(c.c, c.f, message);
    // The function returns 53, without the thousand of the reported 1053, and 0 for an accepted
    // combination, which must also leave the message empty.
    EXPECT_EQ(code, c.message.empty() ? 0 : 53) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

// ;Umax=value bounds the utilities of the command's kernels (from the largest of each situation
// down): the log likelihood at a start whose utilities spread past 20 is R's with the bound,
// a value outside 20..600 leaves the bound of 100, and the next command is back at 100
// (tests/oracle/discrete/make_utility_bound_oracle.R).
TEST(ChoiceForms, UtilityBoundSetting) {
  const auto ref = testing::ReadReference("tests/oracle/discrete/utility_bound_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // With Maxit=0 and Start=0.5, LOGL is the likelihood at a cost coefficient of 0.5. Costs 60
  // apart then put an alternative 30 below the best, which a bound of 20 changes and one of 100
  // does not.
  const std::string model =
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost;Maxit=0;Start=0.5";
  // The order matters: the empty case right after ;Umax=20 shows that the setting ends with its
  // command. 600 is within the range, and its likelihood equals the one at 100 because no utility
  // at this start lies far enough down for the difference to count.
  const struct {
    const char* options;
    const char* logl;
  } cases[] = {{"", "logl.bound100"},          {";Umax=20", "logl.bound20"},
               {"", "logl.bound100"},          {";Umax=19", "logl.bound100"},
               {";Umax=601", "logl.bound100"}, {";Umax=600", "logl.bound100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    h.bridge_.Clear();
    h.Run(model + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(c.logl)[0], 1e-7);
  }
  // A word that is not a number is an error, unlike a number outside the range, which the cases
  // above show to be passed over without one.
  h.Run(model + ";Umax=big$");
  EXPECT_TRUE(h.HasError(756, ";UMAX=value. Could not read the value.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
