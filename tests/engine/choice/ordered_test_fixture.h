// What the tests of the ordered model share: the MASS housing survey (one row a respondent,
// satisfaction 0-2; tests/oracle/choice/make_ordered_oracle.R) and a fixture over a reference
// file of R's figures.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {

// The model's variables on the housing survey.
constexpr const char* kHousing = ";Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,conth";

// The housing survey as the data.
inline void LoadHousing() {
  auto h = ReadReference("tests/oracle/choice/ordered_reference.txt");
  LoadColumns({"SAT", "INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONTH"},
              {h["data.sat"], h["data.inflm"], h["data.inflh"], h["data.apart"], h["data.atrium"],
               h["data.terrace"], h["data.conth"]});
}

// R's figures of reference in ref_; fewer variable slots a row while a test runs leave room
// for samples of 1,681 and 2,000 rows.
class OrderedTestFixture : public ::testing::Test {
 protected:
  explicit OrderedTestFixture(const char* reference) : reference_(reference) {}
  void SetUp() override {
    ref_ = ReadReference(reference_);
    ASSERT_FALSE(ref_.empty());
    DataAreaShape.ColumnsPerRow = 40;
  }
  void TearDown() override { DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow; }
  // The run's first error line ("" when none).
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;

 private:
  const char* reference_;
};

}  // namespace tbk::testing
