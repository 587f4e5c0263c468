// The test files of a folder are compiled in batches, one translation unit a batch (the
// folder's test executable in CMakeLists.txt; the desktop tests' one program likewise). An
// anonymous namespace would be shared by every file of its batch, so two files' helpers of one
// name would clash, or one would quietly take the other's overload; each test file keeps its
// helpers in `namespace TBK_TEST_FILE`, which the build names after the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

TEST(TestBatches, NoBatchedTestFileOpensAnAnonymousNamespace) {
  const fs::path root = fs::path(TBK_SOURCE_DIR) / "tests";
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    const std::string relative = fs::relative(entry.path(), root).string();
    if (!entry.is_regular_file()) continue;
    if (name.size() < 9 || name.compare(name.size() - 9, 9, "_test.cpp") != 0) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.rfind("namespace {", 0) == 0) found.push_back(relative + ":" + std::to_string(n));
    }
  }
  EXPECT_TRUE(found.empty()) << "anonymous namespaces in batched test files (use namespace "
                                "TBK_TEST_FILE): "
                             << [&] {
                                  std::string list;
                                  for (const auto& place : found) list += "\n  " + place;
                                  return list;
                                }();
}

}  // namespace TBK_TEST_FILE
