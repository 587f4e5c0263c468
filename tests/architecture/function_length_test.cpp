// The length of the engine's functions: a function of fsrc/ runs to at most kLongestFunction
// lines, from the first line of its signature to its closing brace. The sources are read from
// TBK_SOURCE_DIR. A function definition is recognised by the layout the formatter gives it: a
// signature that begins in the first column and ends in "{", a body that ends with a "}" alone
// in the first column. The functions still over the limit are listed in long_functions.txt
// beside this test, and the list only shrinks: a function over the limit that is not listed
// fails, and so does a listed one that is no longer over it. The longest is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLongestFunction = 200;

struct Function {
  std::string file;  // repository-relative
  std::string name;
  int first_line = 0;
  int lines = 0;
};

bool StartsWithAny(const std::string& line, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (line.rfind(w, 0) == 0) return true;
  return false;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The identifier before the first "(" of a signature ("Class::Name" kept whole).
std::string NameOf(const std::string& signature) {
  const auto paren = signature.find('(');
  if (paren == std::string::npos) return "?";
  auto end = paren;
  while (end > 0 && signature[end - 1] == ' ') --end;
  auto begin = end;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(signature[begin - 1])) != 0 ||
                       signature[begin - 1] == '_' || signature[begin - 1] == ':' ||
                       signature[begin - 1] == '~'))
    --begin;
  return signature.substr(begin, end - begin);
}

std::vector<Function> FunctionsOf(const fs::path& path, const std::string& relative) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<Function> found;
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    if (l.empty() || !(std::isalpha(static_cast<unsigned char>(l[0])) != 0 || l[0] == '_') ||
        StartsWithAny(l, {"struct ", "class ", "enum ", "union ", "namespace", "using ", "typedef",
                          "static_assert", "extern ", "template"}))
      continue;
    // The signature: this line and its continuations, up to "{" (a definition) or ";".
    std::string signature = l;
    int j = i;
    auto ends = [&](int k) {
      const std::string t = Trimmed(lines[static_cast<std::size_t>(k)]);
      return !t.empty() && (t.back() == '{' || t.back() == ';');
    };
    while (!ends(j) && j + 1 < n && j - i < 12)
      signature += " " + Trimmed(lines[static_cast<std::size_t>(++j)]);
    const std::string tail = Trimmed(lines[static_cast<std::size_t>(j)]);
    if (tail.empty() || tail.back() != '{' || signature.find('(') == std::string::npos ||
        Trimmed(signature).ends_with("= {"))
      continue;
    int k = j + 1;
    while (k < n && lines[static_cast<std::size_t>(k)] != "}") ++k;
    found.push_back({relative, NameOf(signature), i + 1, k - i + 1});
    i = k;
  }
  return found;
}

std::vector<Function> EngineFunctions() {
  const fs::path root(TBK_SOURCE_DIR);
  std::vector<Function> all;
  for (const auto& entry : fs::recursive_directory_iterator(root / "fsrc")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    for (Function& f : FunctionsOf(entry.path(), relative)) all.push_back(std::move(f));
  }
  return all;
}

std::set<std::pair<std::string, std::string>> ListedFunctions() {
  std::set<std::pair<std::string, std::string>> listed;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/architecture/long_functions.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, name;
    if (fields >> file >> name) listed.insert({file, name});
  }
  return listed;
}

TEST(FunctionLength, NoFunctionRunsOverTheLimitUnlessListed) {
  const std::vector<Function> all = EngineFunctions();
  ASSERT_GT(all.size(), 1000u) << "the sources were not found under " << TBK_SOURCE_DIR;
  const auto listed = ListedFunctions();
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

}  // namespace
