// Every key the count commands are documented to take, walked through the command's own reader
// (tests/engine/key_walk.h). Each command runs on a small generated sample (150 rows, groups
// of 5): a count with zeros and overdispersion, two regressors, a binary and a positive
// variable.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"

namespace tbk {
namespace TBK_TEST_FILE {

void LoadCountSample() {
  std::vector<std::vector<double>> c(10);
  for (int r = 0; r < 150; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double x2 = std::cos(0.45 * r);
    const double u = 0.5 + 0.5 * std::sin(2.1 * r + 0.5);
    const double mean = std::exp(0.4 + 0.5 * x1 - 0.3 * x2) * (0.4 + 1.2 * u);
    const double y = std::floor(mean + 0.8 * std::sin(3.3 * r) + 0.5);
    const double row[] = {std::max(0.0, y),
                          std::max(1.0, y + 1.0),
                          x1,
                          x2,
                          std::sin(0.2 * r + 1.0),
                          1.0 + 0.5 * std::sin(static_cast<double>(r)),
                          static_cast<double>(r / 5 + 1),
                          x1 + 0.4 * std::cos(1.9 * r) > 0.0 ? 1.0 : 0.0,
                          static_cast<double>(r % 3 + 1),
                          0.05 + 0.9 * u};
    for (std::size_t j = 0; j < 10; ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns({"Y", "YP", "X1", "X2", "Z", "W", "ID", "D", "CAT", "FR"}, c);
}

TEST(CountKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  const testing::KeyFamily families[] = {
      {"POISSON;Lhs=y;Rhs=one,x1",
       {"Wts=w",
        "Robust",
        "Cluster=id",
        "Cluster=id;Stratum=cat",
        "Exposure=w",
        "OLS",
        "Hold",
        "Keep=k1",
        "Res=r1",
        "Prob=p1",
        "List",
        "Table=tb",
        "Marginal effects",
        "Partial effects",
        "Start=0,0",
        "Rst=b1,b2",
        "Cml:b(2)=0.5",
        "Maxit=20",
        "Alg=BFGS",
        "Output=1",
        "Tlg=1e-6",
        "Tlf=1e-6",
        "Tlb=1e-6",
        "Limits=4;Upper",
        "Limits=1",
        "Truncation;Limits=0",
        "Model=NB1",
        "Model=NBP",
        "Model=GP",
        "Model=GO",
        "Model=GPP",
        "Model=GP1",
        "Model=GP2",
        "Model=B",
        "Model=P",
        "Model=IG",
        "Model=G",
        "Model=NBX;Rh2=one,x2",
        "ZIP",
        "ZIP;Rh2=one,x2",
        "ZIP=N;Rh2=one,x2",
        "ZIP;Logit;Rh2=one,x2",
        "ZIP;EPA=cat",
        "ZIP;Het",
        "ZIP=N;Cor",
        "ZIP;Het;Cor",
        "Hurdle",
        "Hurdle;Rh2=one,x2",
        "Hurdle;Logit",
        "Het",
        "Logit",
        "Rh2=one,x2",
        "Dsp=1",
        "Pds=5",
        "Pds=5;FEM",
        "Pds=5;Fix",
        "Pds=5;Random",
        "Pds=5;Random;Normal",
        "Pds=5;Pts=2;Rh2=one,x2",
        "RPM;Fcn=x1(n);Pds=5;Pts=10",
        "RPM;Fcn=x1(n);Pds=5;Pts=10;Halton",
        "LCM;Pts=2;Pds=5",
        "REM;Pds=5",
        "Rh2=one,x2;Het;NoCorr",
        "Rh2=one,x2;Het;Cor"}},
      {"NEGBIN;Lhs=y;Rhs=one,x1",
       {"Model=NB1", "Model=NBP", "Model=NBX;Rh2=one,x2", "Dsp=1", "Hfn=x2", "Rh2=one,x2", "ZIP",
        "Hurdle", "Pds=5;Random", "Pds=5;FEM", "Keep=k1", "Marginal effects", "Start=0,0,1",
        "Rst=b1,b2,b3"}},
      {"NEGBIN;Lhs=yp;Rhs=one,x1", {"Model=NBE", "Model=NBE;Marginal effects"}},
      {"POISSON;Lhs=y;Rhs=one,x1,d", {"Selection", "Treatment=d;Rh2=one,z"}},
      {"PROBIT;Lhs=d;Rhs=one,z;Hold$\nPOISSON;Lhs=y;Rhs=one,x1",
       {"Sel;MLE", "Sel;MLE;ALL", "IncTrunc"}},
      {"IVPO;Lhs=y,x2;Rhs=one,x1,x2;Rh2=one,z,w", {"Keep=k1", "Start=0,0,0,0,0,0,0,0"}},
      {"FRAC;Lhs=fr;Rhs=one,x1", {"Pds=5", "Pds=5;Partial effects", "Logit", "Keep=k1"}},
  };
  testing::WalkDocumentedKeys(families, LoadCountSample);
}

// ;Dsp=alpha holds the negative binomial's alpha: the slopes and ln L are those of the NB2 model
// at that alpha (MASS::negative.binomial in glm, tests/oracle/count/
// make_count_fixed_dispersion_oracle.R), alpha itself is reported as given, and a form without
// an ancillary parameter refuses the key.
TEST(CountKeyWalk, FixedDispersionHoldsAlpha) {
  const std::string file = "tests/oracle/count/count_fixed_dispersion_reference.txt";
  for (const char* alpha : {"0.5", "2"}) {
    SCOPED_TRACE(alpha);
    testing::RegressHarness h;
    testing::RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string("NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Dsp=") + alpha + "$");
    const std::vector<double> b = testing::RegressHarness::Matrix("B");
    const std::string tag = std::string("dsp") + alpha;
    const std::vector<double>& ref = testing::ReferenceValues(file, tag + ".b");
    ASSERT_EQ(b.size(), ref.size() + 1) << h.Dump();
    testing::ExpectVectorNear({b.begin(), b.begin() + 6}, ref, 1e-5, "B");
    EXPECT_NEAR(b[6], std::stod(alpha), 1e-12);
    EXPECT_NEAR(testing::RegressHarness::Scalar("LOGL"),
                testing::ReferenceValue(file, tag + ".logl"), 1e-5);
  }
  testing::RegressHarness h;
  testing::RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem;Model=GP;Dsp=0.5$");
  EXPECT_TRUE(h.HasNotAvailable("POISSON;Dsp with this ;Model=")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// IVPO;Keep= and ;Res=: the count equation's fitted values exp(x'beta) and the residuals
// y - exp(x'beta), beta after the instruments' block (NZ = 3), tau and sigma_D in B.
TEST(CountKeyWalk, EndogenousCountKeepsTheCountEquationsFit) {
  testing::RegressHarness h;
  LoadCountSample();
  h.Run("IVPO;Lhs=y,x2;Rhs=one,x1,x2;Rh2=one,z,w;Keep=fit;Res=re$");
  const std::vector<double> b = testing::RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 9u) << h.Dump();
  const int fit = FindVariable(EngineName("FIT")), re = FindVariable(EngineName("RE"));
  ASSERT_GT(fit, 1) << h.Dump();
  ASSERT_GT(re, 1) << h.Dump();
  const int y = FindVariable(EngineName("Y")), x1 = FindVariable(EngineName("X1")),
            x2 = FindVariable(EngineName("X2"));
  for (int r : {1, 17, 150}) {
    const double m =
        std::exp(b[5] + b[6] * FetchDataCell(r, x1 - 1) + b[7] * FetchDataCell(r, x2 - 1));
    EXPECT_NEAR(FetchDataCell(r, fit - 1), m, 1e-9 * m) << r;
    EXPECT_NEAR(FetchDataCell(r, re - 1), FetchDataCell(r, y - 1) - m, 1e-9 * (1.0 + m)) << r;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// The command dialog's ;Sel;MLE;ALL is the incidental-truncation form that ;IncTrunc asks for.
TEST(CountKeyWalk, SelectionMleAllIsIncidentalTruncation) {
  std::vector<double> b[2];
  const char* forms[] = {"IncTrunc", "Sel;MLE;ALL"};
  for (int k = 0; k < 2; ++k) {
    testing::RegressHarness h;
    LoadCountSample();
    h.Run(std::string("PROBIT;Lhs=d;Rhs=one,z;Hold$\nPOISSON;Lhs=y;Rhs=one,x1;") + forms[k] + "$");
    EXPECT_TRUE(h.Has("Poisson Model with Inci. Truncation.")) << forms[k] << "\n" << h.Dump();
    b[k] = testing::RegressHarness::Matrix("B");
  }
  ASSERT_FALSE(b[0].empty());
  EXPECT_EQ(b[0], b[1]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
