// Damaged files: every worksheet and package fixture, cut at many lengths and with seeded
// byte changes, read by READ in several forms (plain, a label column, by variables, into a
// matrix, with a recode). Each run ends in success or in numbered errors, never in a read
// past a buffer or a store outside the area (the sanitizer build runs the same cases), and
// leaves the data area's shape words within their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  const std::filesystem::path dir = std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".xls" || ext == ".wk1" || ext == ".dif" || ext == ".dta")
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(ReadHarness::Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lengths a file is cut to: every length of its first 64 bytes, then about 40 more.
std::vector<std::size_t> CutLengths(std::size_t size) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < std::min<std::size_t>(size, 64); ++n) lengths.push_back(n);
  for (std::size_t n = 64; n < size; n += std::max<std::size_t>(1, size / 40)) lengths.push_back(n);
  if (size > 0) lengths.push_back(size - 1);
  return lengths;
}

const char* const kForms[] = {
    "READ;FILE=%$",
    "READ;LABELS=1;FILE=%$",
    "READ;BYVARIABLES;NOBS=3;FILE=%$",
    "READ;MATRIX=M;NOBS=4;FILE=%$",
    "READ;RECODE(X1(A=1,NA=2));FILE=%$",
};

class DamagedFiles : public ::testing::Test {
 protected:
  DamagedFiles() : h_(200000) {}

  // One READ of content under the file's own extension; the workspace is fresh each time.
  void ReadOnce(const std::string& fixture, const std::string& content, int form) {
    ResetWorkspace();
    ResetObservationLabelTable();
    h_.bridge.Clear();
    const std::string ext = fixture.substr(fixture.rfind('.'));
    const std::string path = h_.Write("damaged" + ext, content);
    std::string command = kForms[form % std::size(kForms)];
    command.replace(command.find('%'), 1, path);
    h_.Run(command);
    const DataAreaShapeRecord& shape = DataAreaShape;
    ASSERT_GE(shape.VariableCount, 0) << fixture;
    ASSERT_LE(shape.VariableCount, shape.ColumnsPerRow) << fixture;
    ASSERT_LE(static_cast<std::int64_t>(shape.ActiveRowCount) * shape.ColumnsPerRow,
              shape.CellCount)
        << fixture;
    ASSERT_GE(shape.DataRowMark, 1) << fixture;
    ASSERT_LE(shape.DataRowMark, shape.ActiveRowCount + 1) << fixture;
    ASSERT_LE(shape.SampleCount, shape.ActiveRowCount) << fixture;
    ASSERT_LE(ObservationLabelTable.count, ObservationLabelTable.capacity) << fixture;
    ++runs_;
    if (!h_.Errors().empty()) ++refused_;
  }

  ReadHarness h_;
  int runs_ = 0;
  int refused_ = 0;
};

TEST_F(DamagedFiles, CutFilesEndInAStatus) {
  for (const std::string& fixture : Fixtures()) {
    const std::string bytes = FixtureBytes(fixture);
    int form = 0;
    for (std::size_t n : CutLengths(bytes.size())) ReadOnce(fixture, bytes.substr(0, n), form++);
  }
  EXPECT_GT(refused_, runs_ / 2);  // most cut files are refused
}

TEST_F(DamagedFiles, ChangedBytesEndInAStatus) {
  std::mt19937 random(20260421);
  for (const std::string& fixture : Fixtures()) {
    const std::string bytes = FixtureBytes(fixture);
    if (bytes.empty()) continue;
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    std::uniform_int_distribution<int> changes(1, 4);
    for (int variant = 0; variant < 30; ++variant) {
      std::string changed = bytes;
      for (int k = changes(random); k > 0; --k)
        changed[position(random)] = static_cast<char>(value(random));
      ReadOnce(fixture, changed, variant);
    }
  }
  EXPECT_GT(runs_, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
