// Reads the reference values that R computed for the distribution tests
// (tests/oracle/distributions/, made by make_distributions.R): one case per line, a routine
// name followed by its arguments and R's values.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tbk::testing {

using OracleCases = std::map<std::string, std::vector<std::vector<double>>>;

inline std::string OraclePath(const std::string& file) {
  return std::string(TBK_SOURCE_DIR) + "/tests/oracle/distributions/" + file;
}

inline const OracleCases& DistributionOracle() {
  static const OracleCases cases = [] {
    OracleCases c;
    std::ifstream in(OraclePath("distributions.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      std::vector<double> values;
      std::string v;
      while (fields >> v) values.push_back(std::stod(v));  // stod reads "Inf" and "-Inf"
      c[name].push_back(values);
    }
    return c;
  }();
  return cases;
}

inline const std::vector<std::vector<double>>& Cases(const std::string& name) {
  static const std::vector<std::vector<double>> none;
  auto it = DistributionOracle().find(name);
  return it == DistributionOracle().end() ? none : it->second;
}

}  // namespace tbk::testing
