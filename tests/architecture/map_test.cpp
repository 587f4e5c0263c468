// docs/ARCHITECTURE.md is a map a newcomer trusts, so what it says is checked here: its hook
// table names exactly the slots the dispatch layer assigns (and in which installer), every
// registration routine dispatch calls is named on it, every folder of fsrc/ and gui/ (and each
// room of gui/shell) has the README.md the map sends readers to, and the pages stay short enough to
// read (README.md under 12 KB, the map under 30 KB, no table cell over 600 characters), and the
// paths and code names the map and the READMEs quote are in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& item : items) list += "\n  " + item;
  return list;
}

// Slot ("Record.member") -> the installer functions that assign it. A slot is a member of a
// global record (its name starts with a capital) or of the dispatch table the installers call
// `t`; an index ([n]) is dropped, and members of local objects (inside lambdas) are not slots.
using Installs = std::map<std::string, std::set<std::string>>;

Installs InstalledSlots(const std::string& source) {
  static const std::regex function(R"(^(?:void|int|bool)\s+(Install\w*)\s*\()");
  static const std::regex assignment(R"(^\s*([A-Za-z_]\w*)((?:\.\w+)+)(?:\[[^\]]*\])?\s*=[^=])");
  Installs slots;
  std::string current;
  for (const auto& line : Lines(source)) {
    std::smatch m;
    if (std::regex_search(line, m, function)) current = m[1];
    if (!std::regex_search(line, m, assignment)) continue;
    std::string record = m[1];
    if (record == "t") record = "CommandDispatchTable";
    if (record.empty() || record[0] < 'A' || record[0] > 'Z') continue;
    slots[record + std::string(m[2])].insert(current);
  }
  return slots;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string body = row.substr(1);
  if (!body.empty() && body.back() == '|') body.pop_back();
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = body.find(" | ", start);
    cells.push_back(body.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  for (auto& cell : cells) {
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
  }
  return cells;
}

std::vector<std::string> CodeSpans(const std::string& text) {
  std::vector<std::string> spans;
  static const std::regex code("`([^`]*)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator();
       ++it)
    spans.push_back((*it)[1]);
  return spans;
}

// One row of the map's hook table: its slots (a span ".member" continues the record named
// before it) and its installer cell.
struct HookRow {
  std::vector<std::string> slots;
  std::string installers;
};

std::vector<HookRow> HookRows(const std::string& map) {
  std::vector<HookRow> rows;
  bool in_hooks = false;
  for (const auto& line : Lines(map)) {
    if (line.rfind("## ", 0) == 0) in_hooks = line == "## Hooks";
    if (!in_hooks || line.rfind("| ", 0) != 0) continue;
    const auto cells = Cells(line);
    if (cells.size() < 3 || cells[0].find('`') == std::string::npos) continue;
    HookRow row;
    std::string record;
    for (const auto& span : CodeSpans(cells[0])) {
      const std::size_t dot = span.find('.');
      if (dot == std::string::npos) continue;
      if (dot > 0) record = span.substr(0, dot);
      std::string member = span.substr(dot);
      member.erase(std::min(member.find('['), member.size()));  // ".general[n]"
      row.slots.push_back(record + member);
    }
    row.installers = cells[2];
    rows.push_back(row);
  }
  return rows;
}

// Every way the map's hook table and the installs disagree.
std::vector<std::string> HookTableFindings(const std::string& map, const Installs& installs) {
  std::vector<std::string> findings;
  std::map<std::string, const HookRow*> row_of;
  const auto rows = HookRows(map);
  for (const auto& row : rows)
    for (const auto& slot : row.slots) row_of[slot] = &row;
  for (const auto& [slot, functions] : installs) {
    const auto found = row_of.find(slot);
    if (found == row_of.end()) {
      findings.push_back(slot + ": installed but not in the map's hook table");
      continue;
    }
    const std::string& cell = found->second->installers;
    if (cell.rfind("none", 0) == 0) {
      findings.push_back(slot + ": the map says none installs it, but dispatch does");
      continue;
    }
    bool named = false;
    for (const auto& function : functions)
      named = named || cell.find(function) != std::string::npos;
    if (!named) {
      std::string list;
      for (const auto& function : functions) list += " " + function;
      findings.push_back(slot + ": installed in" + list + ", which its row does not name");
    }
  }
  for (const auto& [slot, row] : row_of)
    if (!installs.contains(slot) && row->installers.rfind("none", 0) != 0)
      findings.push_back(slot + ": in the map's hook table but installed nowhere");
  return findings;
}

// The registration routines (Register..., Declare...) the installers call.
std::set<std::string> RegistrationRoutines(const std::string& source) {
  static const std::regex call(R"(\b((?:Register|Declare)\w+)\s*[<(])");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), call);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

std::string DispatchSources() {
  std::string text;
  for (const auto& entry : fs::directory_iterator(fs::path(TBK_SOURCE_DIR) / "fsrc" / "dispatch"))
    if (entry.path().extension() == ".cpp") text += ReadText(entry.path());
  return text;
}

// The `quoted` names of a page outside its code blocks: paths (with a slash) and code names.
struct QuotedNames {
  std::set<std::string> paths;
  std::set<std::string> names;
};

QuotedNames NamesQuotedIn(const std::string& page) {
  static const std::regex fence(R"(```[\s\S]*?```)");
  static const std::regex quoted("`([^`\n]+)`");
  static const std::regex path(R"([\w./-]+/[\w./-]*)");
  static const std::regex name(R"([A-Za-z_]\w*(?:::\w+)*(?:\(\))?)");
  const std::string text = std::regex_replace(page, fence, "");
  QuotedNames found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted);
       it != std::sregex_iterator(); ++it) {
    const std::string item = (*it)[1];
    // Placeholders stand for any name: NAME, <family>, Xxx, a wildcard.
    if (item.find("NAME") != std::string::npos || item.find("Xxx") != std::string::npos ||
        item.find("...") != std::string::npos)
      continue;
    if (std::regex_match(item, path)) {
      found.paths.insert(item);
    } else if (std::regex_match(item, name)) {
      std::string last =
          item.substr(item.rfind(':') == std::string::npos ? 0 : item.rfind(':') + 1);
      if (last.ends_with("()")) last.resize(last.size() - 2);
      found.names.insert(last);
    }
  }
  return found;
}

// Every word of the sources, the build files included.
std::set<std::string> SourceWords() {
  const fs::path source(TBK_SOURCE_DIR);
  std::set<std::string> words;
  auto add = [&words](const std::string& text) {
    std::string word;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
      } else if (!word.empty()) {
        words.insert(word);
        word.clear();
      }
    }
  };
  for (const char* top : {"fsrc", "platform", "apps", "gui", "res", "tests"})
    for (const auto& entry : fs::recursive_directory_iterator(source / top))
      if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
        add(ReadText(entry.path()));
  add(ReadText(source / "CMakeLists.txt"));
  add(ReadText(source / "Makefile"));
  return words;
}

std::string Map() {
  return ReadText(fs::path(TBK_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
}

// Characters, not bytes: a UTF-8 continuation byte does not count.
std::size_t Characters(const std::string& text) {
  std::size_t n = 0;
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> LongCells(const std::string& text, std::size_t limit) {
  std::vector<std::string> found;
  const auto lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("|", 0) != 0) continue;
    for (const auto& cell : Cells(lines[i]))
      if (Characters(cell) > limit)
        found.push_back("line " + std::to_string(i + 1) + ": " + std::to_string(Characters(cell)) +
                        " characters: " + cell.substr(0, 60) + "...");
  }
  return found;
}

// ---- the parsers on small fixtures

const char* const kFixtureSource = R"(
void InstallLoop(CommandDispatchTableRecord& t) {
  t.prescan_model = &PrescanModelCommand;
  t.general[kVerbRead] = &RunRead;
  ProjectFileHooks = ProjectFileHooksRecord{};
  ProjectFileHooks.store_defaults = &StoreDefaults;
  Handovers.report = [](const Request& q) {
    c.outcome = q.outcome;
    return c.count == 2;
  };
}
void InstallOther() {
  Handovers.report = &Other;
}
)";

TEST(ArchitectureMap, InstallsAreReadWithTheirInstallers) {
  const Installs installs = InstalledSlots(kFixtureSource);
  const Installs expected = {
      {"CommandDispatchTable.prescan_model", {"InstallLoop"}},
      {"CommandDispatchTable.general", {"InstallLoop"}},
      {"ProjectFileHooks.store_defaults", {"InstallLoop"}},
      {"Handovers.report", {"InstallLoop", "InstallOther"}},
  };
  EXPECT_EQ(installs, expected);
}

TEST(ArchitectureMap, EachDisagreementWithTheInstallsIsNamed) {
  const Installs installs = {
      {"CommandDispatchTable.prescan_model", {"InstallLoop"}},
      {"CommandDispatchTable.after_model", {"InstallLoop"}},
      {"ProjectFileHooks.store_defaults", {"InstallFiles"}},
  };
  struct Case {
    const char* what;
    const char* table;
    std::vector<std::string> findings;
  };
  const std::string head =
      "## Hooks\n\n| hook | declared | installed | carries |\n|---|---|---|---|\n";
  const Case cases[] = {
      {"agreeing, with a continued record",
       "| `CommandDispatchTable.prescan_model`, `.after_model[n]` | x | `InstallLoop` | y |\n"
       "| `ProjectFileHooks.store_defaults` | x | `InstallFiles` | y |\n",
       {}},
      {"a slot missing from the map",
       "| `CommandDispatchTable.prescan_model` | x | `InstallLoop` | y |\n"
       "| `ProjectFileHooks.store_defaults` | x | `InstallFiles` | y |\n",
       {"CommandDispatchTable.after_model: installed but not in the map's hook table"}},
      {"a slot nobody installs, and one said to be uninstalled that nobody installs",
       "| `CommandDispatchTable.prescan_model`, `.after_model`, `.gone` | x | `InstallLoop` | y |\n"
       "| `ProjectFileHooks.store_defaults` | x | `InstallFiles` | y |\n"
       "| `Mimic.estimate` | x | none yet | y |\n",
       {"CommandDispatchTable.gone: in the map's hook table but installed nowhere"}},
      {"a slot said to be uninstalled that is installed",
       "| `CommandDispatchTable.prescan_model`, `.after_model` | x | `InstallLoop` | y |\n"
       "| `ProjectFileHooks.store_defaults` | x | none yet | y |\n",
       {"ProjectFileHooks.store_defaults: the map says none installs it, but dispatch does"}},
      {"the wrong installer",
       "| `CommandDispatchTable.prescan_model`, `.after_model` | x | `InstallLoop` | y |\n"
       "| `ProjectFileHooks.store_defaults` | x | `InstallLoop` | y |\n",
       {"ProjectFileHooks.store_defaults: installed in InstallFiles, which its row does not "
        "name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        HookTableFindings(head + c.table + "\n## Next\n| `Other.slot` | x | y | z |\n", installs),
        c.findings);
  }
}

TEST(ArchitectureMap, LongCellsAreFoundAndCountedInCharacters) {
  const std::string fine = "| " + std::string(600, 'a') + " | `x | y` |\n";
  EXPECT_TRUE(LongCells(fine, 600).empty());
  // 600 characters of two bytes each: within the limit.
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "\xC3\xA9";
  EXPECT_TRUE(LongCells("| " + accented + " | b |\n", 600).empty());
  EXPECT_EQ(LongCells("text\n| a | " + std::string(601, 'b') + " |\n", 600).size(), 1U);
}

// ---- the map and the folders as they are

TEST(ArchitectureMap, HookTableMatchesTheInstalledHooks) {
  const std::string map = Map();
  const Installs installs = InstalledSlots(DispatchSources());
  ASSERT_FALSE(installs.empty());
  ASSERT_FALSE(HookRows(map).empty());
  const auto findings = HookTableFindings(map, installs);
  EXPECT_TRUE(findings.empty()) << "docs/ARCHITECTURE.md's hook table:" << Joined(findings);
}

TEST(ArchitectureMap, NamesEveryRegistrationRoutineDispatchCalls) {
  const std::string map = Map();
  std::vector<std::string> missing;
  for (const auto& name : RegistrationRoutines(DispatchSources()))
    if (map.find("`" + name) == std::string::npos) missing.push_back(name);
  EXPECT_TRUE(missing.empty()) << "registration routines the map does not name:" << Joined(missing);
}

// Every folder of fsrc/ and gui/ has its README, and so has every room of gui/shell.
TEST(ArchitectureMap, EveryEngineAndDesktopFolderHasItsReadme) {
  std::vector<std::string> missing;
  const fs::path source(TBK_SOURCE_DIR);
  for (const char* folder : {"fsrc", "gui", "gui/shell"}) {
    const fs::path root = source / folder;
    ASSERT_TRUE(fs::is_directory(root));
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory() && !fs::exists(entry.path() / "README.md"))
        missing.push_back(fs::relative(entry.path(), source).generic_string());
  }
  EXPECT_TRUE(missing.empty()) << "folders without README.md:" << Joined(missing);
}

TEST(ArchitectureMap, PagesStayShortAndTableCellsReadable) {
  const fs::path source(TBK_SOURCE_DIR);
  struct Limit {
    fs::path path;
    std::uintmax_t bytes;
  };
  for (const auto& [path, bytes] : {Limit{source / "README.md", 12 * 1024},
                                    Limit{source / "docs" / "ARCHITECTURE.md", 30 * 1024}}) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_LT(fs::file_size(path), bytes) << path;
  }
  std::vector<fs::path> pages = {source / "README.md", source / "docs" / "ARCHITECTURE.md"};
  for (const char* top : {"fsrc", "gui"})
    for (const auto& entry : fs::recursive_directory_iterator(source / top))
      if (entry.path().filename() == "README.md") pages.push_back(entry.path());
  for (const auto& page : pages) {
    const auto cells = LongCells(ReadText(page), 600);
    EXPECT_TRUE(cells.empty()) << fs::relative(page, source).string()
                               << ": table cells over 600 characters:" << Joined(cells);
  }
}

// The map and the folder READMEs send readers to files and code by name; when code moves or is
// renamed, the page must move with it. A test program's name is made from its folder.
TEST(ArchitectureMap, QuotedPathsAndCodeNamesExist) {
  const fs::path source(TBK_SOURCE_DIR);
  std::vector<fs::path> pages = {source / "docs" / "ARCHITECTURE.md"};
  for (const char* top : {"fsrc", "gui"})
    for (const auto& entry : fs::recursive_directory_iterator(source / top))
      if (entry.path().filename() == "README.md") pages.push_back(entry.path());
  const std::set<std::string> words = SourceWords();
  std::vector<std::string> missing;
  for (const auto& page : pages) {
    const std::string where = fs::relative(page, source).string() + ": ";
    const QuotedNames quoted = NamesQuotedIn(ReadText(page));
    for (const auto& path : quoted.paths) {
      const std::string trimmed = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
      if (!fs::exists(source / trimmed) && !fs::exists(page.parent_path() / trimmed))
        missing.push_back(where + path);
    }
    for (const auto& name : quoted.names) {
      if (name.starts_with("tbk_test_") && fs::is_directory(source / "tests" / name.substr(9)))
        continue;
      if (!words.contains(name)) missing.push_back(where + name);
    }
  }
  EXPECT_TRUE(missing.empty()) << "quoted paths and names that are not in the tree:"
                               << Joined(missing);
}

}  // namespace TBK_TEST_FILE
