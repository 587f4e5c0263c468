// The function finder of the architecture tests (see source_functions.h).
#include "tests/architecture/source_functions.h"

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace tbk::architecture {

namespace fs = std::filesystem;

namespace {

// `rfind` with position 0 can match only at the start of the line, so a word further along does
// not count.
bool StartsWithAny(const std::string& line, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (line.rfind(w, 0) == 0) return true;
  return false;
}

std::string Trimmed(const std::string& s) {
  // An all-blank string has no first kept character, so `b` must be tested before `e - b + 1` is
  // used.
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
  // Walks back from the parenthesis over identifier characters, colons and "~", so "void
  // Foo::Bar(int x) {" yields "Foo::Bar" and the return type stays behind the space.
  auto begin = end;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(signature[begin - 1])) != 0 ||
                       signature[begin - 1] == '_' || signature[begin - 1] == ':' ||
                       signature[begin - 1] == '~'))
    --begin;
  return signature.substr(begin, end - begin);
}

// A file that cannot be opened gives an empty list, with no error raised.
std::vector<std::string> LinesOf(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

std::vector<Function> FunctionsOf(const std::vector<std::string>& lines,
                                  const std::string& relative) {
  std::vector<Function> found;
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    // Indented lines, braces, comments and preprocessor lines fail the first-column test; the word
    // list drops declarations that pass it but open no function.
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
    // Takes in at most 12 continuation lines, joined by single spaces so that `NameOf` sees one
    // line.
    while (!ends(j) && j + 1 < n && j - i < 12)
      signature += " " + Trimmed(lines[static_cast<std::size_t>(++j)]);
    const std::string tail = Trimmed(lines[static_cast<std::size_t>(j)]);
    // Passes over prototypes, brace-initialized tables ("= {") and anything without a parameter
    // list.
    if (tail.empty() || tail.back() != '{' || signature.find('(') == std::string::npos ||
        Trimmed(signature).ends_with("= {"))
      continue;
    int k = j + 1;
    while (k < n && lines[static_cast<std::size_t>(k)] != "}") ++k;
    found.push_back({relative, NameOf(signature), i + 1, k - i + 1, j + 2});
    // Resumes after the closing brace, so body lines are never taken for signatures.
    i = k;
  }
  return found;
}

std::vector<Function> FunctionsOf(const fs::path& path, const std::string& relative) {
  return FunctionsOf(LinesOf(path), relative);
}

std::vector<SourceFile> EngineSources() {
  const fs::path root(TBK_SOURCE_DIR);
  std::vector<SourceFile> all;
  for (const auto& entry : fs::recursive_directory_iterator(root / "fsrc")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    SourceFile source;
    // Forward slashes on every platform keep these names comparable with the paths written in the
    // lists.
    source.relative = fs::relative(entry.path(), root).generic_string();
    source.lines = LinesOf(entry.path());
    source.functions = FunctionsOf(source.lines, source.relative);
    all.push_back(std::move(source));
  }
  return all;
}

std::set<std::pair<std::string, std::string>> ListedFunctions(const std::string& list) {
  std::set<std::pair<std::string, std::string>> listed;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/architecture/" + list);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, name;
    // A line with fewer than two fields is dropped, and text after the second is ignored.
    if (fields >> file >> name) listed.insert({file, name});
  }
  return listed;
}

// `f` must come from this same `source`, since its line numbers index `source.lines`. An empty
// body gives an empty string.
std::string BodyOf(const SourceFile& source, const Function& f) {
  std::string body;
  const int last = f.first_line + f.lines - 1;  // the closing brace's line, from 1
  for (int line = f.body_line; line < last; ++line) {
    body += source.lines[static_cast<std::size_t>(line) - 1];
    body += '\n';
  }
  return body;
}

}  // namespace tbk::architecture
