// The function finder the architecture tests share: it finds the function definitions of the
// engine's sources by the layout the formatter gives them (a signature that begins in the
// first column and ends in "{", a body that ends with a "}" alone in the first column), and
// reads the lists of functions a test lets through (file, then name, one a line; "#" lines
// are comments).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tbk::architecture {

struct Function {
  std::string file;  // repository-relative
  std::string name;
  int first_line = 0;  // the first line of the signature, from 1
  int lines = 0;       // from the first line of the signature to the closing brace
  int body_line = 0;   // the line after the one that opens the body, from 1
};

// One source file: its lines and the functions defined in it.
struct SourceFile {
  std::string relative;  // repository-relative
  std::vector<std::string> lines;
  std::vector<Function> functions;
};

// The functions defined in the file at path, named by relative.
std::vector<Function> FunctionsOf(const std::vector<std::string>& lines,
                                  const std::string& relative);
std::vector<Function> FunctionsOf(const std::filesystem::path& path, const std::string& relative);

// Every .cpp file under fsrc/ of the sources at TBK_SOURCE_DIR, read once.
std::vector<SourceFile> EngineSources();

// The (file, name) pairs of tests/architecture/<list>.
std::set<std::pair<std::string, std::string>> ListedFunctions(const std::string& list);

// The lines of a function's body, between the line that opens it and its closing brace,
// joined by newlines.
std::string BodyOf(const SourceFile& source, const Function& f);

}  // namespace tbk::architecture
