// The separation warnings of PROBIT, LOGIT and ORDERED, against R
// (tests/oracle/choice/make_separation_oracle.R): on small data sets whose estimates are
// infinite (found in R by linear programming over the directions along which the likelihood
// never falls) the fit keeps its results and writes one warning, whose line underneath names
// exactly the variables other than ONE whose estimates diverge; on data with finite estimates
// there is none, also where a far observation has a fitted probability of 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

constexpr const char* kReference = "tests/oracle/choice/separation_reference.txt";

// The "key NAME NAME ..." lines of the reference: the variables with infinite estimates
// ("none": no such variable), ONE left out.
std::map<std::string, std::vector<std::string>> InfiniteEstimates() {
  std::map<std::string, std::vector<std::string>> names;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/" + kReference);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key, word;
    s >> key;
    if (!key.ends_with(".infinite")) continue;
    std::vector<std::string>& list = names[key.substr(0, key.size() - 9)];
    while (s >> word)
      if (word != "ONE" && word != "none") list.push_back(word);
  }
  return names;
}

// The names in the line under a warning: after its label, up to a ';', each without the
// words in parentheses after it.
std::vector<std::string> NamedVariables(const std::string& detail) {
  std::string text = detail.substr(detail.find(':') + 1);
  text = text.substr(0, text.find(';'));
  std::vector<std::string> names;
  std::istringstream s(text);
  std::string word;
  bool inside = false;
  while (s >> word) {
    if (word.starts_with("(")) inside = true;
    if (!inside) {
      if (word.ends_with(",")) word.pop_back();
      names.push_back(word);
    }
    if (word.find(')') != std::string::npos) inside = false;
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ChoiceSeparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference(kReference);
    infinite_ = InfiniteEstimates();
    ASSERT_FALSE(ref_.empty());
    ASSERT_FALSE(infinite_.empty());
  }
  // The data sets of the reference: bin (binary outcomes, with XS = X + 5), ord (ordered
  // outcomes 0..2), mnl (three unordered outcomes), far (one far observation).
  void Load(const std::string& data) {
    if (data == "bin") {
      std::vector<double> xs = ref_["bin.x"];
      for (double& v : xs) v += 5.0;
      testing::LoadColumns({"X", "XQ", "D", "X1", "X2", "Z", "Y", "XS"},
                           {ref_["bin.x"], ref_["bin.xq"], ref_["bin.d"], ref_["bin.x1"],
                            ref_["bin.x2"], ref_["bin.z"], ref_["bin.y"], xs});
    } else if (data == "ord") {
      testing::LoadColumns({"Y", "X", "D"}, {ref_["ord.y"], ref_["ord.x"], ref_["ord.d"]});
    } else if (data == "mnl") {
      testing::LoadColumns({"Y", "V", "W"}, {ref_["mnl.y"], ref_["mnl.v"], ref_["mnl.w"]});
    } else {
      testing::LoadColumns({"Z", "Y"}, {ref_["far.z"], ref_["far.y"]});
    }
  }

  std::map<std::string, std::vector<double>> ref_;
  std::map<std::string, std::vector<std::string>> infinite_;
  RegressHarness h_;
};

TEST_F(ChoiceSeparationTest, OneWarningNamesTheVariablesWhoseEstimatesDiverge) {
  const struct {
    const char* data;
    const char* command;
    const char* key;
    const char* warning;  // empty: none
    const char* kind;     // the kind the line gives, empty: not checked
  } cases[] = {
      {"bin", "LOGIT;Lhs=y;Rhs=one,x$", "bin.complete", "Warning 1220", "(complete)"},
      {"bin", "PROBIT;Lhs=y;Rhs=one,x$", "bin.complete", "Warning 1220", "(complete)"},
      {"bin", "LOGIT;Lhs=y;Rhs=one,xq$", "bin.quasi", "Warning 1220", "(quasi-complete)"},
      {"bin", "PROBIT;Lhs=y;Rhs=one,xq$", "bin.quasi", "Warning 1220", "(quasi-complete)"},
      {"bin", "LOGIT;Lhs=y;Rhs=one,d,z$", "bin.dummy", "Warning 1220", "(quasi-complete)"},
      {"bin", "PROBIT;Lhs=y;Rhs=one,d,z$", "bin.dummy", "Warning 1220", "(quasi-complete)"},
      {"bin", "COMP;Lhs=y;Rhs=one,d,z$", "bin.dummy", "Warning 1220", "(quasi-complete)"},
      // No regressor separates by itself: the standard errors tell.
      {"bin", "LOGIT;Lhs=y;Rhs=one,x1,x2$", "bin.pair", "Warning 1221", ""},
      {"bin", "PROBIT;Lhs=y;Rhs=one,x1,x2$", "bin.pair", "Warning 1221", ""},
      // Without a constant the border is 0.
      {"bin", "LOGIT;Lhs=y;Rhs=x$", "bin.nocon", "Warning 1220", "(complete)"},
      {"bin", "PROBIT;Lhs=y;Rhs=xs$", "bin.shifted", "", ""},
      {"bin", "LOGIT;Lhs=y;Rhs=one,z$", "bin.ordinary", "", ""},
      {"bin", "PROBIT;Lhs=y;Rhs=one,z$", "bin.ordinary", "", ""},
      // The separating variable's coefficient fixed at 0 leaves the ordinary model.
      {"bin", "LOGIT;Lhs=y;Rhs=one,d,z;Rst=b0,0,b2$", "bin.ordinary", "", ""},
      {"ord", "ORDERED;Lhs=y;Rhs=one,d,x$", "ord.dummy", "Warning 1220", "(quasi-complete)"},
      {"ord", "ORDERED;Lhs=y;Rhs=one,d,x;Model=Logit$", "ord.dummy", "Warning 1220", ""},
      {"ord", "ORDERED;Lhs=y;Rhs=one,x$", "ord.ordinary", "", ""},
      {"mnl", "LOGIT;Lhs=y;Rhs=one,v,w$", "mnl.separated", "Warning 1220", "(quasi-complete)"},
      {"mnl", "LOGIT;Lhs=y;Rhs=one,w$", "mnl.ordinary", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Load(c.data);
    h_.bridge_.Clear();
    h_.Run(c.command);
    ASSERT_EQ(infinite_.count(c.key), 1u) << c.key;
    std::vector<std::string> expected = infinite_[c.key];
    std::sort(expected.begin(), expected.end());
    // The results stand.
    EXPECT_TRUE(h_.Has("Log likelihood function")) << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
    const auto errors = h_.Errors();
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(expected.empty());
      EXPECT_TRUE(errors.empty()) << h_.Dump();
      continue;
    }
    EXPECT_EQ(ReportCounts.warnings, 1) << h_.Dump();
    ASSERT_EQ(errors.size(), 2u) << h_.Dump();
    EXPECT_TRUE(errors[0].starts_with(c.warning)) << errors[0];
    EXPECT_EQ(NamedVariables(errors[1]), expected) << errors[1];
    EXPECT_NE(errors[1].find(c.kind), std::string::npos) << errors[1];
  }
}

// A far observation predicted with certainty is no separation: the estimates equal glm's, with
// the standard errors of the observed Hessian, and no warning is written.
TEST_F(ChoiceSeparationTest, CertainFarObservationKeepsFiniteEstimatesAsR) {
  Load("far");
  for (const char* model : {"logit", "probit"}) {
    const std::string verb = std::string(model) == "logit" ? "LOGIT" : "PROBIT";
    h_.bridge_.Clear();
    h_.Run(verb + ";Lhs=y;Rhs=one,z$");
    EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
    const auto b = RegressHarness::Matrix("B");
    const auto V = RegressHarness::Matrix("VARB");
    const std::string key = std::string("far.") + model;
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(V.size(), 4u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(b[k], ref_[key + ".b"][k], 1e-6 * std::fabs(ref_[key + ".b"][k])) << key;
      EXPECT_NEAR(std::sqrt(V[k * 3]), ref_[key + ".se"][k], 1e-5 * ref_[key + ".se"][k]) << key;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
