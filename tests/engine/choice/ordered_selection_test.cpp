// ORDERED joined to the probit kept by PROBIT;Hold, against R
// (tests/oracle/choice/make_ordered_selection_oracle.R): the ordered probit with sample
// selection on PSID1976 (participation, wage terciles), with rho free and fixed at 0, its
// partial effects, listed probabilities and PARTIALS; the zero-inflated ordered probit on
// Affairs without and with ;Correlated and with ;HO1=; the selection model with individual
// dummies (;DFE=) on a generated panel; and the numbered errors of the forms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

class OrderedSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/ordered_selection_reference.txt");
    ASSERT_FALSE(ref_.empty());
  }
  void LoadPsid() {
    testing::LoadColumns(
        {"LFP", "AGE", "EDUC", "KIDS5", "KIDS618", "FINC", "EXPER", "WCAT"},
        {ref_["psid.lfp"], ref_["psid.age"], ref_["psid.educ"], ref_["psid.kids5"],
         ref_["psid.kids618"], ref_["psid.finc"], ref_["psid.exper"], ref_["psid.wcat"]});
  }
  void LoadAffairs() {
    testing::LoadColumns(
        {"Y", "D", "AGE", "MALE", "KIDS", "EDUC", "YM", "RELIG", "RATING", "OCC"},
        {ref_["aff.y"], ref_["aff.d"], ref_["aff.age"], ref_["aff.male"], ref_["aff.kids"],
         ref_["aff.educ"], ref_["aff.ym"], ref_["aff.relig"], ref_["aff.rating"], ref_["aff.occ"]});
  }
  // The error lines, without the warnings of the optimiser's trial steps.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const std::string& line : h_.Errors())
      if (line.find("Warning") == std::string::npos) e.push_back(line);
    return e;
  }
  std::string FirstError() const {
    const auto e = Errors();
    return e.empty() ? std::string() : e.front();
  }
  // The effect and its standard error in the rows labelled label after the line holding
  // header: the occurrence-th such row (as printed, to five decimals).
  std::pair<double, double> Row(const std::string& header, const std::string& label,
                                int occurrence) const {
    bool after = false;
    int seen = 0;
    for (const std::string& line : h_.Lines()) {
      if (line.find(header) != std::string::npos) after = true;
      if (!after || line.rfind(label, 0) != 0 || ++seen < occurrence) continue;
      std::string rest = line.substr(line.find('|') + 1);
      for (char& c : rest)
        if (c == '*') c = ' ';
      std::istringstream in(rest);
      double e = 0.0, se = 0.0;
      in >> e >> se;
      return {e, se};
    }
    return {std::nan(""), std::nan("")};
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

constexpr const char* kPsidProbit = "PROBIT;Lhs=lfp;Rhs=one,age,educ,kids5,kids618,finc;Hold$\n";
constexpr const char* kPsidOrdered = "ORDERED;Lhs=wcat;Rhs=one,educ,exper;Selection";

TEST_F(OrderedSelectionTest, SelectionModelEqualsRMaximisation) {
  LoadPsid();
  h_.Run(std::string(kPsidProbit) + kPsidOrdered + "$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ExpectClose(b, ref_["sel.b"], {.relative = 1e-5, .absolute = 1e-6}, "b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["sel.logl"][0], 1e-6);
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["sel.varb"],
              {.relative = 1e-4, .absolute = 1e-8}, "varb");
  // RHO is the reported Corr(u,e), VARRHO its variance; the held equation takes gamma.
  ASSERT_EQ(b.size(), 11u);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[10], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), ref_["sel.varb"][120],
              1e-4 * ref_["sel.varb"][120]);
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  ASSERT_EQ(held.kind, 1);
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(held.coefficient[m], b[4 + m], 1e-12) << m;
  EXPECT_TRUE(h_.Has("Ordered Probit Model with Selection.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Selection equation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Cor[u(probit),e(ordered probit)]")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);

  // rho fixed at 0: the probit's log likelihood plus polr's on the participants.
  h_.bridge_.Clear();
  h_.Run(std::string(kPsidProbit) + kPsidOrdered + ";Rst=b1,b2,b3,b4,b5,b6,b7,b8,b9,b10,0$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["sel0.logl"][0], 1e-6);
  ExpectClose(RegressHarness::Matrix("B"), ref_["sel0.b"], {.relative = 1e-5, .absolute = 1e-6},
              "b at rho 0");
}

TEST_F(OrderedSelectionTest, SelectionEffectsListAndPartialsEqualR) {
  LoadPsid();
  h_.Run(std::string(kPsidProbit) + kPsidOrdered + ";Marginal effects;List$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  for (int j = 0; j <= 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_TRUE(h_.Has("Partial effects of variables on P[WCAT     =  " + std::to_string(j) +
                       ",LFP      = 1]"))
        << h_.Dump();
  }
  // Each table's rows against R: EXPER direct, AGE and KIDS5 indirect, EDUC direct, indirect
  // and full (its variance with twice the covariance of the two parts).
  for (int j = 0; j <= 2; ++j) {
    SCOPED_TRACE(j);
    const std::string header = "P[WCAT     =  " + std::to_string(j);
    const std::vector<double>& e = ref_["sel.me" + std::to_string(j)];
    const std::vector<double>& se = ref_["sel.mese" + std::to_string(j)];
    const struct {
      const char* label;
      int occurrence;
      std::size_t at;
    } rows[] = {{"   EXPER|", 1, 2}, {"     AGE|", 1, 4}, {"   KIDS5|", 1, 6},
                {"    EDUC|", 1, 1}, {"    EDUC|", 2, 5}, {"    EDUC|", 3, 9}};
    for (const auto& r : rows) {
      const auto [value, error] = Row(header, r.label, r.occurrence);
      EXPECT_NEAR(value, e[r.at], 6e-6) << r.label << r.occurrence;
      EXPECT_NEAR(error, se[r.at], 6e-6) << r.label << r.occurrence;
    }
  }
  EXPECT_TRUE(h_.Has("Direct partial effect in ordered choice equation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Indirect partial effect in sample selection equation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Full partial effect = direct effect + indirect effect")) << h_.Dump();
  // OPM_PFIT: the joint probabilities of the listed participants sum to Phi(z'g).
  const std::vector<double> opm = RegressHarness::Matrix("OPM_PFIT");
  for (int i = 1; i <= 3; ++i) {
    const std::vector<double>& want = ref_["sel.list" + std::to_string(i)];
    const int row = static_cast<int>(want[0]) - 1;
    double sum = 0.0;
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(opm[row * 7 + m], want[1 + m], 5e-8) << i << " " << m;
      sum += opm[row * 7 + m];
    }
    EXPECT_NEAR(sum, want[4], 5e-8) << i;
  }
  // PARTIALS: the stored joint probability of outcome 1, averaged, educ in both indices.
  h_.bridge_.Clear();
  h_.Run("PARTIALS;Effects:educ$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], ref_["sel.partials"][0], 1e-6);
  EXPECT_NEAR(PartialEffectRows.se[0], ref_["sel.partials"][1], 1e-4 * ref_["sel.partials"][1]);
}

TEST_F(OrderedSelectionTest, ZeroInflatedModelEqualsRMaximisation) {
  LoadAffairs();
  const std::string probit = "PROBIT;Lhs=d;Rhs=one,age,ym,relig,male;Hold$\n";
  const std::string ordered = "ORDERED;Lhs=y;Rhs=one,rating,educ,kids;ZIOP";
  struct Case {
    const char* options;
    const char* key;
  };
  const Case cases[] = {{"", "zi"}, {";Correlated", "zic"}, {";HO1=occ", "zih"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    h_.bridge_.Clear();
    h_.Run(probit + ordered + c.options + "$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), ref_[key + ".b"], {.relative = 1e-5, .absolute = 1e-6},
                key + " b");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-6);
    EXPECT_TRUE(h_.Has("Zero Inflated Ordered Probit Model.")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Zero inflation probit probability")) << h_.Dump();
  }
  // Without ;Correlated rho is fixed at 0: no variance.
  h_.bridge_.Clear();
  h_.Run(probit + ordered + "$");
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("VARRHO"), 0.0);
  EXPECT_TRUE(h_.Has("Variable Thresholds") == false);
  // ;Keep= holds the most probable outcome; ;List's probabilities sum to 1 on every row.
  h_.bridge_.Clear();
  h_.Run(probit + ordered + ";Correlated;List;Keep=best$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  // LOGL_OBS: each row's term, adding up to LOGL; a row with y = 0 as R has it.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl_obs, 1);
  double total = 0.0;
  for (int r = 1; r <= 601; ++r) total += FetchDataCell(r, logl_obs - 1);
  EXPECT_NEAR(total, RegressHarness::Scalar("LOGL"), 1e-8);
  const std::vector<double>& row0 = ref_["zic.row0"];
  EXPECT_NEAR(FetchDataCell(static_cast<int>(row0[0]), logl_obs - 1), row0[1], 1e-7);
  const std::vector<double> opm = RegressHarness::Matrix("OPM_PFIT");
  ASSERT_EQ(opm.size(), 601u * 10u);
  const int best = FindVariable(EngineName("BEST"));
  ASSERT_GT(best, 1);
  for (int i = 0; i < 601; ++i) {
    double sum = 0.0;
    for (int m = 0; m < 6; ++m) sum += opm[i * 10 + m];
    ASSERT_NEAR(sum, 1.0, 1e-7) << i;
    ASSERT_EQ(FetchDataCell(i + 1, best - 1), opm[i * 10 + 7]) << i;
  }
  // PARTIALS: the ordered regime's probability of outcome 1.
  h_.bridge_.Clear();
  h_.Run("PARTIALS;Effects:rating$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], ref_["zic.partials"][0], 1e-6);
  EXPECT_NEAR(PartialEffectRows.se[0], ref_["zic.partials"][1], 1e-3 * ref_["zic.partials"][1]);
}

TEST_F(OrderedSelectionTest, FixedEffectsAverageConstantsEqualR) {
  testing::LoadColumns({"ID", "X", "Z", "D", "Y"},
                       {ref_["fe.id"], ref_["fe.x"], ref_["fe.z"], ref_["fe.d"], ref_["fe.y"]});
  // rho fixed at 0 (the last of the 2 + 29 + 1 + 2 + 29 + 1 parameters).
  std::string rst = ";Rst=";
  for (int p = 1; p <= 63; ++p) rst += "b" + std::to_string(p) + ",";
  rst += "0";
  h_.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$\nORDERED;Lhs=y;Rhs=one,x;Selection;DFE=id" + rst + "$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["fe0.logl"][0], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 64.0);
  EXPECT_TRUE(h_.Has("FE Ordered Probit Model with Selection.")) << h_.Dump();
  // B: one, x, mu(1), one, z, rho.
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b.size(), 6u);
  EXPECT_NEAR(b[0], ref_["fe0.ord.const"][0], 1e-5);
  EXPECT_NEAR(std::sqrt(V[0]), ref_["fe0.ord.const"][1], 1e-4 * ref_["fe0.ord.const"][1]);
  EXPECT_NEAR(b[1], ref_["fe0.ord.x"][0], 1e-5);
  EXPECT_NEAR(b[2], ref_["fe0.mu"][0], 1e-5);
  EXPECT_NEAR(b[3], ref_["fe0.sel.const"][0], 1e-5);
  EXPECT_NEAR(std::sqrt(V[3 * 6 + 3]), ref_["fe0.sel.const"][1], 1e-4 * ref_["fe0.sel.const"][1]);
  EXPECT_NEAR(b[4], ref_["fe0.sel.z"][0], 1e-5);
}

TEST_F(OrderedSelectionTest, NumberedErrorsOfTheForms) {
  testing::LoadColumns({"ID", "X", "Z", "D", "Y"},
                       {ref_["fe.id"], ref_["fe.x"], ref_["fe.z"], ref_["fe.d"], ref_["fe.y"]});
  struct Case {
    const char* commands;
    const char* error;
  };
  const Case cases[] = {
      // No held equation, or a held logit.
      {"ORDERED;Lhs=y;Rhs=one,x;Selection$", "217"},
      {"LOGIT;Lhs=d;Rhs=one,z;Hold$\nORDERED;Lhs=y;Rhs=one,x;Selection$", "217"},
      {"PROBIT;Lhs=d;Rhs=one,z;Hold$\nCREATE;c=1$\nORDERED;Lhs=y,c;Rhs=one,x;ZIOP$",
       "Cannot censor data with selection or ZIOP model."},
      {"PROBIT;Lhs=d;Rhs=one,z;Hold$\nCREATE;i2=id+(id>2)$\n"
       "ORDERED;Lhs=y;Rhs=one,x;Selection;DFE=i2$",
       "Index must take all integer values up to max"},
      {"PROBIT;Lhs=d;Rhs=one,z;Hold$\nCREATE;i3=id+450$\nORDERED;Lhs=y;Rhs=one,x;Selection;DFE=i3$",
       "Index must be integers 1,... up to 450 or less"},
      {"PROBIT;Lhs=d;Rhs=one,z;Hold$\nORDERED;Lhs=y;Rhs=one,x;ZIOP;Logit$", "890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    h_.bridge_.Clear();
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    h_.Run(c.commands);
    EXPECT_NE(FirstError().find(c.error), std::string::npos) << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << h_.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
