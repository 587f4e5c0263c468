// The length of the engine's functions: a function of fsrc/ runs to at most kLongestFunction
// lines, from the first line of its signature to its closing brace. The sources are read from
// TBK_SOURCE_DIR. A function definition is recognised by the layout the formatter gives it: a
// signature that begins in the first column and ends in "{", a body that ends with a "}" alone
// in the first column. The functions still over the limit are listed in long_functions.txt
// beside this test, and the list only shrinks: a function over the limit that is not listed
// fails, and so does a listed one that is no longer over it. The longest is reported. A file of
// fsrc/ holds at most kLongestFile lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/architecture/source_functions.h"

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;
using tbk::architecture::Function;
using tbk::architecture::FunctionsOf;

constexpr int kLongestFunction = 200;
constexpr std::size_t kLongestFile = 1200;

std::vector<Function> EngineFunctions() {
  std::vector<Function> all;
  for (auto& source : tbk::architecture::EngineSources())
    for (Function& f : source.functions) all.push_back(std::move(f));
  return all;
}

TEST(FunctionLength, NoFunctionRunsOverTheLimitUnlessListed) {
  const std::vector<Function> all = EngineFunctions();
  ASSERT_GT(all.size(), 1000u) << "the sources were not found under " << TBK_SOURCE_DIR;
  const auto listed = tbk::architecture::ListedFunctions("long_functions.txt");
  std::set<std::pair<std::string, std::string>> still_long;
  const Function* longest = &all.front();
  for (const Function& f : all) {
    if (f.lines > longest->lines) longest = &f;
    if (f.lines <= kLongestFunction) continue;
    still_long.insert({f.file, f.name});
    EXPECT_TRUE(listed.count({f.file, f.name}) == 1)
        << f.file << ":" << f.first_line << ": " << f.name << " runs " << f.lines
        << " lines (at most " << kLongestFunction << "): cut it along its stages";
  }
  for (const auto& [file, name] : listed)
    EXPECT_TRUE(still_long.count({file, name}) == 1)
        << file << " " << name << " is no longer over " << kLongestFunction
        << " lines: take it off tests/architecture/long_functions.txt";
  std::printf("longest function: %s (%s:%d), %d lines; %zu over %d lines\n", longest->name.c_str(),
              longest->file.c_str(), longest->first_line, longest->lines, still_long.size(),
              kLongestFunction);
}

// A larger file is cut along its stages (options, set-up, fit, reports, keep), so that a reader
// sees a command's stages one file each.
TEST(FileLength, NoEngineFileRunsOverTheLimit) {
  const auto sources = tbk::architecture::EngineSources();
  ASSERT_GT(sources.size(), 500u) << "the sources were not found under " << TBK_SOURCE_DIR;
  for (const auto& source : sources)
    EXPECT_LE(source.lines.size(), kLongestFile)
        << source.relative << " holds " << source.lines.size() << " lines (at most " << kLongestFile
        << "): cut it along its stages";
}

// The scanner itself, on a small source: a definition over several lines, a declaration, a
// table initialiser and a struct are told apart.
TEST(FunctionLength, TheScannerFindsDefinitionsOnly) {
  const fs::path file = fs::temp_directory_path() / "tbk_function_length_sample.cpp";
  {
    std::ofstream out(file);
    out << "namespace tbk {\n"
           "struct Box {\n  int a = 0;\n};\n"
           "const int kTable[] = {\n  1, 2,\n};\n"
           "int Declared(int a);\n"
           "int Long(int a,\n         int b) {\n  if (a) {\n    return b;\n  }\n  return a;\n}\n"
           "void Box::Member() const {\n}\n"
           "}  // namespace tbk\n";
  }
  const std::vector<Function> f = FunctionsOf(file, "sample.cpp");
  fs::remove(file);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].name, "Long");
  EXPECT_EQ(f[0].first_line, 9);
  EXPECT_EQ(f[0].lines, 7);
  EXPECT_EQ(f[1].name, "Box::Member");
  EXPECT_EQ(f[1].lines, 2);
}

}  // namespace TBK_TEST_FILE
