// Reading the reference files under tests/oracle: each opens with "#" lines saying how it was
// made, which a reader of bare numbers must pass over.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tbk::testing {

// text without its lines that begin with "#".
inline std::string WithoutCommentLines(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] != '#') kept += line + "\n";
  return kept;
}

// The file at path without its "#" lines ("" when it cannot be read).
inline std::string ReferenceText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return WithoutCommentLines(text.str());
}

}  // namespace tbk::testing
