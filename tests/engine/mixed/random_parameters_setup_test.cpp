// The set-up of the random-parameters driver: ;FCN=, the layout, latent classes, grouped
// random effects, the restriction map of fixed values and ties, the panel and sample checks,
// and the curvature repair. Each model command ends with error 890 after the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/numerics/eigenvalues.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Eight observations: a count y, regressors x1, x2, a binary d, codes reg and firm (1..3),
// plant (1, 2) and h (a code with 1.5 in row 3).
const char* kData =
    "READ;Nobs=8;Nvar=9;Names=y,x1,x2,z1,z2,d,reg,firm,plant$\r\n"
    "0 1.2 0.3 1 0.5 1 1 2 1\r\n"
    "1 0.4 1.1 0 0.2 0 2 1 2\r\n"
    "2 2.1 0.5 1 0.9 1 1 3 1\r\n"
    "0 0.3 0.9 0 0.4 0 2 2 2\r\n"
    "3 1.7 1.4 1 0.1 1 3 1 1\r\n"
    "1 0.8 0.2 0 0.7 0 3 3 2\r\n"
    "0 0.5 0.7 1 0.3 1 1 1 1\r\n"
    "2 1.9 1.2 0 0.8 0 2 2 2\r\n";

class RandomParametersSetup : public ::testing::Test {
 protected:
  void SetUp() override { h.Run(kData); }
  // Runs a command; true when it reached the end of the set-up (error 890 naming the form).
  // The forms that are estimated stop there too: ;Printvc is not theirs.
  bool Reaches890(const std::string& command, const std::string& verb = "POISSON") {
    std::size_t before = 0;
    for (const std::string& line : h.Errors())
      if (line.find("1289:") == std::string::npos) ++before;
    h.Run(command.substr(0, command.size() - 1) + ";Printvc$");
    // (A ;Pts over 10 classes adds warning 1289, which says how many classes are used.)
    std::size_t after = 0;
    for (const std::string& line : h.Errors())
      if (line.find("1289:") == std::string::npos) ++after;
    return after == before + 1 && h.HasError(890, verb + ";");
  }
  RegressHarness h;
};

TEST_F(RandomParametersSetup, FcnEntriesLayOutTheRandomParameters) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  struct Case {
    const char* options;
    int nrp, nz, K;
    std::vector<int> codes, fixing, ties;
    std::vector<std::vector<int>> masks;
  };
  const Case cases[] = {
      {";FCN=x1(N),x2(T)", 2, 0, 5, {-1, 3}, {0, 0}, {0, 0}, {{}, {}}},
      {";FCN=x2(L),x1[U]", 2, 0, 5, {1, 2}, {0, 0}, {0, 0}, {{}, {}}},
      {";FCN=x1(N,0.5)", 1, 0, 4, {-1}, {1}, {0}, {{}}},
      {";FCN=x1(T,*)", 1, 0, 4, {3}, {0}, {2}, {{}}},
      {";FCN=x1(O),x2(C)", 2, 0, 5, {3, -1}, {0, 2}, {2, 0}, {{}, {}}},
      {"=z1,z2;FCN=x1(N|#01)", 1, 2, 6, {-1}, {0}, {1}, {{0, 1}}},
      {"=z1,z2;FCN=x1(N|#)", 1, 2, 6, {-1}, {0}, {1}, {{0, 0}}},
      {";FCN=x1(N),x2(N);Correlated", 2, 0, 6, {-1, -1}, {0, 0}, {0, 0}, {{}, {}}},
      {";FCN=x1(N);Correlated", 1, 0, 4, {-1}, {0}, {0}, {{}}},
      {";HFR=z1;FCN=x1(N),x2(N);Correlated;AR1", 2, 0, 7, {-1, -1}, {0, 0}, {0, 0}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(Reaches890(std::string("POISSON;Lhs=y;Rhs=one,x1,x2;RPM") + c.options + "$"));
    const RandomParametersLayout& L = M.layout;
    EXPECT_EQ(L.NRP, c.nrp);
    EXPECT_EQ(L.NZ, c.nz);
    EXPECT_EQ(L.K, c.K);
    EXPECT_EQ(L.KX, 3);
    EXPECT_EQ(L.NFX, 3 - c.nrp);
    for (int k = 1; k <= c.nrp; ++k) {
      const RandomParameterSpec& s = M.spec[static_cast<std::size_t>(k)];
      EXPECT_EQ(s.distribution, c.codes[static_cast<std::size_t>(k - 1)]) << k;
      EXPECT_EQ(s.fixing, c.fixing[static_cast<std::size_t>(k - 1)]) << k;
      EXPECT_EQ(s.tie, c.ties[static_cast<std::size_t>(k - 1)]) << k;
      if (c.nz > 0) {
        EXPECT_EQ(s.mask, c.masks[static_cast<std::size_t>(k - 1)]) << k;
      }
      // The random variables stand last in ;FCN order.
      EXPECT_EQ(M.regressors[static_cast<std::size_t>(L.NFX + k - 1)], s.variable);
    }
  }
  // x(N,0.5) keeps its value; the heterogeneity in variances turns COR and AR1 off.
  h.Run("POISSON;Lhs=y;Rhs=one,x1,x2;RPM;FCN=x1(N,0.5);Printvc$");
  EXPECT_EQ(M.spec[1].fixed_value, 0.5);
  EXPECT_EQ(M.regressors, (std::vector<int>{1, 4, 3}));
  h.Run("POISSON;Lhs=y;Rhs=one,x1,x2;RPM;HFR=z1;FCN=x1(N),x2(N);Correlated;AR1;Printvc$");
  EXPECT_EQ(M.layout.COR + M.layout.AR1, 0);
  EXPECT_EQ(M.layout.NH, 1);
}

TEST_F(RandomParametersSetup, FcnErrorsEndTheCommandWithTheirTexts) {
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(Q)$", 694,
       "Did not recognize variable name in FCN setup."},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=qq(N)$", 694,
       "Did not recognize variable name in FCN setup."},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=abcdefghijklmnopqrstu$", 694,
       "FCN for RP model is variable(t),<t> or [t]. t=N,T,or U."},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N,nosuch)$", 694,
       "Value in (type,value) is not readable"},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N),x1(U)$", 695,
       "Variable in FCN=name(type) is not in RHS/RH2/HFN list."},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x2(N)$", 695,
       "Variable in FCN=name(type) is not in RHS/RH2/HFN list."},
      {"TOBIT;Lhs=x1;Rhs=one,x2;RPM;FCN=one(S)$", 693,
       "Closed skew normal is only for ONE in FRONTIER model."},
      {"POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);Rst=b1,b2,b3,0$", 736,
       "The ;RST=list specification is not available for RPM."},
      {"LOGIT;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N)$", 697,
       "Expected to find B matrix from previous LOGIT model."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  }
}

TEST_F(RandomParametersSetup, LogitOutcomesMustRunFromZeroToJ) {
  h.Run("CREATE;y3=y;If(y=2)y3=3$");
  h.Run("LOGIT;Lhs=y3;Rhs=one,x1;RPM;FCN=x1(N)$");
  EXPECT_TRUE(h.HasError(771, "LHS variable for LOGIT must contain all values 0...J"));
  h.Run("CREATE;y4=-y$");
  h.Run("LOGIT;Lhs=y4;Rhs=one,x1;RPM;FCN=x1(N)$");
  EXPECT_TRUE(h.HasError(771, "Data for LOGIT/RPM are not coded 0,1,...,J up to 19"));
  h.Run("CREATE;y5=20*d$");
  h.Run("LOGIT;Lhs=y5;Rhs=one,x1;RPM;FCN=x1(N)$");
  EXPECT_TRUE(h.HasError(771, "LOGIT/RPM can only fit with up to 20 outcomes"));
  // A binary outcome keeps the binary logit.
  ASSERT_TRUE(Reaches890("LOGIT;Lhs=d;Rhs=one,x1;RPM;FCN=x1(N)$", "LOGIT"));
  EXPECT_TRUE(LastRandomParametersModel().binary_logit);
  EXPECT_EQ(LastRandomParametersModel().type, 1);
}

// The dynamic multinomial logit (LOGIT with a second list Z): its checks in their order (771),
// then its layout from BETAGAMA and DELTA: each coefficient's equation (outcome j after the
// first period, J + j in the first) and the lagged choices, which the first period does not read.
TEST_F(RandomParametersSetup, DynamicMultinomialLogitReadsItsStartMatrices) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  // y takes 0..3: J = 3 outcomes besides the base; X = one,x1 (K = 2), Z = z1.
  const std::string logit = "LOGIT;Lhs=y;Rhs=one,x1;Rh2=z1;RPM;Pds=2$";
  struct Step {
    const char* before;
    const char* command;
    const char* text;
  };
  const Step steps[] = {
      {"", "LOGIT;Lhs=y;Rhs=one,x1;Rh2=z1;RPM$", "Dynamic M-Logit model requires panel data."},
      {"", "LOGIT;Lhs=y;Rhs=x1;Rh2=z1;RPM;Pds=2$", "X data in dynamic mlogit must contain ONE"},
      {"", logit.c_str(), "Did not find starting values DELTA for mlogit"},
      {"MATRIX;DELTA=[1,2,3,4,5]$", logit.c_str(),
       "Did not find starting values BETAGAMA for mlogit"},
      {"MATRIX;BETAGAMA=[1,2,3,4,5,6,7,8]$", logit.c_str(),
       "RHS=X length does not match DELTA for model"},
      {"MATRIX;DELTA=[11,12,13,14,15,16]$", logit.c_str(),
       "RHS=X,Z length does not match BETAGAMA for model"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    if (*s.before != 0) h.Run(s.before);
    h.Run(s.command);
    EXPECT_TRUE(h.HasError(771, s.text)) << h.Dump();
  }
  h.Run("MATRIX;BETAGAMA=[1,2,3,4,5,6,7,8,9]$");
  ASSERT_TRUE(Reaches890(logit, "LOGIT"));
  EXPECT_TRUE(M.sw.dynamic_logit);
  EXPECT_EQ(RandomParametersTitles[static_cast<std::size_t>(
                RandomParametersTitleNumber(M.type, M.sw, false))],
            "Dynamic Random Effects Multinomial Logit");
  const std::vector<int> equation = {1, 1, 2, 2, 3, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  const std::vector<char> lagged = {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(M.equation, equation);
  EXPECT_EQ(M.lagged, lagged);
  // Outcome by outcome (one, x1, z1) from BETAGAMA, then (one, x1) from DELTA: the six
  // constants are the random parameters, last; 2 J zeros follow.
  EXPECT_EQ(M.layout.KX, 15);
  EXPECT_EQ(M.layout.NRP, 6);
  const std::vector<double> b(M.b.begin() + 1, M.b.begin() + 22);
  const std::vector<double> expected = {2, 3,  5,  6,  8, 9, 12, 14, 16, 1, 4,
                                        7, 11, 13, 15, 0, 0, 0,  0,  0,  0};
  EXPECT_EQ(b, expected);
}

TEST_F(RandomParametersSetup, BaseTypesRecodeAndTruncationShowsItsOwnHeaderName) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;Hurdle;RPM;FCN=x1(N)$"));
  EXPECT_EQ(M.type, 40);
  EXPECT_EQ(RandomParametersTitles[static_cast<std::size_t>(
                RandomParametersTitleNumber(M.type, M.sw, false))],
            "Poisson hurdle regression for count data");
  ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;ZIP;RPM;FCN=x1(N)$"));
  EXPECT_EQ(M.type, 23);
  EXPECT_EQ(RandomParametersTitleNumber(M.type, M.sw, false), 31);
  ASSERT_TRUE(Reaches890("TRUNCATION;Lhs=x1;Rhs=one,x2;RPM;FCN=x2(N)$", "TRUNCATION"));
  EXPECT_EQ(M.type, 3);
  EXPECT_EQ(BaseModelTypeNames[static_cast<std::size_t>(HeaderModelType(M.type, M.sw))],
            "TruncReg");
  EXPECT_EQ(RandomParametersTitleNumber(M.type, M.sw, false), 14);
  ASSERT_TRUE(Reaches890("NEGBIN;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N)$", "NEGBIN"));
  EXPECT_EQ(M.type, 10);
  int R = 101, draw_type = 0;
  PrepareLinearFrontierDraws(R, draw_type);
  EXPECT_EQ(R, 102);
  EXPECT_NE(draw_type, 0);
  EXPECT_EQ(M.entry_type, 10);
  // LOGIT's arc-tangent form; BIVARIATE PROBIT and its selection form hand their commands on
  // with both lists appended (equation 2 after equation 1).
  ASSERT_TRUE(Reaches890("ARCT;Lhs=d;Rhs=one,x1;RPM;FCN=x1(N)$", "ARCT"));
  EXPECT_EQ(M.type, 37);
  h.Run("CREATE;d2=x2>0.6$");
  ASSERT_TRUE(
      Reaches890("BIVARIATE PROBIT;Lhs=d,d2;Rh1=one,x1;Rh2=one,x2;RPM;FCN=x1(N)$", "BIVARIATE"));
  EXPECT_EQ(M.type, 25);
  EXPECT_EQ(M.equation, (std::vector<int>{1, 2, 2, 1}));
  ASSERT_TRUE(
      Reaches890("BIVARIATE PROBIT;Lhs=d,d2;Rh1=one,x1;Rh2=one,x2;Selection;RPM$", "BIVARIATE"));
  EXPECT_EQ(M.type, 18);
  h.Run("BIVARIATE PROBIT;Lhs=d;Rh1=one,x1;Rh2=one,x2;RPM$");
  EXPECT_TRUE(h.HasError(691, "BivPrb/2Part needs y1,y2, RH1 and RH2. Mdl is incomplete."))
      << h.Dump();
}

TEST_F(RandomParametersSetup, FrontierFormsTakeTheirListsSwitchesAndWarnings) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  // ;FCN=one(S): the closed skew normal; a cost frontier keeps its sign.
  ASSERT_TRUE(Reaches890("FRONTIER;Lhs=x1;Rhs=one,x2;Cost;RPM;FCN=one(S)$", "FRONTIER"));
  EXPECT_EQ(M.type, 15);
  EXPECT_TRUE(M.csn);
  EXPECT_EQ(M.sign, -1.0);
  // A mean list for u: the truncated frontier, u's mean list (without ONE) equation 2 and ONE
  // with u's scale list equation 3; ;Correlated is switched off with a warning.
  h.Run("FRONTIER;Lhs=x1;Rhs=one,x2;Rh2=one,z1;RPM;FCN=x2(N),one(N);Correlated;Printvc$");
  EXPECT_TRUE(h.HasError(690, "This model is inestimable if parms. are correlated.")) << h.Dump();
  EXPECT_TRUE(h.HasError(890, "FRONTIER;"));
  EXPECT_EQ(M.type, 22);
  EXPECT_FALSE(M.csn);
  EXPECT_EQ(M.layout.COR, 0);
  EXPECT_EQ(M.equation, (std::vector<int>{2, 3, 1, 1}));
  // The closed-skew-normal panel form drops a mean list for u, with a warning.
  h.Run("FRONTIER;Lhs=x1;Rhs=one,x2;Rh2=z1;CSN;Pds=2;Printvc$");
  EXPECT_TRUE(h.HasError(690, "CSN model does not support truncation.")) << h.Dump();
  EXPECT_EQ(M.type, 15);
  EXPECT_TRUE(M.u_means.empty());
  // The true random-effects form with a scale list for u.
  h.Run("FRONTIER;Lhs=x1;Rhs=one,x2;TRE;HFU=z1;Pds=2;Printvc$");
  EXPECT_TRUE(h.HasError(890, "FRONTIER;")) << h.Dump();
  EXPECT_EQ(M.type, 22);
  EXPECT_TRUE(M.true_random_effects);
  EXPECT_EQ(M.u_scale.size(), 1U);
  // A heteroscedastic closed skew normal cannot fix its long-run terms.
  h.Run("FRONTIER;Lhs=x1;Rhs=one,x2;CSN;HFV=z1;LRI;Pds=2;Printvc$");
  EXPECT_TRUE(h.HasError(690, "Heteroscedastic CSN model cannot fix LR terms.")) << h.Dump();
  EXPECT_TRUE(M.csn_hetero);
  EXPECT_FALSE(M.lri);
}

TEST_F(RandomParametersSetup, SelectionWithRandomEffectsMakesBothConstantsRandom) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  h.Run("PROBIT;Lhs=d;Rhs=one,x2;Hold$");
  ASSERT_TRUE(Reaches890("SELECT;Lhs=x1;Rhs=one,z1;RPM=REM$", "SELECT")) << h.Dump();
  EXPECT_EQ(M.type, 21);
  EXPECT_EQ(M.layout.NRP, 2);
  // The regression's and the selection equation's variables, then their two constants.
  EXPECT_EQ(M.regressors, (std::vector<int>{5, 4, 1, 1}));
  EXPECT_EQ(M.equation, (std::vector<int>{1, 2, 1, 2}));
  // ;MEANS: each list takes a copy of its variables but ONE.
  ASSERT_TRUE(Reaches890("SELECT;Lhs=x1;Rhs=one,z1;RPM=REM;Means$", "SELECT"));
  EXPECT_EQ(M.regressors, (std::vector<int>{5, 5, 4, 4, 1, 1}));
  EXPECT_TRUE(M.selection_means);
  h.Run("SELECT;Lhs=x1;Rhs=z1;RPM=REM$");
  EXPECT_TRUE(h.HasError(693, "In SelectREM, both equations must contain ONE.")) << h.Dump();
  h.Run("SELECT;Lhs=x1;Rhs=z1;RPM=REM;Means$");
  EXPECT_TRUE(h.HasError(693, "For ;MEANS, need ONE in both SELECT and PROBIT"));
  // A random-parameters selection model keeps type 17.
  ASSERT_TRUE(Reaches890("SELECT;Lhs=x1;Rhs=one,z1;RPM;FCN=z1(N)$", "SELECT"));
  EXPECT_EQ(M.type, 17);
  h.Run("LOGIT;Lhs=d;Rhs=one,x2;Hold$");
  h.Run("SELECT;Lhs=x1;Rhs=one,z1;RPM=REM$");
  EXPECT_TRUE(h.HasError(737, "Selection RP model requires PROBIT;...;HOLD"));
}

TEST_F(RandomParametersSetup, MisreportingOrderedModelTakesItsThreeConstantsAsRandom) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  h.Run("CREATE;sah=Trn(-5,0)-1$");
  h.Run("NAMELIST;xr=one,z1;xm=one,z2$");
  h.Run("MATRIX;B0QMZ=[0.1/0.1/0.1/0.5/1/1.5/0/0/0/0/0]$");
  // Two periods: the scales are free; the three equations' variables, the five entries of the
  // cut points and correlations (no index), then three constants.
  // (The trend is no data for the model: its curvature is singular after the set-up.)
  h.Run("ORDERED;Lhs=sah;Rhs=one,x1;QMZ;RPM;Pds=2;Pts=2;Maxit=0$");
  ASSERT_TRUE(h.HasError(143, "singular")) << h.Dump();
  EXPECT_EQ(M.type, 38);
  EXPECT_EQ(M.layout.NRP, 3);
  EXPECT_EQ(M.regressors, (std::vector<int>{3, 5, 6, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(M.equation, (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(M.spec[1].fixing, 0);
  // One period per individual: their scales are fixed at zero.
  h.Run("MATRIX;B0QMZ=[0.1/0.1/0.1/0.5/1/1.5/0/0/0/0/0]$");
  h.Run("ORDERED;Lhs=sah;Rhs=one,x1;QMZ;RPM;Pts=2;Maxit=0$");
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(M.spec[static_cast<std::size_t>(k)].fixing, 2);
}

TEST_F(RandomParametersSetup, LatentClassesTakeTheirCountFromPtsAndDropABadClasspList) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  for (const auto& [pts, J] : {std::pair{3, 3}, {10, 10}, {12, 5}}) {
    ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;LCM;PTS=" + std::to_string(pts) + "$"));
    EXPECT_EQ(M.layout.J, J) << pts;
    EXPECT_EQ(M.layout.K, J * (2 + 1)) << pts;
  }
  h.Run("CREATE;c1=0;c2=0;c3=0$");
  const std::size_t before = h.Errors().size();
  // (;Printvc, which the latent-class form does not read: 890 after the set-up.)
  h.Run("POISSON;Lhs=y;Rhs=one,x1;LCM;Printvc;PTS=3;CLASSP=c1,c2$");
  EXPECT_TRUE(h.HasError(803, "Wrong number of variables given in ;CLASSP=list."));
  EXPECT_TRUE(h.HasError(890, "POISSON;Printvc"));
  EXPECT_EQ(h.Errors().size(), before + 2);
  EXPECT_TRUE(M.class_probability_list.empty());
  ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;LCM;PTS=3;CLASSP=c1,c2,c3$"));
  EXPECT_EQ(M.class_probability_list.size(), 3U);
  h.Run("PROBIT;Lhs=d;Rhs=one,x1;Rh2=one,x2;LCM$");
  EXPECT_TRUE(h.HasError(736, "Latent class form is not available for this model type."));
}

TEST_F(RandomParametersSetup, GroupedRandomEffectsLoadTheirNamesAndCheckTheirCodes) {
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);REM=reg,firm*plant$"));
  EXPECT_EQ(M.groups.NRE, 2);
  EXPECT_EQ(M.groups.effect, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(M.groups.value_count, (std::vector<int>{3, 3, 2}));
  EXPECT_EQ(M.layout.NRE, 2);
  EXPECT_EQ(M.layout.K, 2 + 1 + 2);
  EXPECT_EQ(M.groups.code_map[0][3], 3);
  h.Run("CREATE;code=reg;If(x1=2.1)code=1.5$");
  h.Run("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);REM=code$");
  EXPECT_TRUE(h.HasError(699, "    CODE is not an integer 1-50000. Obs.     3=     1.5000"))
      << h.Dump();
  h.Run("CREATE;one1=1$");
  h.Run("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);REM=one1$");
  EXPECT_TRUE(h.HasError(699, "   ONE1 takes only 1 values from 1 to 20000."));
  h.Run(
      "POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);REM=reg*firm*plant,reg*firm*plant,reg*firm*plant,"
      "reg*firm$");
  EXPECT_TRUE(h.HasError(699, "REM=spec... can only involve 10 names in total."));
  h.Run("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);REM=nosuch$");
  EXPECT_TRUE(h.HasError(699, "REM=spec... contains an unknown variable name."));
  h.Run("POISSON;Lhs=y;Rhs=one,x1;LCM;REM=reg$");
  EXPECT_TRUE(h.HasError(736, "R.E. is not supported for latent class models."));
}

TEST_F(RandomParametersSetup, MissingDataAndAFailingPanelScanEndTheSetUp) {
  h.Run("CREATE;xm=x1;xm=-999$");
  h.Run("POISSON;Lhs=y;Rhs=one,x1,xm;RPM;FCN=x1(N)$");
  EXPECT_TRUE(h.HasError(696, "There are no complete obs. in the data set!")) << h.Dump();
  h.Run("PROBIT;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N)$");
  EXPECT_TRUE(h.HasError(698, "Problem with data (possibly panel) setup. Cannot proceed."));
  ASSERT_TRUE(Reaches890("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=x1(N);Pds=4$"));
  EXPECT_EQ(LastRandomParametersModel().individuals, 2);
}

TEST(RandomParameterRestrictions, FixedValuesTiesAndCorrelationPatternsMapTheFreeParameters) {
  RegressHarness h;
  RandomParametersLayout L;
  L.KX = 4;
  L.NRP = 3;
  L.NFX = 1;
  L.COR = 1;
  L.NZ = 2;
  L.K = L.Core() + 1;  // one ancillary parameter
  std::vector<RandomParameterSpec> spec(4);
  spec[1].fixing = 1;  // mean fixed at 0.5, its heterogeneity row at zero
  spec[1].fixed_value = 0.5;
  spec[2].tie = 2;  // scale tied to the mean
  spec[3].tie = 1;  // only z2 shifts the mean
  spec[3].mask = {0, 1};
  CommandBuffer.Assign("COR=0,1,1$");
  std::vector<int> map;
  std::vector<double> values;
  int err = 0;
  ASSERT_TRUE(BuildRandomParameterRestrictions(L, spec, 5, map, values, err));
  // b: 4 coefficients, 3 scales, 3 Cholesky, 6 heterogeneity, 1 ancillary = 17.
  EXPECT_EQ(L.K, 17);
  EXPECT_EQ(map[static_cast<std::size_t>(L.Mean(1))], -1);
  EXPECT_EQ(values[1], 0.5);
  EXPECT_EQ(map[static_cast<std::size_t>(L.Scale(2))], map[static_cast<std::size_t>(L.Mean(2))]);
  EXPECT_EQ(map[static_cast<std::size_t>(L.CholeskyAt(2, 1))], -50);
  EXPECT_GT(map[static_cast<std::size_t>(L.CholeskyAt(3, 1))], 0);
  for (int m = 1; m <= 2; ++m) EXPECT_EQ(map[static_cast<std::size_t>(L.MeanShift(1, m))], -50);
  EXPECT_EQ(map[static_cast<std::size_t>(L.MeanShift(3, 1))], -50);
  EXPECT_GT(map[static_cast<std::size_t>(L.MeanShift(3, 2))], 0);
  // Fixed: mean 1, its two shifts, Cholesky (2,1), shift (3,1); tied: scale 2.
  EXPECT_EQ(L.NPAR, 17 - 6);
  EXPECT_EQ(map[17], L.NPAR);
  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad& b : {Bad{"COR=0,1$", "Wrong number of values given in COR=list."},
                       Bad{"COR=0,2,1$", "COR=list must be 0s (zero) or 1s (nonzero) for Gamma"},
                       Bad{"COR=0,(,1$", "Error found in ;COR=list of values."}}) {
    CommandBuffer.Assign(b.text);
    EXPECT_FALSE(BuildRandomParameterRestrictions(L, spec, 5, map, values, err)) << b.text;
    EXPECT_TRUE(h.HasError(0, b.message)) << b.text << "\n" << h.Dump();
  }
}

// V (packed, 1-based) from eigenvalues and an orthonormal basis (rows of Q).
std::vector<double> Compose(const std::vector<double>& lambda,
                            const std::vector<std::vector<double>>& Q) {
  const int n = static_cast<int>(lambda.size());
  std::vector<double> V(static_cast<std::size_t>(n * (n + 1) / 2) + 1, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k)
        s += Q[static_cast<std::size_t>(k)][static_cast<std::size_t>(i - 1)] *
             lambda[static_cast<std::size_t>(k)] *
             Q[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)];
      V[static_cast<std::size_t>(i * (i - 1) / 2 + j)] = s;
    }
  return V;
}

std::vector<double> Eigenvalues(std::vector<double> V, int n) {
  V.resize(std::max<std::size_t>(V.size(), static_cast<std::size_t>(2 * n + 1)), 0.0);
  std::vector<double> R(static_cast<std::size_t>(n * n + n) + 1, 0.0);
  ComputeEigenJacobi(n, V.data(), R.data());
  return {V.begin() + 1, V.begin() + 1 + n};
}

TEST(CurvatureRepair, NegatesNegativeDiagonalsAndRebuildsFromAbsoluteEigenvalues) {
  // Every diagonal element negative: the matrix is negated.
  std::vector<double> V = {0.0, -2.0, -0.5, -1.0};
  RepairCurvature(V, 2);
  EXPECT_EQ(V, (std::vector<double>{0.0, 2.0, 0.5, 1.0}));
  // Mixed diagonal signs with a negative eigenvalue: eigenvalues 3 and -1 become 3 and 1.
  V = {0.0, 1.0, 2.0, 1.0};
  RepairCurvature(V, 2);
  ExpectClose(V, {0.0, 2.0, 1.0, 2.0}, RelativeToLargest(1e-12), "rebuilt");
  // A positive definite matrix is kept.
  V = {0.0, 2.0, 0.5, 1.0};
  RepairCurvature(V, 2);
  EXPECT_EQ(V, (std::vector<double>{0.0, 2.0, 0.5, 1.0}));
  // The last eigenvalue vanishing next to the first: it becomes 0.01 |lambda(n-1)|.
  const double c = std::sqrt(0.5), d = std::sqrt(1.0 / 3.0), e = std::sqrt(1.0 / 6.0);
  const std::vector<std::vector<double>> Q = {{d, d, d}, {c, -c, 0.0}, {e, e, -2.0 * e}};
  V = Compose({5.0, 2.0, -1e-11}, Q);
  RepairCurvature(V, 3);
  ExpectClose(Eigenvalues(V, 3), {5.0, 2.0, 0.02}, RelativeToLargest(1e-10), "eigenvalues");
}

TEST(CurvatureRepair, InversionSetsTheExitCodeAndReportsASingularMatrix) {
  RegressHarness h;
  std::vector<double> V = {0.0, 2.0, 0.0, 4.0};
  EXPECT_TRUE(InvertRepairedCurvature(V, 2));
  ExpectClose(V, {0.0, 0.5, 0.0, 0.25}, RelativeToLargest(1e-14), "inverse");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  V = {0.0, 1.0, 1.0, 1.0};
  EXPECT_FALSE(InvertRepairedCurvature(V, 2));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);
  EXPECT_TRUE(h.HasError(143, "singular")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
