// The control nesting of the engine's functions: inside a function of fsrc/, control
// statements (if/else, for, while, do, switch, try/catch) nest at most kDeepestNesting deep.
// The depth of a function is the largest number of control statements around any statement
// of its body, so a loop in a loop in an if is 3 deep. An "else if" continues its chain at the
// depth of the first "if"; a plain block adds no level; a statement without braces after a
// control statement counts as its body all the same. A lambda's body, and the member
// functions of a class declared inside the function, continue at the depth where they are
// written and do not start again from nothing: they are read as part of the function, and
// moving a loop into a lambda does not make the function shallower.
//
// The functions are those the length test finds (source_functions.h). Their bodies are read
// as tokens: comments, string and character literals (raw strings included), digit
// separators and preprocessor lines (with their continuations) are passed over, so a brace or
// a keyword in any of them is not counted. The functions still too deep are listed in
// deep_functions.txt beside this test, and the list only shrinks: a function too deep that is
// not listed fails, and so does a listed one that is no longer too deep. The deepest is
// reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/architecture/source_functions.h"

namespace TBK_TEST_FILE {

using tbk::architecture::Function;
using tbk::architecture::SourceFile;

constexpr int kDeepestNesting = 4;

bool IsIdentifierStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The position after the literal that opens at text[i] with the quote q (a backslash escapes
// the next character; a literal ends at its line's end if it is not closed).
std::size_t AfterQuoted(std::string_view text, std::size_t i, char q) {
  const std::size_t n = text.size();
  for (++i; i < n; ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == q) {
      return i + 1;
    } else if (text[i] == '\n') {
      return i;
    }
  }
  return n;
}

// The position after the raw string whose opening quote is text[i]: R"delim( ... )delim".
std::size_t AfterRawString(std::string_view text, std::size_t i) {
  const std::size_t open = text.find('(', i);
  if (open == std::string_view::npos) return text.size();
  const std::string close = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
  const std::size_t end = text.find(close, open + 1);
  return end == std::string_view::npos ? text.size() : end + close.size();
}

// The position after the preprocessor line that starts at text[i], with its continuations.
std::size_t AfterPreprocessorLine(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  while (i < n && text[i] != '\n') {
    if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      i += text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n' ? 3 : 2;
    } else if (text.substr(i, 2) == "/*") {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else {
      ++i;
    }
  }
  return i;
}

// The tokens of a piece of source: identifiers, "::", and single punctuation characters; a
// literal (number, string, character) is one token "0".
std::vector<std::string_view> Tokens(std::string_view text) {
  static constexpr std::string_view kLiteral = "0";
  std::vector<std::string_view> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool line_start = true;  // nothing but blanks since the last line break
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '#' && line_start) {
      i = AfterPreprocessorLine(text, i);
    } else if (c == '/' && next == '/') {
      i = AfterPreprocessorLine(text, i);  // a line comment runs on over a continuation too
    } else if (c == '/' && next == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else {
      line_start = false;
      if (IsIdentifierStart(c)) {
        std::size_t e = i + 1;
        while (e < n && IsIdentifierChar(text[e])) ++e;
        const std::string_view word = text.substr(i, e - i);
        const bool quote_follows = e < n && (text[e] == '"' || text[e] == '\'');
        if (quote_follows && text[e] == '"' &&
            (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
          out.push_back(kLiteral);
          i = AfterRawString(text, e);
        } else if (quote_follows && (word == "u8" || word == "u" || word == "U" || word == "L")) {
          i = e;  // the encoding prefix of the literal that follows
        } else {
          out.push_back(word);
          i = e;
        }
      } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                 (c == '.' && std::isdigit(static_cast<unsigned char>(next)) != 0)) {
        std::size_t e = i + 1;
        while (e < n) {
          const char d = text[e];
          const char before = text[e - 1];
          if (IsIdentifierChar(d) || d == '.' ||
              (d == '\'' && e + 1 < n && IsIdentifierChar(text[e + 1])) ||
              ((d == '+' || d == '-') &&
               (before == 'e' || before == 'E' || before == 'p' || before == 'P')))
            ++e;
          else
            break;
        }
        out.push_back(kLiteral);
        i = e;
      } else if (c == '"' || c == '\'') {
        out.push_back(kLiteral);
        i = AfterQuoted(text, i, c);
      } else if (c == ':' && next == ':') {
        out.push_back(text.substr(i, 2));
        i += 2;
      } else {
        out.push_back(text.substr(i, 1));
        ++i;
      }
    }
  }
  return out;
}

// Reads the statements of a body and keeps the deepest nesting of control statements met.
class NestingReader {
 public:
  explicit NestingReader(std::vector<std::string_view> tokens) : t_(std::move(tokens)) {}

  int Deepest() {
    while (p_ < t_.size()) {
      if (Is("}")) {
        ++p_;  // a brace left over (an unbalanced preprocessor branch): passed over
        continue;
      }
      Statement(0);
    }
    return deepest_;
  }

 private:
  bool Is(std::string_view s) const { return p_ < t_.size() && t_[p_] == s; }

  static bool IsControl(std::string_view w) {
    return w == "if" || w == "else" || w == "for" || w == "while" || w == "do" || w == "switch" ||
           w == "try" || w == "catch";
  }

  // One statement with depth control statements around it.
  void Statement(int depth) {
    if (p_ >= t_.size()) return;
    const std::string_view w = t_[p_];
    if (w == "{") {
      ++p_;
      Block(depth);
    } else if (w == "if") {
      If(depth);
    } else if (w == "for" || w == "while" || w == "switch") {
      ++p_;
      Parenthesised(depth);
      Body(depth);
    } else if (w == "do") {
      ++p_;
      Body(depth);
      if (Is("while")) {
        ++p_;
        Parenthesised(depth);
      }
      if (Is(";")) ++p_;
    } else if (w == "try") {
      ++p_;
      Body(depth);
      while (Is("catch")) {
        ++p_;
        Parenthesised(depth);
        Body(depth);
      }
    } else if (w == "else" || w == "catch") {
      ++p_;  // out of place: passed over
    } else {
      Simple(depth);
    }
  }

  // The statement a control statement at depth governs: one level deeper.
  void Body(int depth) {
    deepest_ = std::max(deepest_, depth + 1);
    Statement(depth + 1);
  }

  void If(int depth) {
    ++p_;
    if (Is("!")) ++p_;  // if !consteval
    if (Is("constexpr") || Is("consteval")) ++p_;
    Parenthesised(depth);
    Body(depth);
    if (!Is("else")) return;
    ++p_;
    if (Is("if"))
      If(depth);
    else
      Body(depth);
  }

  // A parenthesised head, to its matching ")"; a brace inside (a lambda's body) is a block at
  // depth.
  void Parenthesised(int depth) {
    if (!Is("(")) return;
    ++p_;
    int level = 1;
    while (p_ < t_.size() && level > 0) {
      const std::string_view t = t_[p_];
      if (t == "{") {
        ++p_;
        Block(depth);
        continue;
      }
      if (t == "}") return;  // unbalanced: left to the enclosing block
      if (t == "(") ++level;
      if (t == ")") --level;
      ++p_;
    }
  }

  // Statements up to the closing brace, which is taken.
  void Block(int depth) {
    while (p_ < t_.size()) {
      if (Is("}")) {
        ++p_;
        return;
      }
      Statement(depth);
    }
  }

  // A declaration, expression or label, up to its ";" (taken), or up to a "}" or a control
  // keyword outside brackets (a label's statement, left to be read). A brace inside is a
  // block at depth: a lambda's body, a local class, or an initialiser (read as statements
  // without control, which adds nothing).
  void Simple(int depth) {
    int level = 0;
    const std::size_t start = p_;
    while (p_ < t_.size()) {
      const std::string_view t = t_[p_];
      if (t == "{") {
        ++p_;
        Block(depth);
        continue;
      }
      if (t == "}") return;
      if (level == 0 && t == ";") {
        ++p_;
        return;
      }
      if (level == 0 && p_ > start && IsControl(t)) return;
      if (t == "(" || t == "[") ++level;
      if ((t == ")" || t == "]") && level > 0) --level;
      ++p_;
    }
  }

  std::vector<std::string_view> t_;
  std::size_t p_ = 0;
  int deepest_ = 0;
};

int ControlDepth(std::string_view body) {
  return NestingReader(Tokens(body)).Deepest();
}

struct Measured {
  const Function* function = nullptr;
  int depth = 0;
};

TEST(FunctionNesting, NoFunctionNestsDeeperThanTheLimitUnlessListed) {
  const std::vector<SourceFile> sources = tbk::architecture::EngineSources();
  std::vector<Measured> measured;
  for (const SourceFile& source : sources)
    for (const Function& f : source.functions)
      measured.push_back({&f, ControlDepth(tbk::architecture::BodyOf(source, f))});
  ASSERT_GT(measured.size(), 1000u) << "the sources were not found under " << TBK_SOURCE_DIR;
  const auto listed = tbk::architecture::ListedFunctions("deep_functions.txt");
  std::set<std::pair<std::string, std::string>> still_deep;
  for (const Measured& m : measured) {
    if (m.depth <= kDeepestNesting) continue;
    const Function& f = *m.function;
    still_deep.insert({f.file, f.name});
    EXPECT_TRUE(listed.count({f.file, f.name}) == 1)
        << f.file << ":" << f.first_line << ": " << f.name << " nests control statements "
        << m.depth << " deep (at most " << kDeepestNesting
        << "): move the inner loops into named functions";
  }
  for (const auto& [file, name] : listed)
    EXPECT_TRUE(still_deep.count({file, name}) == 1)
        << file << " " << name << " no longer nests deeper than " << kDeepestNesting
        << ": take it off tests/architecture/deep_functions.txt";
  std::stable_sort(measured.begin(), measured.end(),
                   [](const Measured& a, const Measured& b) { return a.depth > b.depth; });
  std::printf("deepest functions (control nesting, at most %d):\n", kDeepestNesting);
  for (std::size_t i = 0; i < measured.size() && i < 10; ++i)
    std::printf("  %d  %s (%s:%d)\n", measured[i].depth, measured[i].function->name.c_str(),
                measured[i].function->file.c_str(), measured[i].function->first_line);
  std::printf("%zu functions deeper than %d\n", still_deep.size(), kDeepestNesting);
}

// The reader on small bodies: what counts as a level, what continues one, and what is not
// code at all.
TEST(FunctionNesting, TheReaderCountsControlLevels) {
  const struct {
    const char* body;
    int depth;
  } cases[] = {
      {"int a = 1;\nreturn a;\n", 0},
      {"if (a) {\n  for (;;) {\n    x();\n  }\n}\n", 2},
      // An "else if" chain is one level; its last branch holds the loop.
      {"if (a) {\n} else if (b) {\n} else if (c) {\n  while (x) {\n  }\n} else {\n}\n", 2},
      // Bodies without braces.
      {"if (a) for (;;) while (b) ++x;\nelse y();\n", 3},
      {"if (a) x(); else for (;;) y();\n", 2},
      {"do {\n  switch (x) {\n    case 1: if (y) break;\n    default: {\n      z();\n    }\n  }\n} "
       "while (z);\n",
       3},
      {"try {\n  f();\n} catch (const E& e) {\n  if (a) {\n  }\n}\n", 2},
      // if constexpr, an init-statement, a range over a braced list.
      {"if constexpr (A) {\n  for (int v : {1, 2}) {\n    if (auto k = v; k) g();\n  }\n}\n", 3},
      // Lambdas continue at the depth where they are written, in a call or a declaration.
      {"auto f = [&](int k) {\n  for (;;) {\n    if (k) {\n    }\n  }\n};\n"
       "Sum(n, [&](int a) {\n  while (a) {\n  }\n  return 0;\n});\n",
       2},
      {"for (;;) {\n  Each(v, [&](int a) {\n    if (a) {\n      while (b) {\n      }\n    }\n  "
       "});\n}\n",
       3},
      // A lambda in a condition is written at the depth of its if, not inside its body.
      {"if (std::any_of(b, e, [](int x) { if (x) return true; return false; })) {\n}\n", 1},
      {"while (a) {\n  if (std::any_of(b, e, [](int x) { for (;;) {} })) {\n  }\n}\n", 2},
      // A local class's member functions.
      {"struct Local {\n  int F() {\n    if (a) {\n    }\n    return 0;\n  }\n};\nif (b) {\n}\n",
       1},
      // Braces and keywords in comments, literals and preprocessor lines are not code.
      {"// if (a) { for\n"
       "const char* s = \"if ( { for \\\" while {\";\n"
       "char c = '{';\n"
       "char q = '\\'';\n"
       "/* while ( {\n   for */\n"
       "auto r = R\"x(if ( { )\" for { )x\";\n"
       "auto u = u8\"{\";\n"
       "int n = 1'000'000;\n"
       "double e = 1e-5;\n"
       "#define LOOP for (;;) { \\\n  if (x) {\n"
       "#if defined(A) // {\n"
       "#endif\n"
       "return n;\n",
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(ControlDepth(c.body), c.depth) << c.body;
}

// The shared finder hands the reader a function's body only: a signature over two lines and
// the braces around the body do not count, and two functions are measured apart.
TEST(FunctionNesting, BodiesComeFromTheSharedFinder) {
  SourceFile source;
  source.relative = "sample.cpp";
  source.lines = {"namespace tbk {",
                  "int Deep(int a,",
                  "         int b) {",
                  "  for (int i = 0; i < a; ++i) {",
                  "    if (b) {",
                  "      while (b) --b;",
                  "    }",
                  "  }",
                  "  return b;",
                  "}",
                  "void Flat() {",
                  "  Call();",
                  "}",
                  "}  // namespace tbk"};
  source.functions = tbk::architecture::FunctionsOf(source.lines, source.relative);
  ASSERT_EQ(source.functions.size(), 2u);
  EXPECT_EQ(ControlDepth(tbk::architecture::BodyOf(source, source.functions[0])), 3);
  EXPECT_EQ(ControlDepth(tbk::architecture::BodyOf(source, source.functions[1])), 0);
}

}  // namespace TBK_TEST_FILE
