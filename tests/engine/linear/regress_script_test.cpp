// Whole REGRESS runs from command files: each tests/engine/scripts/NAME.tbk runs, on a data
// set placed in the data area, through the command loop with REGRESS and the model pre-scan
// installed, and the window lines from the first echoed command on are compared with NAME.expected,
// whose numbers were checked against R (tests/oracle/linear/make_linear_oracle.R).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RunScript(const std::string& name, const std::string& data) {
  testing::RegressHarness h;
  if (!data.empty()) testing::RegressHarness::LoadCsv(data);
  const std::string dir = std::string(TBK_SOURCE_DIR) + "/tests/engine/scripts/";
  h.Run(ReadText(dir + name + ".tbk"));
  std::string out;
  bool started = false;
  for (const std::string& line : h.Lines()) {
    if (line.rfind("|-> ", 0) == 0) started = true;
    if (started) out += line + "\n";
  }
  return out;
}

TEST(RegressScript, MtcarsWholeRun) {
  const std::string actual = RunScript("regress_mtcars", "numerics/mtcars.csv");
  const std::string expected =
      ReadText(std::string(TBK_SOURCE_DIR) + "/tests/engine/scripts/regress_mtcars.expected");
  EXPECT_EQ(actual, expected) << actual;
}

// The same data read in-stream by READ: the command file as the batch runner would run it.
TEST(RegressScript, InstreamWholeRun) {
  const std::string actual = RunScript("regress_instream", "");
  const std::string expected =
      ReadText(std::string(TBK_SOURCE_DIR) + "/tests/engine/scripts/regress_instream.expected");
  EXPECT_EQ(actual, expected) << actual;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
