// Reference values and CSV fixtures of the quantile-regression tests
// (tests/oracle/descriptive, made by make_quantile_oracle.R).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tbk::testing {

// "key v1 v2 ..." lines of a reference file under tests/oracle/descriptive.
inline std::map<std::string, std::vector<double>> ReadDescriptiveReference(
    const std::string& file) {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/descriptive/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// The columns of a CSV file written by R's write.csv(row.names = FALSE), by name.
inline std::map<std::string, std::vector<double>> ReadCsvByName(const std::string& file) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/descriptive/" + file);
  std::string line, cell;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream head(line);
  while (std::getline(head, cell, ',')) {
    if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
    names.push_back(cell);
  }
  std::map<std::string, std::vector<double>> cols;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream row(line);
    for (const auto& name : names) {
      std::getline(row, cell, ',');
      cols[name].push_back(std::stod(cell));
    }
  }
  return cols;
}

}  // namespace tbk::testing
