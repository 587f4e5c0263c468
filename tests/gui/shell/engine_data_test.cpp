// The windows' view of the engine's data, read from the real engine after real commands:
// the index rules of the name tables, the data area's shape and sample flags, the import's
// choice of command, the current data path and the rule for paths put into commands.
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "gui/shell/bridge/command_text.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/bridge/engine_data.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// TBK_SOURCE_DIR has to be a string literal, since it is joined to the rest of the path at compile
// time.
QString Mtcars() {
  return QStringLiteral(TBK_SOURCE_DIR "/examples/mtcars.csv");
}

// A file holding bytes, in the test's temporary folder.
QString WriteFile(const QString& name, const QByteArray& bytes) {
  // Opening for writing only truncates, so a second call with the same name leaves just the new
  // bytes. The QFile closes when it goes out of scope, so the contents are on disk before the
  // caller hands the path on.
  const QString path = QDir::tempPath() + "/" + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

// The real engine behind a bridge with 180,000 cells, which at 200 rows gives the 900 columns the
// shape tests count on.
struct Rig : BridgeRig {
  Rig() : BridgeRig(900 * 200) {}
  // The command the bridge hands the engine for work(), recorded instead of run.
  std::string CommandOf(const std::function<void()>& work) {
    std::string command;
    // The replacement loop stores into a local by reference, so work() must have finished its run
    // when it returns, and the real loop must be put back before this method ends.
    bridge.SetCommandLoop([&command] {
      QFile f(QString::fromStdString(CommandFileName));
      f.open(QIODevice::ReadOnly);
      // Just the first line is wanted; the command file goes on with a STOP line of its own.
      // Trimming drops the line end.
      command = f.readLine().trimmed().toStdString();
      f.close();
      f.remove();
    });
    work();
    bridge.SetCommandLoop([] { ExecuteCommands(); });
    return command;
  }
};

// One rig serves all the slots, so the engine is set up once and keeps its state between them.
// init() resets it and reads mtcars again before each slot; what a slot changes beyond that, such
// as the command loop or a switch, it puts back itself.
class EngineDataTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    PrepareGuiTestEnvironment();
    rig_ = std::make_unique<Rig>();
  }
  void init() { rig_->Run("RESET$\nREAD;FILE=\"" + Mtcars().toStdString() + "\"$"); }
  void cleanupTestCase() { rig_.reset(); }

  void Accessors();
  void DataAreaShapeAndLabels();
  void ProceduresNamelistsAndStrings();
  void ResultTablesAndMatrices();
  void SwitchesAndTheCurrentDataPath();
  void PathsInCommands();

 private:
  std::unique_ptr<Rig> rig_;
};

// The index rules and the edge cases, one row each: what the accessors give against what
// they must give.
void EngineDataTest::Accessors() {
  Rig& r = *rig_;
  CEngineBridge& data = r.bridge;
  CDataArea& area = r.bridge.data_area();
  // Each row folds its results into one string, so a single comparison covers several values.
  // QString::arg prints a bool as 1 or 0.
  struct Case {
    const char* what;
    std::function<QString()> run;
    QString expected;
  };
  // Gives the command the import chooses for a file with these contents. The first two bytes
  // decide: 00 00 gives READ with format=wks, 09 04 gives format=xls, while 04 09 or a file of a
  // single byte falls through to IMPORT. The file is rewritten for each case.
  const auto import_command = [&r](const QByteArray& bytes) {
    const QString path = WriteFile("import.dat", bytes);
    const std::string command = r.CommandOf([&] { r.bridge.ImportDataFile(path); });
    // The temporary folder differs between machines, so the path is cut down to P before
    // comparing.
    return QString::fromStdString(command).replace(path, "P");
  };
  // The rows run in order on the same engine without a reset between them, so later ones build on
  // what earlier ones did to the sample, the cells and the matrices.
  const std::vector<Case> cases = {
      {"user scalars: 5, 15, 16",
       [&] {
         return QString("%1 %2 %3")
             .arg(data.IsUserScalar(5))
             .arg(data.IsUserScalar(15))
             .arg(data.IsUserScalar(16));
       },
       "1 0 1"},
      {"B, VARB, SIGMA, the reserved slot and X",
       [&] {
         // Indexes count from 1, and X is found at 4, the same number as the count. Matrix lookup
         // respects case: "x" gives -1.
         r.Run("MATRIX;X=INIT(2,3,1)$");
         return QString("%1 %2 %3 %4 %5 %6 %7x%8")
             .arg(data.GetMatrixCount())
             .arg(data.GetMatrixName(1), data.GetMatrixName(3), data.GetMatrixName(4))
             .arg(data.FindMatrix("X"))
             .arg(data.FindMatrix("x"))
             .arg(data.GetMatrixRows(4))
             .arg(data.GetMatrixColumns(4));
       },
       "4 B SIGMA X 4 -1 2x3"},
      {"the reserved slot's blank name finds nothing",
       [&] { return QString::number(data.FindMatrix("")); }, "-1"},
      {"eight blanks",
       [] {
         // Eight characters plus the terminator. The x's are there so that a buffer left untouched
         // would not pass as empty.
         char dst[9] = "xxxxxxxx";
         PaddedToTerminatedText("        ", 8, dst);
         return QString(dst);
       },
       ""},
      {"a padded name and a leading NUL",
       [] {
         // Trailing blanks go but the inner one stays. In the second text the NUL comes first, so
         // the result is empty despite the letters behind it.
         char a[9];
         char b[9];
         PaddedToTerminatedText("AB CD   ", 8, a);
         PaddedToTerminatedText("\0BCDEFGH", 8, b);
         return QString("%1|%2").arg(a, b);
       },
       "AB CD|"},
      {"nine characters into eight",
       [] {
         char dst[11] = "##########";
         TerminatedToPaddedText("ABCDEFGHI", dst, 8);
         char pad[11] = "##########";
         TerminatedToPaddedText("AB", pad, 8);
         return QString("%1|%2").arg(QString::fromLatin1(dst, 10), QString::fromLatin1(pad, 10));
       },
       "ABCDEFGH##|AB      ##"},
      {"including a row already in, rejecting one already out",
       [&] {
         // The size may change only when a row's flag really changes. Row 3 is already in, so the
         // count stays 32; row 4 is rejected twice but counted once, giving 31.
         area.SetInSample(3, true);
         const int in = data.GetSampleSize();
         area.SetInSample(4, false);
         area.SetInSample(4, false);
         return QString("%1 %2 %3").arg(in).arg(data.GetSampleSize()).arg(area.IsInSample(4));
       },
       "32 31 0"},
      {"rejecting a row that is in clears the full-sample switch",
       [&] {
         // The switch is set by hand so both steps start from a known value. Including row 5,
         // already in, leaves it at 1; taking the row out clears it.
         DataAreaShape.FullSampleSwitch = 1;
         area.SetInSample(5, true);
         const int kept = DataAreaShape.FullSampleSwitch;
         area.SetInSample(5, false);
         return QString("%1 %2").arg(kept).arg(DataAreaShape.FullSampleSwitch);
       },
       "1 0"},
      {"the same cell count keeps the cells",
       [&] {
         area.SetCell(2, 3, 12.5);
         // Earlier rows may have shown boxes, so the difference is compared and not the total.
         const std::size_t boxes = r.boxes.shown.size();
         const int result = area.SetCellCount(area.GetCellCount());
         return QString("%1 %2 %3")
             .arg(result)
             .arg(area.GetCell(2, 3))
             .arg(r.boxes.shown.size() - boxes);
       },
       "0 12.5 0"},
      {"a refused cell count keeps the area and says so",
       [&] {
         area.SetCell(2, 3, 7.0);
         const int cells = area.GetCellCount();
         // Ten cells are refused: the result is 1, the old count and the 7 in cell (2, 3) survive,
         // and the newest box says that the area was kept.
         const int result = area.SetCellCount(10);
         return QString("%1 %2 %3 %4")
             .arg(result)
             .arg(area.GetCellCount() == cells)
             .arg(area.GetCell(2, 3))
             .arg(QString::fromStdString(r.boxes.shown.back().text).contains("kept"));
       },
       "1 1 7 1"},
      {"a file beginning 00 00", [&] { return import_command(QByteArray("\0\0abc", 5)); },
       "READ;FILE=\"P\";format=wks;names$"},
      {"a file beginning 09 04", [&] { return import_command(QByteArray("\x09\x04xyz", 5)); },
       "READ;FILE=\"P\";format=xls;names$"},
      {"a file beginning 04 09", [&] { return import_command(QByteArray("\x04\x09xyz", 5)); },
       "IMPORT;FILE=\"P\"$"},
      {"a file of one byte", [&] { return import_command(QByteArray(1, '\0')); },
       "IMPORT;FILE=\"P\"$"},
  };
  for (const Case& c : cases) {
    const QString got = c.run();
    // A failed check leaves the slot at once, so the rows after it, which may depend on its
    // effects, do not run.
    QVERIFY2(got == c.expected,
             qPrintable(QString("%1: got \"%2\", expected \"%3\"").arg(c.what, got, c.expected)));
  }
}

void EngineDataTest::DataAreaShapeAndLabels() {
  CDataArea& area = rig_->bridge.data_area();
  CEngineData& data = rig_->bridge;
  QCOMPARE(area.GetCellCount(), 900 * 200);
  QCOMPARE(area.GetColumnCount(), 900);
  QCOMPARE(area.GetRowCount(), 200);
  QCOMPARE(area.GetVariableCount(), 11);
  // The 32 rows of 11 variables leave 889 of the 900 columns free, and the next row to fill is 33.
  QCOMPARE(area.GetFreeVariableSlots(), 900 - 11);
  QCOMPARE(area.GetNextDataRow(), 33);
  QCOMPARE(QString::fromStdString(area.GetVariableName(1)), QString("MPG"));
  QCOMPARE(QString::fromStdString(area.GetVariableName(11)), QString("CARB"));
  // Row 3 of mtcars: mpg 22.8, cyl 4 (the data editor's order: row first).
  QCOMPARE(area.GetCell(3, 1), 22.8);
  QCOMPARE(area.GetCell(3, 2), 4.0);
  QCOMPARE(data.GetSampleSize(), 32);

  QCOMPARE(data.GetObservationLabel(7).trimmed(), QString("7"));
  // Quarterly dates starting at 1990.2: observations 2 and 3 are the third and fourth quarters, so
  // observation 4 is 1991.1.
  rig_->Run("DATES;1990.2$");
  QCOMPARE(data.GetDataType(), 2);
  QCOMPARE(data.GetFirstYear(), 1990);
  QCOMPARE(data.GetFirstQuarter(), 2);
  QCOMPARE(data.GetObservationLabel(4), QString("1991.1"));
  // Monthly dates from November 1985: the third observation is January 1986, and its label carries
  // the month's name instead of a number.
  rig_->Run("DATES;1985.11$");
  QCOMPARE(data.GetFirstMonth(), 11);
  QCOMPARE(data.GetObservationLabel(3), QString("1986.Jan"));
  rig_->Run("DATES;U$");

  // Rows;n$ reshapes the area through the engine: an empty area of n rows.
  QCOMPARE(rig_->bridge.SetRows(400), 0);
  QCOMPARE(area.GetRowCount(), 400);
  // The number of cells is fixed, so twice the rows means half the columns: 180,000 / 400 = 450.
  QCOMPARE(area.GetColumnCount(), 900 * 200 / 400);
  QCOMPARE(area.GetVariableCount(), 0);
  QCOMPARE(area.GetNextDataRow(), 1);
}

void EngineDataTest::ProceduresNamelistsAndStrings() {
  Rig& r = *rig_;
  CEngineData& data = r.bridge;
  r.Run("PROC=SHOW(v,w)$\nDSTAT;Rhs=v$\nCALC;list;w$\nENDPROC$\nPROC=Second$\nCALC;1$\nENDPROC$");
  QCOMPARE(data.GetProcedureCount(), 2);
  QCOMPARE(data.GetProcedureName(1), QString("SHOW"));
  QCOMPARE(data.GetProcedureParameterCount(1), 2);
  // The parameter's position comes first and the procedure's index second.
  QCOMPARE(data.GetProcedureParameterName(2, 1), QString("W"));
  QCOMPARE(data.GetProcedureParameterCount(2), 0);
  // The line count is 3, although the text below holds two lines.
  QCOMPARE(data.GetProcedureLineCount(1), 3);
  // The text comes back in capitals, with the $ kept and each line ended by CR LF.
  QCOMPARE(data.GetProcedureText(1), QString("DSTAT;RHS=V$\r\nCALC;LIST;W$\r\n"));
  QCOMPARE(data.FindProcedure("second"), 2);
  QCOMPARE(data.FindProcedure("THIRD"), -1);

  r.Run("NAMELIST;XS=hp,wt,mpg$");
  QCOMPARE(data.GetNamelistCount(), 1);
  QCOMPARE(data.GetNamelistName(1), QString("XS"));
  QCOMPARE(data.GetNamelistSize(1), 3);
  QCOMPARE(data.GetNamelistMember(1, 1), QString("HP"));
  // Here the namelist's index comes first and the member's position second, the reverse of the
  // procedure parameters.
  QCOMPARE(data.GetNamelistMember(1, 3), QString("MPG"));

  r.Run("STRING;st1=two  words$");
  const QString text = data.GetStringText(1);
  // A string has a fixed length of 1000, padded with blanks, so callers trim it; the double blank
  // inside must survive.
  QCOMPARE(text.size(), 1000);
  QVERIFY(text.startsWith("two  words "));
  QCOMPARE(text.trimmed(), QString("two  words"));
  QCOMPARE(data.GetStringText(0).trimmed(), QString());
}

void EngineDataTest::ResultTablesAndMatrices() {
  Rig& r = *rig_;
  CEngineBridge& data = r.bridge;
  r.Run("REGRESS;Lhs=mpg;Rhs=one,hp,wt;Table=FIRST$\nREGRESS;Lhs=mpg;Rhs=one,wt;Table=SECOND$");
  QCOMPARE(data.GetResultTableCount(), 2);
  QCOMPARE(data.GetResultTableName(2), QString("SECOND"));
  QVERIFY(!data.GetResultTableType(1).isEmpty());
  QCOMPARE(data.GetResultTableCoefficientCount(1), 3);
  QCOMPARE(data.GetResultTableCoefficientCount(2), 2);
  // Coefficient first, table second: the third coefficient of table 1.
  QCOMPARE(data.GetResultTableCoefficientName(3, 1), QString("WT"));
  // The second table's estimates are the last model's B, kept in single precision.
  std::vector<double> b(2);
  QCOMPARE(data.ReadMatrix("B", b.data()), 0);
  // QCOMPARE lets doubles differ by only about one part in 10^12, so B must be rounded to float
  // and back before it can match the table's single-precision values.
  for (int i = 1; i <= 2; ++i)
    QCOMPARE(data.GetResultTableCoefficient(i, 2), double(float(b[i - 1])));
  QVERIFY(data.GetResultTableStandardError(2, 2) > 0.0);
  QVERIFY(data.GetResultTableStatisticCount(1) >= 0);

  // Matrices come back by rows; a matrix over 50,000 elements is refused by the engine's
  // error 585 and nothing is copied.
  r.Run("MATRIX;M=[1,2,3/4,5,6]$");
  const int m = data.FindMatrix("M");
  QCOMPARE(data.GetMatrixRows(m), 2);
  std::vector<double> values(6, 0.0);
  QCOMPARE(data.ReadMatrix("M", values.data()), 0);
  // By columns the same matrix would read 1, 4, 2, 5, 3, 6.
  QCOMPARE(values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  std::vector<double> big(60000, -1.0);
  QCOMPARE(data.WriteMatrix("BIG", big.data(), 300, 200), 0);
  QCOMPARE(data.GetMatrixRows(data.FindMatrix("BIG")), 300);
  // The matrix was written full of -1, so refilling the buffer with -2 makes even a partial copy
  // visible.
  std::fill(big.begin(), big.end(), -2.0);
  r.bridge.SetShowErrorMessages(true);
  QCOMPARE(data.ReadMatrix("BIG", big.data()), 1);
  r.bridge.SetShowErrorMessages(false);
  QVERIFY(std::all_of(big.begin(), big.end(), [](double x) { return x == -2.0; }));
  QVERIFY(!r.boxes.shown.empty());
  QVERIFY(r.boxes.shown.back().text.find("585") != std::string::npos);

  // A matrix written back replaces the one of that name.
  const std::vector<double> two = {9, 8};
  QCOMPARE(data.WriteMatrix("M", two.data(), 1, 2), 0);
  QCOMPARE(data.GetMatrixColumns(data.FindMatrix("M")), 2);
  QCOMPARE(data.ReadMatrix("M", values.data()), 0);
  // The buffer still held 2 here from the earlier read, so 8 proves the new matrix arrived.
  QCOMPARE(values[1], 8.0);
}

void EngineDataTest::SwitchesAndTheCurrentDataPath() {
  Rig& r = *rig_;
  CEngineBridge& data = r.bridge;
  r.Run("SKIP$\nTIME$");
  QVERIFY(data.IsSkipOn());
  QVERIFY(data.GetOutputSwitch());
  r.Run("NOSKIP$\nNOTIME$");
  QVERIFY(!data.IsSkipOn());
  QVERIFY(!data.GetOutputSwitch());
  data.SetOutputSwitch(1);
  QVERIFY(data.GetOutputSwitch());
  data.SetOutputSwitch(0);
  data.SetOutputSuppressed(1);
  QVERIFY(data.IsOutputSuppressed());
  // Cleared again because the following slots use the same engine.
  data.SetOutputSuppressed(0);
  QVERIFY(!data.IsOutputSuppressed());

  QCOMPARE(data.GetCurrentDataPath(), QString("No path set yet"));
  QVERIFY(data.SetCurrentDataPath("\"/data/a b.csv\""));
  QCOMPARE(data.GetCurrentDataPath(), QString("\"/data/a b.csv\""));
  // While a run is busy the path is left alone.
  bool written = true;
  r.bridge.SetCommandLoop([&] {
    written = data.SetCurrentDataPath("\"/elsewhere\"");
    std::remove(CommandFileName.c_str());
  });
  r.bridge.RunCommandsAndWait("CALC;1$");
  r.bridge.SetCommandLoop([] { ExecuteCommands(); });
  QVERIFY(!written);
  QCOMPARE(data.GetCurrentDataPath(), QString("\"/data/a b.csv\""));
}

void EngineDataTest::PathsInCommands() {
  QVERIFY(PathFitsCommand("/home/u/my data/x.csv"));
  QVERIFY(!PathFitsCommand("/home/u/\"x\".csv"));
  QVERIFY(!PathFitsCommand("/home/u/$x.csv"));
  QVERIFY(!PathFitsCommand("/home/u/a;b.csv"));
  QCOMPARE(PathRefusedText("/a$b"),
           QString("The path\n/a$b\ncannot be put into a command: it holds a double quote, a "
                   "semicolon or a dollar sign."));
  QCOMPARE(QuotedPath("/a b"), QString("\"/a b\""));

  // The import refuses such a path and runs nothing; a file that is not there is reported.
  Rig& r = *rig_;
  // The file exists, so the refusal can come only from the dollar sign in its name.
  const QString refused = WriteFile("cost$.dat", "ab");
  bool ran = false;
  r.bridge.SetCommandLoop([&] {
    ran = true;
    std::remove(CommandFileName.c_str());
  });
  try {
    r.bridge.ImportDataFile(refused);
    QFAIL("no Error thrown");
  } catch (const Error& e) {
    QCOMPARE(e.message(), PathRefusedText(refused));
  }
  try {
    // The blank in this name is allowed, so the import gets as far as opening the file.
    r.bridge.ImportDataFile(QDir::tempPath() + "/no such file.dat");
    QFAIL("no Error thrown");
  } catch (const Error& e) {
    QCOMPARE(e.message(), QString("Unable to open file"));
  }
  r.bridge.SetCommandLoop([] { ExecuteCommands(); });
  QVERIFY(!ran);

  CCharString text("READ;");
  text.Append("FILE=x");
  QCOMPARE(std::string(text.Concat(CCharString("$")).c_str()), std::string("READ;FILE=x$"));
  // Append changed the text in place, while Concat returned a new one and left this without the $.
  QCOMPARE(text.str(), std::string("READ;FILE=x"));
}

TBK_GUI_TEST(EngineDataTest);

}  // namespace TBK_TEST_FILE
#include "engine_data_test.moc"
