// The mixed logit of the choice model against R's simulator of the same draws
// (tests/oracle/discrete/make_rplo_oracle.R): the panel and cross-section likelihoods and
// gradients at fixed parameters with every feature at once (N, L, U, T, C, a correlated pair,
// ;RPL, ;HFN), AR(1), best/worst responses, ;ECM and REML; the estimates and standard errors of
// a fit (inverse Hessian) and of a lognormal fit (outer products); one draw's coefficient of
// every code; the conditional moments (BETA_I); the report; the specification's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/mixed_logit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The harness size most tests here pass; the generalized fits ask for 900 * 16000 instead, because
// their panel has 12,000 rows. The smaller panel needs 400 persons x 6 situations x 3 alternatives
// = 7,200 rows.
constexpr std::int64_t kCells = 900 * 8000;

// The file is parsed on the first call and kept for the life of the process, so tests can hold the
// returned reference. Keys are a model's tag and a quantity, such as "A.theta"; a scalar is a
// vector of one value, read with [0]. Lookups go through at(), so a misspelt key throws instead of
// comparing against an empty vector.
const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/rplo_reference.txt");
  return ref;
}

// The sample's simulated log likelihood and gradient at the full parameters theta (0-based).
double SampleLogLikelihood(const ChoiceModelWatch& watch, const std::vector<double>& theta,
                           std::vector<double>* gradient) {
  // The record comes from the command run last, so a caller must run its command first. The
  // parameters are then this function's argument and need not be the ones the command used.
  const MixedLogitModelRecord& model = watch.Mixed();
  // The engine counts parameters from 1. Slot 0 is padding, so theta[0] lands in full[1], and the
  // gradient of theta[k] is read back from r.g[k + 1].
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  // A fatal assertion cannot be used in a function that returns a value, so a wrong length is
  // recorded as a failure and the evaluation goes on.
  EXPECT_EQ(static_cast<int>(theta.size()), watch.Layout().k);
  double total = 0.0;
  if (gradient != nullptr) gradient->assign(theta.size(), 0.0);
  // One result object serves all units; its fields are read straight after each evaluation, before
  // the next one overwrites them.
  MixedUnitResult r;
  for (const MixedLogitUnit& u : model.sample.units) {
    // The first flag asks for the gradient and the second for the conditional moments. r.g is read
    // below only when the first flag was set; the panel test further down sets the flags the other
    // way round and reads r.mean and r.sd.
    EvaluateMixedLogitUnit(watch.Layout(), model, u, full.data(), gradient != nullptr, false, r);
    total += u.weight * r.logl;
    if (gradient != nullptr)
      for (std::size_t k = 0; k < theta.size(); ++k) (*gradient)[k] += u.weight * r.g[k + 1];
  }
  return total;
}

// R's gradients are Richardson differences of its simulated log likelihood (about 1e-8
// relative where the steps are small); the log likelihoods themselves agree to 1e-10.
void ExpectGradient(const std::vector<double>& g, const std::vector<double>& want, double tol) {
  // ASSERT leaves only this helper, not the calling test, but it does stop the loop from reading
  // past the shorter vector.
  ASSERT_EQ(g.size(), want.size());
  // The tolerance is relative for large entries and absolute for small ones. With tol = 1e-7, a
  // reference of 250 allows 2.5e-5, while a reference of 0.01 still allows 1e-7. The message
  // counts parameters from 1, as the layout does.
  for (std::size_t k = 0; k < g.size(); ++k)
    EXPECT_NEAR(g[k], want[k], tol * std::max(1.0, std::fabs(want[k]))) << "parameter " << k + 1;
}

// ;Cor lists the lower triangle by rows: 5 * 6 / 2 = 15 values, here 1 | 1,1 | 0,0,1 | 0,0,0,1 |
// 0,0,0,0,1. The one nonzero value below the diagonal is in row 2, column 1, so x1 and x2 are the
// correlated pair.
constexpr const char* kFeatures =
    "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3,x4,x5;Fcn=x1(n),x2(l),x3(u),x4(t),x5(c)"
    ";Cor=1,1,1,0,0,1,0,0,0,1,0,0,0,0,1;Rpl=z;Hfn=h;Halton;Pts=100;Maxit=0";

// The same command and the same A.theta are used twice. With ;Pds=6 a person's six situations
// share their draws and form one unit; without it each situation is a unit. The two likelihoods
// therefore differ and have their own reference values.
TEST(MixedLogit, EveryFeatureMatchesTheSimulatorOnPanelAndCrossSection) {
  // The watch is built before the harness, so it is already in place when the command runs and can
  // hand out that run's layout, set-up and sample afterwards.
  const ChoiceModelWatch watch;
  const auto& ref = Reference();
  struct Case {
    const char* panel;
    const char* logl;
    const char* grad;
  };
  for (const Case& c : {Case{";Pds=6;Par", "A.logl", "A.grad"}, Case{"", "X.logl", "X.grad"}}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    // Maxit=0 in the command prepares the layout, the sample and the draws without a search. The
    // likelihood is then evaluated at the oracle's own parameters, so the optimizer's stopping
    // point cannot disturb a comparison to 1e-10.
    h.Run(std::string(kFeatures) + c.panel + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The count agrees with 5 means, 5 terms in z, 5 spreads, 10 elements below the diagonal and 5
    // terms in h. The zeros of ;Cor thus keep their places in the layout, and theta must supply a
    // value for them too.
    ASSERT_EQ(watch.Layout().k, 30);
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, ref.at("A.theta"), &g);
    EXPECT_NEAR(logl, ref.at(c.logl)[0], 1e-10 * std::fabs(ref.at(c.logl)[0])) << c.logl;
    ExpectGradient(g, ref.at(c.grad), 1e-7);
    // The cross-section has neither ;Pds nor ;Par, so the group lines and the individuals'
    // matrices below belong to the panel case alone.
    if (std::string(c.panel).empty()) continue;
    // Panel report lines, and the individuals' conditional moments at fixed parameters.
    EXPECT_TRUE(h.Has("Random Parameters Multinom. Logit Model")) << h.Dump();
    EXPECT_TRUE(h.Has("Replications for simulated probs. = 100"));
    EXPECT_TRUE(h.Has("Used Halton sequences in simulations."));
    EXPECT_TRUE(h.Has("RPL model with panel has     400 groups"));
    EXPECT_TRUE(h.Has("Fixed number of obsrvs./group=        6"));
    EXPECT_TRUE(h.Has("Heterogeneity in mean, Parameter:Variable"));
    EXPECT_TRUE(h.Has("Diagonal values in Cholesky matrix, L."));
    EXPECT_TRUE(h.Has("Below diagonal values in L matrix. V = L*Lt"));
    EXPECT_TRUE(h.Has("Heteroscedasticity in random parameters"));
    EXPECT_TRUE(h.Has("Correlation Matrix for Random Parameters"));
    MixedUnitResult r;
    std::vector<double> full = {0.0};
    full.insert(full.end(), ref.at("A.theta").begin(), ref.at("A.theta").end());
    // The reference holds the first three persons, five coefficients each, person after person.
    // Person i = 1 and coefficient k = 2 are at 1 * 5 + 2 - 1 = 6.
    const auto& mean = ref.at("A.beta_i.first");
    const auto& sd = ref.at("A.sdbeta_i.first");
    for (int i = 0; i < 3; ++i) {
      // Here the gradient is off and the moments are on. The units come in the order of the
      // sample, which has to be the oracle's order of persons for the rows to match.
      EvaluateMixedLogitUnit(watch.Layout(), watch.Mixed(),
                             watch.Sample().units[static_cast<std::size_t>(i)], full.data(), false,
                             true, r);
      for (int k = 1; k <= 5; ++k) {
        const std::size_t at = static_cast<std::size_t>(i * 5 + k - 1);
        EXPECT_NEAR(r.mean[static_cast<std::size_t>(k)], mean[at], 1e-8) << i << " " << k;
        EXPECT_NEAR(r.sd[static_cast<std::size_t>(k)], sd[at], 1e-7) << i << " " << k;
      }
    }
    // The run was never given A.theta, so its saved matrices hold moments at other parameters.
    // Only their size, 400 persons by 5 coefficients, can be checked here; the values were checked
    // above through the evaluator.
    const std::vector<double> beta_i = RegressHarness::Matrix("BETA_I");
    EXPECT_EQ(beta_i.size(), 400U * 5U);
    EXPECT_EQ(RegressHarness::Matrix("SDBETA_I").size(), 400U * 5U);
  }
}

// Each case prepares its model with Maxit=0 and is then evaluated at the oracle's parameters. A
// new case needs a data file, a command without its closing "$", and matching keys in the
// reference file.
TEST(MixedLogit, OtherResponseFormsAndComponentsMatchTheSimulator) {
  const ChoiceModelWatch watch;
  const auto& ref = Reference();
  struct Case {
    const char* data;
    const char* command;
    const char* theta;
    const char* logl;
    const char* grad;  // nullptr: not compared
  };
  const Case cases[] = {
      {"discrete/rplo_panel.csv",
       "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Ar1;Pds=6;Halton;Pts=100",
       "R.theta", "R.logl", "R.grad"},
      {"discrete/rplo_panel.csv", "BWRP;Lhs=bw;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n);Pds=6;Halton",
       "W.theta", "W.logl", nullptr},
      {"discrete/travelmode.csv",
       "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one"
       ";Ecm=(air),(train,bus,car);Halton;Pts=100",
       "E.theta", "E.logl", "E.grad"},
      {"discrete/travelmode.csv",
       "REML;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Halton;Pts=100", "M.theta",
       "M.logl", nullptr},
      // The components' variances heteroscedastic in income.
      {"discrete/travelmode.csv",
       "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one"
       ";Ecm=(air),(train,bus,car!1);Hf2=income;Halton;Pts=100",
       "H.theta", "H.logl", "H.grad"},
      // A triangular spread tied to its mean at 0.5.
      {"discrete/rplo_panel.csv",
       "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x4,x1,x5;Fcn=x4(t,0.5),x1(n);Pds=6;Halton;Pts=100",
       "T.theta", "T.logl", nullptr},
  };
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(c.data);
    // The closing part is added here, so the commands in the table must not carry their own "$" or
    // ;Maxit.
    h.Run(std::string(c.command) + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, ref.at(c.theta), &g);
    EXPECT_NEAR(logl, ref.at(c.logl)[0], 1e-10 * std::fabs(ref.at(c.logl)[0])) << c.command;
    // The gradient is computed for all the cases, but compared only where the table names a
    // reference for it.
    if (c.grad != nullptr) ExpectGradient(g, ref.at(c.grad), 1e-7);
  }
}

// Unlike the tests above, these commands run the search to its end, so the optimizer, the
// covariance and the saved results are tested together. Model B has no lognormal parameter; model
// C has one, x2(l), and its covariance comes from the outer products.
TEST(MixedLogit, FitsMatchOptimAndTheirCovariances) {
  const auto& ref = Reference();
  struct Case {
    const char* command;
    const char* key;
    // True when the report must say that the outer products were used, false when it must not.
    bool bhhh;
  };
  for (const Case& c :
       {Case{"RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x4,x5;Fcn=x1(n),x3(u),x4(t)", "B", false},
        Case{"RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x5;Fcn=x1(n),x2(l)", "C", true}}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(std::string(c.command) + ";Pds=6;Halton;Pts=100;Tlg=1e-10$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const auto& want = ref.at(key + ".estimates");
    const auto& se = ref.at(key + ".se");
    // The length is checked before the loop because the reference vectors are indexed with the
    // fitted model's K.
    ASSERT_EQ(b.size(), want.size());
    const std::size_t K = b.size();
    for (std::size_t k = 0; k < K; ++k) {
      EXPECT_NEAR(b[k], want[k], 1e-5) << key << " " << k;
      // VARB is a K by K matrix stored by rows, so variance k is at k * K + k: with K = 4 and k =
      // 2 that is element 10. The ratio makes 1e-4 a relative tolerance, whatever the size of the
      // standard error.
      EXPECT_NEAR(std::sqrt(V[k * K + k]) / se[k], 1.0, 1e-4) << key << " " << k;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    // Comparing the two booleans tests both directions: the line must appear for C and must be
    // absent for B.
    EXPECT_EQ(h.Has("BHHH estimator used for asymp. variance"), c.bhhh);
  }
}

// ;Robust is V G V: the inverse Hessian around the outer products of the individuals' scores.
TEST(MixedLogit, RobustCovarianceIsTheSandwich) {
  // The test fits the model twice with the same command. The first run supplies V, the ordinary
  // covariance, and G, evaluated at its estimates; the second adds ;Robust. The product V G V
  // worked out by hand must equal the second run's VARB.
  const ChoiceModelWatch watch;
  const std::string command =
      "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Pds=6;Halton;Pts=20";
  constexpr int K = 5;
  // G holds a packed lower triangle counted from 1, so its 5 * 6 / 2 = 15 elements sit at G[1] to
  // G[15]. The size of 18 covers the padding slot and a little more.
  std::vector<double> V, G(K * (K + 1) / 2 + 3, 0.0);
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    V = RegressHarness::Matrix("VARB");
    std::vector<double> b = {0.0}, g(K + 3, 0.0);
    for (double x : RegressHarness::Matrix("B")) b.push_back(x);
    // With no fixed parameter the free parameters are the full list in the same order. Without
    // this, the packed G and the rows of VARB would not refer to the same parameters.
    ASSERT_EQ(watch.FreeMap().nf, K);
    CriterionOutput out{.g = Vec1<double>(g.data(), K),
                        .H = Vec1<double>(G.data(), K * (K + 1) / 2)};
    // This call has to come before the second run, while the watch still refers to the first run's
    // data and G can be evaluated at that run's estimates.
    ComputeMixedLogitCriterion({.curvature = true}, Vec1<const double>(b.data(), K), out,
                               watch.MixedData());
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(command + ";Robust$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Robust Covariance Matrix,  VC = <H>G<H>."));
  const std::vector<double> robust = RegressHarness::Matrix("VARB");
  // Turns two 0-based indices into a place in the packed triangle, taking the larger as the row
  // because only the lower half is stored. For g(0, 2) the row is 3 and the column 1, so the
  // element is 3 * 2 / 2 + 1 = 4; g(2, 0) gives the same.
  auto g = [&](int i, int j) {
    const int r = std::max(i, j) + 1, c = std::min(i, j) + 1;
    return G[static_cast<std::size_t>(r * (r - 1) / 2 + c)];
  };
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) {
      // Element (i, j) of V G V as a plain double sum. The added 1e-12 in the tolerance keeps a
      // covariance that is nearly zero from demanding an impossible relative agreement.
      double v = 0.0;
      for (int p = 0; p < K; ++p)
        for (int q = 0; q < K; ++q)
          v += V[static_cast<std::size_t>(i * K + p)] * g(p, q) *
               V[static_cast<std::size_t>(q * K + j)];
      EXPECT_NEAR(robust[static_cast<std::size_t>(i * K + j)], v, 1e-6 * std::fabs(v) + 1e-12)
          << i << " " << j;
    }
}

// A coefficient is made in two steps: MixedDrawValue turns the basic draw into the distribution's
// own draw, and MixedCoefficient combines that with the mean b and the spread s. The table runs
// both steps for the kinds fed by one basic draw; the kinds with another input follow below it.
TEST(MixedLogit, OneDrawOfEveryCode) {
  const auto& ref = Reference();
  const double u = 0.3, b = 0.4, s = 0.7;
  const double z = -0.52440051270804067;  // qnorm(0.3)
  struct Case {
    const char* key;
    int code;
    bool mark;
  };
  const Case cases[] = {{"N", kMixNormal, false},         {"L", kMixLognormal, false},
                        {"U", kMixUniform, false},        {"T", kMixTriangular, false},
                        {"W", kMixWeibull, false},        {"R", kMixLogWeibull, false},
                        {"X", kMixCensoredAbove, false},  {"M", kMixCensoredBelow, false},
                        {"V", kMixExpTriangular, false},  {"P", kMixExponential, false},
                        {"Q", kMixExpScale, false},       {"Z", kMixTruncNormal, false},
                        {"I", kMixGumbel, false},         {"J", kMixLogistic, false},
                        {"L1", kMixLognormalPlus, false}, {"L0", kMixCentredLognormal, false}};
  for (const Case& c : cases) {
    // The code decides which form of the basic draw it expects. The same point is handed over
    // either as the uniform 0.3 or as its normal quantile -0.5244; mixing the two would give a
    // plausible but wrong coefficient.
    const double basic = MixedCodeTakesNormal(c.code, c.mark) ? z : u;
    const double v = MixedDrawValue(c.code, c.mark, basic, nullptr);
    EXPECT_NEAR(MixedCoefficient(c.code, b, s, v, 0.0, 0.0),
                ref.at(std::string("codes.") + c.key)[0], 1e-14)
        << c.key;
  }
  // The four-uniform kinds: a = -ln(u1 u2), e = -ln(u3 u4).
  const double four[4] = {0.2, 0.5, 0.7, 0.9};
  // The products are 0.2 * 0.5 = 0.1 and 0.7 * 0.9 = 0.63, so a is about 2.3026 and e about
  // 0.4620. Each is the sum of two unit exponentials.
  const double a = -std::log(0.1), e = -std::log(0.63);
  // The sum of four unit exponentials has mean 4, and subtracting it centres the draw: 2.7646 - 4
  // = -1.2354. The basic draw argument is 0 because this kind works from the four uniforms.
  EXPECT_NEAR(MixedDrawValue(kMixErlang, false, 0.0, four), a + e - 4.0, 1e-14);
  // The gamma coefficient is the mean times the uncentred sum, 0.4 * 2.7646 = 1.1058; the spread s
  // does not enter.
  EXPECT_NEAR(MixedCoefficient(kMixGamma, b, s, MixedDrawValue(kMixGamma, false, 0.0, four), 0, 0),
              b * (a + e), 1e-14);
  // The ratio a / (a + e) = 0.8329 lies between 0 and 1. The first kind stretches it to the range
  // -1 to 1, giving 0.6658, while the scale kind on the next line keeps it as it is.
  EXPECT_NEAR(MixedDrawValue(kMixBeta, false, 0.0, four), 2.0 * a / (a + e) - 1.0, 1e-14);
  EXPECT_NEAR(MixedDrawValue(kMixBetaScale, false, 0.0, four), a / (a + e), 1e-14);
  // S and A add c w; Y is c + exp(b + s z); an exponent past 20 is held at 20.
  EXPECT_NEAR(MixedCoefficient(kMixSkewNormal, b, s, z, 0.3, 1.5), b + s * z + 0.45, 1e-14);
  // Here the fifth argument is the shift, added after the exponential: 0.3 + exp(0.4 - 0.3671) is
  // about 1.3335.
  EXPECT_NEAR(MixedCoefficient(kMixShiftedLognormal, b, s, z, 0.3, 0.0), 0.3 + std::exp(b + s * z),
              1e-14);
  // The exponent would be 25 + 1 * 0 = 25, which is over the limit, so the result is exp(20)
  // exactly.
  EXPECT_DOUBLE_EQ(MixedCoefficient(kMixLognormal, 25.0, 1.0, 0.0, 0, 0), std::exp(20.0));
  // A constant coefficient is its mean, even when a spread and a draw are passed.
  EXPECT_DOUBLE_EQ(MixedCoefficient(kMixConstant, b, s, z, 0, 0), b);
}

// The table gives one faulty option per row with the error it must raise; its last row must be
// accepted. The blocks after it check how accepted specifications are laid out and what happens
// beyond the limit on Halton draws.
TEST(MixedLogit, SpecificationErrorsAndLimits) {
  const ChoiceModelWatch watch;
  struct Case {
    const char* options;
    int code;  // 0: accepted
    const char* text;
  };
  const Case cases[] = {
      {"", 1052, "You did not provide ;FCN=label(distn),... for RPL model."},
      {";Fcn=x1[n", 1071, "Did not find closing ) or ] in FCN=..."},
      {";Fcn=x1", 1071, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S."},
      {";Fcn=q7(n)", 1071, "Error, the following name is not a parameter:Q7"},
      {";Fcn=x1(t,-1)", 1071, "In FCN=name(type,value), invalid value was found"},
      {";Fcn=x1(n|abc)", 1071, "In FCN=name(type|value), invalid value was found)"},
      {";Fcn=x1(n,#10)", 1071, "The #dddd format is used when ;RPL=list is present."},
      {";Fcn=x1(o),x3(n);Cor", 1071, ";COR & ;AR1 are not useable when beta=sigma is used."},
      {";Fcn=x1(n),x3(n);Cor=1,1", 1071, "Wrong number of values given in COR=list."},
      {";Fcn=x1(n),x3(n);Cor=1,0.5,1", 1071, "COR=list must be 0s (zero) or 1s (nonzero)"},
      {";Ecm=air", 1065, "Expected ;ECM=(...),(...),... Error in setup("},
      {";Ecm=(a),(d)", 1065, "ECM=(...list...). Name in list is not an alt."},
      {";Ecm=(a),(a),(a),(a),(a),(a),(a),(a),(a),(a),(a)", 1065,
       "The limit on latent effects in ECModel is 10."},
      {";Fcn=x1(n,#10);Rpl=z,h", 0, nullptr},
  };
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    // rfind with position 0 is a test for a prefix. The ;Ecm cases run under VOSKAR, because RPLO
    // without ;Fcn stops with error 1052, as the first row of the table shows, and the component's
    // own error would not be reached.
    const std::string verb = std::string(c.options).rfind(";Ecm", 0) == 0 ? "VOSKAR" : "RPLO";
    h.Run(verb + ";Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Maxit=0" + c.options + "$");
    if (c.code == 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
      // The excluded variable's heterogeneity term (X1:H) is held at 0, X1:Z is free.
      EXPECT_EQ(watch.Layout().fixed[At(3)], 0);
      // In #10 the digits go with the variables of ;Rpl in order: 1 keeps z and 0 drops h. The two
      // means take positions 1 and 2, so X1:Z is at 3 and X1:H at 4. A dropped term stays in the
      // layout as a fixed parameter.
      EXPECT_EQ(watch.Layout().fixed[At(4)], 1);
      continue;
    }
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
  }
  // A spread tied to its mean takes the mean's free parameter; "-" turns the attribute.
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run("RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=-x3(l),x1(o);Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Positions follow the order of ;Fcn, not of ;Rhs: x3 is named first and becomes parameter 1,
    // x1 becomes 2, and their spreads are 3 and 4.
    EXPECT_EQ(watch.Layout().label[At(1)], EngineName("X3"));
    EXPECT_EQ(watch.Layout().label[At(4)], EngineName("TSX1"));
    // Both positions map to one free parameter, so the search moves the mean of x1 and its spread
    // together.
    EXPECT_EQ(watch.FreeMap().map[At(4)], watch.FreeMap().map[At(2)]);
    EXPECT_DOUBLE_EQ(watch.Setup().sign[1], -1.0);
    // The type "o" is stored as a triangular distribution; what sets it apart is the shared entry
    // in the map checked above.
    EXPECT_EQ(watch.Setup().code[2], kMixTriangular);
  }
  // 20 random parameters and 6 error components: Halton gives way to pseudo-random draws.
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    std::string create = "CREATE";
    std::string rhs, fcn;
    // Builds w1 to w20 as multiples of x1, each with a normal coefficient. Such attributes cannot
    // be told apart in estimation, so the test looks only at the message and the kind of draws.
    for (int k = 1; k <= 20; ++k) {
      create += ";w" + std::to_string(k) + "=x1*" + std::to_string(k);
      rhs += (k == 1 ? "" : ",") + std::string("w") + std::to_string(k);
      fcn += (k == 1 ? "" : ",") + std::string("w") + std::to_string(k) + "(n)";
    }
    // One Run call takes two commands, each ended by "$"; the CREATE must come first because the
    // model uses its variables. Together with the six components there are 26 random terms, one
    // over the limit of 25.
    h.Run(create + "$\r\nRPLO;Lhs=choice;Choices=a,b,c;Rhs=" + rhs + ";Fcn=" + fcn +
          ";Ecm=(a),(b),(c),(a,b),(a,c),(b,c);Halton;Pts=2;Maxit=0$");
    EXPECT_TRUE(h.Has("Halton method is limited to 25 random parameters.")) << h.Dump();
    // A draw type of 0 stands for the pseudo-random draws that replace the requested Halton
    // sequences.
    EXPECT_EQ(watch.Setup().draw_type, 0);
  }
}

// The value lists of the spreads, AR(1) terms and components, the components' "!" marks, and
// their errors.
TEST(MixedLogit, ValueListsAndComponentMarks) {
  const ChoiceModelWatch watch;
  // The reference is taken before any command has run. It is read only after a run, and then shows
  // the layout of the latest one.
  const ChoiceModelParameterLayoutRecord& L = watch.Layout();
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(
        "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one"
        ";Ecm=(air!0),(train,bus,car!1);Hf2=income;Sde=(0.5),SE2;Halton;Pts=20;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // These are offsets, not positions: the first component's spread is at e + 1 and its first
    // variance term at f + 1. The same holds for ar_first and spread_first below.
    const int e = watch.Setup().ec_first, f = watch.Setup().hfe_first;
    EXPECT_EQ(L.label[At(f + 1)], EngineName("E01INCOM"));
    // The mark !0 keeps income out of the first component's variance, so its term is held; !1 lets
    // it into the second, whose term is free. Both keep a place in the layout.
    EXPECT_EQ(L.fixed[At(f + 1)], 1);
    EXPECT_EQ(L.label[At(f + 2)], EngineName("E02INCOM"));
    EXPECT_EQ(L.fixed[At(f + 2)], 0);
    // In ;Sde a number in parentheses is a starting value, while a name such as SE2 labels the
    // parameter.
    EXPECT_DOUBLE_EQ(L.start[At(e + 1)], 0.5);
    EXPECT_EQ(L.label[At(e + 2)], EngineName("SE2"));
    EXPECT_TRUE(h.Has("Heterogeneity in variance of latent random effects")) << h.Dump();
    EXPECT_TRUE(h.Has("BHHH estimator used for asymp. variance"));
  }
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(
        "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Fcn=x1(n),x3(u);Ar1=(0.2),0;Sdv=0.5;Pds=6"
        ";Halton;Pts=20;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const int a = watch.Setup().ar_first, s = watch.Setup().spread_first;
    EXPECT_DOUBLE_EQ(L.start[At(a + 1)], 0.2);
    // The parentheses decide: (0.2) is a start from which the term is estimated, while the bare 0
    // fixes the second term at that value.
    EXPECT_EQ(L.fixed[At(a + 1)], 0);
    EXPECT_EQ(L.fixed[At(a + 2)], 1);
    // The single bare value in ;Sdv=0.5 applies to both spreads, and being bare it also holds them
    // fixed.
    for (int k = 1; k <= 2; ++k) {
      EXPECT_DOUBLE_EQ(L.start[At(s + k)], 0.5);
      EXPECT_EQ(L.fixed[At(s + k)], 1);
    }
  }
  struct Case {
    const char* data;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"discrete/rplo_panel.csv", "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n);Ar1=1.5;Pds=6",
       1073, "Invalid value given for correl. or std.dev. in list"},
      {"discrete/rplo_panel.csv",
       "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n),x3(n);Sdv=1,2,3", 1074,
       ";COR/SDV=list did not give enough values for matrix"},
      {"discrete/rplo_panel.csv", "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n);Hf2=z", 1065,
       ";HF2=list is the heteroscedasticity of ;ECM=(...)"},
      {"discrete/rplo_panel.csv", "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n);Sde=1", 890,
       "SDE without ECM"},
      {"discrete/rplo_panel.csv", "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Hf2=z", 890,
       "SMNL with HF2"},
      {"discrete/rplo_panel.csv", "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Tau=-1", 1103,
       "Negative value in GMXL;Tau=value is ignored"},
      {"discrete/rplo_panel.csv", "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n);Tau=0.5", 890,
       "Tau"},
  };
  // These commands are expected to be refused or to warn, so the test asks for the given code and
  // text and does not require the list of errors to be empty otherwise.
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(c.data);
    h.Run(std::string(c.command) + ";Maxit=0$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
  }
}

// BWRP is the best/worst form of VOSKAR: without ;FCN the best/worst logit is the model.
TEST(MixedLogit, BestWorstVerbWithoutFcnIsTheBestWorstLogit) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run("BWRP;Lhs=bw;Choices=a,b,c;Rhs=x1,x3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Simultaneous choices of best and worst.")) << h.Dump();
  EXPECT_FALSE(h.Has("Random Parameters Multinom. Logit Model"));
  // One coefficient each for x1 and x3: no spread has been added.
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 2U);
}

// The numbers of a coefficient row: the estimate and its standard error.
std::pair<double, double> RowOf(const RegressHarness& h, const std::string& label) {
  // Printed lines are searched from the last upwards, and the first match that yields two numbers
  // is returned. The values are as coarse as the print, which is why callers compare them to 2e-5
  // rather than to the precision of the saved matrices.
  const std::vector<std::string> lines = h.Lines();
  // The last table's row (the multinomial logit's table comes first).
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& line = *it;
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    const std::size_t from = line.find_first_not_of(' ');
    // The label must fill the whole space between the first non-blank character and the bar. This
    // exact match keeps a search for X4 from stopping at the row TSX4.
    if (from >= bar || line.substr(from, bar - from) != label) continue;
    std::string rest = line.substr(bar + 1);
    // Significance stars can stand against a number and would stop the stream before the standard
    // error, so they become blanks.
    for (char& ch : rest)
      if (ch == '*') ch = ' ';
    std::istringstream in(rest);
    double b = 0.0, se = 0.0;
    // A row with the right label but without two numbers is passed over, and the search goes on
    // upwards.
    if (in >> b >> se) return {b, se};
  }
  // Reports the failure without ending the test, since this function returns a value; the caller
  // then goes on with zeros.
  ADD_FAILURE() << "no row " << label;
  return {0.0, 0.0};
}

// A spread tied to its mean is shown as the spread: tie value times the mean, with its
// delta-method standard error.
TEST(MixedLogit, TiedSpreadRowIsTheSpread) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run("RPLO;Lhs=choice;Choices=a,b,c;Rhs=x4,x1,x5;Fcn=x4(t,0.5),x1(n);Pds=6;Halton;Pts=50$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto [b, se] = RowOf(h, "X4");
  const auto [s, sse] = RowOf(h, "TSX4");
  // With spread = 0.5 |b| the derivative in b has size 0.5, so the standard error is halved as
  // well. A mean of -0.8 with standard error 0.1 should print a spread of 0.4 with 0.05.
  EXPECT_NEAR(s, 0.5 * std::fabs(b), 2e-5) << h.Dump();
  EXPECT_NEAR(sse, 0.5 * se, 2e-5);
}

// BETA_I keeps the rows the matrix work area has room for and says so.
TEST(MixedLogit, IndividualMatricesKeepTheRowsThatFit) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  std::string fill = "MATRIX";
  // Nine matrices of 50,000 cells and a last one of 23,000 take up 473,000 cells before the model
  // runs, leaving too little room for the 800 cells that each individual matrix needs.
  for (int k = 1; k <= 9; ++k) fill += ";big" + std::to_string(k) + "=Init(500,100,0)";
  h.Run(fill +
        ";last=Init(230,100,0)$\r\n"
        "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x3;Fcn=x1(n),x3(u);Pds=6;Par;Halton;Pts=10"
        ";Maxit=0$");
  const std::vector<std::string> cut = h.LinesStarting("Trying to save   400x 2 BETA_I.");
  ASSERT_EQ(cut.size(), 1U) << h.Dump();
  // The number of rows kept is read from the message itself, so the test does not depend on the
  // exact size of the work area. It must be a real cut: more than 0 rows and fewer than 400.
  const int kept = std::stoi(cut[0].substr(cut[0].find("keep") + 4));
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 400);
  EXPECT_EQ(RegressHarness::Matrix("BETA_I").size(), static_cast<std::size_t>(kept) * 2);
  // Both matrices must be cut to the same number of rows, so that means and standard deviations
  // still pair up by person.
  EXPECT_EQ(RegressHarness::Matrix("SDBETA_I").size(), static_cast<std::size_t>(kept) * 2);
}

// The scaled multinomial logit against R's simulator (tests/oracle/discrete/make_smnl_oracle.R):
// the likelihood and gradient at fixed parameters, the fit with its standard errors, tau's row
// and the moments of sigma; with tau held at 0 it is the multinomial logit.
TEST(MixedLogit, ScaledLogitMatchesTheSimulator) {
  // The blocks go from fixed parameters to the fit and then to the limiting case, each with its
  // own harness. Results needed later are copied out of a block before the next command replaces
  // them.
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/smnl_reference.txt");
  const std::string command = "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Pds=6;Halton;Pts=100";
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Three coefficients and tau, which comes last. There are no separate spreads, because the one
    // random scale multiplies the coefficients together.
    ASSERT_EQ(watch.Layout().k, 4);
    EXPECT_EQ(watch.Layout().label[At(4)], EngineName("TAUSCALE"));
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, ref.at("S.theta"), &g);
    EXPECT_NEAR(logl, ref.at("S.logl")[0], 1e-10 * std::fabs(ref.at("S.logl")[0]));
    ExpectGradient(g, ref.at("S.grad"), 1e-7);
  }
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + ";Tlg=1e-10$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Scaled Multinomial Logit Model"));
    EXPECT_TRUE(h.Has("Variance parameter tau in scaled MNL model"));
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(b[k], ref.at("S.estimates")[k], 1e-5) << k;
      EXPECT_NEAR(std::sqrt(V[k * 4 + k]) / ref.at("S.se.log")[k], 1.0, 1e-4) << k;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("S.logl.max")[0], 1e-6);
    // The printed row of tau has its own reference values, S.tau and S.tau.se, and is not compared
    // with the last element of B.
    const auto [tau, se] = RowOf(h, "TAUSCALE");
    EXPECT_NEAR(tau, ref.at("S.tau")[0], 2e-5);
    EXPECT_NEAR(se, ref.at("S.tau.se")[0], 2e-5);
    // Both moments are found by the start of their line and read as the number after "=". Exactly
    // one such line is required, so that a repeated report would not go unnoticed.
    for (const auto& [start, key] : {std::pair{"Sample Mean of Sigma(i)", "S.sigma.mean"},
                                     std::pair{"Sample Std.Dev. of Sigma(i)", "S.sigma.sd"}}) {
      const std::vector<std::string> line = h.LinesStarting(start);
      ASSERT_EQ(line.size(), 1U) << h.Dump();
      EXPECT_NEAR(std::stod(line[0].substr(line[0].find('=') + 1)), ref.at(key)[0], 2e-5) << key;
    }
  }
  // tau held at 0: sigma is 1 and the model is the multinomial logit.
  std::vector<double> mnl;
  double mnl_logl = 0.0;
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    // VOSKAR without ;Fcn or ;Ecm has no random part, so its fit is the plain multinomial logit
    // that serves as the target below.
    h.Run("VOSKAR;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    mnl = RegressHarness::Matrix("B");
    mnl_logl = RegressHarness::Scalar("LOGL");
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  // Brackets hold tau at the value given. It still has its place in B, which is why b has four
  // elements and the last must be exactly 0.
  h.Run(command + ";Tau=[0];Tlg=1e-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4U);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b[k], mnl[k], 1e-6) << k;
  EXPECT_DOUBLE_EQ(b[3], 0.0);
  // With sigma fixed at 1 the draws no longer matter: each replication gives the same probability,
  // and the simulated log likelihood equals the exact one up to the search's tolerance.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), mnl_logl, 1e-7);
}

// The scaled logit with the scale's heterogeneity (;HFN=h: sigma times exp(d h)) against R's
// simulator: the likelihood and gradient at fixed parameters, the fit and the moments of sigma.
TEST(MixedLogit, ScaledLogitWithScaleHeterogeneityMatchesTheSimulator) {
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/smnl_reference.txt");
  const std::string command =
      "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Hfn=h;Pds=6;Halton;Pts=100";
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Adding h to the scale adds one parameter, TAUH, after the three coefficients and tau.
    ASSERT_EQ(watch.Layout().k, 5);
    EXPECT_EQ(watch.Layout().label[At(5)], EngineName("TAUH"));
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, ref.at("H.theta"), &g);
    EXPECT_NEAR(logl, ref.at("H.logl")[0], 1e-10 * std::fabs(ref.at("H.logl")[0]));
    ExpectGradient(g, ref.at("H.grad"), 1e-7);
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(command + ";Tlg=1e-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Heterogeneity in tau(i)")) << h.Dump();
  // The same ;Hfn option describes the random parameters' variances in RPLO but the scale here, so
  // the heading of the other use must not appear.
  EXPECT_FALSE(h.Has("Heteroscedastic random parameters"));
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b.size(), 5U);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(b[k], ref.at("H.estimates")[k], 1e-5) << k;
    EXPECT_NEAR(std::sqrt(V[k * 5 + k]) / ref.at("H.se.log")[k], 1.0, 1e-4) << k;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("H.logl.max")[0], 1e-6);
  for (const auto& [start, key] : {std::pair{"Sample Mean of Sigma(i)", "H.sigma.mean"},
                                   std::pair{"Sample Std.Dev. of Sigma(i)", "H.sigma.sd"}}) {
    const std::vector<std::string> line = h.LinesStarting(start);
    ASSERT_EQ(line.size(), 1U) << h.Dump();
    EXPECT_NEAR(std::stod(line[0].substr(line[0].find('=') + 1)), ref.at(key)[0], 2e-5) << key;
  }
}

// The scaled logit with heterogeneity in the means (;RPL=z: every coefficient sigma (b + d z))
// against R's simulator: the likelihood and gradient at fixed parameters and the fit.
TEST(MixedLogit, ScaledLogitWithHeterogeneityInTheMeansMatchesTheSimulator) {
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/smnl_reference.txt");
  const std::string command =
      "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x3,x5;Rpl=z;Pds=6;Halton;Pts=100";
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The three coefficients are followed by their three terms in z and then tau. That puts X1:Z
    // at 4, X3:Z at 5 and X5:Z at 6.
    ASSERT_EQ(watch.Layout().k, 7);
    EXPECT_EQ(watch.Layout().label[At(5)], EngineName("X3:Z"));
    EXPECT_EQ(watch.Layout().label[At(7)], EngineName("TAUSCALE"));
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, ref.at("M.theta"), &g);
    EXPECT_NEAR(logl, ref.at("M.logl")[0], 1e-10 * std::fabs(ref.at("M.logl")[0]));
    ExpectGradient(g, ref.at("M.grad"), 1e-7);
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(command + ";Tlg=1e-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Heterogeneity in mean, Parameter:Variable")) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& est = ref.at("M.estimates");
  ASSERT_EQ(b.size(), est.size());
  for (std::size_t k = 0; k < est.size(); ++k) EXPECT_NEAR(b[k], est[k], 1e-5) << k;
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("M.logl.max")[0], 1e-6);
}

// The generalized mixed logit against R's simulator (tests/oracle/discrete/make_gmxl_oracle.R):
// the likelihood and gradient at fixed parameters with gamma free, with ;CEN, with the scale's
// heteroscedasticity and ;SCV, in willingness-to-pay space (also centred) and with ;RPASC; the fits
// with gamma free and with gamma held at 0 under ;CEN, their standard errors and the moments of
// sigma.
TEST(MixedLogit, GeneralizedMixedLogitMatchesTheSimulator) {
  // The first loop evaluates six variants at the oracle's parameters; the second runs two fits on
  // another panel. In both, the case's key selects the reference values and its rest completes the
  // command.
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/gmxl_reference.txt");
  const std::string command = "GMXL;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=100;";
  // The open parenthesis is completed by each case: "n)" gives an ordinary normal coefficient for
  // x1, and "*n)" marks x1 as the scale, which puts the model in willingness-to-pay space.
  const std::string two = "Rhs=x1,x3,x5;Fcn=x1(";
  struct Case {
    const char* key;
    std::string rest;
    // In the first loop this is the size of the whole layout; in the second it is the number of
    // leading parameters to compare.
    int k;
  };
  // A: a's random constant with x1, unscaled by ;RPASC=one.
  for (const Case& c : {Case{"G", two + "n),x3(n)", 7}, Case{"C", two + "n),x3(n);CEN", 7},
                        Case{"H", two + "n),x3(n);Hfn=h;SCV", 10}, Case{"P", two + "*n),x3(n)", 9},
                        Case{"Q", two + "*n),x3(n);CEN", 9},
                        Case{"A", "Rhs=one,x1,x3;Fcn=a(n),x1(n);Rpasc=one", 8}}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + c.rest + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << h.Dump();
    ASSERT_EQ(watch.Layout().k, c.k) << c.key;
    std::vector<double> g;
    const std::string key(c.key);
    const double logl = SampleLogLikelihood(watch, ref.at(key + ".theta"), &g);
    EXPECT_NEAR(logl, ref.at(key + ".logl")[0], 1e-10 * std::fabs(ref.at(key + ".logl")[0])) << key;
    ExpectGradient(g, ref.at(key + ".grad"), 1e-7);
  }
  for (const Case& c : {Case{"G", two + "n),x3(n);Tlg=1e-10", 7},
                        Case{"Z", two + "n),x3(n);Gamma=[0];CEN;Tlg=1e-10", 6}}) {
    // The fits on a panel with strong scale heterogeneity (12,000 rows: 8 situations a person).
    RegressHarness h(900 * 16000);
    RegressHarness::LoadCsv("discrete/gmxl_panel.csv");
    // The shared command is written for six situations a person, so the group size is replaced for
    // this panel. Its 12,000 rows make 12,000 / (8 * 3) = 500 persons.
    h.Run(std::regex_replace(command, std::regex("Pds=6"), "Pds=8") + c.rest + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << h.Dump();
    EXPECT_TRUE(h.Has("Generalized Mixed (RP) Logit Model"));
    EXPECT_TRUE(h.Has("Variance parameter tau in GMX scale parameter"));
    const std::string key(c.key);
    const std::vector<double>& est = ref.at(key + ".estimates");
    const std::vector<double>& se = ref.at(key + ".se");
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), 7U);
    // B has seven elements in both fits, but in Z gamma is last and held at 0. Stopping at k = 6
    // leaves it out, as a held parameter has no standard error to form a ratio with.
    for (std::size_t k = 0; k < static_cast<std::size_t>(c.k); ++k) {
      EXPECT_NEAR(b[k], est[k], 1e-5) << key << k;
      EXPECT_NEAR(std::sqrt(V[k * 7 + k]) / se[k], 1.0, 1e-4) << key << k;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl.max")[0], 1e-6);
    for (const auto& [start, what] : {std::pair{"Sample Mean of Sigma(i)", ".sigma.mean"},
                                      std::pair{"Sample Std.Dev. of Sigma(i)", ".sigma.sd"}}) {
      const std::vector<std::string> line = h.LinesStarting(start);
      ASSERT_EQ(line.size(), 1U) << h.Dump();
      EXPECT_NEAR(std::stod(line[0].substr(line[0].find('=') + 1)), ref.at(key + what)[0], 2e-5)
          << key << what;
    }
  }
}

// The generalized form's exact gradient with every kind of term at once: normal, lognormal,
// uniform, triangular, skew normal and scaled-mean parameters, correlations, heterogeneity in
// the means and the scale's heteroscedasticity, against central differences of the simulated
// log likelihood.
TEST(MixedLogit, GeneralizedFormGradientIsExact) {
  const ChoiceModelWatch watch;
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(
      "GMXL;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3,x4,x5;Fcn=x1(n),x2(l),x3(u),x4(s),x5(c)"
      ";Cor;Rpl=z;Hfn=h;Pds=6;Halton;Pts=20;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int K = watch.Layout().k;
  std::vector<double> theta(static_cast<std::size_t>(K));
  // Held parameters keep their values; the others get scattered values between -0.2 and 0.3 with
  // both signs. For k = 1 the remainder is 7 and the value 0.15; for k = 2 it is 3 and the value
  // -0.05. Unequal values keep errors in different terms from cancelling.
  for (int k = 1; k <= K; ++k)
    theta[static_cast<std::size_t>(k - 1)] = watch.Layout().fixed[At(k)] != 0
                                                 ? watch.Layout().start[At(k)]
                                                 : 0.05 * ((k * 7) % 11) - 0.2;
  // Gamma gets a value strictly between 0 and 1, so that both ways in which it lets the scale
  // enter are active. Its position counts from 1, hence the subtraction.
  theta[static_cast<std::size_t>(watch.Setup().gamma_position - 1)] = 0.4;
  std::vector<double> g;
  SampleLogLikelihood(watch, theta, &g);
  // The differences call the same simulator without a gradient and with the same draws, so the
  // simulated likelihood is a smooth function of the parameters and a step of 1e-5 is meaningful.
  const std::vector<double> num = DifferenceGradient(
      [&](const std::vector<double>& at) { return SampleLogLikelihood(watch, at, nullptr); }, theta,
      0, FixedStep(1e-5));
  ASSERT_EQ(num.size(), theta.size());
  for (int k = 1; k <= K; ++k) {
    // A held parameter never moves in the search, so its entry of the gradient is not compared.
    if (watch.Layout().fixed[At(k)] != 0) continue;
    const double numeric = num[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(g[static_cast<std::size_t>(k - 1)], numeric,
                1e-5 * std::max(1.0, std::fabs(numeric)))
        << watch.Layout().label[At(k)].str();
  }
}

// The generalized form's requests and refusals: ;RPASC=one leaves the random constant unscaled
// (with its note), an unknown name is passed over with 1104; ;SCV with a lognormal parameter,
// too many centring draws, ;ECM and ;AR1 with GMXL, a negative ;Tau.
TEST(MixedLogit, GeneralizedFormRequestsAndRefusals) {
  const ChoiceModelWatch watch;
  const std::string command =
      "GMXL;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=20;Maxit=0;Rhs=one,x1,x3;";
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + "Fcn=a(n),x1(n);Rpasc=one$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The vector counts from 1, so two random parameters need three elements: the constant a at 1
    // is exempt from the scale, x1 at 2 is not.
    ASSERT_EQ(watch.Setup().unscaled.size(), 3U);
    EXPECT_EQ(watch.Setup().unscaled[1], 1);
    EXPECT_EQ(watch.Setup().unscaled[2], 0);
    EXPECT_TRUE(h.Has("ASCs are not scaled in this SMNL model")) << h.Dump();
  }
  {
    // ;USE: the means and spreads start where the last random parameters fit ended.
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run("RPLO;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=20;Rhs=x1,x3;Fcn=x1(n),x3(n)$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> rp = RegressHarness::Matrix("B");
    // Both commands run in one harness because ;Use needs the earlier fit. This command carries
    // Maxit=0, so the B it leaves is its starting point, which is what the test wants to see.
    h.Run(command + "Fcn=x1(n),x3(n);Use$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(rp.size(), 4U);
    // x1, x3, the constants of a and b, the spreads of x1 and x3, tau, gamma.
    ASSERT_EQ(b.size(), 8U);
    // The earlier fit has no constants, so its two means match positions 0 and 1, while its two
    // spreads, at 2 and 3, match positions 4 and 5. The values are copied starts, so they must
    // agree exactly.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(b[k < 2 ? k : k + 2], rp[k]) << k;
  }
  struct Refusal {
    const char* rest;
    int error;
    const char* text;
  };
  // Each row completes the shared command, including its "$". The row with ;Pts=6000 gives that
  // option a second time after the shared ;Pts=20, and the error it expects shows that the later
  // value counts.
  for (const Refusal& r :
       {Refusal{"Fcn=x1(n);Rpasc=nosuch$", 1104, "Unknown name in ;RPASC=list. Spec. ignored."},
        Refusal{"Fcn=x1(l),x3(n);SCV$", 1071, "Parameter type not valid with ;SCV. Use normal."},
        Refusal{"Fcn=x1(n);CEN;Pts=6000$", 1020, "Too many draws for ;Center w/ GMXL. (>5000)"},
        Refusal{"Fcn=x1(n);ECM=(a,b)$", 890, "GMXL with ECM"},
        Refusal{"Fcn=x1(n);AR1$", 890, "GMXL with AR1"},
        Refusal{"Fcn=x1(n);RRM$", 890, "RPRR with a scaled form"},
        Refusal{"Fcn=x1(*n),x3(*n)$", 1071,
                "Only one parameter of ;FCN may be marked * (the scale)."},
        Refusal{"Fcn=x1(n);Tau=-1$", 1103, "Negative value in GMXL;Tau=value is ignored"}}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(command + r.rest);
    EXPECT_TRUE(h.HasError(r.error, r.text)) << r.rest << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
