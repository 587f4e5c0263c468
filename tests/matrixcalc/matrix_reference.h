// The R reference values of the MATRIX tests: "key v1 v2 ..." lines (matrices by rows) of
// the reference files under tests/oracle/matrixcalc, each made by the R script beside it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tbk::testing {

// The "key v1 v2 ..." lines of a reference file under tests/oracle/matrixcalc.
inline std::map<std::string, std::vector<double>> ReadMatrixReference(const std::string& file) {
  std::map<std::string, std::vector<double>> r;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/matrixcalc/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) r[key].push_back(v);
  }
  return r;
}

inline const std::vector<double>& Lookup(const std::map<std::string, std::vector<double>>& ref,
                                         const std::string& key) {
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  static const std::vector<double> none;
  return it == ref.end() ? none : it->second;
}

// matrixcalc_reference.txt (make_matrixcalc_oracle.R).
inline const std::vector<double>& Ref(const std::string& key) {
  static const auto ref = ReadMatrixReference("matrixcalc_reference.txt");
  return Lookup(ref, key);
}

// matrix_functions_reference.txt (make_matrix_functions_oracle.R).
inline const std::vector<double>& FunctionRef(const std::string& key) {
  static const auto ref = ReadMatrixReference("matrix_functions_reference.txt");
  return Lookup(ref, key);
}

}  // namespace tbk::testing
