// ORDERED;QMZ;RPM, the self-assessed-health model with misreporting and random constants, on a
// seeded panel (tests/oracle/mixed/make_random_parameters_misreporting_oracle.R): one draw with
// zero scales gives the base model's own criterion, the fits equal an R transcription of the
// simulated likelihood with the same Halton draws, the reported correlations carry the full
// delta method, and the set-up's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/core/workspace.h"
#include "fsrc/mixed/random_parameters_misreporting.h"
#include "tests/engine/mixed/random_parameters_support.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  return MixedOracle("random_parameters_misreporting", key);
}

// The panel, the two namelists and a start vector in B0QMZ (the T + 8 values of the model
// that drew the data, or the values given).
void Load(RegressHarness& h,
          const Vec& start = {0.8, -0.6, 0.7, 0.9, 0.8, 1.6, 2.4, 0.0, 0.0, 0.5, 0.8, -0.2}) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/oracle/mixed/misreporting_panel.csv$\nNAMELIST;XR=one,z1;XM=one,z2$");
  std::string text = "MATRIX;B0QMZ=[";
  for (std::size_t i = 0; i < start.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", start[i]);
    text += (i > 0 ? "/" : "") + std::string(number);
  }
  h.Run(text + "]$");
}

std::string Qmz(const std::string& rest) {
  return "ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;RPM;Halton;Pds=4" + rest + "$";
}

// At one draw with the scales at zero the simulated likelihood is the base model's: F and its
// gradient equal ComputeMisreportingCriterion's at the same vector, with the correlations given
// (the independent form) and estimated (the correlated form).
TEST(RandomParametersMisreporting, OneDrawAtZeroScalesIsTheBaseCriterion) {
  struct Form {
    const char* keys;
    bool independent;
  };
  for (const Form f : {Form{";RhoRY=0;RhoRM=0", true}, Form{"", false}}) {
    SCOPED_TRACE(f.keys);
    RegressHarness h;
    Load(h);
    h.Run(Qmz(std::string(f.keys) + ";Pts=1;Maxit=0"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    RandomParametersSample& S = RandomParametersLastRun.fit.sample;
    ASSERT_EQ(S.layout.KX, 12);
    ASSERT_EQ(S.layout.K, 15);
    // x1, x2, z1, z2, Mu(01..03), t1, t2, the three constants; the scales 0.
    const Vec theta = {0.0, 0.7,  -0.5, 0.6, 0.8,   0.75, 1.5, 2.3,
                       0.4, -0.3, 0.45, 0.9, -0.25, 0.0,  0.0, 0.0};
    const int n = S.layout.NPAR;
    Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z(n * n + 1), 0.0);
    for (int i = 1; i <= S.layout.K; ++i)
      if (const int m = S.map[Z(i)]; m > 0) b[Z(m)] = theta[Z(i)];
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, S);
    ASSERT_EQ(out.err, 0);

    // The base model on the same rows: y and the four regressors of each period.
    MisreportingSample base;
    base.counts = {2, 1, 1};
    base.independent = f.independent;
    for (std::size_t t = 0; t < S.y.size(); ++t) {
      base.y.push_back(static_cast<int>(S.y[t]));
      for (int k = 0; k < 4; ++k) base.x.push_back(S.x[t * 12 + Z(k)]);
    }
    base.N = static_cast<int>(base.y.size());
    Vec p(theta.begin(), theta.begin() + 13), gb(13, 0.0), Hb(13, 0.0);
    if (f.independent) p[8] = p[9] = 0.0;  // the given correlations
    CriterionOutput ob{.g = Vec1<double>(gb.data(), 12), .H = Vec1<double>(Hb.data(), 12)};
    ComputeMisreportingCriterion({}, Vec1<const double>(p.data(), 12), ob, base);
    ASSERT_EQ(ob.err, 0);
    EXPECT_NEAR(out.F, ob.F, 1e-12 * std::fabs(ob.F));
    for (int i = 1; i <= 12; ++i) {
      const int m = S.map[Z(i)];
      if (m <= 0) {
        EXPECT_TRUE(f.independent && (i == 8 || i == 9)) << "parameter " << i;
        continue;
      }
      EXPECT_NEAR(g[Z(m)], gb[Z(i)], 1e-9 * (1.0 + std::fabs(gb[Z(i)]))) << "parameter " << i;
    }
    // Cut points out of order are refused (43).
    Vec bad = b;
    bad[Z(S.map[6])] = bad[Z(S.map[5])];
    EvaluateRandomParametersCriterion({}, Vec1<const double>(bad.data(), n), out, S);
    EXPECT_EQ(out.err, 43);
  }
}

TEST(RandomParametersMisreporting, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Form {
    const char* key;
    const char* keys;
  };
  for (const Form f : {Form{"uncorrelated", ""}, Form{"correlated", ";Cor"}}) {
    SCOPED_TRACE(f.key);
    const std::string key = f.key;
    RegressHarness h;
    // The correlated form's likelihood has several local maxima: both start at R's.
    if (key == "correlated")
      Load(h, Ref("correlated.theta"));
    else
      Load(h);
    h.Run(Qmz(std::string(f.keys) + ";RhoRY=0;RhoRM=0;Pts=50"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 12.0);
    for (const char* text : {"Quorvath,Meldrik,Zandervoss SAH model",
                             "Index function for inflation      (m)", "Alpha(m)", "Sigma(r)"})
      EXPECT_TRUE(h.Has(text)) << text;
    if (key == "correlated") {
      // The estimates hold negative scales: shown positive, the Cholesky elements below them
      // turned too, the implied covariance is the estimated one.
      const Vec& t = Ref("correlated.theta");
      const double G[3][3] = {{t[12], 0.0, 0.0}, {t[15], t[13], 0.0}, {t[16], t[17], t[14]}};
      Vec sigma;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          sigma.push_back(G[i][0] * G[j][0] + G[i][1] * G[j][1] + G[i][2] * G[j][2]);
      ExpectVectorNear(RegressHarness::Matrix("VAR_BETA"), sigma, 1e-5, "VAR_BETA");
    }
    EXPECT_EQ(h.Has("Gma(y,r)"), key == "correlated");
    EXPECT_EQ(h.Has("Diagonal elements of Cholesky matrix"), key == "correlated");
    // The saved start vector does not outlive the model.
    EXPECT_EQ(FindMatrix(EngineName("B0QMZ")), 0);
  }
}

TEST(RandomParametersMisreporting, ReportedCorrelationsCarryTheFullDeltaMethod) {
  RandomParametersLayout Y;
  Y.KX = 12;
  Y.NRP = 3;
  Y.NFX = 9;
  Y.K = 15;
  Vec b(1, 0.0), V(1, 0.0);
  for (double v : Ref("delta.b")) b.push_back(v);
  for (double v : Ref("delta.V")) V.push_back(v);
  ReportMisreportingCorrelations(Y, b, V);
  ExpectVectorNear(Vec(b.begin() + 1, b.end()), Ref("delta.shown"), 1e-12, "b");
  ExpectVectorNear(Vec(V.begin() + 1, V.end()), Ref("delta.VG"), 1e-12, "V");
}

std::string StartKey(const Vec& values) {
  std::string text = ";Start=";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", values[i]);
    text += (i > 0 ? "," : "") + std::string(number);
  }
  return text;
}

// ;Start= gives all K values as the results show them (the correlations r, the scales):
// nothing of an earlier fit is needed, and the fit from R's maximum stays there.
TEST(RandomParametersMisreporting, StartValuesGivenAsReported) {
  {
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
          "/tests/oracle/mixed/misreporting_panel.csv$\nNAMELIST;XR=one,z1;XM=one,z2$");
    // R's maximum with its signed scales (B shows them positive; with Halton draws -sigma is
    // another point of the simulated likelihood).
    h.Run(Qmz(";RhoRY=0;RhoRM=0;Pts=50" + StartKey(Ref("uncorrelated.theta"))));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref("uncorrelated.b"), 1e-5, "B");
    const double logl = Ref("uncorrelated.logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  }
  // The same point given on the estimation scale through B0QMZ (t = ln((1 + r)/(1 - r)), the
  // scales and Cholesky elements kept) and as reported through ;Start=: one criterion value,
  // and B shows the given values back.
  const Vec shown = {0.7,  -0.5, 0.6,   0.8, 0.75, 1.5, 2.3, 0.3,  -0.2,
                     0.45, 0.9,  -0.25, 0.4, 0.3,  0.2, 0.1, -0.1, 0.0};
  Vec t = shown;
  t[7] = std::log(1.3 / 0.7);
  t[8] = std::log(0.8 / 1.2);
  double logl[2] = {0.0, 0.0};
  for (int given = 0; given < 2; ++given) {
    SCOPED_TRACE(given != 0 ? ";Start=" : "B0QMZ");
    RegressHarness h;
    // With ;Start= the saved vector (the default one) is not read.
    if (given != 0)
      Load(h);
    else
      Load(h, t);
    h.Run(Qmz(";Cor;Pts=5;Maxit=0" + std::string(given != 0 ? StartKey(shown) : "")));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    logl[given] = RegressHarness::Scalar("LOGL");
    if (given != 0) ExpectVectorNear(RegressHarness::Matrix("B"), shown, 1e-12, "B");
  }
  EXPECT_NEAR(logl[1], logl[0], 1e-12 * std::fabs(logl[0]));

  struct Case {
    Vec start;
    int code;
    const char* text;
  };
  Vec unit = shown;
  unit[8] = 1.0;
  const Case cases[] = {{Vec(shown.begin(), shown.end() - 1), 32, ""},
                        {unit, 701, "Starting value for RHO must be in (-1,1)."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    RegressHarness h;
    Load(h);
    h.Run(Qmz(";Cor;Pts=5;Maxit=0" + StartKey(c.start)));
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
}

// A second run without B0QMZ and the base fits starts at the model's last estimates (on the
// estimation scale: the same point, signed scales included); the plain estimator and other
// lists do not read them.
TEST(RandomParametersMisreporting, ARerunStartsAtTheLastEstimates) {
  RegressHarness h;
  Load(h);
  h.Run(Qmz(";RhoRY=0;RhoRM=0;Pts=50"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run(Qmz(";RhoRY=0;RhoRM=0;Pts=50;Maxit=0"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-12 * std::fabs(logl));
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-12, "B");
  for (const char* command : {"ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ$",
                              "NAMELIST;XM=one$\nORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;RPM;Pds=4$"}) {
    SCOPED_TRACE(command);
    const std::size_t before = h.Errors().size();
    h.Run(command);
    ASSERT_EQ(h.Errors().size(), before + 1) << h.Dump();
    EXPECT_NE(h.Errors().back().find(" 699: Did not find right start values from OPROBIT"),
              std::string::npos)
        << h.Errors().back();
  }
}

// One period per individual fixes the scales at zero; a given correlation is kept and shown as
// given; the refusals.
TEST(RandomParametersMisreporting, SetUpAndRefusals) {
  {
    RegressHarness h;
    Load(h);
    h.Run("ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;RPM;RhoRY=0.3;Pts=5;Halton;Pds=1;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const RandomParametersSample& S = RandomParametersLastRun.fit.sample;
    for (int k = 13; k <= 15; ++k) EXPECT_LE(S.map[Z(k)], 0) << k;
    EXPECT_LE(S.map[8], 0);
    EXPECT_GT(S.map[9], 0);
    EXPECT_FALSE(S.form.misreporting_independent);
    EXPECT_NEAR(RegressHarness::Matrix("B")[7], 0.3, 1e-12);
  }
  {
    // B0QMZ with the scales: they start there.
    RegressHarness h;
    Load(h, {0.8, -0.6, 0.7, 0.9, 0.8, 1.6, 2.4, 0.0, 0.0, 0.5, 0.8, -0.2, 0.6, 0.3, 0.2});
    h.Run(Qmz(";Pts=5;Maxit=0"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const Vec& start = RandomParametersLastRun.fit.start;
    EXPECT_EQ(start[13], 0.6);
    EXPECT_EQ(start[14], 0.3);
    EXPECT_EQ(start[15], 0.2);
  }
  struct Case {
    const char* commands;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"CREATE;y5=y+(y=4)$\nORDERED;Lhs=y5;Rhs=one,x1,x2;QMZ;RPM;Pds=4$", 789,
       "Y must take values 0,1,2,3,4 for QMZ SAH model"},
      {"ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;LCM;Pds=4$", 736,
       "Latent class form is not available for this model type."},
      {"ORDERED;Lhs=y;Rhs=one,x1,x2;QMZ;RPM;Pds=4;Keep=yhat$", 890,
       "ORDERED;Keep is not available in this version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h;
    Load(h);
    h.Run(c.commands);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
}

// ;Wts=w weighs each individual's simulated likelihood (w constant within an individual, scaled
// to mean 1 over the individuals): at R's unweighted maximum the weighted ln L, and the weighted
// maximum, equal the transcription's.
TEST(RandomParametersMisreporting, WeightsScaleEachIndividual) {
  RegressHarness h;
  Load(h);
  h.Run("CREATE;w=1+id-3*int(id/3)$");
  const std::string start = StartKey(Ref("uncorrelated.theta"));
  h.Run(Qmz(";RhoRY=0;RhoRM=0;Pts=50;Wts=w;Maxit=0" + start));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double at = Ref("weighted.logl_at")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), at, 1e-8 * std::fabs(at));
  // The weighted likelihood is flat in Sigma(r) with more than one stationary point: from R's
  // weighted maximum the fit stays there.
  h.Run(Qmz(";RhoRY=0;RhoRM=0;Pts=50;Wts=w" + StartKey(Ref("weighted.theta"))));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("weighted.b"), 1e-5, "B");
  const double logl = Ref("weighted.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
