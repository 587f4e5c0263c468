// TSCS end to end against R (tests/oracle/linear/make_tscs_oracle.R: the groupwise models
// written out on plm's Grunfeld, nlme's gls for S1 by maximum likelihood, plm's vcovBK for the
// panel-corrected covariance on Grunfeld and Produc).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

// The static local is read once, on the first call, and then shared by every test. Lookups use
// at(), so a misspelled key throws and fails the test instead of comparing against an empty
// vector.
const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/linear/tscs_reference.txt");
  return ref;
}

// The command ends with a line break so that a SAMPLE or TSCS command can be appended directly.
std::string Read(const char* file = "linear/tscs_grunfeld.csv") {
  return "READ;FILE=" + RegressHarness::Fixture(file) + "$\r\n";
}

// The command is left open: callers append their options and the closing $. Pds=20 splits the 200
// rows of the fixture into 10 firms of 20 years.
constexpr const char* kGrunfeld = "TSCS;Lhs=inv;Rhs=one,value,capital;Pds=20";

// The second argument is the reference and sets the scale. Its floor of 1e-12 avoids division by
// zero, but makes a zero reference nearly an exact test: at tolerance 1e-9 the difference must
// stay below 1e-21.
double Relative(double a, double b) {
  return std::fabs(a - b) / std::max(1e-12, std::fabs(b));
}

void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const std::string& what) {
  // The size check stops the loop from reading past the shorter vector. A fatal failure here
  // leaves only this helper, so the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_LT(Relative(got[i], want[i]), tol) << what << " " << i;
}

// The value after the '=' of every output line that holds text, in order.
std::vector<double> Values(const RegressHarness& h, const std::string& text) {
  std::vector<double> v;
  for (const auto& l : h.Lines()) {
    const std::size_t at = l.find(text);
    if (at == std::string::npos) continue;
    // The search starts on the last character of the text, not after it, because a text such as
    // "Log-likelihood function =" already ends in the '=' that is wanted.
    const std::size_t eq = l.find('=', at + text.size() - 1);
    if (eq == std::string::npos) continue;
    // strtod skips leading blanks and stops at the first character that is not part of a number,
    // so a box border after the value does no harm. A line with no number there yields 0.
    v.push_back(std::strtod(l.c_str() + eq + 1, nullptr));
  }
  return v;
}

TEST(Tscs, TwoStepModelsEqualTheGlsWrittenOutInR) {
  RegressHarness h;
  h.Run(Read() + kGrunfeld + ";Model=S2,R2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // All nine models, their log-likelihoods to the printed digits.
  const char* models[] = {"S0R0", "S1R0", "S2R0", "S0R1", "S1R1", "S2R1", "S0R2", "S1R2", "S2R2"};
  // The counts are asserted before any indexing, since a missing box would shift every later value
  // to the wrong model.
  const std::vector<double> logl = Values(h, "Log-likelihood function =");
  ASSERT_EQ(logl.size(), 9u) << h.Dump();
  // S runs fastest and R slowest, so model SsRr stands at 3r + s: S2R1 is at 5 and S1R2 at 7.
  for (std::size_t m = 0; m < 9; ++m)
    EXPECT_NEAR(logl[m], Ref().at(std::string("grun.") + models[m] + ".logL")[0], 1e-6)
        << models[m];
  // This fixed number checks the reference file as well as the engine; 5e-4 is half a unit in its
  // third decimal.
  EXPECT_NEAR(logl[0], -1191.802, 5e-4);
  // The tests of each model, in the order of the boxes.
  const std::vector<double> lm = Values(h, "Lagrange multiplier statistic");
  const std::vector<double> wald = Values(h, "Wald                statistic");
  const std::vector<double> lr = Values(h, "Likelihood ratio    statistic");
  ASSERT_EQ(lm.size(), 6u);
  ASSERT_EQ(wald.size(), 6u);
  ASSERT_EQ(lr.size(), 9u);
  for (int R = 0; R < 3; ++R) {
    SCOPED_TRACE(R);
    const std::string s0 = "grun.S0R" + std::to_string(R);
    const std::string s1 = "grun.S1R" + std::to_string(R);
    const std::string s2 = "grun.S2R" + std::to_string(R);
    // With R = 1, S0R1 and S1R1 are at 2 and 3 in lm and wald, while S0R1, S1R1 and S2R1 are at 3,
    // 4 and 5 in lr.
    const std::size_t k = static_cast<std::size_t>(R);
    EXPECT_NEAR(lm[2 * k], Ref().at(s0 + ".LM")[0], 1e-4);
    EXPECT_NEAR(lm[2 * k + 1], Ref().at(s1 + ".LMC")[0], 1e-4);
    EXPECT_NEAR(wald[2 * k], Ref().at(s0 + ".W")[0], 1e-4);
    EXPECT_NEAR(wald[2 * k + 1], Ref().at(s1 + ".W")[0], 1e-4);
    EXPECT_NEAR(lr[3 * k], Ref().at(s0 + ".LR")[0], 1e-4);
    EXPECT_NEAR(lr[3 * k + 1], Ref().at(s1 + ".LR")[0], 1e-4);
    EXPECT_NEAR(lr[3 * k + 2], Ref().at(s2 + ".LRC")[0], 1e-4);
  }
  // Critical values of chi-squared(9) and (45).
  const std::vector<double>& c9 = Ref().at("grun.chi.9");
  // With 10 firms, equal variances are 10 - 1 = 9 restrictions and zero covariances are 10 * 9 / 2
  // = 45.
  const std::vector<double>& c45 = Ref().at("grun.chi.45");
  char line[80];
  std::snprintf(line, sizeof line, "Deg.Fr. =    9 C*(.95) = %6.2f C*(.99) = %6.2f", c9[0], c9[1]);
  EXPECT_TRUE(h.Has(line)) << line;
  std::snprintf(line, sizeof line, "Deg.Fr. =   45 C*(.95) = %6.2f C*(.99) = %6.2f", c45[0],
                c45[1]);
  EXPECT_TRUE(h.Has(line)) << line;
  // The posted model S2,R2: b, V, SIGMA, the AR(1) coefficients.
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("grun.S2R2.b"), 1e-9, "b");
  // Matrix and Scalar are static and take no harness, so they show what the latest run left
  // behind. They have to be read before another command replaces it.
  ExpectClose(RegressHarness::Matrix("VARB"), Ref().at("grun.S2R2.V"), 1e-9, "V");
  ExpectClose(RegressHarness::Matrix("SIGMA"), Ref().at("grun.S2R2.S"), 1e-9, "Sigma");
  ExpectClose(RegressHarness::Matrix("TSCS_RHO"), Ref().at("grun.rho"), 1e-9, "rho");
  EXPECT_NEAR(RegressHarness::Matrix("TSCS_RHO").at(0), 0.5136, 5e-5);
  // RHO is the single coefficient common to all groups, unlike TSCS_RHO above, which holds one for
  // each group.
  EXPECT_LT(Relative(RegressHarness::Scalar("RHO"), Ref().at("grun.crho")[0]), 1e-9);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 20.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h.Has("Group specific autocorrelation      (R2)"));
}

TEST(Tscs, SequenceStopsAtTheRequestedModel) {
  // The options are appended to kGrunfeld and so carry the closing $. The boxes field counts the
  // models estimated up to and including the requested one.
  struct Case {
    std::string options;
    const char* model;
    std::size_t boxes;
  };
  const std::vector<Case> cases = {
      {"$", "S2R0", 3},
      {";Model=S1,R0$", "S1R0", 2},
      {";Model=S0,R0$", "S0R0", 1},
      // Data stored by year: ;Fix reads the panel by period.
      {";Fix$", "S2R0", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RegressHarness h;
    std::string read = Read();
    if (c.options == ";Fix$") {
      // The fixture sorted by year, then firm.
      std::ifstream in(RegressHarness::Fixture("linear/tscs_grunfeld.csv"));
      std::string head, l;
      std::getline(in, head);
      std::vector<std::string> rows;
      while (std::getline(in, l)) rows.push_back(l);
      // mkstemp writes the unique name into this array, so it has to be a modifiable buffer and
      // not a pointer to a literal.
      char name[] = "/tmp/tbktscsXXXXXX";
      ASSERT_GE(mkstemp(name), 0);
      std::ofstream out(name);
      out << head << '\n';
      // The fixture holds 20 consecutive rows for each firm, so firm i in year t is row i * 20 +
      // t. The second row written is t = 0, i = 1, which is rows[20].
      for (int t = 0; t < 20; ++t)
        for (int i = 0; i < 10; ++i) out << rows[static_cast<std::size_t>(i * 20 + t)] << '\n';
      // Closing flushes the buffer before the engine opens the file; otherwise READ could see a
      // truncated panel.
      out.close();
      read = std::string("READ;FILE=") + name + "$\r\n";
      h.Run(read + kGrunfeld + c.options);
      std::remove(name);
    } else {
      h.Run(read + kGrunfeld + c.options);
    }
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(Values(h, "Log-likelihood function =").size(), c.boxes);
    const std::string key = std::string("grun.") + c.model;
    // The ;Fix case shares its reference with the default case, so reordering the rows must leave
    // the estimates unchanged.
    ExpectClose(RegressHarness::Matrix("B"), Ref().at(key + ".b"), 1e-9, "b");
    ExpectClose(RegressHarness::Matrix("VARB"), Ref().at(key + ".V"), 1e-9, "V");
    ExpectClose(RegressHarness::Matrix("SIGMA"), Ref().at(key + ".S"), 1e-9, "Sigma");
  }
  // Only groups 1 and 2 correlated, on firms 1-3: s_13 = s_23 = 0.
  RegressHarness g;
  // Rows 1-60 are the first three firms, 20 years each.
  g.Run(Read() + "SAMPLE;1-60$\r\n" + kGrunfeld + ";Groups=1,2$");
  ASSERT_TRUE(g.Errors().empty()) << g.Dump();
  const std::vector<double> S = RegressHarness::Matrix("SIGMA");
  ExpectClose(S, Ref().at("grun3.S2R0.S"), 1e-9, "Sigma");
  ASSERT_EQ(S.size(), 9u);
  // SIGMA is 3 by 3, so elements 2 and 5 are s_13 and s_23. They are compared with exact zero
  // because they are excluded from the model, not estimated as small; s_12 at element 1 must be
  // estimated.
  EXPECT_EQ(S[2], 0.0);
  EXPECT_EQ(S[5], 0.0);
  EXPECT_NE(S[1], 0.0);
}

// ;Output=4 lists the requested model's matrices, named by the ;Labels= names: S2,R2 on
// firms 1-3 gives the covariance, the correlations and the untransformed covariance.
TEST(Tscs, OutputFourListsTheRequestedModelsMatrices) {
  RegressHarness h;
  h.Run(Read() + "SAMPLE;1-60$\r\n" + kGrunfeld + ";Model=S2,R2;Labels=GM,US,GE;Output=4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // S2,R2 is reached through eight other models, so a count of one shows that only the requested
  // model lists its matrices.
  EXPECT_EQ(h.LinesStarting("Estd. disturbance Covariance  matrix").size(), 1u) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Estd. disturbance Correlation matrix").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Covariances for untransformed residuals").size(), 1u);
  auto row_named = [&](const std::string& name) {
    for (const auto& l : h.Lines()) {
      const std::size_t bar = l.find('|');
      if (bar == std::string::npos) continue;
      std::string head = l.substr(0, bar);
      // Only leading blanks are stripped, so the name must end right at the bar. For an all-blank
      // head the search returns npos and erase empties the string.
      head.erase(0, head.find_first_not_of(' '));
      if (head == name) return true;
    }
    return false;
  };
  EXPECT_TRUE(row_named("GM"));
  EXPECT_TRUE(row_named("GE"));
  // The names the rows borrowed are back.
  EXPECT_LE(FindVariable(EngineName("GM")), 0);
}

TEST(Tscs, IteratedGlsIsMaximumLikelihood) {
  RegressHarness h;
  h.Run(Read() + kGrunfeld + ";MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> logl = Values(h, "Log-likelihood function =");
  ASSERT_EQ(logl.size(), 3u);
  // S1 is nlme's gls with a variance per firm, by maximum likelihood.
  EXPECT_NEAR(logl[1], Ref().at("grun.nlme.S1.logL")[0], 1e-6);
  EXPECT_NEAR(logl[1], -956.689, 5e-4);
  EXPECT_NEAR(logl[2], Ref().at("grun.mle.S2R0.logL")[0], 1e-6);
  // S2 stops at 100 steps with the trace line.
  bool traced = false;
  // One matching trace line is enough. Reaching the step limit is reported in the trace and not as
  // an error, which is why the check for no errors above still holds.
  for (const auto& t : h.TraceLines())
    traced = traced ||
             t.find("Maximum iterations in parameter search. Exit status=1.") != std::string::npos;
  EXPECT_TRUE(traced);
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("grun.mle.S2R0.b"), 1e-9, "b");
  EXPECT_TRUE(h.Has("Log-likelihood functions for estimated models"));
  EXPECT_TRUE(h.Has("MLE by Iterated GLS"));

  RegressHarness s1;
  s1.Run(Read() + kGrunfeld + ";MLE;Model=S1,R0$");
  ASSERT_TRUE(s1.Errors().empty()) << s1.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("grun.mle.S1R0.b"), 1e-9, "b");
  // The bound is looser than for the written-out GLS because nlme reaches the maximum with an
  // optimizer of its own.
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("grun.nlme.S1.b"), 1e-4, "nlme b");
  EXPECT_FALSE(s1.Has("Log-likelihood functions for estimated models"));
}

// V relative to its diagonal: |V_ij - R_ij| / sqrt(R_ii R_jj).
void ExpectCovariance(const std::vector<double>& V, const std::vector<double>& R, double tol) {
  // The dimension is recovered from the element count, 25 giving 5. Rounding guards against a
  // square root that falls just below the integer.
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(R.size()))));
  ASSERT_EQ(V.size(), R.size());
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j)
      EXPECT_LT(std::fabs(V[i * k + j] - R[i * k + j]) / std::sqrt(R[i * k + i] * R[j * k + j]),
                tol)
          << i << "," << j;
}

TEST(Tscs, PanelCorrectedCovarianceEqualsVcovBK) {
  RegressHarness h;
  // With 48 groups and only 17 periods the residual covariance matrix has rank 17 at most and
  // cannot be inverted, so the panel-corrected results appear without being requested.
  h.Run(Read("linear/tscs_produc.csv") + "TSCS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Pds=17$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| You have T =  17 periods and N =    48 groups. When N > T |")) << h.Dump();
  EXPECT_TRUE(h.Has("OLS with Panel Corrected Covariance Matrix"));
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("produc.pcse.b"), 1e-10, "b");
  ExpectCovariance(RegressHarness::Matrix("VARB"), Ref().at("produc.pcse.V"), 1e-10);

  RegressHarness g;
  // Here N = 10 is below T = 20, so ;Pcse has to ask for the correction and the N > T notice must
  // be absent.
  g.Run(Read() + kGrunfeld + ";Pcse$");
  ASSERT_TRUE(g.Errors().empty()) << g.Dump();
  EXPECT_FALSE(g.Has("You have T ="));
  ExpectClose(RegressHarness::Matrix("B"), Ref().at("grun.pcse.b"), 1e-10, "b");
  ExpectCovariance(RegressHarness::Matrix("VARB"), Ref().at("grun.pcse.V"), 1e-10);
}

// A temporary CSV of rows lines y,x (y not constant), or missing in row missing_row.
std::string WritePanel(int rows, int missing_row = 0) {
  char name[] = "/tmp/tbktscsXXXXXX";
  if (mkstemp(name) < 0) return {};
  std::ofstream out(name);
  out << "y,x\n";
  // Rows count from 1, so the default missing_row of 0 matches none. Row 14 gives y = 1 * 0.5 + 0
  // = 0.5 and x = 4.
  for (int i = 1; i <= rows; ++i) {
    if (i == missing_row)
      out << "-999,1\n";
    else
      out << (i % 13) * 0.5 + (i % 7) << ',' << (i % 5) << '\n';
  }
  return name;
}

TEST(Tscs, RefusalsNameTheirCause) {
  struct Case {
    std::string commands;
    int code;
    const char* text;
    long long cells;
  };
  // 200001 is one row over the limit and still divisible by Pds=3, so the panel is balanced and
  // only the size can be refused. Likewise 101 * 102 rows form 101 full groups of 102 periods.
  const std::string big = WritePanel(200001);
  const std::string wide = WritePanel(101 * 102);
  const std::string gap = WritePanel(40, 7);
  // The last number sizes the workspace. The two large panels get 8 cells a row plus 80, so that
  // they can be read and the refusal comes from TSCS itself.
  const std::vector<Case> cases = {
      {Read() + "TSCS;Lhs=inv;Rhs=one,value$", 350, "Inconsistent", 900000},
      {Read() + "SAMPLE;1-199$\r\n" + kGrunfeld + "$", 350, "Inconsistent", 900000},
      {Read() + "SAMPLE;1-20$\r\n" + kGrunfeld + "$", 70, "only one group", 900000},
      {"READ;FILE=" + wide + "$\r\nTSCS;Lhs=y;Rhs=one,x;Pds=102$", 349, "K or N too big",
       8LL * 101 * 102 + 80},
      {"READ;FILE=" + big + "$\r\nTSCS;Lhs=y;Rhs=one,x;Pds=3$", 672,
       "limited to 200,000 observations", 8LL * 200001 + 80},
      {Read() + kGrunfeld + ";Groups=1,x$", 673, "Error reading ;GROUP=list", 900000},
      {"READ;FILE=" + gap + "$\r\nTSCS;Lhs=y;Rhs=one,x;Pds=20$", 451, "missing data in the sample",
       900000},
      // Restrictions on the coefficients are not built for these models: refused, not dropped.
      {Read() + kGrunfeld + ";Cls:b(2)=0$", 890, "TSCS;Cls: is not available", 900000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.substr(0, 120));
    // Each case gets a new harness with its own workspace size, so errors from an earlier case
    // cannot satisfy this one.
    RegressHarness h(c.cells);
    h.Run(c.commands);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump().substr(0, 3000);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  }
  // The commands refer to these files by name, so they are removed only after the last case has
  // run.
  std::remove(big.c_str());
  std::remove(wide.c_str());
  std::remove(gap.c_str());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
