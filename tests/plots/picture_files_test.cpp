// tarbek-run's picture files: where they go and what they are named, PDF pages, no pictures,
// and a folder that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

// Every test runs the real executable through the shell in a scratch folder of its own, then
// judges it by its exit status, its captured out.txt and err.txt, and the files left behind. Run
// replaces both captures, so a test has to read them before it runs the program again. Pictures
// stay until the test ends, so later runs are mostly sent to subfolders to keep their listings
// separate. A file that cannot be opened reads as empty text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each match starts, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A work folder with a command file of two plots of mtcars and a temporary folder.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    work_ = fs::temp_directory_path() /
            ("tbk_pictures_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "tmp");
    // The unnamed stream closes at the end of this statement, so the file is complete before a run
    // reads it. The final CALC prints a result that shows whether the run went on past the plots.
    std::ofstream(work_ / "two.tbk")
        << "READ;FILE=" << TBK_SOURCE_DIR << "/examples/mtcars.csv$\n"
        << "PLOT;Lhs=wt;Rhs=mpg$\nPLOT;Lhs=wt;Rhs=hp;Posts$\nCALC;LIST;x=1+1$\n";
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs tarbek-run in the work folder with the arguments; its exit status.
  int Run(const std::string& arguments) {
    // The arguments are left unquoted so that the shell splits them and honours a redirection such
    // as "< two.tbk".
    const std::string command = "cd '" + work_.string() + "' && TMPDIR='" +
                                (work_ / "tmp").string() + "' '" + TBK_RUN_PATH + "' " + arguments +
                                " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status that has to be decoded; -1 matches no exit status a test
    // expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Lists only .png and .pdf names directly in the folder, sorted because directory iteration has
  // no set order.
  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".png" || e.path().extension() == ".pdf")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path work_;
};

TEST_F(PictureFiles, NamedAfterTheCommandFileInTheirFolder) {
  // By default the current folder; with --output the output file's folder; --plots names it.
  ASSERT_EQ(Run("two.tbk"), 0) << ReadAll(work_ / "err.txt");
  EXPECT_EQ(Files(work_), std::vector<std::string>({"two_plot01.png", "two_plot02.png"}));
  const std::string errors = ReadAll(work_ / "err.txt");
  EXPECT_EQ(Count(errors, "tarbek-run: wrote ./two_plot0"), 2) << errors;
  EXPECT_NE(errors.find("two_plot02.png (Untitled Plot 2)"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(work_ / "tmp"));

  fs::create_directories(work_ / "listing");
  ASSERT_EQ(Run("two.tbk --output listing/out.lis --plot-size 320x200"), 0);
  EXPECT_EQ(Files(work_ / "listing").size(), 2u);
  // A PNG's header holds its width and height (big-endian, at bytes 16 and 20).
  const std::string png = ReadAll(work_ / "listing/two_plot01.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The two low bytes of the width are enough here: 320 is 1 * 256 + 64.
  EXPECT_EQ(static_cast<unsigned char>(png[18]) * 256 + static_cast<unsigned char>(png[19]), 320);
  EXPECT_EQ(static_cast<unsigned char>(png[22]) * 256 + static_cast<unsigned char>(png[23]), 200);

  fs::create_directories(work_ / "pictures");
  // With "-" the commands come from standard input, so the names start with "stdin".
  ASSERT_EQ(Run("- --plots pictures < two.tbk"), 0);
  EXPECT_EQ(Files(work_ / "pictures"),
            std::vector<std::string>({"stdin_plot01.png", "stdin_plot02.png"}));
}

TEST_F(PictureFiles, PdfPagesAndNoPictures) {
  fs::create_directories(work_ / "pdf");
  ASSERT_EQ(Run("two.tbk --plots pdf --plot-format pdf"), 0);
  ASSERT_EQ(Files(work_ / "pdf"), std::vector<std::string>({"two_plot01.pdf", "two_plot02.pdf"}));
  const std::string pdf = ReadAll(work_ / "pdf/two_plot01.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // The newline in the pattern keeps a "/Type /Pages" entry from being counted as a page.
  EXPECT_EQ(Count(pdf, "/Type /Page\n"), 1) << "one page";
  // 4 x 3 inches: 288 x 216 points.
  EXPECT_NE(pdf.find("/MediaBox [0 0 288.000000 216.000000]"), std::string::npos);

  fs::create_directories(work_ / "none");
  ASSERT_EQ(Run("two.tbk --plots none --plot-format none"), 0);
  EXPECT_TRUE(Files(work_ / "none").empty());
  EXPECT_EQ(ReadAll(work_ / "err.txt").find("wrote"), std::string::npos);
  // Rejected options exit with 2, whereas a run that meets an error exits with 1.
  EXPECT_EQ(Run("two.tbk --plot-format svg"), 2);
  EXPECT_EQ(Run("two.tbk --plot-size 800"), 2);
}

TEST_F(PictureFiles, WindowsBitmapsAndMetafiles) {
  ASSERT_EQ(Run("two.tbk --plot-format bmp --plot-size 101x37"), 0) << ReadAll(work_ / "err.txt");
  const std::string bmp = ReadAll(work_ / "two_plot02.bmp");
  // A row of 101 pixels at 3 bytes takes 303, padded to 304 for a multiple of four; 54 bytes of
  // headers precede the 37 rows.
  ASSERT_EQ(bmp.size(), 54u + 304u * 37u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]), 101);
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]), 37);
  ASSERT_EQ(Run("two.tbk --plot-format wmf"), 0) << ReadAll(work_ / "err.txt");
  const std::string wmf = ReadAll(work_ / "two_plot01.wmf");
  ASSERT_GT(wmf.size(), 40u);
  EXPECT_EQ(wmf.substr(0, 4), "\xD7\xCD\xC6\x9A");
  EXPECT_TRUE(fs::exists(work_ / "two_plot02.wmf"));
  EXPECT_NE(ReadAll(work_ / "err.txt").find("two_plot02.wmf (Untitled Plot 2)"), std::string::npos);
}

TEST_F(PictureFiles, AnUnwritableFolderGivesOneMessageAndTheRunCompletes) {
  EXPECT_EQ(Run("two.tbk --plots missing/folder"), 1);
  const std::string errors = ReadAll(work_ / "err.txt");
  // Two plots fail, yet the message appears once.
  EXPECT_EQ(Count(errors, "cannot write the plot picture"), 1) << errors;
  EXPECT_NE(errors.find("tarbek-run: 1 error, 0 warnings"), std::string::npos) << errors;
  // The command after the plots ran.
  EXPECT_NE(ReadAll(work_ / "out.txt").find("X       =        2"), std::string::npos)
      << ReadAll(work_ / "out.txt");
  EXPECT_TRUE(Files(work_).empty());

  // A picture whose name is a data file the run reads is not written over it.
  fs::copy_file(fs::path(TBK_SOURCE_DIR) / "examples/mtcars.csv", work_ / "reads_plot01.png");
  std::ofstream(work_ / "reads.tbk") << "READ;FILE=reads_plot01.png;Format=CSV$\n"
                                     << "PLOT;Lhs=wt;Rhs=mpg$\n";
  EXPECT_EQ(Run("reads.tbk"), 1);
  EXPECT_EQ(ReadAll(work_ / "reads_plot01.png"),
            ReadAll(fs::path(TBK_SOURCE_DIR) / "examples/mtcars.csv"));
  EXPECT_EQ(Count(ReadAll(work_ / "err.txt"), "would replace a file the run reads"), 1);
}

}  // namespace TBK_TEST_FILE
