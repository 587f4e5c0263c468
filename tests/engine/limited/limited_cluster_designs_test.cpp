// The sample designs of the limited family's joint likelihoods: clusters scattered over the
// rows (cid = (row - 1) mod 7) and clusters of three (four) rows nested in strata of 300 (200)
// rows with 400 clusters in each stratum's population (;FPC=400), against sandwich::vcovCL and
// survey::svyrecvar on R's per-observation scores of the same fits
// (tests/oracle/limited/cluster_designs.R, sourced by the models' oracle scripts).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::vector<double> StandardErrorsOf(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
  return se;
}

TEST(LimitedClusterDesigns, ScatteredClustersAndStrataWithPopulationCounts) {
  struct Case {
    const char* key;
    const char* reference;
    const char* data;
    const char* hold;
    const char* command;  // without its closing $
    const char* strata;   // the nested design: the stratum variable h and the cluster size
  };
  const Case cases[] = {
      {"select", "select_ml_reference.txt", "limited/psid1976.csv",
       "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$",
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE", "h=int((_obsno-1)/300)$|;Cluster=3"},
      {"grouped", "grouped_selection_reference.txt", "limited/psid_grouped.csv", "",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ,exper;Rh2=one,age,educ,kids5,faminc;Limits=2,4,6",
       "h=int((_obsno-1)/300)$|;Cluster=3"},
      {"btobit", "btobit_reference.txt", "limited/btobit.csv", "",
       "BTOBIT;Lhs=y1,y2;Rhs=one,x1,z;Rh2=one,x2", "h=int((_obsno-1)/300)$|;Cluster=3"},
      {"sw_cor", "btobit_reference.txt", "limited/switching.csv", "",
       "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x0;Sep=d;Cor", "h=int((_obsno-1)/200)$|;Cluster=4"},
  };
  for (const Case& c : cases) {
    const auto ref = ReadReference(std::string("tests/oracle/limited/") + c.reference);
    const std::string strata(c.strata);
    const std::size_t bar = strata.find('|');
    const struct {
      std::string suffix, options;
    } designs[] = {{".scattered.V", ";Cluster=cid$"},
                   {".strata.V", strata.substr(bar + 1) + ";Stratum=h;FPC=400$"}};
    for (const auto& d : designs) {
      RegressHarness h;
      RegressHarness::LoadCsv(c.data);
      HeldSelectionEquation = HeldSelectionEquationRecord{};
      h.Run("CREATE;cid=(_obsno-1)-7*int((_obsno-1)/7);" + strata.substr(0, bar));
      if (*c.hold != '\0') h.Run(c.hold);
      h.Run(std::string(c.command) + d.options);
      ASSERT_TRUE(h.Errors().empty()) << c.key << d.options << "\n" << h.Dump();
      ExpectClose(StandardErrorsOf(RegressHarness::Matrix("VARB")),
                  StandardErrorsOf(ref.at(std::string(c.key) + d.suffix)), RelativeOrAbsolute(1e-5),
                  std::string(c.key) + d.suffix);
      EXPECT_TRUE(h.Has("Standard errors clustered on")) << c.key << d.options << h.Dump();
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
