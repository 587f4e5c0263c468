// ;RST and ;PAR=namelist(labels) under latent classes: a list over the class blocks and the
// class model ties x1's coefficient across two classes, checked against R's optim of that
// restricted likelihood (tests/oracle/discrete/make_latent_class_rst_oracle.R); the namelist
// keeps the posterior-weighted coefficients, and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

TEST(LatentClassRestrictions, TiedCoefficientMatchesRsOptim) {
  const auto ref = ReadReference("tests/oracle/discrete/latent_class_rst_reference.txt");
  RegressHarness h(900 * 20000);
  RegressHarness::LoadCsv("discrete/latent_class.csv");
  h.Run(
      "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=2;Pds=8;Rst=b1,b2,b3,b1,c2,c3,t1,0;"
      "Tlg=1e-12$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 8U);
  // R's parameters in the layout's places (b1 twice; the last class's constant held at 0).
  const std::vector<double>& want = ref.at("estimates");
  const std::vector<double>& want_se = ref.at("se");
  const int place[] = {0, 1, 2, 4, 5, 6};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(b[static_cast<std::size_t>(place[k])], want[k], 1e-5) << k;
    EXPECT_NEAR(se[static_cast<std::size_t>(place[k])] / want_se[k], 1.0, 1e-4) << k;
  }
  EXPECT_EQ(b[3], b[0]);
  EXPECT_EQ(b[7], 0.0);
}

TEST(LatentClassRestrictions, ParameterNamelistKeepsPosteriorWeightedCoefficients) {
  constexpr const char* kModel = "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=2;Pds=8";
  RegressHarness h(900 * 20000);
  RegressHarness::LoadCsv("discrete/latent_class.csv");
  h.Run("CREATE;p1=0;p2=0$");
  h.Run(std::string(kModel) + ";Par=p1,p2(x3,x1)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> post = RegressHarness::Matrix("CLASSP_I");
  const std::vector<double> b = RegressHarness::Matrix("B");
  auto cell = [](int row, const char* name) {
    return FetchDataCell(row, FindVariable(EngineName(name)));
  };
  // Person 1 holds rows 1..24, person 2 rows 25..48; b: x1 x2 x3 of class 1, then class 2.
  for (int person = 0; person < 2; ++person) {
    const double w1 = post[static_cast<std::size_t>(2 * person)];
    const double w2 = post[static_cast<std::size_t>(2 * person + 1)];
    for (int row : {24 * person + 1, 24 * person + 24}) {
      EXPECT_NEAR(cell(row, "P1"), w1 * b[2] + w2 * b[5], 1e-12) << row;
      EXPECT_NEAR(cell(row, "P2"), w1 * b[0] + w2 * b[3], 1e-12) << row;
    }
  }
  struct Case {
    const char* par;
    const char* text;
  };
  for (const Case& c :
       {Case{"p1,p2(x3)", "Lists must be same length."},
        Case{"p1,p2(x3,x9)", "Unknown name in lclist"}, Case{"p1,p2(x3,x1", "Error in lclist."}}) {
    RegressHarness k(900 * 20000);
    RegressHarness::LoadCsv("discrete/latent_class.csv");
    k.Run("CREATE;p1=0;p2=0$");
    k.Run(std::string(kModel) + ";Maxit=0;Par=" + c.par + "$");
    EXPECT_TRUE(k.HasError(1052, c.text)) << c.par << "\n" << k.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
