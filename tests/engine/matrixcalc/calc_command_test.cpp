// CALC commands end to end: functions of numbers and of the mtcars data against R
// (tests/oracle/matrixcalc/make_calc_oracle.R), the precedence and guards of expressions, the
// assignment rules of the result scalars, the listing lines, and the numbered errors.
#include "fsrc/matrixcalc/calc_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/matrixcalc/matrix_reference.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

double Result() {
  return ScalarTable.value[At(100)];
}

// Every reference line: CALC;R=<expression>$ on mtcars gives R's value. Functions through the
// stepping searches of the table values agree to about 1e-7 relative; the rest to 1e-10.
TEST(Calc, FunctionsAgreeWithR) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  const auto ref = testing::ReadMatrixReference("calc_reference.txt");
  ASSERT_GT(ref.size(), 60u);
  for (const auto& [expr, values] : ref) {
    if (std::islower(static_cast<unsigned char>(expr[0]))) continue;
    SCOPED_TRACE(expr);
    h.Run("CALC;R=" + expr + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // Per function, what its routine allows: the stepping searches of the table values and the
    // noncentral sums 1e-6; the incomplete gamma ratio behind CHI, CDF, GMP and IGF 1e-7; the
    // normal density of N01, TRM and TRV and the t density 1e-8; the skew normal, from the
    // normal routines (FCS) and the bivariate normal quadrature (PCS), 1e-8 and 1e-6;
    // everything else 1e-10.
    auto starts = [&](std::initializer_list<const char*> names) {
      for (const char* n : names)
        if (expr.rfind(n, 0) == 0) return true;
      return false;
    };
    double tol = 1e-10;
    if (starts({"N01", "TDD", "TRM", "TRV", "FCS"})) tol = 1e-8;
    if (starts({"CHI", "CDF", "GMP", "IGF"})) tol = 1e-7;
    if (starts({"TTB", "CTB", "FTB", "GTB", "BTB", "NTB", "CHI(5,3,", "FDS(2.5,3,20,", "PCS"}))
      tol = 1e-6;
    tol *= std::max(1.0, std::fabs(values[0]));
    EXPECT_NEAR(RegressHarness::Scalar("R"), values[0], tol);
  }
}

TEST(Calc, ForSubsampleLimitsTheSampleFunctions) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  const auto ref = testing::ReadMatrixReference("calc_reference.txt");
  h.Run("CALC;FOR[AM=1];M=XBR(MPG);C=COR(MPG,WT);LIST;N$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("M"), testing::Lookup(ref, "for_am1_xbr_mpg")[0], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("C"), testing::Lookup(ref, "for_am1_cor_mpg_wt")[0], 1e-12);
  EXPECT_EQ(Result(), testing::Lookup(ref, "for_am1_n")[0]);
  EXPECT_TRUE(h.Has("[CALC] SubSmplN=")) << h.Dump();
  // A matrix scalar runs MATRIX text inside the command; the subsample stays for the rest.
  h.Run("MATRIX;V2=[2,1/1,3]$");
  h.Run("CALC;FOR[AM=1];D=DET(V2);M2=XBR(MPG);T=TRC(V2);C2=COR(MPG,WT)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("D"), 5, 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("M2"), testing::Lookup(ref, "for_am1_xbr_mpg")[0], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("C2"), testing::Lookup(ref, "for_am1_cor_mpg_wt")[0], 1e-12);
  // The prefix lasts for its command only.
  h.Run("CALC;N$");
  EXPECT_EQ(Result(), 32);
}

TEST(Calc, PrecedenceSignsAndGroups) {
  RegressHarness h;
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"-2^2", -4},
      {"2^-2", 0.25},
      {"-2^2+3^2", 5},
      {"(-2)^3", -8},
      {"0^0", 1},
      {"(1+2)(3+4)", 21},
      {"(1,2)", 2},
      {"1.5E-3*2", 0.003},
      {"4@0.5", 2},
      {"2*3+4/2-1", 7},
      {"SQR(LOG(EXP(16)))", 4},
      {"2--3", 5},
      {"MAX(3,5)+MIN(3,5)", 8},
      {"ABS(-2)^3", 8},
      {"SGN(-3)", 0},
      {"EXP(1)@0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.Run(std::string("CALC;") + c.text + "$");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_NEAR(Result(), c.value, 1e-12);
  }
}

TEST(Calc, ErrorsAreNumberedAndTheNextStatementRuns) {
  struct Case {
    const char* text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"PHI()", {"Error    125", "Error    464", "Error    116"}},
      {"LOG(0)",
       {"Error    471: Cannot compute LOG; parameter 1 is < = 0", "Error    464", "Error    116"}},
      {"CHI(3.2,2.5)",
       {"Error    232", "Error    471: Cannot compute CHI; parameter 1 is     2.50", "Error    464",
        "Error    116"}},
      {"CHI(5,3,61)", {"Error    471", "Error    464", "Error    116"}},
      {"BND(11,10,0.5)", {"Error    126", "Error    464", "Error    116"}},
      {"(-8)^(1/3)", {"Error    126", "Error    464", "Error    116"}},
      {"0^(-1)", {"Error    126", "Error    464", "Error    116"}},
      {"NOSUCH(1)", {"Error    485: Cannot identify this name: NOSUCH"}},
      {"(1+2", {"Error     30"}},
      {"RSQRD=1", {"Error    118"}},
      {"N=1", {"Error    373"}},
      {"[ELSE]", {"Error    482: Found [ELSE], but no prior IF[...] was set."}},
      {"REP(10001)", {"Error    483"}},
      {"MPG(0)", {"Error    470", "Error    464", "Error    116"}},
      {"TBP(20)",
       {"Error    481: Poisson: Lambda must be > 0 and no more than 15.", "Error    464",
        "Error    116"}},
      {"TBH(20,20,5)",
       {"Error    481: Hypergeometric: m must be less than P", "Error    464", "Error    116"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegressHarness h;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    h.Run(std::string("CALC;") + c.text + ";AFTER=7$");
    const auto e = h.Errors();
    ASSERT_EQ(e.size(), c.errors.size()) << h.Dump();
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].rfind(c.errors[i], 0), 0u) << e[i];
    EXPECT_EQ(RegressHarness::Scalar("AFTER"), 7);
  }
  RegressHarness h;
  h.Run("CALC;(-8)^(1/3)$");
  EXPECT_EQ(Result(), -1e30);
  // 26 groups in one statement are evaluated; a 27th is refused.
  h.bridge_.Clear();
  h.Run("CALC;R=" + std::string(26, '(') + "7" + std::string(26, ')') + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("R"), 7);
  h.Run("CALC;R=" + std::string(27, '(') + "1" + std::string(27, ')') + "$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_EQ(h.Errors()[0].rfind("Error     21", 0), 0u);
}

TEST(Calc, ResultScalarsAndUserScalars) {
  RegressHarness h;
  h.Run("CALC;RHO=0.5;F_STAT=3;X=2;Y=X^2;X=X+1$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.5);
  EXPECT_EQ(RegressHarness::Scalar("F_STAT"), 3);
  EXPECT_EQ(RegressHarness::Scalar("Y"), 4);
  EXPECT_EQ(RegressHarness::Scalar("X"), 3);
  // DELETE keeps the result scalars: the user scalar after them stays where it is.
  h.Run("CALC;DELETE F_STAT,X$");
  EXPECT_EQ(RegressHarness::Scalar("F_STAT"), 3);
  EXPECT_EQ(RegressHarness::Scalar("X"), -12345.0);
  EXPECT_EQ(RegressHarness::Scalar("Y"), 4);
  // Slots up to 99 take names; the next one is refused.
  std::string text = "CALC";
  for (int k = ScalarTable.count + 1; k <= 99; ++k) text += ";S" + std::to_string(k) + "=1";
  h.Run(text + "$");
  EXPECT_TRUE(h.Errors().empty());
  h.Run("CALC;ONEMORE=1$");
  ASSERT_EQ(h.Errors().size(), 1u);
  EXPECT_EQ(h.Errors()[0].rfind("Error    302", 0), 0u);
}

// The protected result scalars go by slot, whatever a model has named slots 12 and 13: CALC
// refuses slots 1-14 except RHO (5), MATRIX slots 1-12.
TEST(Calc, ProtectedResultScalarsGoBySlot) {
  RegressHarness h;
  ScalarTable.name[At(12)] = EngineName("KLP");
  ScalarTable.name[At(13)] = EngineName("INTEGRAL");
  struct Case {
    const char* command;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"CALC;KLP=1", "Error    118"},      {"CALC;INTEGRAL=1", "Error    118"},
      {"CALC;EXITCODE=1", "Error    118"}, {"CALC;RHO=1", nullptr},
      {"CALC;F_STAT=1", nullptr},          {"MATRIX;KLP=[1]", "Error    124"},
      {"MATRIX;LOGL=[1]", "Error    124"}, {"MATRIX;INTEGRAL=[2]", nullptr},
      {"MATRIX;EXITCODE=[2]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h.bridge_.Clear();
    h.Run(std::string(c.command) + "$");
    const auto e = h.Errors();
    if (c.error == nullptr) {
      EXPECT_TRUE(e.empty()) << h.Dump();
    } else {
      ASSERT_FALSE(e.empty());
      EXPECT_EQ(e[0].rfind(c.error, 0), 0u) << e[0];
    }
  }
  EXPECT_EQ(ScalarTable.value[At(13)], 2);
  EXPECT_EQ(ScalarTable.value[At(14)], 2);
}

TEST(Calc, ListingLines) {
  RegressHarness h;
  h.Run("CALC;LIST;X=2;Y=X^2$");
  EXPECT_TRUE(h.Has("[CALC] X       =        2.0000000"));
  EXPECT_TRUE(h.Has("[CALC] Y       =        4.0000000"));
  EXPECT_TRUE(h.Has("Calculator: Computed   2 scalar results"));
  h.Run("CALC;LIST;1E12$");
  EXPECT_TRUE(h.Has("[CALC] *Result*=    0.1000000D+13")) << h.Dump();
  h.Run("CALC;PEEK;Z=1/3$");
  EXPECT_TRUE(h.Has("[CALC] Z       =  0.33333333333333331D+00")) << h.Dump();
  h.Run("CALC;W=5$");
  EXPECT_FALSE(h.Has("[CALC] W"));
  // Inside a procedure run the iteration number leads the line.
  const RestoreOnExit<int> iteration(ProcedureRunState.started, 3);
  h.Run("CALC;LIST(EX);V=1$");
  EXPECT_TRUE(h.Has("[CALC:Iteration=0003] V       =       1.0000000")) << h.Dump();
}

TEST(Calc, RandomDrawsFollowTheSeed) {
  RegressHarness h;
  h.Run("CALC;RAN(123);U1=RNU(2,5);Z1=RNN(1,2);D=RND(6);ONE1=RND(1)$");
  h.Run("CALC;RAN(123);U2=RNU(2,5);Z2=RNN(1,2)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("U1"), RegressHarness::Scalar("U2"));
  EXPECT_EQ(RegressHarness::Scalar("Z1"), RegressHarness::Scalar("Z2"));
  EXPECT_GE(RegressHarness::Scalar("U1"), 2);
  EXPECT_LE(RegressHarness::Scalar("U1"), 5);
  const double d = RegressHarness::Scalar("D");
  EXPECT_TRUE(d >= 1 && d <= 6 && d == std::trunc(d)) << d;
  EXPECT_EQ(RegressHarness::Scalar("ONE1"), 1);
}

TEST(Calc, MatrixElementsAndDotProducts) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("MATRIX;A=[1,2/3,4];C=[0]$");
  h.Run("CALC;E=A(2,1)+A(4);C=7;F=MPG(3)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("E"), 7);
  EXPECT_EQ(RegressHarness::Matrix("C"), std::vector<double>{7});
  EXPECT_EQ(RegressHarness::Scalar("F"), 22.8);
  h.Run("CALC;A(2,3)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors()[0].rfind("Error     67", 0), 0u);
}

// IF[...] governs the statement after it, or opens a block up to [ELSE]/[ENDIF]; both
// bracket forms work and the state lasts for one command.
TEST(Calc, ConditionalStatementsAndBlocks) {
  struct Case {
    const char* text;
    double a, b;  // the values of P and Q after the command (-1: not set)
  };
  const Case cases[] = {
      {"X=0;IF[X>1];P=1;[ELSE];P=2;[ENDIF];Q=P", 2, 2},
      {"X=3;IF[X>1];P=1;[ELSE];P=2;[ENDIF];Q=P", 1, 1},
      {"X=3;IF[X>1];P=1;Q=5;[ENDIF]", 1, 5},
      {"X=0;IF[X>1];P=1;Q=5;[ENDIF]", -1, -1},
      {"X=0;IF[X>1]P=1;Q=5", -1, 5},
      {"X=3;IF(X>1)P=1;Q=5", 1, 5},
      {"X=0;IF(X>(1+0))|P=1;(ELSE)|P=2;Q=3;(ENDIF)", 2, 3},
      {"X=3;IF[X>1];P=1;[ELSE]Q=2;P=P+1", 2, -1},
      {"X=0;IF[X>1];P=1", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegressHarness h;
    h.Run("CALC;P=-1;Q=-1$");
    h.Run(std::string("CALC;") + c.text + "$");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("P"), c.a);
    EXPECT_EQ(RegressHarness::Scalar("Q"), c.b);
  }
  // [ELSE] without an IF reports 482 and still runs what follows it.
  RegressHarness h;
  h.Run("CALC;[ELSE];P=1$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_EQ(h.Errors()[0].rfind("Error    482", 0), 0u);
  EXPECT_EQ(RegressHarness::Scalar("P"), 1);
}

TEST(Calc, ExportWritesTheListedScalars) {
  RegressHarness h;
  h.Run("CALC;A=1.5;BB=-2/3$");
  h.Run("CALC;EXPORT=A,BB;C=1$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_EQ(
      h.Errors()[0].rfind("Error    787: You must OPEN;EXPORT=file before exporting results", 0),
      0u);
  EXPECT_EQ(RegressHarness::Scalar("C"), -12345.0);  // the command ended there
  const std::string out = ::testing::TempDir() + "calc_export.csv";
  h.Run("OPEN;EXPORT=\"" + out + "\"$");
  h.Run("CALC;EXPORT=A,BB$");
  h.Run("CLOSE;EXPORT$");
  EXPECT_TRUE(h.Errors().size() == 1u) << h.Dump();
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 14), "Scalar Results");
  EXPECT_EQ(lines[1], "A       ,   1.50000    ");
  EXPECT_EQ(lines[2], "BB      , -0.666667    ");
}

// The printed probability tables: the header, the moments, and the row of x = 2 with
// P(X = 2) and P(X <= 2) as R gives them.
TEST(Calc, ProbabilityTables) {
  RegressHarness h;
  const auto ref = testing::ReadMatrixReference("calc_reference.txt");
  struct Case {
    const char* call;
    const char* header;
    const char* key;
  };
  const Case cases[] = {
      {"TBB(0.3,10)", "      Binomial distribution, n = 10.0 pi =  0.3000", "tbb"},
      {"TBP(2)", "      Poisson distribution with lambda =  2.0000", "tbp"},
      {"TBG(0.3)", "      Geometric distribution with pi =  0.3000", "tbg"},
      {"TBH(20,8,5)", "      Hypergeometric distribution, P, m, n = 20.00  8.00  5.00", "tbh"},
      {"TBN(0.4,3)", "      Negative binomial distribution, pi, m =  0.4000   3.0", "tbn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    h.bridge_.Clear();
    h.Run(std::string("CALC;R=") + c.call + "$");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("R"), 0);
    EXPECT_TRUE(h.Has(c.header)) << h.Dump();
    const std::string key(c.key);
    const std::string row = recio::FormatLine(
        "(A1,I3,2F8.5)",
        {"|", 2, testing::Lookup(ref, key + "_x2")[0], testing::Lookup(ref, key + "_cum2")[0]});
    const auto lines = h.Lines();
    bool found = false;
    for (const std::string& l : lines)
      if (l.size() == 58 + row.size() && l.substr(58) == row && l.rfind("|", 6) == 6) found = true;
    EXPECT_TRUE(found) << row << "\n" << h.Dump();
    EXPECT_TRUE(
        h.Has(" P(x) +---------------------------------------------------+ --  ------ -------"));
    EXPECT_TRUE(h.Has("       0   2   4   6   8  10  12  14  16  18  20  22  24  x"));
    if (key == "tbh")
      EXPECT_TRUE(h.Has(recio::FormatLine(
          "(6X,'Mean = ',F9.5,', Standard deviation = ',F9.5,7X,'x  P(X=x) P(X<=x)')",
          {2.0, testing::Lookup(ref, "tbh_sd")[0]})))
          << h.Dump();
  }
}

// A bracketed bound of SAMPLE is computed by CALC; a failed one leaves the sample as it was.
TEST(Calc, SampleBoundsAreComputed) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("CALC;N2=9$\nSAMPLE;1-10,[N2+1]-20$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.SampleCount, 20);
  h.Run("SAMPLE;3-[2*N2+SQR(4)+MAX(0,1)]$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.SampleCount, 19);
  h.Run("SAMPLE;1-[LOG(0)]$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors().back().rfind("Error    813: Could not evaluate expression in SAMPLE", 0),
            0u);
  EXPECT_EQ(DataAreaShape.SampleCount, 19);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
