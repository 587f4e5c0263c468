// The fixed-effects fit with group-specific terms, through the routine the fixed-effects
// estimator calls (installed as FamilyHandovers.linear_model.accumulate_within_group_moments), on
// Grunfeld against tests/oracle/panel/make_group_terms_oracle.R (plm within; lm with
// factor(firm):capital).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Each test builds a Grunfeld fixture, which loads the data, and hands Fit a list of names, the
// number K of common regressors, the group sizes and the exclusion marks. Fit looks the names up
// in the loaded data, writes their numbers to the global ModelVariableList and calls the routine
// through FamilyHandovers, so a fixture has to exist before Fit runs. The estimates come back in a
// GroupFit and are compared with the map of Ref, which is read from disk on the first call and
// shared afterwards.
const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref = ReadReference("tests/oracle/panel/group_terms_reference.txt");
  return ref;
}

// V (K x K) and b are read from index 1, so element 0 is padding. err starts at -1, so a routine
// that never sets it fails the checks for 0 or 1.
struct GroupFit {
  double n = 0.0, ssr = 0.0;
  std::vector<double> V, b;
  int npar = 0, err = -1;
};

// Runs the installed routine on the model y | x... | z... of the loaded data.
GroupFit Fit(const std::vector<std::string>& model, int K, const std::vector<int>& rows,
             const std::vector<int>& excluded, int keep_column = 0) {
  // The record is global and its entries count from 1: entry 1 is the dependent variable, then the
  // K names of x, then those of z.
  ModelVariableListRecord& L = ModelVariableList;
  for (std::size_t i = 0; i < model.size(); ++i)
    L.Entry(static_cast<int>(i) + 1) = FindVariable(EngineName(model[i]).upper());
  WithinGroupRequest request;
  request.rows = rows;
  request.excluded = excluded;
  request.K = K;
  // What remains after the dependent variable and the K regressors is z: four names with K = 1
  // leave KZ = 2.
  request.KZ = static_cast<int>(model.size()) - 1 - K;
  request.keep_column = keep_column;
  GroupFit f;
  // One element more than the matrix needs, because of the padding at index 0: K = 2 gives 5
  // elements, used from 1 to 4.
  f.V.assign(static_cast<std::size_t>(K * K) + 1, 0.0);
  f.b.assign(static_cast<std::size_t>(K) + 1, 0.0);
  EXPECT_NE(FamilyHandovers.linear_model.accumulate_within_group_moments, nullptr);
  FamilyHandovers.linear_model.accumulate_within_group_moments(request, f.n, f.ssr, f.V.data(),
                                                               f.b.data(), f.npar, f.err);
  return f;
}

struct Grunfeld : RegressHarness {
  Grunfeld() { LoadCsv("panel/grunfeld.csv"); }
  // Ten firms of 20 rows each, 200 rows in all; a nonzero entry in the matching exclusion vector
  // leaves that group out.
  std::vector<int> rows = std::vector<int>(10, 20);
  std::vector<int> none = std::vector<int>(10, 0);
};

TEST(WithinGroupTerms, GroupConstantIsTheWithinEstimatorOfPlm) {
  Grunfeld h;
  const GroupFit f = Fit({"inv", "value", "capital", "one"}, 2, h.rows, h.none);
  ASSERT_EQ(f.err, 0);
  const auto& r = Ref();
  for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(f.b[k + 1], r.at("kz1_b")[k], 1e-9);
  EXPECT_NEAR(f.ssr, r.at("kz1_ssr")[0], 1e-7 * r.at("kz1_ssr")[0]);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(f.V[i + 1], r.at("kz1_xmx_inv")[i], 1e-7 * std::fabs(r.at("kz1_xmx_inv")[i]));
  EXPECT_EQ(f.n, 200.0);
  // Ten group constants and two common slopes: 12.
  EXPECT_EQ(f.npar, 10 * 1 + 2);
}

TEST(WithinGroupTerms, GroupSlopesEqualLmWithFirmInteractions) {
  Grunfeld h;
  // The column for the fitted values must exist before its number can be looked up and passed to
  // Fit.
  h.Run("CREATE;fit=0$");
  const int fit = FindVariable(EngineName("FIT"));
  ASSERT_GT(fit, 0);
  const GroupFit f = Fit({"inv", "value", "one", "capital"}, 1, h.rows, h.none, fit - 1);
  ASSERT_EQ(f.err, 0);
  const auto& r = Ref();
  EXPECT_NEAR(f.b[1], r.at("kz2_b")[0], 1e-9);
  EXPECT_NEAR(f.ssr, r.at("kz2_ssr")[0], 1e-7 * r.at("kz2_ssr")[0]);
  EXPECT_NEAR(f.V[1], r.at("kz2_xmx_inv")[0], 1e-7 * r.at("kz2_xmx_inv")[0]);
  // A constant and a capital slope for each of ten firms, plus the common slope of value: 21.
  EXPECT_EQ(f.npar, 10 * 2 + 1);
  // ;Keep: x'b + z'g(i) of each row.
  for (int row = 1; row <= 3; ++row)
    EXPECT_NEAR(FetchDataCell(row, fit - 1), r.at("kz2_fitted")[static_cast<std::size_t>(row - 1)],
                1e-7);
}

TEST(WithinGroupTerms, LeftOutGroupsCountInTheParameters) {
  Grunfeld h;
  // Two groups left out: one marked, one too small for its two Z terms (its rows: 2 = KZ);
  // the 20 rows of firm 10 are then split 18 + 2.
  std::vector<int> rows(h.rows), excluded(h.none);
  // 18 + 2 keeps the total at 200 rows while the number of groups rises to 11, so both vectors
  // need an eleventh entry.
  rows[9] = 18;
  rows.push_back(2);
  excluded.push_back(0);
  excluded[3] = 1;
  const GroupFit f = Fit({"inv", "value", "one", "capital"}, 1, rows, excluded);
  ASSERT_EQ(f.err, 0);
  // Nine groups remain of 11: 9 * 2 + 1 = 19 parameters on 200 - 20 - 2 = 178 rows.
  EXPECT_EQ(f.npar, (11 - 2) * 2 + 1);
  EXPECT_EQ(f.n, 200.0 - 20.0 - 2.0);
  // NG = 10 with two groups marked, KZ = 2, K = 3: 19 parameters.
  h.Run("CREATE;vc=value*capital/1000$");
  std::vector<int> marked(h.none);
  marked[3] = marked[6] = 1;
  const GroupFit g = Fit({"inv", "value", "capital", "vc", "one", "year"}, 3, h.rows, marked);
  ASSERT_EQ(g.err, 0) << h.Dump();
  EXPECT_EQ(g.npar, 19);
  // Eight groups of 20 rows remain, and 8 * 2 + 3 gives the 19 parameters above.
  EXPECT_EQ(g.n, 160.0);
}

TEST(WithinGroupTerms, TooFewGroupsAndCollinearMomentsGiveTheir601Texts) {
  struct Case {
    std::vector<std::string> model;
    int K;
    std::vector<int> excluded;
    const char* text;
  };
  // Marks all ten groups, then clears the first three, which leaves three usable groups for KZ =
  // 3.
  std::vector<int> three_left(10, 1);
  three_left[0] = three_left[1] = three_left[2] = 0;
  const Case cases[] = {
      {{"inv", "value", "one", "capital", "year"},
       1,
       three_left,
       "Too few useable groups for FE model."},
      // firm is constant within every group.
      {{"inv", "firm", "value", "one"}, 2, std::vector<int>(10, 0), "XtMZX matrix is collinear"},
  };
  for (const Case& c : cases) {
    // A new harness for each case, so that the count of exactly one error belongs to this fit
    // alone.
    Grunfeld fresh;
    const GroupFit g = Fit(c.model, c.K, fresh.rows, c.excluded);
    EXPECT_EQ(g.err, 1) << c.text;
    ASSERT_EQ(fresh.Errors().size(), 1u) << c.text << "\n" << fresh.Dump();
    EXPECT_NE(fresh.Errors()[0].find("601"), std::string::npos) << fresh.Dump();
    EXPECT_TRUE(fresh.Has(c.text)) << c.text << "\n" << fresh.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
