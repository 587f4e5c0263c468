// The nonlinear-utility mixed logit: its specification (the labels, start values, ;FIX, the
// functions, Model:, ;888 and ;WTP with their errors 1121..1144, and the table it reads); with
// linear functions the RPLO fit; against R's simulator of the same draws
// (tests/oracle/discrete/make_nlrp_oracle.R) the likelihood and gradient of a utility with
// x1^lambda at fixed parameters, with ;888, its fit and the individual willingness to pay; the
// same criterion for any number of lanes; the same command after other choice commands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The variables the specifications name, on a few rows (the check reads no data).
constexpr const char* kData = "SAMPLE;1-9$\r\nCREATE;choice=0;x1=1;x2=1;x3=1;x5=1$\r\n";
constexpr const char* kHead = "NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2;Start=0.5,-1";
constexpr const char* kFunction = ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1";

TEST(NonlinearUtilitySpec, ErrorsOfTheSpecification) {
  std::string pairs = ";888:";
  for (int k = 1; k <= 26; ++k) pairs += std::string(k > 1 ? "/" : "") + "(x1,b1)";
  struct Case {
    std::string options;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2,b3;Start=0,0" + std::string(kFunction), 1123,
       "No. of start values must equal no. of labels."},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2" + std::string(kFunction), 1124,
       "NLRPLogit requires ;Start=starting values."},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2;Start=0,x" + std::string(kFunction), 1125,
       "Error reading starting values for NLRPLogit"},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,x2;Start=0,0" + std::string(kFunction), 1127,
       "Invalid parameter name (;label) X2       is a Variable."},
      {std::string(kHead) + ";Fix=b7" + kFunction, 1126,
       "Error in ;FIX=list of labels for NLRPLogit."},
      {std::string(kHead) + ";Fn1=x1=b1*x1;Model:U(a,b,c)=x1", 1128,
       "Fn. name conflicts with var. or other name."},
      {std::string(kHead) + ";Fn1=(b1*x1+b2*x3;Model:U(a,b,c)=u1", 1134,
       "Expected ;Fnj=function name=function defnn."},
      {std::string(kHead) + ";Fn1=b2=b1*x1;Model:U(a,b,c)=b2", 1135,
       "Alternative function name may not use a label"},
      {std::string(kHead) + ";Fn1=u1=b1*(x1+b2*x3;Model:U(a,b,c)=u1", 1129,
       "Unbalanced parentheses in function defn."},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3", 1132,
       "Expected to find ;Model:U(...) = name / ..."},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u9", 1133,
       "Utility spec uses a function not in the table"},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1[u1", 1136,
       "Expected ending ] in name[...] was not found"},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1[u5]", 1137,
       "Unknown name appears in list in name[list]"},
      {std::string(kHead) + kFunction + ";Wtp=x1", 1138,
       "WTP spec must be tvar/cvar or alt[tvar/cvar]."},
      {std::string(kHead) + kFunction + ";Wtp=d[x1/x3]", 1139, "Alt name in WTP spec is unknown"},
      {std::string(kHead) + kFunction + ";Wtp=x2/x3", 1140,
       "T variable name in  Tvar/Cvar is not in model"},
      {std::string(kHead) + kFunction + ";Wtp=x1/x5", 1141,
       "C variable name in  Tvar/Cvar is not in model"},
      {std::string(kHead) + kFunction + ";888(x1,b1)", 1142,
       "Expected ;888:(xname,blabel) colon not found"},
      {std::string(kHead) + kFunction + ";888:(x1,b9)", 1143,
       "Expected (xname,bname) found incorrect specs."},
      {std::string(kHead) + kFunction + pairs, 1144,
       "Table full,25 specs for 888:(xname,bname)/..."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(kData + c.options + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
    EXPECT_FALSE(h.HasError(890, "")) << c.options;
  }
  // The count line before 1123.
  RegressHarness h;
  h.Run(kData + cases[0].options + "$");
  EXPECT_TRUE(h.Has("   3 labels were given;   2 starting values.")) << h.Dump();
}

// A sound specification is read into its table.
TEST(NonlinearUtilitySpec, ReadsTheTable) {
  RegressHarness h;
  h.Run(kData + std::string(kHead) +
        ";Fix=b2;Fn1=u1=b1*x1+b2*x3;Fn2=u2=exp(b1*x1);Model:U(a,b)=u1[u2]/U(c)=u2[.]"
        ";888:(x1,b1)/(x3,b2);Wtp=x1/x3,-c[x3/x1];Fcn=b1(n)$");
  EXPECT_FALSE(h.HasError(890, "")) << h.Dump();
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpecification();
  EXPECT_EQ(s.labels, (std::vector<std::string>{"B1", "B2"}));
  EXPECT_EQ(s.start, (std::vector<double>{0.5, -1.0}));
  EXPECT_EQ(s.fixed, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.functions, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(s.alternative_function, (std::vector<int>{0, 1, 1, 2}));
  // a and b: u1 with u2 included; c: u2 alone.
  EXPECT_EQ(s.included[1], (std::vector<char>{0, 1, 1}));
  EXPECT_EQ(s.included[2], (std::vector<char>{0, 1, 1}));
  EXPECT_EQ(s.included[3], (std::vector<char>{0, 0, 1}));
  ASSERT_EQ(s.absent.size(), 2U);
  EXPECT_EQ(s.absent[1], (std::pair<std::string, int>{"X3", 2}));
  EXPECT_EQ(s.wtp_count, 2);
  ASSERT_EQ(s.wtp.size(), 2U);
  EXPECT_EQ(s.wtp[1].alternative, 3);
  EXPECT_EQ(s.wtp[1].sign, -1.0);
  EXPECT_EQ(s.wtp[1].attribute, "X3");
}

constexpr std::int64_t kCells = 900 * 8000;
constexpr const char* kPanel = ";Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=100";
constexpr const char* kPower =
    "NLRP;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=100;Labels=b1,b3,b5,lambda"
    ";Start=-0.7,0.4,0.5,0.8;Fn1=u1=b1*x1^lambda+b3*x3+b5*x5;Model:U(a,b,c)=u1;Fcn=b1(n),b3(n)";

// The sample's simulated log likelihood and gradient at the full parameters theta (0-based).
double SampleLogLikelihood(const ChoiceModelWatch& watch, const std::vector<double>& theta,
                           std::vector<double>* gradient) {
  const MixedLogitModelRecord& model = watch.Mixed();
  std::vector<double> full = {0.0};
  full.insert(full.end(), theta.begin(), theta.end());
  EXPECT_EQ(static_cast<int>(theta.size()), watch.Layout().k);
  double total = 0.0;
  if (gradient != nullptr) gradient->assign(theta.size(), 0.0);
  MixedUnitResult r;
  for (const MixedLogitUnit& u : model.sample.units) {
    EvaluateMixedLogitUnit(watch.Layout(), model, u, full.data(), gradient != nullptr, false, r);
    total += u.weight * r.logl;
    if (gradient != nullptr)
      for (std::size_t k = 0; k < theta.size(); ++k) (*gradient)[k] += u.weight * r.g[k + 1];
  }
  return total;
}

// Functions linear in the parameters give the RPLO model: the same likelihood at the same
// parameters and the same fit.
TEST(NonlinearUtilityModel, LinearFunctionsGiveTheRandomParametersLogit) {
  const ChoiceModelWatch watch;
  const std::vector<double> theta = {-0.7, 0.4, 0.5, 0.6, 0.4};
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(std::string("RPLO") + kPanel + ";Rhs=x1,x3,x5;Fcn=x1(n),x3(n)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const double logl = RegressHarness::Scalar("LOGL");
  const double at = SampleLogLikelihood(watch, theta, nullptr);
  h.Run(std::string("NLRP") + kPanel +
        ";Labels=bx1,bx3,bx5;Start=-0.5,0.5,0.5;Fn1=u1=bx1*x1+bx3*x3+bx5*x5"
        ";Model:U(a,b,c)=u1;Fcn=bx1(n),bx3(n)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Nonlinear Utility Mixed Logit Model"));
  EXPECT_NEAR(SampleLogLikelihood(watch, theta, nullptr), at, 1e-10 * std::fabs(at));
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  const std::vector<double> nb = RegressHarness::Matrix("B");
  ASSERT_EQ(nb.size(), b.size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(nb[k], b[k], 1e-6) << k;
}

// b1 x1^lambda + b3 x3 + b5 x5 with b1 and b3 normal: the likelihood and gradient at fixed
// parameters, with ;888 (b5 is 0 for every fourth person), the fit and the individual
// willingness to pay against R.
TEST(NonlinearUtilityModel, PowerUtilityMatchesTheSimulator) {
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/nlrp_reference.txt");
  const std::vector<double>& theta = ref.at("N.theta");
  for (const char* key : {"N", "E"}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
    h.Run(std::string(kPower) + (key[0] == 'E' ? ";888:(ign,b5)" : "") + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(watch.Layout().k, 6);
    std::vector<double> g;
    const std::string k(key);
    const double logl = SampleLogLikelihood(watch, theta, &g);
    EXPECT_NEAR(logl, ref.at(k + ".logl")[0], 1e-10 * std::fabs(ref.at(k + ".logl")[0])) << k;
    const std::vector<double>& want = ref.at(k + ".grad");
    // The utilities' derivatives are central differences (about 1e-8 relative).
    for (std::size_t j = 0; j < g.size(); ++j)
      EXPECT_NEAR(g[j], want[j], 1e-6 * std::max(1.0, std::fabs(want[j]))) << k << j;
  }
  {
    // The individual willingness to pay for x1 against x5 at the same parameters.
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
    h.Run(std::string(kPower) + ";Wtp=x1/x5;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    std::vector<double> full = {0.0}, mean, sd;
    full.insert(full.end(), theta.begin(), theta.end());
    NonlinearIndividualWtp(watch.Layout(), watch.Mixed(), full, mean, sd);
    const std::vector<double>& wm = ref.at("W.mean");
    const std::vector<double>& ws = ref.at("W.sd");
    ASSERT_EQ(mean.size(), wm.size());
    for (std::size_t i = 0; i < wm.size(); ++i) {
      EXPECT_NEAR(mean[i], wm[i], 1e-6 * std::max(1.0, wm[i])) << i;
      EXPECT_NEAR(sd[i], ws[i], 1e-6 * std::max(1.0, ws[i])) << i;
    }
    EXPECT_TRUE(h.Has("Saved Individual Estimates of WTP in matrix WTP_I [ 400x1]")) << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("WTP_I").size(), 400U);
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
  h.Run(std::string(kPower) + ";Tlg=1e-10;Prob=pp;Utility=uu$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // ;Prob and ;Utility: the logit at each person's conditional means of b1 and b3 (the
  // estimates agree with R's to about 1e-5).
  const int pp = FindVariable(EngineName("PP")), uu = FindVariable(EngineName("UU"));
  ASSERT_GT(pp, 0);
  ASSERT_GT(uu, 0);
  const std::vector<double>& pc = ref.at("P.cond");
  const std::vector<double>& uc = ref.at("U.cond");
  for (std::size_t i = 0; i < pc.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_NEAR(FetchDataCell(row, pp - 1), pc[i], 1e-4) << row;
    EXPECT_NEAR(FetchDataCell(row, uu - 1), uc[i], 1e-4) << row;
  }
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& est = ref.at("N.estimates");
  const std::vector<double>& se = ref.at("N.se");
  ASSERT_EQ(b.size(), est.size());
  for (std::size_t k = 0; k < est.size(); ++k) {
    EXPECT_NEAR(b[k], est[k], 1e-5) << k;
    EXPECT_NEAR(std::sqrt(V[k * est.size() + k]) / se[k], 1.0, 1e-3) << k;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("N.logl.max")[0], 1e-6);
}

// A scenario changes the data cells the utility functions read: the simulated shares at fixed
// parameters before and after x1(a)=[*]1.5 / x5(b)=[+]0.5 agree with R's, and the data come
// back unchanged.
TEST(NonlinearUtilityModel, ScenarioChangesTheDataTheFunctionsRead) {
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/nlrp_reference.txt");
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
  h.Run(std::string(kPower) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  std::vector<double> full = {0.0};
  const std::vector<double>& theta = ref.at("N.theta");
  full.insert(full.end(), theta.begin(), theta.end());
  const int x1 = FindVariable(EngineName("X1")), x5 = FindVariable(EngineName("X5"));
  ChoiceScenario scenario;
  scenario.specs.resize(2);
  scenario.specs[0] = {x1, {1}, kScenarioScale, 1.5};
  scenario.specs[1] = {x5, {2}, kScenarioAdd, 0.5};
  const double x1_first = FetchDataCell(1, x1 - 1);
  ChoiceModelParameterLayoutRecord layout = watch.Layout();
  for (const char* key : {"S.base", "S.scenario"}) {
    const bool change = key[2] == 's';
    std::vector<double> sum(4, 0.0);
    const int n = ForEachChoicePrediction(
        layout, watch.Tables(), watch.Mixed(), full,
        [&](ChoiceSituationDataRecord& s) {
          if (change) ApplyChoiceScenario(layout, watch.Tables(), scenario, s);
        },
        [&](const ChoiceSituationPrediction& s) {
          for (int p = 1; p <= 3; ++p)
            sum[static_cast<std::size_t>(watch.Tables().tree_order[At(p)])] +=
                s.probability[static_cast<std::size_t>(p)];
        });
    ASSERT_EQ(n, 2400);
    const std::vector<double>& want = ref.at(key);
    for (int a = 1; a <= 3; ++a)
      EXPECT_NEAR(sum[static_cast<std::size_t>(a)] / n, want[static_cast<std::size_t>(a - 1)], 1e-6)
          << key << a;
  }
  EXPECT_EQ(FetchDataCell(1, x1 - 1), x1_first);
}

// ;Describe: no attribute tables (the utilities have no coefficient attributes), said in a
// note; with ;Crosstab the crosstabs are those of ;Crosstab alone, after the listing. The
// fixed-parameter model's table heads its rows as nonrandom.
TEST(NonlinearUtilityModel, DescribeGivesTheCrosstabsOnly) {
  const std::string model = std::string("NLRP") + kPanel +
                            ";Labels=b3,b5;Start=0.5,0.5;Fn1=u1=b3*x3+b5*x5;Model:U(a,b,c)=u1";
  const std::string note =
      "Note: ;Describe has no attribute tables for nonlinear utility functions.";
  std::vector<std::vector<double>> tables;
  for (const char* option : {";Crosstab", ";Describe;Crosstab;List", ";Describe"}) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(model + option + "$");
    ASSERT_TRUE(h.Errors().empty()) << option << h.Dump();
    const std::string o(option);
    EXPECT_EQ(h.Has(note), o.find("Des") != std::string::npos) << option;
    EXPECT_FALSE(h.Has("Descriptive Statistics for Alternative")) << option;
    // Without random parameters the table has the nonrandom heading alone.
    EXPECT_TRUE(h.Has("|Nonrandom parameters in utility functions")) << h.Dump();
    EXPECT_FALSE(h.Has("Period01")) << h.Dump();
    const bool crosstab = o.find("Cro") != std::string::npos;
    EXPECT_EQ(h.Has("Cross tabulation of actual choice vs. predicted P(j)"), crosstab) << option;
    if (!crosstab) continue;
    tables.push_back(RegressHarness::Matrix("XTAB_PRB"));
    const std::vector<double> f = RegressHarness::Matrix("XTAB_FRQ");
    ASSERT_EQ(f.size(), 16U);
    EXPECT_EQ(f[15], 2400.0) << option;
    // The scenarios and the listing come first, then the report.
    if (o.find("List") != std::string::npos) {
      const std::vector<std::string> lines = h.Lines();
      std::size_t listing = lines.size(), table = lines.size();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (listing == lines.size() && lines[i].find("Prob") != std::string::npos) listing = i;
        if (lines[i].find("Cross tabulation") != std::string::npos) table = i;
      }
      EXPECT_LT(listing, table) << h.Dump();
    }
  }
  ASSERT_EQ(tables.size(), 2U);
  EXPECT_EQ(tables[0], tables[1]);
}

// Fixed coefficients linear in the attribute and the cost: WTP_I = |b3 / b5| for everyone and
// SDWTP_I 0.
TEST(NonlinearUtilityModel, FixedCoefficientsGiveTheRatioForEveryone) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/rplo_panel.csv");
  h.Run(std::string("NLRP") + kPanel +
        ";Labels=b3,b5;Start=0.5,0.5;Fn1=u1=b3*x3+b5*x5;Model:U(a,b,c)=u1;Wtp=x3/x5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2U);
  const std::vector<double> w = RegressHarness::Matrix("WTP_I");
  const std::vector<double> s = RegressHarness::Matrix("SDWTP_I");
  ASSERT_EQ(w.size(), 400U);
  for (std::size_t i = 0; i < w.size(); i += 37) {
    EXPECT_NEAR(w[i], std::fabs(b[0] / b[1]), 1e-7) << i;
    EXPECT_NEAR(s[i], 0.0, 1e-7) << i;
  }
}

// The utilities' scale (;HFN=h and ;SMN's random part, also without random parameters and with
// an error component or a skew normal parameter, whose extra draw follows the scale's) and an
// AR(1) random parameter against R's simulator of the same draws:
// the likelihood and gradient at fixed parameters; at form A's parameters the sample mean and
// standard deviation of the persons' scale; under AR(1) the individual willingness to pay.
constexpr const char* kScaled =
    "NLRP;Lhs=sch;Choices=a,b,c;Pds=6;Halton;Pts=100;Labels=b1,b3,b5,lambda"
    ";Start=-0.7,0.4,0.5,0.8;Fn1=u1=b1*x1^lambda+b3*x3+b5*x5;Model:U(a,b,c)=u1";

TEST(NonlinearUtilityScale, LikelihoodMatchesTheSimulator) {
  const ChoiceModelWatch watch;
  static const auto ref = ReadReference("tests/oracle/discrete/nlrp_scale_reference.txt");
  const std::vector<std::pair<std::string, std::string>> forms = {{"A", ";Fcn=b1(n);Hfn=h;Smn"},
                                                                  {"B", ";Fcn=b1(n);Hfn=h"},
                                                                  {"C", ";Smn"},
                                                                  {"D", ";Fcn=b1(n);Ecm=(a,b);Smn"},
                                                                  {"E", ";Fcn=b1(n);Ar1;Wtp=x1/x5"},
                                                                  {"F", ";Fcn=b1(s);Smn"}};
  for (const auto& [key, options] : forms) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/nlrp_scale_panel.csv");
    h.Run(std::string(kScaled) + options + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << key << h.Dump();
    const std::vector<double>& theta = ref.at(key + ".theta");
    ASSERT_EQ(watch.Layout().k, static_cast<int>(theta.size())) << key;
    std::vector<double> g;
    const double logl = SampleLogLikelihood(watch, theta, &g);
    const double want = ref.at(key + ".logl")[0];
    EXPECT_NEAR(logl, want, 1e-10 * std::fabs(want)) << key;
    const std::vector<double>& wg = ref.at(key + ".grad");
    for (std::size_t j = 0; j < g.size(); ++j)
      EXPECT_NEAR(g[j], wg[j], 1e-6 * std::max(1.0, std::fabs(wg[j]))) << key << j;
    std::vector<double> full = {0.0};
    full.insert(full.end(), theta.begin(), theta.end());
    if (key == "E") {
      // Each situation's willingness to pay takes that period's AR(1) coefficients.
      std::vector<double> mean, sd;
      NonlinearIndividualWtp(watch.Layout(), watch.Mixed(), full, mean, sd);
      const std::vector<double>& wm = ref.at("E.wtp.mean");
      const std::vector<double>& ws = ref.at("E.wtp.sd");
      ASSERT_EQ(mean.size(), wm.size());
      for (std::size_t i = 0; i < wm.size(); ++i) {
        EXPECT_NEAR(mean[i], wm[i], 1e-6 * std::max(1.0, wm[i])) << i;
        EXPECT_NEAR(sd[i], ws[i], 1e-6 * std::max(1.0, ws[i])) << i;
      }
    }
    if (key != "A") continue;
    EXPECT_TRUE(h.Has("Heteroscedasticity in NLRPLRP scale factor")) << h.Dump();
    double mean = 0.0, sd = 0.0;
    NonlinearScaleMoments(watch.Layout(), watch.Mixed(), full.data(), mean, sd);
    EXPECT_NEAR(mean, ref.at("A.sigma")[0], 1e-10) << key;
    EXPECT_NEAR(sd, ref.at("A.sigma")[1], 1e-10) << key;
  }
}

// Form A's fit: the estimates and the log likelihood of R's optim, the scale's lines, and
// ;Prob/;Utility at each person's conditional means of b1 and of the scale.
TEST(NonlinearUtilityScale, FitMatchesR) {
  static const auto ref = ReadReference("tests/oracle/discrete/nlrp_scale_reference.txt");
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/nlrp_scale_panel.csv");
  h.Run(std::string(kScaled) + ";Fcn=b1(n);Hfn=h;Smn;Tlg=1e-10;Prob=pp;Utility=uu$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int pp = FindVariable(EngineName("PP")), uu = FindVariable(EngineName("UU"));
  ASSERT_GT(pp, 0);
  ASSERT_GT(uu, 0);
  const std::vector<double>& pc = ref.at("P.cond");
  const std::vector<double>& uc = ref.at("U.cond");
  for (std::size_t i = 0; i < pc.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_NEAR(FetchDataCell(row, pp - 1), pc[i], 1e-4) << row;
    EXPECT_NEAR(FetchDataCell(row, uu - 1), uc[i], 1e-4) << row;
  }
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& est = ref.at("A.estimates");
  ASSERT_EQ(b.size(), est.size());
  for (std::size_t k = 0; k < est.size(); ++k) EXPECT_NEAR(b[k], est[k], 1e-5) << k;
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("A.logl.max")[0], 1e-6);
  EXPECT_TRUE(h.Has("Sample Mean of Sigma(i)")) << h.Dump();
  EXPECT_TRUE(h.Has("Sample Std.Dev. of Sigma(i)")) << h.Dump();
}

// AR(1) random parameters (the functions' utilities made period by period), the error
// components' heteroscedasticity (;HF2) and their value list (;SDE): with linear functions the
// RPLO's likelihood and gradient at the same parameters.
TEST(NonlinearUtilityModel, Ar1AndComponentVariancesGiveTheRandomParametersLogit) {
  const ChoiceModelWatch watch;
  struct Case {
    const char* options;
    std::vector<double> theta;
  };
  const std::vector<Case> cases = {{";Ar1", {-0.7, 0.4, 0.5, 0.6, 0.4, 0.3, -0.2}},
                                   {";Ecm=(a,b);Hf2=h", {-0.7, 0.4, 0.5, 0.6, 0.4, 0.7, 0.2}},
                                   {";Ecm=(a,b);Sde=0.7", {-0.7, 0.4, 0.5, 0.6, 0.4, 0.7}}};
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/rplo_panel.csv");
    h.Run(std::string("RPLO") + kPanel + ";Rhs=x1,x3,x5;Fcn=x1(n),x3(n)" + c.options + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    std::vector<double> g0, g1;
    const double at = SampleLogLikelihood(watch, c.theta, &g0);
    h.Run(std::string("NLRP") + kPanel +
          ";Labels=bx1,bx3,bx5;Start=-0.5,0.5,0.5;Fn1=u1=bx1*x1+bx3*x3+bx5*x5"
          ";Model:U(a,b,c)=u1;Fcn=bx1(n),bx3(n)" +
          c.options + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_NEAR(SampleLogLikelihood(watch, c.theta, &g1), at, 1e-10 * std::fabs(at)) << c.options;
    // ;SDE=value holds the component's deviation there.
    if (std::string(c.options).find("Sde") != std::string::npos) {
      EXPECT_EQ(watch.Layout().fixed[At(6)], 1);
      EXPECT_EQ(watch.Layout().start[At(6)], 0.7);
    }
    for (std::size_t k = 0; k < g0.size(); ++k)
      EXPECT_NEAR(g1[k], g0[k], 1e-6 * std::max(1.0, std::fabs(g0[k]))) << c.options << k;
  }
}

// The requests this form does not carry out are refused by name; a negative ;Tau warns 1104.
TEST(NonlinearUtilitySpec, RequestsNotTakenAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {";Fcn=b1(n);Rpa=x1", "NLRP;RPASC"},
      {";Fcn=b1(n);Iia=c", "NLRP;IIA"},
      {";Fcn=b1(n);Use", "NLRP;USE"},
      {";Tau=0.5", "NLRP;Tau without SMN"},
      {";Sde=0.5", "NLRP;SDE without ECM"},
      {";Ar1", "NLRP;AR1 without random parameters"},
      {";Fcn=b1(n);Hfn=x2;Ar1", "NLRP;AR1 with HFN or no panel"},
      {";Gmx", "NLRP;GMX"}};
  for (const auto& [options, form] : cases) {
    RegressHarness h;
    h.Run(kData + std::string(kHead) + kFunction + ";Pds=3" + options + "$");
    EXPECT_TRUE(h.HasError(890, form)) << options << h.Dump();
  }
  RegressHarness h;
  h.Run(kData + std::string(kHead) + kFunction + ";Pds=3;Smn;Tau=-1;Maxit=0$");
  EXPECT_TRUE(h.HasError(1104, "Negative value in NLRP;Tau=value is ignored")) << h.Dump();
  EXPECT_FALSE(h.HasError(890, "")) << h.Dump();
}

// A utility with MAX, which the block evaluator refuses, runs row by row: the same likelihood
// and fit as MAX written with ABS (which the blocks take), and the same criterion for any
// number of lanes (the lanes take the row evaluator in turns).
TEST(NonlinearUtilityModel, FunctionsTheBlocksRefuseRunRowByRow) {
  const ChoiceModelWatch watch;
  // The two forms are held to each other, not to a reference: 25 points a person keep the
  // row-by-row fit (the costly one) short.
  const std::string head =
      "NLRP;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=25;Labels=b1,b3,b5;Start=-0.7,0.4,0.5"
      ";Model:U(a,b,c)=u1;Fcn=b1(n);Fn1=u1=b3*x3+b5*x5+b1*";
  const std::vector<double> theta = {-0.6, 0.3, 0.5, 0.7};
  std::vector<double> at, b, grad;
  std::vector<double> logl;
  for (const char* form : {"Max(x1,x2)$", "0.5*(x1+x2+Abs(x1-x2))$"}) {
    SCOPED_TRACE(form);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
    h.Run(head + form);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    std::vector<double> g;
    at.push_back(SampleLogLikelihood(watch, theta, &g));
    grad.insert(grad.end(), g.begin(), g.end());
    logl.push_back(RegressHarness::Scalar("LOGL"));
    const std::vector<double> est = RegressHarness::Matrix("B");
    b.insert(b.end(), est.begin(), est.end());
    if (b.size() > est.size()) continue;
    // The row evaluator's criterion for one lane and for three.
    const int n = watch.FreeMap().nf;
    std::vector<double> x = {0.0, -0.6, 0.3, 0.5, 0.7};
    const CriterionBlockSettingsRecord kept = CriterionBlockSettings;
    std::vector<std::vector<double>> results;
    for (int lanes : {1, 3}) {
      CriterionBlockSettings.threads = lanes;
      std::vector<double> gl(static_cast<std::size_t>(n) + 3, 0.0);
      std::vector<double> H(static_cast<std::size_t>(n + 2) * (n + 2), 0.0);
      CriterionOutput out{.g = Vec1<double>(gl.data(), n),
                          .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
      ComputeMixedLogitCriterion({.curvature = true}, Vec1<const double>(x.data(), n), out,
                                 watch.MixedData());
      std::vector<double> all = {out.F};
      all.insert(all.end(), gl.begin() + 1, gl.begin() + 1 + n);
      results.push_back(all);
    }
    CriterionBlockSettings = kept;
    EXPECT_EQ(results[0], results[1]);
  }
  EXPECT_NEAR(at[0], at[1], 1e-10 * std::fabs(at[1]));
  ASSERT_EQ(grad.size(), 8U);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(grad[k], grad[k + 4], 1e-7) << k;
  EXPECT_NEAR(logl[0], logl[1], 1e-8 * std::fabs(logl[1]));
  ASSERT_EQ(b.size(), 8U);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(b[k], b[k + 4], 1e-5) << k;
}

// The individuals are summed on the worker pool: the same criterion for any number of lanes.
TEST(NonlinearUtilityModel, CriterionIsTheSameForAnyNumberOfLanes) {
  const ChoiceModelWatch watch;
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("discrete/nlrp_panel.csv");
  h.Run(std::string(kPower) + ";Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int n = watch.FreeMap().nf;
  std::vector<double> b = {0.0, -0.7, 0.4, 0.5, 0.8, 0.6, 0.4};
  const CriterionBlockSettingsRecord kept = CriterionBlockSettings;
  std::vector<std::vector<double>> results;
  for (int lanes : {1, 3, 8}) {
    CriterionBlockSettings.threads = lanes;
    std::vector<double> g(static_cast<std::size_t>(n) + 3, 0.0);
    std::vector<double> H(static_cast<std::size_t>(n + 2) * (n + 2), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
    ComputeMixedLogitCriterion({.curvature = true}, Vec1<const double>(b.data(), n), out,
                               watch.MixedData());
    std::vector<double> all = {out.F};
    all.insert(all.end(), g.begin() + 1, g.begin() + 1 + n);
    all.insert(all.end(), H.begin() + 1, H.begin() + 1 + n * (n + 1) / 2);
    results.push_back(all);
  }
  CriterionBlockSettings = kept;
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// A command starts from its own set-up whatever choice command ran before it: another
// command's ;IIA list leaves no alternative out of this one's sample, its ;Show tree or its
// effects, and this one's constants are its own (the functions hold none the layout could count,
// so the fit table warns that the set is not full, and it leaves no constants-only log
// likelihood behind). Its output is the one it gives first in a session.
TEST(NonlinearUtilityModel, RunsTheSameAfterAnyOtherChoiceCommand) {
  constexpr const char* kOwn =
      "NLRP;Lhs=choice;Choices=air,train,bus,car;Labels=bg,bw;Start=-0.02,-0.09"
      ";Fn1=u=bg*gcost+bw*wait;Model:U(air,train,bus,car)=u;Maxit=0;Show;Effects:gcost(*)$";
  struct Case {
    const char* before;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"", "first in the session"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Iia=car$",
       "after a restricted choice set"},
      {"RPLO;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Fcn=gcost(n);Halton;Pts=20"
       ";Maxit=0$",
       "after a full set of constants"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Iia=bus$"
       "\r\nRPLO;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost;Fcn=gcost(n);Halton;Pts=20"
       ";Maxit=0$",
       "after both"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one$", "after a constants-only fit"},
  };
  std::vector<std::string> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChoiceModelWatch watch;
    PreviousChoiceModel = PreviousChoiceModelRecord();
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    if (*c.before != '\0') {
      h.Run(c.before);
      ASSERT_TRUE(h.Errors().empty()) << h.Dump();
      h.bridge_.Clear();
    }
    h.Run(kOwn);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Every situation keeps its four alternatives, none of them marked as left out.
    EXPECT_EQ(watch.Tables().iia_test_count, 0);
    EXPECT_EQ(watch.Sample().units.size(), 210U);
    int cut = 0;
    for (const MixedLogitUnit& u : watch.Sample().units)
      if (u.alt != std::vector<int>{1, 2, 3, 4}) ++cut;
    EXPECT_EQ(cut, 0);
    EXPECT_TRUE(h.Has("Warning:  Model does not contain a full")) << h.Dump();
    // Nor is it a constants-only fit whose log likelihood the next command's table would take.
    EXPECT_EQ(PreviousChoiceModel.constants.flag, 0);
    if (first.empty())
      first = h.Lines();
    else
      EXPECT_EQ(h.Lines(), first);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
