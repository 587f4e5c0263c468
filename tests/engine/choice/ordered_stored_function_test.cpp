// The stored function of the ordered models at one point, against R
// (tests/oracle/choice/make_ordered_partials_oracle.R): Prob[y = j] for every outcome under the
// five links, with and without a variance function; an outcome beyond the last is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/dispatch/fitted_functions.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/userfunc/stored_model_function.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/choice/ordered_partials_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    for (double v = 0.0; s >> v;) ref[key].push_back(v);
  }
  return ref;
}

class OrderedStoredFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFittedFunctions();  // the families' routines, as the engine binds them
    MissingValueCode = -999.0;
    ResetPartialsModelSetup();
    // Slots 1..4: ONE, two regressors and the variance variable.
    const double x[] = {1.0, 0.5, -1.2, 0.7};
    for (int v = 1; v <= 4; ++v) CurrentObservation[static_cast<std::size_t>(v)] = x[v - 1];
  }
  void TearDown() override { ResetPartialsModelSetup(); }
};

TEST_F(OrderedStoredFunctionTest, OutcomeProbabilitiesEqualREachLink) {
  const auto ref = Reference();
  ASSERT_FALSE(ref.empty());
  const std::pair<int, const char*> links[] = {
      {40, "probit"}, {42, "logit"}, {43, "cloglog"}, {44, "loglog"}, {45, "arctan"}};
  for (const auto& [type, link] : links) {
    for (int kH = 0; kH <= 1; ++kH) {
      const std::string key = std::string(kH > 0 ? "point.het." : "point.") + link;
      SCOPED_TRACE(key);
      ASSERT_TRUE(StoredModelFunctionAvailable(type));
      // b: the index over ONE, x2, x3, the variance coefficient, the thresholds 0.9 and 2.1.
      std::vector<double> b = {0.0, 0.3, 0.8, 0.25};
      if (kH > 0) b.push_back(0.4);
      b.push_back(0.9);
      b.push_back(2.1);
      // Through the store as ORDERED fills it: kH and J-2 behind the list.
      const int n = static_cast<int>(b.size()) - 1;
      // Room for the three words the store reads behind the list (kH, J-2, a third).
      std::vector<int> list(static_cast<std::size_t>(n + 4), 0);
      for (int k = 1; k <= 4; ++k) list[static_cast<std::size_t>(k)] = k;
      list[static_cast<std::size_t>(n + 1)] = kH;
      list[static_cast<std::size_t>(n + 2)] = 2;
      std::vector<double> V(static_cast<std::size_t>(n * n + 1), 0.0);
      SaveModelSetupForPartials(b.data(), V.data(), list.data(), 3, n, type);
      double total = 0.0;
      for (int j = 0; j <= 3; ++j) {
        PartialsModelSetup.outcome = j;
        double p = -1.0;
        int err = -1;
        ComputeStoredModelFunction(p, b.data(), err);
        ASSERT_EQ(err, 0) << j;
        EXPECT_NEAR(p, ref.at(key)[static_cast<std::size_t>(j)], 1e-12) << j;
        total += p;
      }
      EXPECT_NEAR(total, 1.0, 1e-12);
      PartialsModelSetup.outcome = 4;
      int err = 0;
      double p = 0.0;
      ComputeStoredModelFunction(p, b.data(), err);
      EXPECT_EQ(err, 1);
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
