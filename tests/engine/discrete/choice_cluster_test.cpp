// Clustered standard errors of the conditional and nested logit (;Cluster=, ;Stratum=), against
// the sandwich H^-1 M H^-1 written out in R (tests/oracle/discrete/make_cluster_oracle.R).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kMnl = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";
constexpr const char* kNested =
    "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
    "Rhs=gcost,wait;Rh2=one";
constexpr const char* kHalf = "CREATE;half=id>105$\r\n";

// The leading k x k block of a square matrix held by rows.
std::vector<double> Leading(const std::vector<double>& V, std::size_t k) {
  std::size_t n = 0;
  while (n * n < V.size()) ++n;
  std::vector<double> out;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) out.push_back(V[i * n + j]);
  return out;
}

TEST(ChoiceClusters, SandwichEqualsRs) {
  const auto ref = ReadReference("tests/oracle/discrete/cluster_reference.txt");
  struct Case {
    std::string model, design, key;
    std::size_t k;
  };
  const std::vector<Case> cases = {
      {kMnl, ";Cluster=id", "mnl.id", 5},
      {kMnl, ";Cluster=id;Stratum=half", "mnl.id_half", 5},
      // Strata alone: every situation is a cluster of its own.
      {kMnl, ";Stratum=half", "mnl.id_half", 5},
      {kMnl, ";Cluster=3", "mnl.three", 5},
      {kMnl, ";Cluster=3;Stratum=half", "mnl.three_half", 5},
      {kNested, ";Cluster=id", "nested.id", 7},
      {kNested, ";Cluster=3;Stratum=half", "nested.three_half", 7},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kHalf) + c.model + c.design + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    const std::string b = c.key.substr(0, c.key.find('.')) + ".b";
    ExpectClose(Leading(RegressHarness::Matrix("B"), 1), {ref.at(b)[0]}, RelativeOrAbsolute(1e-6),
                c.key + " b");
    ExpectClose(Leading(RegressHarness::Matrix("VARB"), c.k), ref.at(c.key),
                RelativeOrAbsolute(c.k == 5 ? 1e-6 : 2e-4), c.key);
    EXPECT_TRUE(h.Has("Covariance matrix for the model is adjusted for data clustering."))
        << c.key << "\n"
        << h.Dump();
  }
}

// A last situation that the assembly skips leaves the same matrix as leaving its rows out.
TEST(ChoiceClusters, SkippedLastSituationEqualsDroppingIt) {
  const auto ref = ReadReference("tests/oracle/discrete/cluster_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("CREATE;if(_obsno>836)choice=0$\r\n" + std::string(kMnl) + ";Cluster=id$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Number of obs.=   210, skipped    1 obs")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("mnl.short.b"), RelativeOrAbsolute(1e-6), "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("mnl.short.id"), RelativeOrAbsolute(1e-6),
              "V");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
