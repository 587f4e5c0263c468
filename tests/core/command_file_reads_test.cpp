// The files a command file names for reading, found before it runs: what the reader would make
// of the layout (comments, several commands on a line, a command over several lines, quoted
// names, any case), and nothing from commands that write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/command_file_reads.h"

namespace tbk {
namespace TBK_TEST_FILE {

CommandFileReadScan Scan(const std::vector<std::string>& lines) {
  CommandFileReadScan scan;
  for (const std::string& line : lines) scan.AddLine(line);
  scan.Finish();
  return scan;
}

using Names = std::vector<std::string>;

TEST(CommandFileReads, TheReadingCommandsNameTheirFiles) {
  const CommandFileReadScan scan = Scan({
      "READ;FILE=a.csv$",
      "  import ; File = \"My Data.xls\" ; Names=1 $ TYPE;x$ append;file=c.dat$",
      "MERGE;Key=id;",
      "   FILE=d.csv$",
      "LOAD;FILE=work.tpj$",
      "NOTRACE",
      "READ;NVAR=2;NOBS=2;FILE=e.txt$",
      "1 2",
      "3 4",
      "OPEN;INPUT=more.inc$",
  });
  EXPECT_EQ(scan.data_files(),
            (Names{"a.csv", "My Data.xls", "c.dat", "d.csv", "work.tpj", "e.txt"}));
  EXPECT_EQ(scan.input_files(), (Names{"more.inc"}));
}

TEST(CommandFileReads, CommentsWritersAndNamelessCommandsNameNothing) {
  const CommandFileReadScan scan = Scan({
      "? READ;FILE=comment.csv$",
      "/* READ;FILE=block.csv$",
      "   READ;FILE=still.csv$ */",
      "TYPE;done$ ? READ;FILE=tail.csv$",
      "WRITE;x;FILE=out.csv$",
      "SAVE;FILE=work$",
      "OPEN;OUTPUT=log.txt$",
      "EXPORT;FILE=e.csv$",
      "READ;NVAR=2;NOBS=1$",
      "5 6",
      "READ;FILE=$",
      "REGRESS;Lhs=y;Rhs=one,x;File=nofile$",
  });
  EXPECT_TRUE(scan.data_files().empty());
  EXPECT_TRUE(scan.input_files().empty());
}

TEST(CommandFileReads, ALastCommandWithoutItsDollarAndAFileOnDisk) {
  EXPECT_EQ(Scan({"TYPE;a$", "READ;FILE=last.csv"}).data_files(), (Names{"last.csv"}));
  const std::string path = std::string(TBK_BINARY_DIR) + "/command_file_reads_test.tbk";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("READ;FILE=one.csv$\r\n? a remark\r\nLOAD;FILE=two.tpj$", f);
  std::fclose(f);
  CommandFileReadScan scan;
  EXPECT_TRUE(scan.AddFile(path));
  EXPECT_EQ(scan.data_files(), (Names{"one.csv", "two.tpj"}));
  std::remove(path.c_str());
  EXPECT_FALSE(CommandFileReadScan().AddFile(path));         // gone
  EXPECT_FALSE(CommandFileReadScan().AddFile("/dev/zero"));  // no regular file: never read
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
