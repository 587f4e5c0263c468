// The floor order of the engine's folders, read from the sources themselves: every quoted
// #include under fsrc/, platform/, res/ and apps/ must point to the same floor or one below it,
// and a family (linear, choice, ...) never includes another family, nor a wrapper (mixed,
// fixedeffects) the other wrapper; inside the estimation floor
// every file lives in one of its rooms (subfolders by stage), and a room includes only itself and
// the rooms below it; the desktop application's files under gui/shell live in its rooms too
// (a list, not an order); Qt's headers (<Q...>) are included only on the applications floor (apps/,
// gui/). Each breach is named
// with file:line and the rule it breaks. The sources are read from TBK_SOURCE_DIR, or from
// the folder named by the environment variable TBK_FLOOR_ROOT when it is set (to check a
// scratch copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

// The floors, lowest first. Folders on one floor may include each other, except the
// families, which meet only through the estimation framework below them or the dispatch
// layer above them, and the wrappers, which wrap the base families (they may include any of
// them) but not each other.
enum Floor : int {
  kPlatform = 0,
  kCore = 1,
  kNumerics = 2,
  kData = 3,
  kEstimation = 4,
  kFamilies = 5,
  kWrappers = 6,
  kDispatch = 7,
  kApplications = 8,
};

const std::map<std::string, Floor>& FolderFloors() {
  static const std::map<std::string, Floor> floors = {
      {"platform", kPlatform},         {"fsrc/core", kCore},
      {"fsrc/numerics", kNumerics},    {"fsrc/datafiles", kData},
      {"fsrc/transform", kData},       {"fsrc/estimation", kEstimation},
      {"fsrc/linear", kFamilies},      {"fsrc/choice", kFamilies},
      {"fsrc/discrete", kFamilies},    {"fsrc/mixed", kWrappers},
      {"fsrc/count", kFamilies},       {"fsrc/limited", kFamilies},
      {"fsrc/duration", kFamilies},    {"fsrc/fixedeffects", kWrappers},
      {"fsrc/descriptive", kFamilies}, {"fsrc/matrixcalc", kFamilies},
      {"fsrc/userfunc", kFamilies},    {"fsrc/plotdata", kFamilies},
      {"fsrc/dispatch", kDispatch},    {"apps", kApplications},
      {"gui", kApplications},          {"res", kPlatform},  // identifiers shared with the gui
  };
  return floors;
}

const char* FloorName(Floor f) {
  static const char* names[] = {"platform",
                                "core",
                                "numerics",
                                "data (datafiles, transform)",
                                "estimation",
                                "families",
                                "wrappers (mixed, fixedeffects)",
                                "dispatch",
                                "applications"};
  return names[f];
}

// The rooms of the estimation floor, lowest first, each a subfolder of fsrc/estimation: the
// records the stages share; the sub-command keys and switches; the fitted model's set-up for
// partial effects with its predictions and effects; the imputation equations; the results
// (the coefficient table, boxes and display, posting, the results door, the plot settings);
// the optimiser with the fits that publish through the results door; replication; the
// pre-scan on top.
const std::vector<std::string>& EstimationRooms() {
  static const std::vector<std::string> rooms = {
      "records", "keys", "effects", "imputation", "results", "optimizer", "replication", "prescan"};
  return rooms;
}

constexpr std::string_view kEstimationFolder = "fsrc/estimation/";

// The room of a path under fsrc/estimation/ (its first subfolder), "" for a file outside the
// rooms.
std::string RoomOf(const std::string& path) {
  const std::string rest = path.substr(kEstimationFolder.size());
  const std::size_t slash = rest.find('/');
  return slash == std::string::npos ? "" : rest.substr(0, slash);
}

// The place of a room in the order, or nothing for a folder that is not a room.
std::optional<int> RoomRank(const std::string& room) {
  const auto& rooms = EstimationRooms();
  const auto it = std::find(rooms.begin(), rooms.end(), room);
  if (it == rooms.end()) return std::nullopt;
  return static_cast<int>(it - rooms.begin());
}

// Where a path under fsrc/estimation/ breaks the room table: outside the rooms, or in a
// folder that is no room; "" when it lies in a room.
std::string RoomBreach(const std::string& path) {
  const std::string room = RoomOf(path);
  if (room.empty()) return ": fsrc/estimation keeps its files in its rooms";
  if (!RoomRank(room)) return ": fsrc/estimation/" + room + " is no room of the room table";
  return "";
}

// The room rule for an include of target by file, both under fsrc/estimation/: "" when allowed.
std::string CheckRooms(const std::string& where, const std::string& file,
                       const std::string& target) {
  if (const std::string b = RoomBreach(file); !b.empty()) return where + "the file " + file + b;
  if (const std::string b = RoomBreach(target); !b.empty()) return where + "includes " + target + b;
  const std::string from = RoomOf(file), to = RoomOf(target);
  if (*RoomRank(to) > *RoomRank(from))
    return where + "includes " + target + ": the room fsrc/estimation/" + from +
           " may not include the higher room " + to;
  return "";
}

// The rooms of the desktop application, each a subfolder of gui/shell: the shared road into the
// engine, the main frame with its menus and settings, the project window, the text editors,
// the output window, the data and matrix windows, the plot windows, the project's one-command
// dialogs and the command builder's pages. They stand side by side (the frame opens every
// window, and the windows reach back to the frame), so only their list is held here.
const std::vector<std::string>& ShellRooms() {
  static const std::vector<std::string> rooms = {"bridge",       "frame",   "project",
                                                 "editors",      "output",  "data_windows",
                                                 "plot_windows", "dialogs", "commands"};
  return rooms;
}

constexpr std::string_view kShellFolder = "gui/shell/";

// Where a path under gui/shell/ breaks the room list: outside the rooms, or in a folder that
// is no room; "" when it lies in a room.
std::string ShellRoomBreach(const std::string& path) {
  const std::string rest = path.substr(kShellFolder.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return ": gui/shell keeps its files in its rooms";
  const std::string room = rest.substr(0, slash);
  const auto& rooms = ShellRooms();
  if (std::find(rooms.begin(), rooms.end(), room) == rooms.end())
    return ": gui/shell/" + room + " is no room of the room list";
  return "";
}

// The folder a repository-relative path belongs to: "platform", "res", "apps" and "gui" as a
// whole, fsrc/<subsystem> for the engine.
std::string FolderOf(const std::string& path) {
  const std::size_t first = path.find('/');
  const std::string top = path.substr(0, first);
  if (top != "fsrc") return top;
  const std::size_t second = path.find('/', first + 1);
  return path.substr(0, second);
}

std::optional<Floor> FloorOf(const std::string& folder) {
  const auto it = FolderFloors().find(folder);
  if (it == FolderFloors().end()) return std::nullopt;
  return it->second;
}

// Checks one include of file (line) naming target; returns the breach, or "" when allowed.
std::string CheckInclude(const std::string& file, int line, const std::string& target) {
  const std::string where = file + ":" + std::to_string(line) + ": ";
  const std::string from_folder = FolderOf(file);
  const std::optional<Floor> from = FloorOf(from_folder);
  if (!from) return where + "folder " + from_folder + " has no floor in the floor table";
  const std::string top = target.substr(0, target.find('/'));
  if (top == "tests" || top == "bench")
    return where + "includes " + target + ": engine and application sources never include " + top +
           "/";
  if (top != "fsrc" && top != "platform" && top != "res" && top != "apps" && top != "gui")
    return where + "includes \"" + target + "\": includes are written from the repository root";
  const std::string to_folder = FolderOf(target);
  const std::optional<Floor> to = FloorOf(to_folder);
  if (!to) return where + "includes " + target + ": folder " + to_folder + " has no floor";
  if (*to > *from)
    return where + "includes " + target + ": " + from_folder + " (floor " + FloorName(*from) +
           ") may not include the higher floor " + FloorName(*to) + " (" + to_folder + ")";
  if (*from == kFamilies && *to == kFamilies && from_folder != to_folder)
    return where + "includes " + target + ": the family " + from_folder +
           " may not include another family (" + to_folder +
           "); families meet through fsrc/estimation or fsrc/dispatch";
  if (*from == kWrappers && *to == kWrappers && from_folder != to_folder)
    return where + "includes " + target + ": the wrapper " + from_folder +
           " may not include the other wrapper (" + to_folder +
           "); they meet through fsrc/dispatch";
  if (to_folder == "fsrc/estimation" && from_folder == "fsrc/estimation")
    return CheckRooms(where, file, target);
  if (to_folder == "fsrc/estimation") {
    if (const std::string b = RoomBreach(target); !b.empty())
      return where + "includes " + target + b;
  }
  if (target.rfind(kShellFolder, 0) == 0) {
    if (const std::string b = ShellRoomBreach(target); !b.empty())
      return where + "includes " + target + b;
  }
  return "";
}

// Checks one system include <target> of file (line): Qt (QtGui/..., QPainter, ...) belongs to
// the applications floor alone.
std::string CheckSystemInclude(const std::string& file, int line, const std::string& target) {
  if (target.empty() || target[0] != 'Q') return "";
  const std::optional<Floor> from = FloorOf(FolderOf(file));
  if (from && *from == kApplications) return "";
  return file + ":" + std::to_string(line) + ": includes <" + target +
         ">: Qt is included only by apps/ and gui/, never by the engine or the platform layer";
}

// The path of a line `#include "path"` (open '"') or `#include <path>` (open '<'), blanks
// allowed around '#', or nothing.
std::optional<std::string> IncludeTarget(const std::string& line, char open) {
  const char close_mark = open == '<' ? '>' : '"';
  std::size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos || line[p] != '#') return std::nullopt;
  p = line.find_first_not_of(" \t", p + 1);
  if (p == std::string::npos || line.compare(p, 7, "include") != 0) return std::nullopt;
  p = line.find_first_not_of(" \t", p + 7);
  if (p == std::string::npos || line[p] != open) return std::nullopt;
  const std::size_t close = line.find(close_mark, p + 1);
  if (close == std::string::npos || close == p + 1) return std::nullopt;
  return line.substr(p + 1, close - p - 1);
}

// Every breach under root: fsrc/, platform/, res/, apps/ and gui/.
std::vector<std::string> FindBreaches(const fs::path& root, int& files_read) {
  std::vector<std::string> breaches;
  files_read = 0;
  for (const char* top : {"fsrc", "platform", "res", "apps", "gui"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files_read;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string text;
      for (int line = 1; std::getline(in, text); ++line) {
        std::string breach;
        if (const std::optional<std::string> target = IncludeTarget(text, '"'))
          breach = CheckInclude(file, line, *target);
        else if (const std::optional<std::string> system = IncludeTarget(text, '<'))
          breach = CheckSystemInclude(file, line, *system);
        if (!breach.empty()) breaches.push_back(breach);
      }
    }
  }
  std::sort(breaches.begin(), breaches.end());
  return breaches;
}

fs::path SourceRoot() {
  const char* scratch = std::getenv("TBK_FLOOR_ROOT");
  return scratch != nullptr && *scratch != '\0' ? fs::path(scratch) : fs::path(TBK_SOURCE_DIR);
}

TEST(Floors, NoIncludeRunsUpAFloorOrAcrossFamilies) {
  int files = 0;
  const std::vector<std::string> breaches = FindBreaches(SourceRoot(), files);
  EXPECT_GT(files, 100);  // the sources were found
  std::string report;
  for (const std::string& b : breaches) report += b + "\n";
  EXPECT_TRUE(breaches.empty()) << report;
}

TEST(Floors, EveryEngineFolderHasAFloor) {
  for (const auto& entry : fs::directory_iterator(SourceRoot() / "fsrc")) {
    if (entry.is_directory()) {
      EXPECT_TRUE(FloorOf("fsrc/" + entry.path().filename().string()).has_value())
          << entry.path() << " is missing from the floor table";
    }
  }
}

TEST(Floors, EveryEstimationAndShellFileIsInARoom) {
  const struct {
    const char* folder;
    std::vector<std::string> rooms;
  } folders[] = {{"fsrc/estimation", EstimationRooms()}, {"gui/shell", ShellRooms()}};
  for (const auto& [folder, rooms] : folders) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(SourceRoot() / folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory())
        EXPECT_NE(std::find(rooms.begin(), rooms.end(), name), rooms.end())
            << folder << "/" << name << " is missing from the room table";
      else if (name != "README.md")  // the folder's own map of its rooms
        ADD_FAILURE() << folder << "/" << name << " lies outside the rooms";
      found.push_back(name);
    }
    for (const std::string& room : rooms)
      EXPECT_NE(std::find(found.begin(), found.end(), room), found.end())
          << "the room " << folder << "/" << room << " has no folder";
  }
}

TEST(Floors, TheRulesNameEachBreach) {
  const struct {
    const char* file;
    const char* target;
    const char* rule;  // a part of the message; "" when the include is allowed
  } cases[] = {
      {"fsrc/core/output.cpp", "fsrc/core/errors.h", ""},
      {"fsrc/datafiles/startup.cpp", "fsrc/transform/reject_include.h", ""},
      {"fsrc/transform/delete_command.cpp", "fsrc/datafiles/startup.h", ""},
      {"fsrc/linear/least_squares.cpp", "fsrc/estimation/results/posting.h", ""},
      {"fsrc/linear/least_squares.cpp", "fsrc/estimation/stray.h",
       "fsrc/estimation keeps its files in its rooms"},
      {"fsrc/estimation/results/posting.cpp", "fsrc/estimation/results/coefficient_table.h", ""},
      {"fsrc/estimation/results/posting.cpp", "fsrc/estimation/records/table_state.h", ""},
      {"fsrc/estimation/prescan/prescan.cpp", "fsrc/estimation/keys/model_switches.h", ""},
      {"fsrc/estimation/results/coefficient_table.cpp", "fsrc/estimation/prescan/prescan.h",
       "the room fsrc/estimation/results may not include the higher room prescan"},
      {"fsrc/estimation/keys/model_switches.cpp", "fsrc/estimation/effects/partials_setup.h",
       "the room fsrc/estimation/keys may not include the higher room effects"},
      {"fsrc/estimation/records/table_state.cpp", "fsrc/estimation/keys/model_switches.h",
       "may not include the higher room keys"},
      {"fsrc/estimation/stray.cpp", "fsrc/estimation/keys/model_switches.h",
       "the file fsrc/estimation/stray.cpp: fsrc/estimation keeps its files in its rooms"},
      {"fsrc/estimation/keys/stray.cpp", "fsrc/estimation/hall/stray.h",
       "fsrc/estimation/hall is no room of the room table"},
      {"fsrc/dispatch/command_routines.cpp", "fsrc/linear/regress_command.h", ""},
      {"apps/tarbek-run/main.cpp", "fsrc/dispatch/command_routines.h", ""},
      {"fsrc/core/defaults.cpp", "fsrc/estimation/optimizer/optimizer.h",
       "fsrc/core (floor core) may not include the higher floor estimation"},
      {"fsrc/numerics/ghk.cpp", "fsrc/mixed/frontier_variance.h",
       "may not include the higher floor wrappers (mixed, fixedeffects) (fsrc/mixed)"},
      {"fsrc/mixed/random_parameters_fit.cpp", "fsrc/count/poisson_model.h", ""},
      {"fsrc/fixedeffects/fixed_effects_model.cpp", "fsrc/linear/regress_command.h", ""},
      {"fsrc/limited/frontier_panel.cpp", "fsrc/mixed/random_parameters_model.h",
       "fsrc/limited (floor families) may not include the higher floor wrappers"},
      {"fsrc/choice/probit.cpp", "fsrc/fixedeffects/fixed_effects_model.h",
       "may not include the higher floor wrappers"},
      {"fsrc/mixed/latent_class_fit.cpp", "fsrc/fixedeffects/fem_linear.h",
       "the wrapper fsrc/mixed may not include the other wrapper (fsrc/fixedeffects)"},
      {"fsrc/mixed/latent_class_fit.cpp", "fsrc/dispatch/command_routines.h",
       "may not include the higher floor dispatch"},
      {"platform/recio/units.cpp", "fsrc/core/errors.h", "may not include the higher floor core"},
      {"fsrc/linear/regress_command.cpp", "fsrc/choice/held.h",
       "the family fsrc/linear may not include another family (fsrc/choice)"},
      {"fsrc/estimation/prescan/prescan.cpp", "fsrc/dispatch/command_routines.h",
       "may not include the higher floor dispatch"},
      {"fsrc/core/workspace.cpp", "tests/support/recording_bridge.h", "never include tests/"},
      {"fsrc/core/workspace.cpp", "table.h", "written from the repository root"},
      {"fsrc/newthing/x.cpp", "fsrc/core/table.h", "fsrc/newthing has no floor"},
      {"fsrc/datafiles/rows_cell.cpp", "res/dialogs.h", ""},
      {"res/dialogs.h", "fsrc/core/table.h", "may not include the higher floor core"},
      {"apps/tarbek-run/main.cpp", "gui/plots/plot_canvas.h", ""},
      {"fsrc/plotdata/plot_command.cpp", "gui/plots/plot_canvas.h",
       "may not include the higher floor applications (gui)"},
      {"platform/recio/units.cpp", "gui/plots/plot_canvas.h", "may not include the higher"},
      {"gui/shell/frame/main_app.cpp", "gui/shell/output/output_window.h", ""},
      {"apps/tarbek/main.cpp", "gui/shell/frame/main_app.h", ""},
      {"gui/shell/frame/main_app.cpp", "gui/shell/output_window.h",
       "gui/shell keeps its files in its rooms"},
      {"gui/shell/frame/x.cpp", "gui/shell/hall/x.h", "gui/shell/hall is no room of the room list"},
  };
  for (const auto& c : cases) {
    const std::string breach = CheckInclude(c.file, 7, c.target);
    if (*c.rule == '\0') {
      EXPECT_EQ(breach, "") << c.file << " -> " << c.target;
    } else {
      EXPECT_NE(breach.find(c.rule), std::string::npos) << breach;
      EXPECT_EQ(breach.rfind(std::string(c.file) + ":7: ", 0), 0u) << breach;
    }
  }
}

TEST(Floors, QtStaysOnTheApplicationsFloor) {
  const struct {
    const char* file;
    const char* target;
    bool allowed;
  } cases[] = {
      {"gui/plots/qt_canvas.cpp", "QPainter", true},
      {"apps/tarbek-run/main.cpp", "QtGui/QGuiApplication", true},
      {"fsrc/plotdata/plot_command.cpp", "QPainter", false},
      {"fsrc/core/output.cpp", "QtCore/QString", false},
      {"platform/recio/units.cpp", "QFile", false},
      {"res/dialogs.h", "QString", false},
      {"fsrc/core/output.cpp", "string", true},
  };
  for (const auto& c : cases) {
    const std::string breach = CheckSystemInclude(c.file, 3, c.target);
    if (c.allowed)
      EXPECT_EQ(breach, "") << c.file << " -> " << c.target;
    else
      EXPECT_NE(breach.find("Qt is included only by apps/ and gui/"), std::string::npos)
          << c.file << " -> " << c.target << ": " << breach;
  }
}

}  // namespace TBK_TEST_FILE
