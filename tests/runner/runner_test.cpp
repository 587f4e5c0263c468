// tarbek-run end to end: exit statuses, the user's file left as it was, the temporary copy
// gone after every run, standard input, --output, --trace and Ctrl-C between commands. Each
// test runs the built runner with TMPDIR set to a fresh directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/time_limit.h"

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int status = -1;
  std::string banner;
  std::string out;
  std::string err;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/tbk-runner-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    tmp_ = dir_ / "tmp";
    fs::create_directory(tmp_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Runs tarbek-run with args (and stdin from `input` when given), in the folder cwd when
  // given, its standard output into stdout_to when given (nothing is read back from it).
  RunResult Run(const std::vector<std::string>& args, const fs::path& input = {},
                const fs::path& cwd = {}, const fs::path& stdout_to = {}) {
    const fs::path out = stdout_to.empty() ? dir_ / "stdout.txt" : stdout_to;
    const fs::path err = dir_ / "stderr.txt";
    std::string cmd = "TMPDIR='" + tmp_.string() + "' '" + std::string(TBK_RUN_PATH) + "'";
    if (!cwd.empty()) cmd = "cd '" + cwd.string() + "' && " + cmd;
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd = "SOURCE_DATE_EPOCH=0 " + cmd + " >'" + out.string() + "' 2>'" + err.string() + "'";
    cmd += input.empty() ? " </dev/null" : " <'" + input.string() + "'";
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = stdout_to.empty() ? ReadFile(out) : std::string();
    // The start-up banner comes first; the tests look at what the commands wrote.
    const std::size_t first_echo = r.out.find("|-> ");
    r.banner = r.out.substr(0, first_echo == std::string::npos ? r.out.size() : first_echo);
    r.out.erase(0, r.banner.size());
    r.err = ReadFile(err);
    return r;
  }

  bool TemporaryDirectoryEmpty() const { return fs::is_empty(tmp_); }

  fs::path dir_;
  fs::path tmp_;
};

TEST_F(RunnerTest, CompletedRunWritesTheOutputWindowStream) {
  const fs::path file = Write("ok.tbk",
                              "? a remark\n/* a block\n   of lines */\n"
                              "TYPE;Hello$\nshowme ; x = y $\n");
  const RunResult r = Run({file.string()});
  EXPECT_EQ(r.status, 1);  // an unknown verb: an error was reported
  EXPECT_EQ(r.out,
            "|-> TYPE;Hello$\nHello\n|-> showme ; x = y $\n"
            "Error      1: Unrecognized command.  (Missing ; ?)\n");
  const fs::path clean = Write("clean.tbk", "TYPE;Hello$\nVERSION\nTITLE;A title$\n");
  const RunResult c = Run({clean.string()});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out,
            "|-> TYPE;Hello$\nHello\n|-> VERSION\n"
            "This is Version 6 of VOSKAR with TARBEK 11(9/21/2019:16:00).\n|-> TITLE;A title$\n");
  EXPECT_NE(c.banner.find("Jan 01, 1970, 12:00:00AM"), std::string::npos);
  EXPECT_TRUE(TemporaryDirectoryEmpty());
}

// A request that is not available is an error of the run: a REGRESS whose only fault is a
// sub-command not built makes the run exit with 1; the same run without it completes.
TEST_F(RunnerTest, NotAvailableSubcommandFailsTheRun) {
  const std::string data = "READ;Nobs=4;Nvar=2;Names=y,x$\n1 1\n3 2\n2 3\n5 4\n";
  const fs::path with = Write("with.tbk", data + "REGRESS;Lhs=y;Rhs=one,x;Huber$\n");
  const RunResult r = Run({with.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error    890: REGRESS;Huber is not available in this version."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("REGRESS;Huber is not available"), std::string::npos) << r.err;
  const fs::path without = Write("without.tbk", data + "REGRESS;Lhs=y;Rhs=one,x$\n");
  EXPECT_EQ(Run({without.string()}).status, 0);
}

// The run's output begins with the start-up banner, once; a RESET$ of the user's writes no
// other. RESET closes the output file: what follows it reaches the window only.
TEST_F(RunnerTest, OneBannerAndResetClosesTheOutputFile) {
  const fs::path out = dir_ / "out.txt";
  const fs::path file =
      Write("reset.tbk", "OPEN;OUTPUT=" + out.string() + "$\nTYPE;before$\nRESET$\nTYPE;after$\n");
  const RunResult r = Run({file.string()});
  EXPECT_EQ(r.status, 0);
  const std::string banner_line = "Initializing VOSKAR Version 6 (Sep 7, 2016)";
  const std::size_t first = r.banner.find(banner_line);
  ASSERT_NE(first, std::string::npos) << r.banner;
  EXPECT_EQ(r.banner.find(banner_line, first + 1), std::string::npos) << r.banner;
  EXPECT_EQ(r.out.find(banner_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|-> TYPE;after$\nafter\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(out), " before\n");
}

TEST_F(RunnerTest, UnusableInputExitsWithTwo) {
  EXPECT_EQ(Run({(dir_ / "missing.tbk").string()}).status, 2);
  EXPECT_EQ(Run({dir_.string()}).status, 2);  // a directory is no command file
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"a.tbk", "--bogus"}).status, 2);
  const fs::path file = Write("x.tbk", "TYPE;x$\n");
  EXPECT_EQ(Run({file.string(), "--cells", "12abc"}).status, 2);
  EXPECT_EQ(Run({file.string(), "--output", (dir_ / "no/such/dir/out.txt").string()}).status, 2);
  EXPECT_TRUE(TemporaryDirectoryEmpty());
}

// The batch runner shows no dialogs: ROWS$ and CELL$ end silently; the data area takes the
// size given with --cells.
TEST_F(RunnerTest, RowsAndCellWithoutDialogsAndTheCellsOption) {
  const fs::path file = Write("rows.tbk", "ROWS$\nCELL$\nROWS;100000$\n");
  const RunResult r = Run({file.string(), "--cells", "5000000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "|-> ROWS$\n|-> CELL$\n|-> ROWS;100000$\n"
            "Data matrix will have   100000 rows and  50 columns.\n");
  EXPECT_TRUE(TemporaryDirectoryEmpty());
}

TEST_F(RunnerTest, UsersFileIsUntouchedAndTheCopyIsGone) {
  const std::string text = "TYPE;one$\nSHOW$\nSTOP\nTYPE;never$\n";
  const fs::path file = Write("user.tbk", text);
  const auto before = fs::last_write_time(file);
  const RunResult r = Run({file.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "|-> TYPE;one$\none\n|-> SHOW$\nError      1: Unrecognized command.  (Missing ; ?)\n"
            "|-> STOP\n");
  EXPECT_EQ(ReadFile(file), text);
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_TRUE(TemporaryDirectoryEmpty());
}

TEST_F(RunnerTest, WindowsLineEndsAndNoFinalNewline) {
  // The closing STOP line the runner appends is never echoed, however the lines end.
  for (const std::string text : {"TYPE;a$\r\nTYPE;b$\r\n", "TYPE;a$\r\nTYPE;b$"}) {
    const fs::path file = Write("crlf.tbk", text);
    const RunResult r = Run({file.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "|-> TYPE;a$\na\n|-> TYPE;b$\nb\n");
  }
}

TEST_F(RunnerTest, StandardInputAsTheCommandFile) {
  const fs::path input = Write("in.tbk", "TYPE;from stdin$");
  const RunResult r = Run({"-"}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "|-> TYPE;from stdin$\nfrom stdin\n");
}

TEST_F(RunnerTest, OutputAndTraceFiles) {
  const fs::path file = Write("f.tbk", "TYPE;Into both$\nNOTRACE\nTYPE;Quiet trace$\n");
  const fs::path out = dir_ / "result.out";
  const fs::path trace = dir_ / "run.trace";
  const RunResult r = Run({file.string(), "--output", out.string(), "--trace", trace.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(out), " Into both\n Quiet trace\n");
  const std::string t = ReadFile(trace);
  EXPECT_NE(t.find("TARBEK Execution Trace"), std::string::npos);
  EXPECT_NE(t.find("    1   TYPE;Into both$"), std::string::npos);
  EXPECT_NE(t.find("NOTRACE: Trace has been turned off at this point."), std::string::npos);
  EXPECT_EQ(t.find("Quiet trace"), std::string::npos);
}

// One small fixture per kind of bad input (tests/runner/faults): each runs in a copy of the
// folder, and afterwards every file of the copy is byte-identical, no temporary command file
// is left anywhere, the run took a few seconds at most and less than a gigabyte of memory, and
// the exit status, the first error or warning line and what the run says on standard output
// and standard error are as stated.
struct FaultCase {
  std::string file;                       // the command file ("/dev/zero" as it stands)
  std::vector<std::string> options;       // further arguments
  int status;                             // the exit status
  std::string first_report;               // the first "Error"/"Warning" line; empty: none
  std::vector<std::string> out_has = {};  // lines that standard output must hold
  std::vector<std::string> err_has = {};  // texts that standard error must hold
  std::string stdout_to = {};             // where standard output goes instead of a file
  // Only the time, the files and the closing summary are checked: an estimation whose
  // iterations may end either way (the point is that it ends in seconds).
  bool any_outcome = false;
};

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
  return files;
}

// Every kind of file a run writes replaces a symbolic link at its name by the new file; the
// file the link named keeps its bytes (a PLOT once turned such a file into a PNG).
TEST_F(RunnerTest, OutputFilesReplaceLinksAndNeverWriteWhatTheyName) {
  const fs::path work = dir_ / "links";
  fs::create_directory(work);
  std::ofstream(work / "small.csv") << "x,y\n1,2\n2,3.5\n3,3\n4,5\n";
  std::ofstream(work / "cmd.tbk") << "READ;FILE=small.csv$\n"
                                     "PLOT;Lhs=x;Rhs=y$\n"
                                     "EXPORT;x,y;FILE=exported.csv$\n"
                                     "WRITE;x,y;FILE=written.txt$\n"
                                     "SAVE;FILE=saved.tpj$\n"
                                     "MATRIX;m=[1,2/3,4]$\n"
                                     "MATRIX;MPUT=matrices.mat$\n";
  const std::vector<std::string> names = {"out.txt",        "trace.txt",    "plots.txt",
                                          "cmd_plot01.png", "exported.csv", "written.txt",
                                          "saved.tpj",      "matrices.mat"};
  for (const std::string& name : names) {
    std::ofstream(work / ("kept_" + name)) << "the user's own " << name << "\n";
    fs::create_symlink("kept_" + name, work / name);
  }
  const RunResult r =
      Run({"cmd.tbk", "--output", "out.txt", "--trace", "trace.txt", "--plot-data", "plots.txt"},
          {}, work);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(work / ("kept_" + name)), "the user's own " + name + "\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / name)));
    EXPECT_GT(fs::file_size(work / name), 0u);
  }
  // No temporary file is left beside them.
  for (const auto& entry : fs::directory_iterator(work))
    EXPECT_EQ(entry.path().filename().string().find(".tbk-"), std::string::npos) << entry.path();
}

TEST_F(RunnerTest, BadInputNeverDestroysCrashesHangsOrPassesSilently) {
  const std::string summary_clean = "tarbek-run: 0 errors, 0 warnings";
  const std::vector<FaultCase> cases = {
      {"output_is_command_file.tbk",
       {},
       1,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {"              output_is_command_file.tbk: the file is the command file being run",
        "after"}},
      {"plain.tbk",
       {"--output", "./plain.tbk"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--output ./plain.tbk is the command file being run"}},
      {"plain.tbk",
       {"--trace", "plain.tbk"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--trace plain.tbk is the command file being run"}},
      {"output_is_input_file.tbk",
       {},
       1,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {"              writes_itself.inc: the run is reading the file", "still read", "back"}},
      {"read_output_file.tbk",
       {},
       1,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {"              made.txt: the run is writing the file"}},
      {"long_file_name.tbk",
       {},
       1,
       "Error    861: File name too long: over 249 characters. Not opened.",
       {"Error    861: File name too long: over 255 characters. Not opened."}},
      {"plain.tbk",
       {"--output", "/dev/full"},
       1,
       "Error    281: OPEN or WRITE error on last command. Disk problem? Missing?",
       {"              /dev/full: No space left on device"}},
      {"missing_file.tbk",
       {},
       1,
       "Error     19: OPEN, LOAD, SAVE, READ, or WRITE. Could not open the file.",
       {"              no_such_data.csv: No such file or directory"}},
      {"input_is_command_file.tbk",
       {},
       1,
       "Error    866: OPEN;INPUT= names a file the run reads commands from.",
       {"after"}},
      {"nested_chain.tbk",
       {},
       1,
       "Error    385: INPUT files cannot open other input files",
       {"in the nested file", "back"},
       {"tarbek-run: 2 errors, 0 warnings"}},
      {"read_device.tbk",
       {},
       1,
       "Error    514: READ - a data line is longer than 10,000 characters."},
      {"/dev/zero",
       {},
       1,
       "Error      2: Command is more than 10,000 characters.",
       {},
       {"the rest of the file is not run"}},
      {"format_nesting.tbk", {}, 1, "Error    532: Unreadable data encountered at record      1"},
      {"empty_list_items.tbk",
       {},
       1,
       "Error     71: Variable list contains a name not in the expected table."},
      {"weights_past_int.tbk", {}, 0, "", {"WTS=W        Number of observs.   =     4500000000"}},
      {"cell_outside_rows.tbk",
       {},
       1,
       "Error    512: Cell assignment: row 0 is not in 1 to 2222.",
       {"Error    512: Cell assignment: row -1 is not in 1 to 2222."}},
      {"sample_past_data.tbk",
       {},
       0,
       "Warning 1165: SAMPLE reaches row 10; only 4 rows hold data.",
       {},
       {"tarbek-run: 0 errors, 1 warning"}},
      {"short_rows.tbk", {}, 0, "Warning 1161: 1 row had too few values; missing values fill it."},
      {"too_many_columns.tbk",
       {},
       1,
       "Error      8: READ - too many variables.",
       {"              The file has  1200 variables; the data area holds at most 899."}},
      {"nul_byte.tbk", {}, 1, "Error    863: READ - a NUL byte in record 2. Is this a text file?"},
      {"binary_length.tbk", {}, 1, "Error    864: READ - the binary file ends inside record 3."},
      {"binary_nan.tbk", {}, 0, "", {}, {summary_clean}},
      {"command_without_dollar.tbk",
       {},
       0,
       "Warning 1163: The last command (REGRESS) has no $ and was not run.",
       {"first"}},
      {"open_comment.tbk",
       {},
       0,
       "Warning 1162: A /* comment is still open at the end of the input."},
      {"instream_unfinished.tbk",
       {},
       0,
       "Warning 1164: READ: in-stream data reached the end of input (no ENDDATA).",
       {"Last observation read from data file was       2"}},
      {"question.tbk",
       {},
       1,
       "",
       {},
       {"Do you want to continue? -- answered N", "run stopped by the answer to a question",
        summary_clean}},
      {"question.tbk", {"--yes"}, 0, "", {"a", "b"}},
      {"not_available.tbk",
       {},
       1,
       "Error    890: HISTOGRAM;Vertical is not available in this version."},
      {"data_area_full.tbk",
       {"--cells", "900"},
       1,
       "Error    522: READ needs    2000 cells. NKMAX=     900. Use Project menu.",
       {},
       {"the data area holds 900 cells; --cells N gives it more"}},
      {"bare_regress.tbk",
       {},
       1,
       "Error     97: The model command must include the ;LHS specification."},
      {"panel_pds.tbk",
       {},
       1,
       "Error     99: ;PDS/INT/RHO/PTS/PERIODS=n. Bad # or inconsistent if panel.",
       {},
       {"tarbek-run: 2 errors, 0 warnings"}},
      {"reads_small.tbk",
       {"--output", "small.csv"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--output small.csv is read by the commands"}},
      {"reads_small.tbk",
       {"--trace", "./small.csv"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--trace ./small.csv is read by the commands"}},
      {"output_is_data_file.tbk",
       {},
       1,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {"              small.csv: the commands read the file",
        "              ./small.csv: the commands read the file", "after"}},
      {"matrix_file_names.tbk",
       {},
       1,
       "Error    580: Error occurred attempting to open file for MGET/MPUT",
       {"       1|       1.00000       2.00000", "       2|       3.00000       4.00000",
        "              no-such.mat: No such file or directory",
        "              matrix_file_names.tbk: the file is the command file being run"}},
      {"overflow_values.tbk",
       {},
       0,
       "Warning: Excessive data values bounded at (+/-)1.D18",
       {"   1             1            1 0.10000E+19",
        "   2             2            0           4",
        "   4             4  -.10000E+19 0.10000E+19"}},
      {"negbin_large_counts.tbk", {}, 0, "", {}, {}, {}, true},
      // Two options, or a command and an option, that name one file: refused before either
      // writes to it.
      {"plain.tbk",
       {"--output", "o.txt", "--plot-data", "o.txt"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--output o.txt and --plot-data o.txt name the same file"}},
      {"plain.tbk",
       {"--trace", "t.txt", "--plot-data", "./t.txt"},
       2,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {},
       {"--trace t.txt and --plot-data ./t.txt name the same file"}},
      {"writes_option_file.tbk",
       {"--trace", "runner.txt"},
       1,
       "Error    389: File conflict.Opening crnt. input for output or vice versa.",
       {"              runner.txt: the run writes the file (an option of the runner)", "after"}},
      {"option_values.tbk",
       {"--plot-format", "none"},
       1,
       "Error    455: ALPHA lists X twice. Each item may be listed once.",
       {"Warning 1280: IDENTIFY ;Pds=1000: 15 lags used (at most 25 and N/4).",
        "Warning 1281: LOWESS span 0 is outside .05 to .95: 0.5 used.",
        "Warning 1282: Bandwidth -1 is not in (0,1E9]: rule of thumb used.",
        "Warning 1282: Bandwidth 1e+300 is not in (0,1E9]: rule of thumb used.",
        "Warning 1283: KERNEL ;Limits=lo,hi needs two values, lo < hi. Not used.",
        "Warning 1285: HISTOGRAM ;Int=1000000: 499 bins used.",
        "Warning 1284: GARCH(P,Q): a negative order is 0: GARCH(0,1) fitted.",
        "Warning 1286: A negative ;Maxit= is not used: the default limit holds.",
        "Warning 1306: ARMA forecasts reach row 1060; only 60 rows hold data.",
        "Error   1124: FPLOT: ;PTS = number of points may not exceed 10000.",
        "Error    776: SPLOT needs 2 to 7 variables; ;Rhs= lists one.",
        "Warning 1300: SPLOT shows at most 7 variables: the first 7 are used.",
        "Warning 1305: HREG: 2 groups have 1 observation; variance = e(i)^2.",
        "Warning 1287: MATCH ;Nbt= is not a positive count: 25 replications used.",
        "Warning 1288: MSCORE ;Qnt=q must lie in (0.1,0.9): q = 0.5 used.",
        "Error    350: TSCS. Inconsistent (or nonexistent) values for T. PDS=????.",
        "Warning 1289: Latent classes: ;Pts=12 is over 10; 5 classes used."}},
      {"silent_gaps.tbk",
       {"--plot-format", "none"},
       0,
       "Warning 1301: Box plot: no variable has a valid value. Nothing drawn.",
       {"Warning 1302: TABLES: W has no valid value in the sample. No table.",
        "Warning 1303: DEA: 15 row(s) left out: input/output < 0 or price <= 0.",
        "Warning 1304: EXEC;Until: 32,767 runs made and the condition never held."},
       {"tarbek-run: 0 errors, 4 warnings"}},
      {"lowess_grid.tbk",
       {"--plot-format", "none"},
       1,
       "Error    778: LOWESS grid h0,step,hmax must lie within .05 to .95.",
       {"Error    778: LOWESS grid has over 100 spans. Use a larger step."}},
      {"long_record.tbk",
       {},
       1,
       "Error    282: LOAD command. Problem with file OPEN or READ.   Restarting.",
       {"              The DOS save file's file ends inside the shape record. Nothing was "
        "loaded."}},
      // A write to standard output that fails is an error of the run, counted.
      {"plain.tbk",
       {},
       1,
       "",
       {},
       {"tarbek-run: writing standard output failed: No space left on device",
        "tarbek-run: 1 error, 0 warnings"},
       "/dev/full"},
  };
  const fs::path fixtures = fs::path(TBK_SOURCE_DIR) / "tests/runner/faults";
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.file + (c.options.empty() ? "" : " " + c.options.front()));
    const fs::path work = dir_ / "work";
    fs::remove_all(work);
    fs::copy(fixtures, work, fs::copy_options::recursive);
    const auto before = Snapshot(work);
    std::vector<std::string> args = {c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Run(args, {}, work, c.stdout_to);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, tbk::test::TimeLimit(10.0));
    // Memory stays bounded: the largest run so far held less than a gigabyte.
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 1024L * 1024);
    if (c.any_outcome) {
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    } else {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    std::string first_report;
    std::istringstream lines(r.banner + r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("Error") || line.starts_with("Warning")) {
        first_report = line;
        break;
      }
    if (!c.any_outcome) {
      EXPECT_EQ(first_report, c.first_report) << r.out;
    }
    for (const std::string& line : c.out_has)
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                            << r.out;
    for (const std::string& text : c.err_has)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    // Every run that started ends standard error with its summary of errors and warnings.
    if (c.status != 2) {
      const std::size_t last = r.err.rfind("tarbek-run: ");
      ASSERT_NE(last, std::string::npos);
      std::istringstream summary(r.err.substr(last + 12));
      int errors = -1, warnings = -1;
      std::string error_word, warning_word;
      summary >> errors >> error_word >> warnings >> warning_word;
      EXPECT_TRUE(errors >= 0 && warnings >= 0 && error_word.starts_with("error") &&
                  warning_word.starts_with("warning"))
          << r.err;
      const bool error_reported = c.first_report.starts_with("Error");
      if (!c.any_outcome) {
        EXPECT_EQ(errors > 0, c.status == 1 && (error_reported || !c.stdout_to.empty())) << r.err;
      }
    }
    auto after = Snapshot(work);
    for (auto it = after.begin(); it != after.end();)
      it = before.count(it->first) ? std::next(it) : after.erase(it);  // files the run made
    EXPECT_EQ(after, before);
    EXPECT_TRUE(TemporaryDirectoryEmpty());
    for (const auto& entry : fs::directory_iterator(work))
      EXPECT_FALSE(entry.path().filename().string().starts_with("tbk")) << entry.path();
  }
}

// A binary file's NaN and infinity are missing values, counted in the trace with the texts
// that are no numbers; numerals beyond a double's range are values (bounded), not counted.
// A search that stops without converging never ends like a converged fit: in three families, an
// iteration limit (choice, limited, user functions) and a line search that cannot improve
// (choice, user functions) each write warning 1236 with the reason, mark the table, leave
// EXITCODE 1 and count as a warning on standard error; the run itself completes (warnings
// alone exit 0), and a fit that converges afterwards is clean again.
TEST_F(RunnerTest, StopsThatAreNotConvergenceWarnAndSetTheExitCode) {
  const std::string oracle = std::string(TBK_SOURCE_DIR) + "/tests/oracle/";
  struct Case {
    const char* family;
    std::string command;
    const char* reason;
  };
  const std::string stuck = "The line search cannot improve the function at these values.";
  const Case cases[] = {
      {"choice", "PROBIT;Lhs=am;Rhs=one,wt,hp;Maxit=2$",
       "The iteration limit was reached (Maxit=2)."},
      {"limited", "TOBIT;Lhs=mpg;Rhs=one,wt;Limits=15,30;Maxit=1$",
       "The iteration limit was reached (Maxit=1)."},
      {"userfunc", "MINIMIZE;Labels=a,b;Start=-1.2,1;Fcn=100*(b-a^2)^2+(1-a)^2;Maxit=5$",
       "The iteration limit was reached (Maxit=5)."},
      // rho runs to -1 on these 32 cars: no interior maximum.
      {"choice", "BIVARIATE PROBIT;Lhs=am,vs;Rh1=one,wt;Rh2=one,hp$", stuck.c_str()},
      // A kink across the search's path.
      {"userfunc", "MAXIMIZE;Fcn=-(a-1)^2-3*(b-2)^2-0.05*abs(a+b-3);Labels=a,b;Start=0,0$",
       stuck.c_str()},
      // The truncated normal on these firms has no maximum: its likelihood rises towards the
      // exponential form's as the mean of u runs to minus infinity.
      {"limited",
       "IMPORT;FILE=" + oracle +
           "limited/electricity1955.csv$\n"
           "FRONTIER;Lhs=lc;Rhs=one,lq,lpl,lpk;Cost;Model=T$",
       "The iteration limit was reached (Maxit=100)."},
  };
  const std::string cars = "READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv$\n";
  std::string text = cars;
  for (const Case& c : cases) text += c.command + "\nCALC;List;EXITCODE$\n";
  text += "RESET$\n" + cars + "PROBIT;Lhs=am;Rhs=one,wt,hp$\nCALC;List;EXITCODE$\n";
  const RunResult r = Run({Write("stops.tbk", text).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 errors, 6 warnings"), std::string::npos) << r.err;
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + ": " + c.command);
    at = r.out.find(c.command.substr(c.command.rfind('\n') + 1), at);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t next = r.out.find("|-> CALC;List;EXITCODE$", at);
    const std::string part = r.out.substr(at, next - at);
    EXPECT_NE(part.find("Warning 1236: Iterations stopped: estimates are not a converged optimum.\n"
                        "              " +
                        std::string(c.reason)),
              std::string::npos)
        << part;
    EXPECT_NE(part.find("Not converged: these values are where the iterations stopped."),
              std::string::npos)
        << part;
    const std::string one = "[CALC] EXITCODE=        1.0000000";
    EXPECT_EQ(r.out.compare(r.out.find("[CALC]", next), one.size(), one), 0)
        << r.out.substr(next, 120);
    at = next;
  }
  const std::string zero = "[CALC] EXITCODE=        0.0000000";
  EXPECT_EQ(r.out.compare(r.out.rfind("[CALC] EXITCODE="), zero.size(), zero), 0);
}

TEST_F(RunnerTest, NonFiniteValuesAreCountedInTheTrace) {
  const fs::path fixtures = fs::path(TBK_SOURCE_DIR) / "tests/runner/faults";
  for (const std::string file : {"overflow_values.tbk", "binary_nan.tbk"}) {
    const fs::path work = dir_ / "work";
    fs::remove_all(work);
    fs::copy(fixtures, work, fs::copy_options::recursive);
    const RunResult r = Run({file, "--trace", "run.trace"}, {}, work);
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(
        ReadFile(work / "run.trace").find("2 missing values converted to") != std::string::npos,
        file == "binary_nan.tbk")
        << file;
  }
}

// Ctrl-C, SIGTERM and SIGHUP stop the run between commands; the temporary copy is removed
// and the exit status says that the run did not complete.
TEST_F(RunnerTest, StopSignalsEndTheRunBetweenCommands) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "TYPE;line " + std::to_string(i) + "$\n";
  text += "TYPE;the last line$\n";
  const fs::path file = Write("long.tbk", text);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
      close(pipe_fds[0]);
      setenv("TMPDIR", tmp_.c_str(), 1);
      execl(TBK_RUN_PATH, TBK_RUN_PATH, file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    // The runner fills the pipe while nobody reads it, and waits in the middle of the run.
    char c;
    ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    usleep(300000);
    kill(child, signal_number);
    std::string out(1, c);
    char buffer[65536];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(out.find("the last line"), std::string::npos);
    EXPECT_LT(out.size(), text.size());
    EXPECT_TRUE(TemporaryDirectoryEmpty());
    EXPECT_EQ(ReadFile(file), text);
  }
  // A second request, while the runner waits on its full output pipe, ends the program at
  // once with one line on standard error; the temporary copy is removed all the same.
  const fs::path err_file = dir_ / "second.err";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err_fd, STDERR_FILENO);
    close(pipe_fds[0]);
    setenv("TMPDIR", tmp_.c_str(), 1);
    execl(TBK_RUN_PATH, TBK_RUN_PATH, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  char c;
  ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
  // The runner is blocked on the full pipe once the bytes waiting in it stop growing (a slow
  // build, under the sanitizers or a loaded machine, takes longer than any fixed pause).
  for (int waiting = -1, polls = 0; polls < 300; ++polls) {
    usleep(100000);
    int now = 0;
    ioctl(pipe_fds[0], FIONREAD, &now);
    if (now > 0 && now == waiting) break;
    waiting = now;
  }
  EXPECT_FALSE(TemporaryDirectoryEmpty());  // the run is under way, its copy there
  kill(child, SIGTERM);
  usleep(100000);
  kill(child, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  close(pipe_fds[0]);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_TRUE(TemporaryDirectoryEmpty());
  EXPECT_EQ(ReadFile(file), text);
  EXPECT_EQ(ReadFile(err_file),
            "tarbek-run: ended at once by a second stop request; 0 errors, 0 warnings\n");
}

// Runs that never end by themselves, as their authors wrote them (a DOUNTIL that never holds,
// a GOTO back, a procedure run two billion times), go on until one Ctrl-C stops them: between
// commands, or in an estimation's iterations, whose question the request answers.
TEST_F(RunnerTest, EndlessRunsStopAtOneCtrlC) {
  const fs::path fixtures = fs::path(TBK_SOURCE_DIR) / "tests/runner/faults";
  for (const std::string file : {"endless_dountil.tbk", "endless_goto.tbk", "endless_exec.tbk"}) {
    SCOPED_TRACE(file);
    const fs::path work = dir_ / "work";
    fs::remove_all(work);
    fs::copy(fixtures, work, fs::copy_options::recursive);
    const fs::path out_file = dir_ / "endless.out";
    const fs::path err_file = dir_ / "endless.err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      if (chdir(work.c_str()) != 0) _exit(127);
      setenv("TMPDIR", tmp_.c_str(), 1);
      execl(TBK_RUN_PATH, TBK_RUN_PATH, file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The run has started (its stop handler is installed before it copies the command file
    // into the temporary folder) and runs on: a loaded machine may take a while to load the
    // runner's libraries.
    for (int i = 0; i < 300 && TemporaryDirectoryEmpty(); ++i) usleep(100000);
    usleep(1500000);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, WNOHANG), 0) << "the run ended by itself";
    kill(child, SIGINT);
    // It ends within a few seconds; one that does not is ended here and fails.
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
      usleep(100000);
      done = waitpid(child, &raw, WNOHANG);
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
      ADD_FAILURE() << "one Ctrl-C did not stop the run\n" << ReadFile(err_file);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw) << "\n"
                                << ReadFile(err_file);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = ReadFile(err_file);
    EXPECT_NE(err.find("tarbek-run: run stopped by the user"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(out_file).find("never reached"), std::string::npos);
    EXPECT_TRUE(TemporaryDirectoryEmpty());
  }
}

// Ctrl-C during a long estimation stops it at the next iteration's stop check: the question
// the request raises is answered yes, the run ends with the stopped line and status 1, the
// command after the estimation does not run and the temporary copy is gone.
TEST_F(RunnerTest, CtrlCStopsALongEstimationBetweenIterations) {
  // A criterion without a minimum: the search would go on for minutes.
  const fs::path file = Write("search.tbk",
                              "MINIMIZE;Labels=a,b;Start=0,0;Fcn=-a-b;Maxit=1000000;Output=3$\n"
                              "TYPE;never reached$\n");
  const fs::path err_file = dir_ / "search.err";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err_fd, STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    setenv("TMPDIR", tmp_.c_str(), 1);
    execl(TBK_RUN_PATH, TBK_RUN_PATH, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  // The signal goes when the iterations show on standard output; a run still going long
  // after it is ended here and fails.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  std::string out;
  Clock::time_point signalled{};
  bool killed = false;
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[65536];
      const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    if (signalled == Clock::time_point{} && out.find("Current iteration") != std::string::npos) {
      kill(child, SIGINT);
      signalled = Clock::now();
    }
    const Clock::time_point limit = signalled == Clock::time_point{}
                                        ? started + std::chrono::seconds(60)
                                        : signalled + std::chrono::seconds(20);
    if (!killed && Clock::now() > limit) {
      kill(child, SIGKILL);
      killed = true;
    }
  }
  close(pipe_fds[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_NE(signalled, Clock::time_point{}) << "no iteration was shown\n" << out;
  ASSERT_FALSE(killed) << "one Ctrl-C did not stop the estimation\n" << ReadFile(err_file);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string err = ReadFile(err_file);
  EXPECT_NE(err.find("tarbek-run: Stop button pressed. Stop iterations? -- answered Y (a stop was "
                     "requested)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("tarbek-run: run stopped by the user"), std::string::npos) << err;
  EXPECT_NE(out.find("Error    802: Iterations aborted by user request."), std::string::npos);
  EXPECT_EQ(out.find("never reached"), std::string::npos);
  EXPECT_TRUE(TemporaryDirectoryEmpty());
}

}  // namespace TBK_TEST_FILE
