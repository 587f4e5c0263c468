// The desktop tests' program: every test file of tests/gui registers its Qt Test class under its
// file's name; `tbk_gui_tests NAME [Qt Test options]` runs that one class as a program of its
// own would (an application object made first, 96 dpi, the class, then QTest::qExec).
// Without a name, or with one that no file registered, it lists the names and fails.
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/gui_test_support.h"

namespace tbk::testing {
namespace {

std::map<std::string, GuiTestFactory>& Registry() {
  static std::map<std::string, GuiTestFactory> tests;
  return tests;
}

// "./tests/gui/shell/grid_view_test.cpp" -> "grid_view_test".
std::string TestName(const std::string& source_file) {
  const auto slash = source_file.find_last_of("/\\");
  std::string name = slash == std::string::npos ? source_file : source_file.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

bool RegisterGuiTest(const char* source_file, GuiTestFactory make) {
  Registry()[TestName(source_file)] = make;
  return true;
}

}  // namespace tbk::testing

int main(int argc, char** argv) {
  const auto& tests = tbk::testing::Registry();
  const auto found = argc > 1 ? tests.find(argv[1]) : tests.end();
  if (found == tests.end()) {
    std::fprintf(stderr, "usage: %s TEST [Qt Test options]; the tests:\n", argv[0]);
    for (const auto& [name, make] : tests) std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
  }
  // Qt Test reads the options after the test's name as its own.
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);
  int count = static_cast<int>(args.size());
  QApplication app(count, args.data());
  app.setAttribute(Qt::AA_Use96Dpi, true);
  const std::unique_ptr<QObject> test = found->second();
  return QTest::qExec(test.get(), count, args.data());
}
