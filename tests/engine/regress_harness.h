// Runs command text through the command loop with REGRESS and the model pre-scan installed,
// as the batch runner does, and gives the window lines, errors and stored results.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/linear/regress_command.h"
#include "platform/recio/units.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

// Reference values written by an R script: the "key v1 v2 ..." lines of a file under the
// source tree (blank lines and lines starting with '#' skipped).
inline std::map<std::string, std::vector<double>> ReadReference(
    const std::string& file = "tests/oracle/linear/linear_reference.txt") {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/" + file);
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

// The values of key in a reference file (read once); empty when the key is absent.
inline const std::vector<double>& ReferenceValues(const std::string& file, const std::string& key) {
  static std::map<std::string, std::map<std::string, std::vector<double>>> files;
  static const std::vector<double> none;
  auto f = files.find(file);
  if (f == files.end()) f = files.emplace(file, ReadReference(file)).first;
  const auto it = f->second.find(key);
  return it == f->second.end() ? none : it->second;
}

// The first value of key in a reference file; NaN when the key is absent.
inline double ReferenceValue(const std::string& file, const std::string& key) {
  const std::vector<double>& v = ReferenceValues(file, key);
  return v.empty() ? std::nan("") : v[0];
}

// actual equal to expected element by element within tol relative to max(1, |expected|).
inline void ExpectVectorNear(const std::vector<double>& actual, const std::vector<double>& expected,
                             double tol, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tol * std::max(1.0, std::fabs(expected[i])))
        << what << " " << i;
}

inline EngineClockTime FixedClock() {
  return EngineClockTime{2026, 12, 12, 14, 5, 9};
}

class RegressHarness {
 public:
  // cells: the size of the data area (900 variables by 1,000 rows unless given).
  explicit RegressHarness(std::int64_t cells = 900 * 1000) : area_(cells) {
    recio::CloseAllUnits();
    InitializeEngine();
    previous_clock_ = SetEngineClock(&FixedClock);
    ResetWorkspace();
    // A fresh engine holds no selection equation (an earlier test's PROBIT;Hold would else be
    // read by the next test's SELECT, FRONTIER;Select or MATCH).
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    InstallCommandRoutines();
    CommandDispatchTable.prescan_model = &PrescanModelCommand;
    CommandDispatchTable.model[kModelLinearRegression] = &ExecuteRegressCommand;
    CommandDispatchTable.model[kModelTwoStageLeastSquares] = &ExecuteRegressCommand;
    char dir[] = "/tmp/tbkregrXXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    bridge_.Clear();
  }
  ~RegressHarness() {
    recio::CloseAllUnits();
    InstallCommandRoutines();
    SetEngineClock(previous_clock_);
    CurrentCommandNumber = 0;
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  RegressHarness(const RegressHarness&) = delete;
  RegressHarness& operator=(const RegressHarness&) = delete;

  void Run(const std::string& text) {
    CommandFileName = dir_ + "/tbkrun";
    std::ofstream(CommandFileName, std::ios::binary) << text << "\r\nSTOP";
    ExecuteCommands();
  }
  // Fills the data area from a CSV file under tests/oracle (row labels dropped), every row in
  // the sample.
  static void LoadCsv(const std::string& relative) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsvColumns(Fixture(relative), names, cols);
    LoadColumns(names, cols);
  }
  static std::string Fixture(const std::string& relative) {
    return std::string(TBK_SOURCE_DIR) + "/tests/oracle/" + relative;
  }
  std::vector<std::string> Lines() const { return bridge_.OutputTexts(); }
  const std::vector<std::string>& TraceLines() const { return bridge_.trace; }
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) e.push_back(l.text);
    return e;
  }
  // The reports: the error lines without the detail lines under them (indented).
  std::vector<std::string> Reports() const {
    std::vector<std::string> e;
    for (const auto& l : Errors())
      if (l.rfind(" ", 0) != 0) e.push_back(l);
    return e;
  }
  // The error lines without the reports of warning code and their detail lines (indented):
  // for a fit stopped on purpose (a small ;Maxit=), whose warning 1236 is expected.
  std::vector<std::string> ErrorsBut(int code) const {
    const std::string digits = std::to_string(code);
    const std::string head =
        "Warning" + std::string(5 - std::min<std::size_t>(5, digits.size()), ' ') + digits + ":";
    std::vector<std::string> e;
    bool detail = false;
    for (const auto& l : Errors()) {
      if (l.rfind(head, 0) == 0) {
        detail = true;
        continue;
      }
      if (detail && l.rfind(" ", 0) == 0) continue;
      detail = false;
      e.push_back(l);
    }
    return e;
  }
  // Error 890 whose one text "<form> is not available in this version." holds form, on one
  // report line or (a long form) on the line and the detail line under it.
  bool HasNotAvailable(const std::string& form) const {
    const std::vector<std::string> e = Errors();
    const std::string head = "Error    890: ";
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i].rfind(head, 0) != 0) continue;
      std::string text = e[i].substr(head.size());
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (i + 1 < e.size() && e[i + 1].rfind("              ", 0) == 0)
        text += " " + e[i + 1].substr(e[i + 1].find_first_not_of(' '));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      const std::string tail = " is not available in this version.";
      if (text.find(form) != std::string::npos && text.size() >= tail.size() &&
          text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    }
    return false;
  }
  // An error line of code whose text holds text.
  bool HasError(int code, const std::string& text) const {
    const std::string head = std::to_string(code);
    const std::string padded =
        std::string(head.size() < 5 ? 5 - head.size() : 0, ' ') + head + ": ";
    for (const auto& e : Errors())
      if (e.find(padded) != std::string::npos && e.find(text) != std::string::npos) return true;
    return false;
  }
  // The output lines that start with start, in order.
  std::vector<std::string> LinesStarting(const std::string& start) const {
    std::vector<std::string> out;
    for (const auto& l : Lines())
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }
  bool Has(const std::string& text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
  }
  static double Scalar(const char* name) {
    double v = 0;
    int nf = 0;
    GetScalarByName(EngineName(name), v, nf);
    return nf == 0 ? v : -12345.0;
  }
  // The square roots of VARB's diagonal.
  static std::vector<double> StandardErrors() {
    const std::vector<double> V = Matrix("VARB");
    const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
    std::vector<double> se;
    for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(V[i * k + i]));
    return se;
  }
  static std::vector<double> Matrix(const char* name) {
    const int slot = FindMatrix(EngineName(name));
    std::vector<double> m;
    if (slot == 0) return m;
    const int n = MatrixTable.rows[static_cast<std::size_t>(slot)] *
                  MatrixTable.columns[static_cast<std::size_t>(slot)];
    for (int i = 0; i < n; ++i)
      m.push_back(GetMatrixWorkElement(MatrixTable.start[static_cast<std::size_t>(slot)] + i));
    return m;
  }

  RecordingBridge bridge_;

 private:
  CDataArea area_;
  std::string dir_;
  EngineClock previous_clock_ = nullptr;
};

}  // namespace tbk::testing
