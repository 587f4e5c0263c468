// VOSKAR with ;Tree: the nested logit by full information maximum likelihood, checked against
// the log likelihood written out in R (tests/oracle/discrete/make_nested_oracle.R), the
// kernel's exact derivatives against central differences, and the tree and utility errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Maps each key of the R output, such as "f0.b" or "f0.logl", to its numbers. The tests look keys
// up with at(), so a key missing from the file throws at once instead of giving an empty vector
// that would be compared as data.
std::map<std::string, std::vector<double>> NestedReference() {
  return testing::ReadReference("tests/oracle/discrete/nested_reference.txt");
}

// Left without the closing $ so that each test can append its own options and end the command
// itself. The branch fly holds one alternative and ground three. With ;Rhs=one,gcost,wait there
// are seven parameters: gcost, wait, three constants, then the two IV parameters.
constexpr const char* kTravel =
    "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car)";

// Inserts a fixed entry (value, standard error 0) into R's free-parameter vectors.
std::vector<double> WithFixed(std::vector<double> v, std::size_t at, double value) {
  // The position counts from 0 and may equal v.size(), which appends. Later entries move up by
  // one, so the result lines up with the full parameter vector in the B matrix. With seven
  // parameters and at = 5, the new entry follows the five utility coefficients and R's last entry
  // moves from index 5 to 6.
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), value);
  return v;
}

// Each command is paired with the key prefix of its R fit. The coefficients get a tighter
// tolerance (1e-6) than the standard errors (1e-4), and the log likelihood and a zero EXITCODE are
// checked as well.
TEST(NestedLogit, TwoLevelTreeMatchesRInEveryForm) {
  const auto ref = NestedReference();
  struct Case {
    std::string command, key;
    std::vector<double> b, se;
  };
  // Under RU2 the first IV parameter is fixed at 1, so it is put in at index 5, or at 6 when bf
  // adds a sixth coefficient. IVSET with 0.8 ties the two IVs into one free parameter: R reports
  // it once, at index 5, and it is repeated at index 6 with the same standard error.
  const std::vector<Case> cases = {
      {std::string(kTravel) + ";Rhs=one,gcost,wait$", "f0", ref.at("f0.b"), ref.at("f0.se")},
      {std::string(kTravel) + ";RU1;Rhs=one,gcost,wait;Model:U(fly)=bf*income$", "f1m",
       ref.at("f1m.b"), ref.at("f1m.se")},
      {std::string(kTravel) + ";RU2;Rhs=one,gcost,wait$", "f2", WithFixed(ref.at("f2.b"), 5, 1.0),
       WithFixed(ref.at("f2.se"), 5, 0.0)},
      {std::string(kTravel) + ";RU2;Rhs=one,gcost,wait;Model:U(fly)=bf*income$", "f2m",
       WithFixed(ref.at("f2m.b"), 6, 1.0), WithFixed(ref.at("f2m.se"), 6, 0.0)},
      {std::string(kTravel) + ";Rhs=one,gcost,wait;IVSET:(fly,ground)=0.8$", "ivset",
       WithFixed(ref.at("ivset.b"), 6, ref.at("ivset.b")[5]),
       WithFixed(ref.at("ivset.se"), 6, ref.at("ivset.se")[5])},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const Case& c : cases) {
    // Clears the output of the previous command, so that the headings and errors looked for below
    // belong to this case.
    h.bridge_.Clear();
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("FIML Nested Multinomial Logit Model")) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), c.b, RelativeOrAbsolute(1e-6), c.key + " B");
    ExpectClose(RegressHarness::StandardErrors(), c.se, RelativeOrAbsolute(1e-4), c.key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(c.key + ".logl")[0], 1e-6) << c.key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.key;
  }
}

// Counts of 2 in place of the choices double the log likelihood and shrink the standard
// errors by sqrt(2); a ;Start list of the free parameters and Newton's method reach the fit.
TEST(NestedLogit, FrequenciesStartListsAndMethodsReachTheSameFit) {
  const auto ref = NestedReference();
  std::vector<double> se_half = ref.at("f0.se");
  // Doubling every count doubles the second derivatives of the log likelihood, which halves the
  // variances. A standard error of 0.02 becomes 0.02 / 1.41421 = 0.01414, while the estimates stay
  // where they were.
  for (double& v : se_half) v /= std::sqrt(2.0);
  struct Case {
    std::string command;
    double logl;
    std::vector<double> se;
  };
  const std::string plain = std::string(kTravel) + ";Rhs=one,gcost,wait";
  // The coefficients of all three cases are compared with f0.b, so a case carries only its log
  // likelihood and standard errors. The ;Start list has seven values: gcost, wait, three constants
  // and the two IV parameters.
  const std::vector<Case> cases = {
      {"VOSKAR;Lhs=choice2;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
       "Rhs=one,gcost,wait$",
       2.0 * ref.at("f0.logl")[0], se_half},
      {plain + ";Start=-.03,-.11,7,5,4,.6,.4$", ref.at("f0.logl")[0], ref.at("f0.se")},
      {plain + ";Alg=Newton$", ref.at("f0.logl")[0], ref.at("f0.se")},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    // Error 803 is tolerated when it is the first one, because the comparisons below still decide
    // whether the fit was reached. The empty() test has to stand first, since Errors()[0] does not
    // exist on an empty list.
    ASSERT_TRUE(h.Errors().empty() || h.Errors()[0].find(" 803:") != std::string::npos)
        << c.command << "\n"
        << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("f0.b"), RelativeOrAbsolute(1e-6), c.command);
    ExpectClose(RegressHarness::StandardErrors(), c.se, RelativeOrAbsolute(1e-4), c.command);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), c.logl, 1e-6) << c.command;
  }
}

// The sandwich changes only the covariance, so the coefficients are still compared with those of
// the plain fit f0, and the standard errors with a reference of their own.
TEST(NestedLogit, RobustAsksForTheSandwichOfTheScores) {
  const auto ref = NestedReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;Robust$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Robust Covariance Matrix,  VC = <H>G<H>.")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("f0.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("f0.robust_se"), RelativeOrAbsolute(1e-4),
              "robust se");
}

TEST(NestedLogit, ChoiceBasedWeightsGiveTheSandwich) {
  const auto ref = NestedReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The shares after the slash follow the order of the alternatives and sum to 1: .14 + .13 + .09
  // + .64. The weights enter the likelihood itself, so the coefficients and the log likelihood
  // have their own cbs references and differ from f0, unlike with ;Robust.
  h.Run(
      "VOSKAR;Lhs=choice;Choices=air,train,bus,car/.14,.13,.09,.64;"
      "Tree=fly(air),ground(train,bus,car);Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("CovMat corrected for choice based sample")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cbs.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("cbs.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("cbs.logl")[0], 1e-6);
}

TEST(NestedLogit, LoglObsHoldsEachChoicesTerm) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The variable is created beforehand and filled with 99, so a row the fit failed to write would
  // show up. One leftover 99 would spoil both the sum and the count of nonzero rows.
  h.Run("CREATE;logl_obs=99$\r\n" + std::string(kTravel) + ";Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int v = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(v, 1);
  double sum = 0.0;
  int nonzero = 0;
  // 840 rows are 210 situations of four alternatives. The fit has to write zeros to the other 630
  // rows for the count to come out at 210.
  for (int r = 1; r <= 840; ++r) {
    // The data column is one below the variable's number in the name table, hence v - 1. The
    // assertion that v exceeds 1 keeps this column at 1 or higher.
    const double x = FetchDataCell(r, v - 1);
    sum += x;
    if (x != 0.0) ++nonzero;
  }
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-8);
  EXPECT_EQ(nonzero, 210);  // the chosen alternative's row of each situation
}

// The derived value is pi / (IV sqrt(6)) = 1.28255 / IV, and by the delta method its standard
// error is that value times se(IV) / IV. An IV of 0.5 with standard error 0.1 gives 2.5651 and
// 0.5130.
TEST(NestedLogit, DerivedStandardDeviationsFollowTheDeltaMethod) {
  const auto ref = NestedReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";RU1;Rhs=one,gcost,wait;Model:U(fly)=bf*income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Underlying standard deviation = pi/(IVparm*sqr(6))")) << h.Dump();
  const std::vector<double>& sd = PreviousChoiceModel.estimate;
  // The vector counts from 1 with slot 0 unused. Five utility coefficients, bf and two IV
  // parameters make eight estimates, hence at least nine elements.
  ASSERT_GE(sd.size(), 9u);
  // The derived rows are the last two of the table: value and standard error as printed.
  for (int i = 0; i < 2; ++i) {
    char value[32], se[32];
    // The derived rows are read from the printed table only, so R's value is rounded to the same
    // five decimals and searched for as text: 1.234567 is looked for as 1.23457.
    std::snprintf(value, sizeof value, "%.5f", ref.at("f1m.sd")[static_cast<std::size_t>(i)]);
    std::snprintf(se, sizeof se, "%.5f", ref.at("f1m.sdse")[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(h.Has(value)) << value << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(se)) << se;
  }
  EXPECT_TRUE(h.Has("IV parameters, RU1 form = lambda(b|l),gamma(l)"));
  EXPECT_TRUE(h.Has("Attributes of Branch Choice Equations (alpha)"));
  EXPECT_TRUE(h.Has("The model has 2 levels. Model form: RU1"));
  EXPECT_TRUE(h.Has("Coefs. for branch level begin with BF"));
  // The start-value fit: the branch level's own logit beside the alternatives'.
  char line[64];
  // The width is part of the text searched for. A value such as -123.4567 has nine characters and
  // is padded with four blanks to fill the 13 places.
  std::snprintf(line, sizeof line, "Log-L for Branch   model =%13.4f", ref.at("lvl.logl")[0]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  EXPECT_TRUE(h.Has("Model for Choice Among Branches"));
  // The start-value fit's branch coefficient: the nested fit without iterations reports its
  // start, the start-value fit's estimates.
  h.Run(std::string(kTravel) + ";RU1;Rhs=one,gcost,wait;Model:U(fly)=bf*income;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Index 5 is the sixth coefficient, bf, after gcost, wait and the three constants. With ;Maxit=0
  // the nested fit takes no step, so B still holds what the start-value fit found.
  EXPECT_NEAR(RegressHarness::Matrix("B")[5], ref.at("lvl.bf")[0], 1e-6);
}

TEST(NestedLogit, IvsHeldAtOneGiveTheConditionalLogit) {
  const auto ref = NestedReference();
  const auto mnl = testing::ReadReference("tests/oracle/discrete/voskar_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The brackets hold the IV parameters at 1, whereas a plain =value, as in the 0.8 case above,
  // only ties and starts them. With both IVs at 1 the nested probabilities reduce to those of the
  // multinomial logit, which gives a second, independent reference.
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;IVSET:(fly,ground)=[1]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("mnl.logl")[0], 1e-6);
  std::vector<double> b = RegressHarness::Matrix("B");
  // B also carries the two held IV parameters at its end. They are cut off because the conditional
  // logit reference has only the five utility coefficients.
  b.resize(5);
  ExpectClose(b, mnl.at("base.b"), RelativeOrAbsolute(1e-6), "betas");
}

TEST(NestedLogit, NoIterationsReportTheStartWithTheLmStatistic) {
  const auto ref = NestedReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Use LMSTAT to test for nesting structure")) << h.Dump();
  EXPECT_TRUE(h.Has("BHHH estimator used for asymp. variance"));
  // EXPECT_NEAR takes an absolute tolerance, so it is scaled by the statistic to make the check
  // relative: a statistic of 20 would be allowed to differ by 2e-5.
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), ref.at("lm.stat")[0], 1e-6 * ref.at("lm.stat")[0]);
  ExpectClose(RegressHarness::StandardErrors(), ref.at("lm.se"), RelativeOrAbsolute(1e-4), "se");
}

// The kernel's gradient and second derivatives against central differences, over trees of
// two, three and four levels with attributes at every level, an unavailable alternative and
// one-alternative branches, in each random-utility form.
TEST(NestedLogit, KernelDerivativesAreExact) {
  ChoiceModelWatch watch;
  struct Case {
    std::string data, command;
  };
  // The travelvary commands name a count and an alternative number after the choice, so a
  // situation may have fewer than four rows. The travelmode data have four rows in every situation
  // and need only the choice.
  const std::string vary = "VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;";
  const std::string plain = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;";
  const std::vector<Case> cases = {
      {"travelmode", plain + "Tree=fly(air),ground(train,bus,car);Rhs=one,gcost,wait;"
                             "Model:U(fly)=bf*income"},
      {"travelmode", plain + "Tree=fly(air),ground(train,bus,car);RU1;Rhs=one,gcost,wait;"
                             "Model:U(fly,ground)=<bf,bg>*income"},
      {"travelmode", plain + "Tree=fly(air),ground(train,bus,car);RU2;Rhs=one,gcost,wait;"
                             "Model:U(ground)=bg*size"},
      {"travelvary", vary + "Tree=L1[fly(air)],L2[rail(train),road(bus,car)];Rhs=one,gcost,wait;"
                            "Model:U(L2)=c1*income/U(road)=a1*size;IVSET:(fly,l1)=[1]"},
      {"travelvary", vary + "Tree=L1[fly(air)],L2[rail(train),road(bus,car)];RU1;Rhs=one,gcost,"
                            "wait;Model:U(L2)=c1*income/U(road)=a1*size;IVSET:(fly,l1)=[1]"},
      {"travelvary", vary + "Tree=L1[fly(air)],L2[rail(train),road(bus,car)];RU2;Rhs=one,gcost,"
                            "wait;Model:U(L2)=c1*income/U(road)=a1*size;IVSET:(l1)=[1]"},
      {"travelmode", plain + "Tree=T1{A[fly(air)]},T2{B[rail(train),road(bus)],C[auto(car)]};"
                             "Rhs=one,gcost,wait;Model:U(T2)=t1*income/U(B)=c1*size;"
                             "IVSET:(fly,a,auto,c,rail)=[1]"},
  };
  RegressHarness h;
  for (const Case& c : cases) {
    RegressHarness::LoadCsv("discrete/" + c.data + ".csv");
    h.bridge_.Clear();
    // The command fills the tables and the kept situations (the fit at the start values
    // may find the outer products singular; the kernel is what is checked here).
    h.Run(c.command + ";Maxit=0$");
    ASSERT_EQ(watch.Layout().nested, 1) << c.command << "\n" << h.Dump();
    ASSERT_GT(NestedSituationStore.Situations(), 100) << c.command;
    const int K = watch.Layout().k;
    // Parameters are numbered from 1, so slot 0 is unused and the vector has K + 1 elements. Every
    // one of the K values is set below, including IV parameters that the command holds at 1, so
    // the derivatives for held parameters are compared too.
    std::vector<double> theta(static_cast<std::size_t>(K) + 1);
    // The utility coefficients stay within 0.01 of zero, which keeps the exponentials moderate for
    // attributes on a large scale. The IV parameters, those past iv_first, all differ: in the
    // first case iv_first is 6, so they are 1.05 for k = 7 and 1.10 for k = 8. Equal values could
    // hide an error in a term that depends on their ratio or difference.
    for (int k = 1; k <= K; ++k)
      theta[static_cast<std::size_t>(k)] =
          (k > watch.Layout().iv_first ? 0.7 + 0.05 * k : 0.01 * std::sin(3.0 * k));
    const NestedSituationStoreRecord& store = NestedSituationStore;
    // A stride of 37 samples the data instead of differencing every situation. 210 situations give
    // the six numbers 0, 37, 74, 111, 148 and 185, and the assertion above guarantees at least
    // three.
    for (int s = 0; s < store.Situations(); s += 37) {
      NestedKernelResult at;
      // With 3 as the level argument the kernel fills the gradient and the second derivatives read
      // below. The summation test further down passes 1 and reads the log likelihood alone.
      ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, theta.data(), 3, at);
      ASSERT_EQ(at.status, 0);
      double total = 0.0;
      for (double p : at.probability) total += p;
      EXPECT_NEAR(total, 1.0, 1e-12);
      // Row 0 differences ln L, row j the gradient's element j.
      const auto rows = DifferenceJacobian(
          [&](const std::vector<double>& p, double* out) {
            NestedKernelResult f;
            ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, p.data(), 3,
                                           f);
            // One differencing pass serves both checks: differencing the log likelihood tests the
            // gradient, and differencing the analytic gradient tests the second derivatives. The
            // gradient vector counts from 0, so parameter j sits at j - 1.
            out[0] = f.logl;
            for (int j = 1; j <= K; ++j) out[j] = f.gradient[static_cast<std::size_t>(j - 1)];
            return true;
          },
          theta, 1, K + 1, EngineStep());
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(K + 1));
      for (int k = 1; k <= K; ++k) {
        const std::size_t column = static_cast<std::size_t>(k - 1);
        const double numeric = rows[0][column];
        const double g = at.gradient[static_cast<std::size_t>(k - 1)];
        // The tolerance is absolute up to a size of 1 and relative above it: a gradient element of
        // 50 may differ by 5e-5. The second derivatives are allowed ten times as much.
        EXPECT_NEAR(g, numeric, 1e-6 * std::max(1.0, std::fabs(g)))
            << c.command << " situation " << s << " parameter " << k;
        for (int j = 1; j <= K; ++j) {
          const double hn = rows[static_cast<std::size_t>(j)][column];
          // The kernel stores the full K by K matrix by rows, counted from 0. With K = 8 the
          // element (2, 3) is at 1 * 8 + 2 = 10. Since j runs over all columns, both triangles are
          // compared, unlike the packed triangle that ComputeMnlCriterion returns.
          const double ha = at.hessian[static_cast<std::size_t>(k - 1) * K + (j - 1)];
          EXPECT_NEAR(ha, hn, 1e-5 * std::max(1.0, std::fabs(ha)))
              << c.command << " situation " << s << " H(" << k << "," << j << ")";
        }
      }
    }
  }
}

// The tree reader's labels and cross-references, read back from the tables after a fit.
TEST(NestedLogit, TreeLabelsFollowTheirPlaces) {
  struct Case {
    std::string tree;
    std::vector<std::string> branches, limbs, trunks;
    std::vector<int> branch_of;  // by alternative air, train, bus, car
  };
  // A branch without a name is labelled by its number within its limb, then limb and trunk, while
  // branch_of numbers the branches through the whole tree. In [(air),(train)],[(bus,car)] bus is
  // in B(1|2_1), the first branch of limb 2, yet branch_of gives 3. Alternatives written outside
  // parentheses share one unnamed branch, as air and train do in the second case.
  const std::vector<Case> cases = {
      {"public(air,train),(bus,car)",
       {"PUBLIC", "B(2|1_1)"},
       {"Lmb[1|1]"},
       {"Trunk{1}"},
       {1, 1, 2, 2}},
      {"air,train,priv(bus,car)", {"B(1|1_1)", "PRIV"}, {"Lmb[1|1]"}, {"Trunk{1}"}, {1, 1, 2, 2}},
      {"air,train,(bus,car)", {"B(1|1_1)", "B(2|1_1)"}, {"Lmb[1|1]"}, {"Trunk{1}"}, {1, 1, 2, 2}},
      {"[(air),(train)],[(bus,car)]",
       {"B(1|1_1)", "B(2|1_1)", "B(1|2_1)"},
       {"Lmb[1:1]", "Lmb[2:1]"},
       {"Trunk{1}"},
       {1, 2, 3, 3}},
      {"{[(air)]},{[(car,bus)],[(train)]}",
       {"B(1|1_1)", "B(1|1_2)", "B(1|2_2)"},
       {"Lmb[1:1]", "Lmb[1:2]", "Lmb[2:2]"},
       {"Trunk{1}", "Trunk{2}"},
       {1, 3, 2, 2}},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  ChoiceModelWatch watch;
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=" + c.tree +
          ";Rhs=one,gcost,wait;Maxit=0$");
    const ChoiceSetTablesRecord& t = watch.Tables();
    // The counts are asserted before the names, so that the loops below index only entries that
    // this tree defines. A command that failed to build its tree stops here with its output shown.
    ASSERT_EQ(t.branch_total, static_cast<int>(c.branches.size())) << c.tree << "\n" << h.Dump();
    for (std::size_t b = 0; b < c.branches.size(); ++b)
      EXPECT_EQ(t.branch_name[At(static_cast<int>(b) + 1)], EngineName(c.branches[b])) << c.tree;
    ASSERT_EQ(t.limb_total, static_cast<int>(c.limbs.size())) << c.tree;
    for (std::size_t l = 0; l < c.limbs.size(); ++l)
      EXPECT_EQ(t.limb_name[At(static_cast<int>(l) + 1)], EngineName(c.limbs[l])) << c.tree;
    ASSERT_EQ(t.trunk_count, static_cast<int>(c.trunks.size())) << c.tree;
    for (std::size_t r = 0; r < c.trunks.size(); ++r)
      EXPECT_EQ(t.trunk_name[At(static_cast<int>(r) + 1)], EngineName(c.trunks[r])) << c.tree;
    for (int a = 1; a <= 4; ++a)
      EXPECT_EQ(t.branch_of[At(a)], c.branch_of[static_cast<std::size_t>(a - 1)]) << c.tree;
    // The tree order lists each alternative at its position.
    for (int a = 1; a <= 4; ++a) EXPECT_EQ(t.tree_order[At(t.position_of[At(a)])], a) << c.tree;
  }
}

// The start-value fit's criterion with the branch and limb levels' own logits: gradient and
// Hessian against central differences.
TEST(NestedLogit, StartFitLevelDerivativesAreExact) {
  ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelvary.csv");
  h.Run(
      "VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;"
      "Tree=L1[fly(air)],L2[rail(train),road(bus,car)];Rhs=one,gcost,wait;"
      "Model:U(L2)=c1*income/U(road)=a1*size+a2*income$");
  // The start fit is what is checked here. The degenerate branch in the degenerate limb L1
  // leaves only the product of its two IV parameters identified, so the nested fit after it
  // may end at a singular covariance (errors 1026, 1027) or not, as rounding falls.
  ASSERT_EQ(MnlSituationStore.Situations(), 191) << h.Dump();
  // The layout cut to the utility coefficients, as the start fit has it.
  ChoiceModelParameterLayoutRecord L = watch.Layout();
  // The IV parameters follow the utility coefficients, so iv_first is also the number of those
  // coefficients. L is a copy, and shortening it leaves the layout held by the watch as it was.
  const int K = L.iv_first;
  L.k = K;
  int err = 0;
  ParameterFreeMapRecord free_map;
  // The map has to be rebuilt, because the fit's own map also covers the IV parameters. That nf
  // equals K shows no utility coefficient is fixed or tied, so free parameter k is parameter k and
  // b can be passed without contracting it.
  BuildParameterFreeMap(L, free_map, err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(free_map.nf, K);
  std::vector<double> b(static_cast<std::size_t>(K) + 1);
  for (int k = 1; k <= K; ++k) b[static_cast<std::size_t>(k)] = 0.02 * std::cos(2.0 * k);
  auto evaluate = [&](const std::vector<double>& x, std::vector<double>& g,
                      std::vector<double>& H) {
    // Both arrays are resized and zeroed on every call, so nothing from the previous point is
    // carried into the next one. They are addressed from 1 through Vec1, which leaves slot 0
    // unused.
    g.assign(static_cast<std::size_t>(K) + 3, 0.0);
    H.assign(static_cast<std::size_t>(K + 2) * (K + 2), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), K),
                        .H = Vec1<double>(H.data(), (K + 2) * (K + 2))};
    ComputeMnlCriterion({.curvature = true}, Vec1<const double>(x.data(), K), out,
                        {MnlSituationStore, free_map, L, watch.Tables()});
    return out.F;
  };
  std::vector<double> g, H;
  evaluate(b, g, H);
  // Nonzero values show that both upper levels' logits took part in the criterion. Without this
  // the derivative check could pass with the alternatives' logit alone.
  EXPECT_NE(MnlSituationStore.level_logl[1], 0.0);
  EXPECT_NE(MnlSituationStore.level_logl[2], 0.0);
  const auto rows = DifferenceValueAndGradient(
      [&](const std::vector<double>& at, double& F, std::vector<double>& ga) {
        std::vector<double> gw, hw;
        F = evaluate(at, gw, hw);
        // Copies slots 0 to K and leaves out the two spare slots at the end of gw.
        std::copy(gw.begin(), gw.begin() + K + 1, ga.begin());
        return true;
      },
      b, FixedStep(1e-5));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(K + 1));
  for (int k = 1; k <= K; ++k) {
    const std::size_t column = static_cast<std::size_t>(k - 1);
    const double numeric = rows[0][column];
    EXPECT_NEAR(g[static_cast<std::size_t>(k)], numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
        << "parameter " << k;
    for (int j = 1; j <= k; ++j) {
      const double hn = rows[static_cast<std::size_t>(j)][column];
      // The lower triangle is packed by rows and counted from 1. Element (3, 2) is at 3 * 2 / 2 +
      // 2 = 5, after (1,1), (2,1), (2,2) and (3,1), so j stops at k.
      EXPECT_NEAR(H[static_cast<std::size_t>(k * (k - 1) / 2 + j)], hn,
                  1e-5 * std::max(1.0, std::fabs(hn)))
          << "H(" << k << "," << j << ")";
    }
  }
}

// The situations are summed in fixed blocks on the worker pool: the criterion is the same to
// the last bit whatever the number of lanes.
TEST(NestedLogit, CriterionIsTheSameForAnyNumberOfLanes) {
  const ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;Model:U(fly)=bf*income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const ParameterFreeMapRecord& free_map = watch.FreeMap();
  const int K = watch.Layout().k, n = free_map.nf;
  std::vector<double> b = PreviousChoiceModel.estimate, work(b.size() + 2, 0.0);
  b.resize(static_cast<std::size_t>(K) + 2, 0.0);
  // Turns b from the K parameters of the model into the n free ones, in place, because the
  // criterion takes only free parameters. The estimates count from 1, as the contraction and Vec1
  // both expect.
  ContractChoiceModelParameters(free_map, b.data(), K, work.data(), n, 0);
  // The block settings are global and shared with other tests, so they are put back at the end.
  // The checks in between are EXPECTs on purpose of control flow: an ASSERT that failed would
  // return from the test and skip the restoring line.
  const CriterionBlockSettingsRecord kept = CriterionBlockSettings;
  // Small blocks cut the sample into many pieces, so that three and eight lanes really have work
  // to divide and may finish it in different orders.
  CriterionBlockSettings.block_rows = 16;
  // The optimiser's evaluations (value and gradient) and the one with second derivatives.
  for (bool curvature : {false, true}) {
    std::vector<std::vector<double>> results;
    for (int lanes : {1, 3, 8}) {
      CriterionBlockSettings.threads = lanes;
      std::vector<double> g(static_cast<std::size_t>(n) + 3, 0.0);
      std::vector<double> H(static_cast<std::size_t>(n + 2) * (n + 2), 0.0);
      CriterionOutput out{.g = Vec1<double>(g.data(), n),
                          .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
      ComputeVoskarFimlCriterion({.curvature = curvature}, Vec1<const double>(b.data(), n), out,
                                 {NestedSituationStore, free_map, watch.Layout(), watch.Tables()});
      // Collects everything the criterion returns into one vector: the value, gradient slots 1 to
      // n and, when second derivatives were asked for, the n(n + 1)/2 elements of the packed
      // triangle, 36 for n = 8. Slot 0 and the spare slots are left out.
      std::vector<double> all = {out.F};
      all.insert(all.end(), g.begin() + 1, g.begin() + 1 + n);
      if (curvature) all.insert(all.end(), H.begin() + 1, H.begin() + 1 + n * (n + 1) / 2);
      results.push_back(all);
    }
    // The vectors are compared exactly, without a tolerance. Adding the blocks in the order the
    // lanes finish would change the last digits and fail here.
    EXPECT_EQ(results[0], results[1]) << "curvature " << curvature;
    EXPECT_EQ(results[0], results[2]) << "curvature " << curvature;
    // The criterion is the negative log likelihood, which the optimiser minimises, hence the sign.
    EXPECT_NEAR(-results[0][0], RegressHarness::Scalar("LOGL"), 1e-9);
  }
  CriterionBlockSettings = kept;
}

// Near the optimum the line search compares log likelihoods that differ in their last digits:
// the criterion's value is the situations' log likelihoods summed to within one unit in the
// last place, on any blocks. The sample's situations taken 100 times over make a sum of 21,000
// terms, along which a running sum drifts by many units.
TEST(NestedLogit, LogLikelihoodIsTheSituationsSumToTheLastDigit) {
  const ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;Model:U(fly)=bf*income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const ParameterFreeMapRecord& free_map = watch.FreeMap();
  const int K = watch.Layout().k, n = free_map.nf;
  const NestedSituationStoreRecord& one = NestedSituationStore;
  // The copies are appended to a separate store while the rows are read from the original.
  // Inserting a vector's own range into itself would invalidate the iterators as it grows. The
  // copy already holds the sample once, so 99 more rounds make 100.
  NestedSituationStoreRecord store = one;
  for (int copy = 1; copy < 100; ++copy)
    for (int s = 0; s < one.Situations(); ++s) {
      // Situation s owns the rows from first[s] up to but not including first[s + 1]. The vectors
      // have different strides: position, y and row have one entry per row, x has nb per row,
      // level has level_width per situation and absent has nb per situation. With four rows per
      // situation and nb = 5, situation 2 has rows 8 to 11 and x entries 40 to 59.
      const auto first = static_cast<std::size_t>(one.first[static_cast<std::size_t>(s)]);
      const auto last = static_cast<std::size_t>(one.first[static_cast<std::size_t>(s) + 1]);
      const auto nb = static_cast<std::size_t>(one.nb);
      store.position.insert(store.position.end(), one.position.begin() + first,
                            one.position.begin() + last);
      store.y.insert(store.y.end(), one.y.begin() + first, one.y.begin() + last);
      store.row.insert(store.row.end(), one.row.begin() + first, one.row.begin() + last);
      store.x.insert(store.x.end(), one.x.begin() + first * nb, one.x.begin() + last * nb);
      const auto w = static_cast<std::size_t>(one.level_width), si = static_cast<std::size_t>(s);
      store.level.insert(store.level.end(), one.level.begin() + si * w,
                         one.level.begin() + (si + 1) * w);
      store.absent.insert(store.absent.end(), one.absent.begin() + si * nb,
                          one.absent.begin() + (si + 1) * nb);
      // Added after the rows, so it is the end of this situation and the start of the next. This
      // keeps first one element longer than the number of situations.
      store.first.push_back(static_cast<int>(store.position.size()));
    }
  ASSERT_EQ(store.Situations(), 100 * one.Situations());
  std::vector<double> full = PreviousChoiceModel.estimate;
  full.resize(static_cast<std::size_t>(K) + 2, 0.0);
  // Two versions of the parameters are needed: the kernel takes the full vector and the criterion
  // the contracted one.
  std::vector<double> b = full, work(b.size() + 2, 0.0);
  ContractChoiceModelParameters(free_map, b.data(), K, work.data(), n, 0);
  // Where long double is wider than double, the rounding of this plain running sum stays far below
  // a double's last place, so it can serve as the exact value.
  long double exact = 0.0L;
  NestedKernelResult r;
  for (int s = 0; s < store.Situations(); ++s) {
    ComputeChoiceProbabilityKernel(watch.Layout(), watch.Tables(), store, s, full.data(), 1, r);
    ASSERT_EQ(r.status, 0);
    exact += static_cast<long double>(r.logl);
  }
  const double expected = -static_cast<double>(exact);
  // The distance to the next double towards zero. For a sum between 16384 and 32768 it is 2^-38,
  // about 3.6e-12.
  const double ulp = std::fabs(std::nextafter(expected, 0.0) - expected);
  const CriterionBlockSettingsRecord kept = CriterionBlockSettings;
  // The same terms are summed in very different groupings: 84,000 rows make about 5,250 blocks of
  // 16, or about 21 blocks of 4096.
  for (int rows : {16, 4096}) {
    CriterionBlockSettings.block_rows = rows;
    // H is no longer than g here. Asking for second derivatives would need n(n + 1)/2 slots, 36
    // for n = 8, against the 11 allotted.
    std::vector<double> g(static_cast<std::size_t>(n) + 3, 0.0), H(g.size(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    ComputeVoskarFimlCriterion({}, Vec1<const double>(b.data(), n), out,
                               {store, free_map, watch.Layout(), watch.Tables()});
    EXPECT_LE(std::fabs(out.F - expected), ulp) << "blocks of " << rows << " rows";
  }
  CriterionBlockSettings = kept;
}

TEST(NestedLogit, ShowPrintsTheTreeWithItsShares) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait;Show$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Tree Structure Specified for the Nested Logit Model")) << h.Dump();
  // 58 air, 63 train, 30 bus, 59 car of 210 choices.
  EXPECT_TRUE(h.Has("FLY      0.27619|AIR      0.27619|    58|")) << h.Dump();
  // A branch's share is the sum over its alternatives: (63 + 30 + 59) / 210 = 0.72381 for ground,
  // and train alone has 63 / 210 = 0.3.
  EXPECT_TRUE(h.Has("GROUND   0.72381|TRAIN    0.30000|    63|"));
  EXPECT_TRUE(h.Has("Trunk{1} 1.00000|Lmb[1|1] 1.00000|"));
}

TEST(NestedLogit, ConstantsOnlyFitServesTheNextCommand) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Wts=size;ASC$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double ascs = RegressHarness::Scalar("LOGL");
  h.bridge_.Clear();
  // Uses the same choice variable and weights as the constants-only command, so the saved log
  // likelihood is a fitting baseline for this model.
  h.Run(std::string(kTravel) + ";Wts=size;Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  char row[32];
  std::snprintf(row, sizeof row, "Constants only %10.4f", ascs);
  EXPECT_TRUE(h.Has(row)) << row << "\n" << h.Dump();
  // The saved value serves one command only.
  h.bridge_.Clear();
  h.Run(std::string(kTravel) + ";Wts=size;Rhs=one,gcost,wait$");
  EXPECT_TRUE(h.Has("Constants only can be computed directly")) << h.Dump();
}

TEST(NestedLogit, FixedValuesAwayFromZeroAreHeld) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost;Fix=gcost[-.01]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // gcost is the first coefficient although one comes first in ;Rhs, because the constants are
  // placed after the attributes.
  EXPECT_NEAR(RegressHarness::Matrix("B")[0], -0.01, 1e-15);
}

TEST(NestedLogit, TreeAndUtilityErrorsLeaveTheNamesAsTheyWere) {
  struct Case {
    std::string command, code;
  };
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;";
  std::string many = "Tree=";
  // Builds b1(air),b2(air) and so on up to b26. Repeating air is an error of its own (1015 above),
  // so this case also requires the limit on branches to be reported first.
  for (int b = 1; b <= 26; ++b)
    many += (b > 1 ? "," : "") + std::string("b") + std::to_string(b) + "(air)";
  // Each command is paired with the code of the first error it must raise. Several differ from a
  // valid command by a single character, such as Model= for Model: (1083) or the missing = after
  // U(f) (1087).
  const std::vector<Case> cases = {
      {head + "Tree=x{(air),(train,bus,car)$", "1001"},
      {head + "Tree=x{(air)}y{(train,bus,car)};Rhs=one$", "1001"},
      {head + "Tree=[(air),(train,bus,car);Rhs=one$", "1009"},
      {head + "Tree=(air),(train,bus,car;Rhs=one$", "1010"},
      {head + "Tree=p(air),p(train,bus,car);Rhs=one$", "1011"},
      {head + "Tree=(air),(train,bus,ship);Rhs=one$", "1012"},
      {head + "Tree=(air)x,(train,bus,car);Rhs=one$", "1013"},
      {head + "Tree=(air),(train,bus);Rhs=one$", "1014"},
      {head + "Tree=(air),(train,bus,air);Rhs=one$", "1015"},
      {head + many + ";Rhs=one$", "1020"},
      // A one-alternative branch's IV and that alternative's constant cannot both be found.
      {head + "Tree=f(air),g(train,bus,car);Rhs=one$", "1026"},
      {head + "Tree=(air),(train,bus,car);Rhs=one;Model:U(air)=b*gcost$", "1066"},
      {head + "Tree=(air),(train,bus,car);Rhs=one;Model=U(air)=b*gcost$", "1083"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:V(f)=a*income$", "1084"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f)=a*nothing$", "1085"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f,air)=a*income$", "1086"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f)a*income$", "1087"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f)=a(1*income$", "1088"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f)=a(x)*income$", "1089"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;Model:U(f)=<a,b,c>*income$", "1101"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET(f,g)=1$", "1090"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:f,g=1$", "1091"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:(f,h)=1$", "1092"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:(f,lmb[1|1])=1$", "1093"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:(f,g)=1/(f)=1$", "1094"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:(f,g)1$", "1087"},
      {head + "Tree=f(air),g(train,bus,car);Rhs=one;IVSET:(f,g)=x$", "1089"},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // A valid fit runs first, so the names saved below are those left by a completed command. Each
  // refused command is then held against that state.
  h.Run(std::string(kTravel) + ";Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The table begins at slot 1 and this copy at 0, hence the - 1 in the comparison below.
  std::vector<EngineName> before(VariableNameTable.begin(), VariableNameTable.begin() + 20);
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    const auto errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << c.command << "\n" << h.Dump();
    // The blank before the code and the colon after it keep the code from matching part of a
    // longer number.
    EXPECT_NE(errors[0].find(" " + c.code + ":"), std::string::npos) << c.command << "\n"
                                                                     << h.Dump();
    EXPECT_FALSE(h.Has("FIML Nested Multinomial Logit Model")) << c.command;
    // In this table 1026 comes with a final 1027 and no model is printed. The four-level command
    // at the end of the test also begins with 1026 but goes on to print its fit.
    if (std::string(c.code) == "1026") {
      EXPECT_NE(errors.back().find(" 1027:"), std::string::npos) << h.Dump();
    }
    // Checked after every command, so a name left in the table by one refused command is reported
    // with that command and not with a later one.
    for (int i = 1; i <= 20; ++i)
      EXPECT_EQ(VariableNameTable[At(i)], before[At(i) - 1]) << c.command << " slot " << i;
  }
  // Four levels with a random-utility form: 1026, then the fit in form 0.
  h.bridge_.Clear();
  h.Run(head +
        "Tree=T1{A[fly(air)]},T2{B[rail(train),road(bus)],C[auto(car)]};RU1;"
        "Rhs=one,gcost,wait;IVSET:(fly,a,auto,c,rail)=[1]$");
  const auto errors = h.Errors();
  ASSERT_FALSE(errors.empty()) << h.Dump();
  EXPECT_NE(errors[0].find(" 1026:"), std::string::npos) << h.Dump();
  EXPECT_TRUE(h.Has("FIML Nested Multinomial Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("The model has 4 levels. Model form: RU1")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
