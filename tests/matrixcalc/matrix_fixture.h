// A workspace for the MATRIX evaluator tests: the data fixture of the linear tests, matrices
// and namelists defined directly, one term evaluated at a time, and the error lines the
// engine reported.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "tests/linear/linear_fixture.h"
#include "tests/matrixcalc/matrix_reference.h"

namespace tbk::testing {

class MatrixFixture : public LinearDataFixture {
 protected:
  void SetUp() override {
    LinearDataFixture::SetUp();
    TemporaryMatrixCount = 0;
    NamelistTable = NamelistTableRecord{};
  }

  static void Define(const char* name, int rows, int cols, const std::vector<double>& v) {
    int err = 0;
    StoreNamedMatrix(v, EngineName(name), rows, cols, err);
    ASSERT_EQ(err, 0) << name;
  }
  static void DefineNamelist(const char* name, const std::vector<std::string>& members) {
    NamelistTableRecord& t = NamelistTable;
    const int k = ++t.count;
    t.name[At(k)] = EngineName(name);
    t.size[At(k)] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
      t.member[At(k)][i + 1] = FindVariable(EngineName(UpperCased(members[i])));
  }
  // Reads a CSV fixture under tests/oracle into the data area, every row in the sample.
  void LoadCsv(const std::string& relative) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsvColumns(std::string(TBK_SOURCE_DIR) + "/tests/oracle/" + relative, names, cols);
    Load(names, cols);
  }

  struct Term {
    int status = -1;
    int slot = 0;
    int rows = 0;
    int cols = 0;
    std::vector<double> v;
  };
  static std::vector<double> Values(int slot) {
    std::vector<double> v;
    const long long n =
        static_cast<long long>(MatrixTable.rows[At(slot)]) * MatrixTable.columns[At(slot)];
    for (long long k = 0; k < n; ++k)
      v.push_back(GetMatrixWorkElement(MatrixTable.start[At(slot)] + static_cast<int>(k)));
    return v;
  }
  // Evaluates one term as the processor does: the temporaries of the last term are gone.
  Term Eval(const std::string& text, bool keep_temporaries = false) {
    Term t;
    bridge_.Clear();
    if (!keep_temporaries) TemporaryMatrixCount = 0;
    EvaluateMatrixExpression(statement_, text, t.slot, t.status);
    if (t.status == 0) {
      t.rows = MatrixTable.rows[At(t.slot)];
      t.cols = MatrixTable.columns[At(t.slot)];
      t.v = Values(t.slot);
    }
    return t;
  }
  // The statement state the terms are evaluated with (no MATRIX command running).
  MatrixStatement statement_;

  // The reported lines, trailing blanks removed.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) {
        std::string s = l.text;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        e.push_back(s);
      }
    return e;
  }
};

}  // namespace tbk::testing
