// The engine's mutable globals, read from the built libraries: nm lists every object a
// library defines with external linkage in its data or bss sections (a variable another file
// could name), and each must stand in tests/architecture/mutable_globals.txt with its owner
// folder and the reason it is not state passed down. A new global fails the test until it is
// listed (or made file-local, or passed down); a listed global that is gone fails it too, so
// the list stays the engine's own. File-local objects (static, anonymous namespace) are local
// symbols and do not count, nor do the compiler's own objects (guard variables, vtables,
// type information, exception-handling references).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

// The engine libraries the list covers (platform/ is a layer of adapters, not the engine).
const std::vector<std::string>& EngineLibraries() {
  static const std::vector<std::string> libraries = {
      "core",     "numerics", "data",    "estimation",   "linear",      "choice",
      "discrete", "count",    "limited", "duration",     "descriptive", "matrixcalc",
      "userfunc", "plotdata", "mixed",   "fixedeffects", "dispatch"};
  return libraries;
}

// The global one line of `nm -C --defined-only --format=sysv` names, or nothing. A line reads
// "name|value|class|type|size|line|section"; it names a mutable global when its class is B,
// D or V (an object with external linkage, weak included) or u (a unique global: an inline
// variable or a static member of a template) and its section is writable (.bss or .data,
// not .data.rel.ro, which holds constants the loader relocates). The name loses the engine's
// namespace and the ABI tag the compiler adds to std::string objects. The compiler's own
// objects (guard variables, exception-handling references) and the function-local statics of
// the libraries the engine includes (the standard library, Eigen, Boost) are not the engine's.
std::optional<std::string> GlobalOfNmLine(const std::string& line) {
  std::vector<std::size_t> bars;
  for (std::size_t p = line.size(); bars.size() < 6;) {
    p = p == 0 ? std::string::npos : line.rfind('|', p - 1);
    if (p == std::string::npos) return std::nullopt;
    bars.push_back(p);
  }
  const auto field = [&](std::size_t from, std::size_t to) {
    std::string f = line.substr(from, to - from);
    const std::size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
  };
  // bars[5] ends the name, bars[4] the value, bars[3] the class, ..., bars[0] the line.
  const std::string kind = field(bars[4] + 1, bars[3]);
  const std::string section = field(bars[0] + 1, line.size());
  if (kind != "B" && kind != "D" && kind != "V" && kind != "u") return std::nullopt;
  const bool writable = section.rfind(".bss", 0) == 0 ||
                        (section.rfind(".data", 0) == 0 && section.rfind(".data.rel.ro", 0) != 0);
  std::string name = field(0, bars[5]);
  if (!writable) return std::nullopt;
  for (const char* other :
       {"DW.ref.", "guard variable for ", "std::", "Eigen::", "boost::", "__gnu"})
    if (name.rfind(other, 0) == 0) return std::nullopt;
  if (name.rfind("tbk::", 0) == 0) name.erase(0, 5);
  for (std::size_t tag; (tag = name.find("[abi:cxx11]")) != std::string::npos;) name.erase(tag, 11);
  return name;
}

struct Listed {
  std::string owner;
  std::string reason;
};

// The list: "name | owner folder | reason" a line; "#" lines and blank lines are comments.
// A line of another form is reported in faults.
std::map<std::string, Listed> ReadList(std::istream& in, std::vector<std::string>& faults) {
  std::map<std::string, Listed> listed;
  std::string line;
  const auto trim = [](std::string s) {
    const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t bar1 = line.find('|');
    const std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
    const std::string name = trim(line.substr(0, bar1));
    const std::string owner =
        bar2 == std::string::npos ? "" : trim(line.substr(bar1 + 1, bar2 - bar1 - 1));
    const std::string reason = bar2 == std::string::npos ? "" : trim(line.substr(bar2 + 1));
    if (name.empty() || owner.rfind("fsrc/", 0) != 0 || reason.empty()) {
      faults.push_back("line " + std::to_string(number) +
                       ": wants \"name | fsrc/<owner> | reason\": " + line);
      continue;
    }
    if (!listed.emplace(name, Listed{owner, reason}).second)
      faults.push_back("line " + std::to_string(number) + ": " + name + " is listed twice");
  }
  return listed;
}

// Whether the folder owner (or a room of it) builds into libtbk_<library>.a.
bool OwnerIsInLibrary(const std::string& owner, const std::string& library) {
  const auto in = [&owner](const std::string& folder) {
    return owner == folder || owner.rfind(folder + "/", 0) == 0;
  };
  if (library == "data") return in("fsrc/datafiles") || in("fsrc/transform");
  return in("fsrc/" + library);
}

// The globals the engine libraries under build define, each with the library it is in; a
// library that cannot be read is reported in faults.
std::map<std::string, std::string> GlobalsOfLibraries(const fs::path& build,
                                                      std::vector<std::string>& faults) {
  std::map<std::string, std::string> found;
  for (const std::string& library : EngineLibraries()) {
    const fs::path file = build / ("libtbk_" + library + ".a");
    if (!fs::exists(file)) {
      faults.push_back(file.string() + " is not built");
      continue;
    }
    const std::string command =
        "nm -C --defined-only --format=sysv '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      faults.push_back("nm could not be run on " + file.string());
      continue;
    }
    std::string line;
    int lines = 0;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      ++lines;
      if (const std::optional<std::string> name = GlobalOfNmLine(line))
        found.emplace(*name, library);
      line.clear();
    }
    if (pclose(pipe) != 0 || lines == 0) faults.push_back("nm could not read " + file.string());
  }
  return found;
}

TEST(MutableGlobals, NmLinesAreReadAsTheEngineNamesThem) {
  const struct {
    const char* line;
    const char* global;  // "" when the line names no mutable global
  } cases[] = {
      {"tbk::CommandBuffer  |0000000000000000|   B  |            OBJECT|0000000000002712|     "
       "|.bss",
       "CommandBuffer"},
      {"tbk::OptimizerSettings|0000000000000040|   D  |            OBJECT|0000000000000010|     "
       "|.data",
       "OptimizerSettings"},
      {"tbk::TitleText[abi:cxx11]|0000000000000000|   B  |   OBJECT|0000000000000020|     |.bss",
       "TitleText"},
      {"tbk::Holder<int>::value|0000000000000000|   V  |   OBJECT|0000000000000004|     |.bss",
       "Holder<int>::value"},
      {"tbk::InlineCount|0000000000000000|   u  |   OBJECT|0000000000000004|     |.bss._ZN3tbk1XE",
       "InlineCount"},
      {"tbk::operator|(int, int)::seen|0000000000000000|   u  |   OBJECT|0000000000000004|     "
       "|.data",
       "operator|(int, int)::seen"},
      {"tbk::kLimit|0000000000000000|   u  |   OBJECT|0000000000000004|     "
       "|.rodata._ZN3tbk6kLimitE",
       ""},
      {"tbk::kNames|0000000000000000|   D  |   OBJECT|0000000000000060|     |.data.rel.ro.local",
       ""},
      {"tbk::LocalState|0000000000000000|   b  |   OBJECT|0000000000000004|     |.bss", ""},
      {"tbk::ResetWorkspace()|0000000000000000|   T  |   FUNC|0000000000000016|     |.text", ""},
      {"vtable for tbk::ConsoleBridge|0000000000000000|   V  |   OBJECT|0000000000000030|     "
       "|.data.rel.ro.local._ZTVN3tbk13ConsoleBridgeE",
       ""},
      {"DW.ref.__gxx_personality_v0|0000000000000000|   V  |   OBJECT|0000000000000008|     "
       "|.data.rel.local.DW.ref.__gxx_personality_v0",
       ""},
      {"guard variable for tbk::Table()::t|0000000000000000|   u  |   OBJECT|0000000000000008|     "
       "|.bss._ZGVZN3tbk5TableEvE1t",
       ""},
      {"Eigen::internal::manage_caching_sizes(Eigen::Action, long*, long*, long*)::m_cacheSizes|"
       "0000000000000000|   u  |   OBJECT|0000000000000018|     |.bss._ZZN5Eigen8internalE",
       ""},
      {"tbk::CommandBuffer|                |   U  |            NOTYPE|                |     |*UND*",
       ""},
      {"Symbols from command_loop.cpp.o[libtbk_core.a]:", ""},
      {"Name                  Value           Class        Type         Size             Line  "
       "Section",
       ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = GlobalOfNmLine(c.line);
    EXPECT_EQ(got.value_or(""), c.global) << c.line;
  }
}

TEST(MutableGlobals, TheListReadsItsLinesAndNamesItsFaults) {
  std::istringstream text(
      "# comment\n"
      "\n"
      "CommandBuffer | fsrc/core | the command being read, filled by the reader\n"
      "Orphan | | no owner\n"
      "NoReason | fsrc/core |\n"
      "CommandBuffer | fsrc/core | twice\n");
  std::vector<std::string> faults;
  const auto listed = ReadList(text, faults);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.at("CommandBuffer").owner, "fsrc/core");
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_NE(faults[0].find("line 4"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("line 5"), std::string::npos) << faults[1];
  EXPECT_NE(faults[2].find("listed twice"), std::string::npos) << faults[2];
}

TEST(MutableGlobals, EveryGlobalIsListedAndEveryListedGlobalExists) {
  std::vector<std::string> faults;
  std::ifstream in(fs::path(TBK_SOURCE_DIR) / "tests" / "architecture" / "mutable_globals.txt");
  ASSERT_TRUE(in) << "tests/architecture/mutable_globals.txt is missing";
  const std::map<std::string, Listed> listed = ReadList(in, faults);
  const std::map<std::string, std::string> found = GlobalsOfLibraries(TBK_BINARY_DIR, faults);
  for (const auto& [name, library] : found) {
    const auto entry = listed.find(name);
    if (entry == listed.end())
      faults.push_back(name + " (libtbk_" + library +
                       ".a) is a mutable global the list does not name: make it file-local, "
                       "pass it down, or list it with its owner and why it is neither");
    else if (!OwnerIsInLibrary(entry->second.owner, library))
      faults.push_back(name + " is listed under " + entry->second.owner + " but libtbk_" + library +
                       ".a defines it");
  }
  for (const auto& [name, entry] : listed)
    if (!found.contains(name))
      faults.push_back(name + " (" + entry.owner + ") is listed but no library defines it");
  std::string report;
  for (const std::string& f : faults) report += f + "\n";
  EXPECT_TRUE(faults.empty()) << report;
}

}  // namespace TBK_TEST_FILE
