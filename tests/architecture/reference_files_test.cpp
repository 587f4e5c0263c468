// Every file of reference values under tests/oracle (the .txt files an R or Python script
// wrote, or a test wrote for a script to read) opens with a "#" line saying how it was made:
// which script, which package. The readers of these files pass over "#" lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

TEST(ReferenceFiles, EachOpensWithTheLineSayingHowItWasMade) {
  const fs::path root = fs::path(TBK_SOURCE_DIR) / "tests" / "oracle";
  ASSERT_TRUE(fs::is_directory(root));
  std::vector<std::string> bare;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    std::string first;
    std::getline(in, first);
    if (first.empty() || first[0] != '#') bare.push_back(fs::relative(entry.path(), root).string());
  }
  EXPECT_TRUE(bare.empty()) << "reference files without their opening \"#\" line: " << [&] {
    std::string list;
    for (const auto& name : bare) list += "\n  " + name;
    return list;
  }();
}

}  // namespace TBK_TEST_FILE
