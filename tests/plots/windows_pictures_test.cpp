// Placeable metafiles and bitmaps of plots. Every reference plot's metafile (the runner's for
// the reference command files, and the requests no command sends yet) is walked record by
// record: the placeable header and its checksum, the metafile header's size, largest record
// and object count, every object created in the lowest free slot and deleted, only known
// records, the end record last. A small drawing shows the records the canvas calls become.
// Bitmaps: the header fields, the rows read back equal to the drawn image, names by ending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtGui/QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/plots/bitmap_file.h"
#include "gui/plots/metafile_canvas.h"
#include "gui/plots/plot_image.h"
#include "tests/plots/reference_requests_support.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// Reads the low byte first, as metafiles and bitmaps store their numbers. There is no bounds
// check: the caller must know that at + 1 is inside the file.
std::uint16_t WordAt(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t LongAt(const Bytes& b, std::size_t at) {
  // The high word is widened before the shift. As a plain 16-bit value it would become a signed
  // int, too small for a word such as 0x9AC6 moved up by 16 bits.
  return WordAt(b, at) | (static_cast<std::uint32_t>(WordAt(b, at + 2)) << 16);
}

// A file that can't be opened gives an empty vector, which WalkMetafile then reports as too short.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// params holds what follows the record's first three words, which are its size (two words) and its
// function.
struct MetaRecord {
  std::uint16_t function = 0;
  std::vector<std::uint16_t> params;
};

// Walks a placeable metafile, checking its structure with gtest failures; the records.
std::vector<MetaRecord> WalkMetafile(const Bytes& file, const std::string& name) {
  std::vector<MetaRecord> records;
  SCOPED_TRACE(name);
  EXPECT_GE(file.size(), kPlaceableHeaderSize + kMetafileHeaderSize + 6);
  // The 6 bytes are the smallest record, three words. The expectation above doesn't stop the
  // function, so this return keeps the reads below inside the file.
  if (file.size() < kPlaceableHeaderSize + kMetafileHeaderSize + 6) return records;
  // The placeable header: key, handle, box (0, 0, 4000, 3000), 1000 an inch, reserved, checksum.
  EXPECT_EQ(LongAt(file, 0), 0x9AC6CDD7u);
  const std::uint16_t fields[] = {0, 0, 0, 4000, 3000, 1000, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(WordAt(file, 4 + 2 * i), fields[i]) << i;
  std::uint16_t sum = 0;
  // The checksum covers the ten words before it, bytes 0 to 19, and is stored at byte 20.
  for (std::size_t i = 0; i < 10; ++i) sum ^= WordAt(file, 2 * i);
  EXPECT_EQ(WordAt(file, 20), sum);
  // The metafile header.
  const std::size_t h = kPlaceableHeaderSize;
  EXPECT_EQ(WordAt(file, h), 1);
  // The header gives its own length in words, 9, and likewise the file size and the largest
  // record, hence the factor 2 on the next size.
  EXPECT_EQ(WordAt(file, h + 2), 9);
  EXPECT_EQ(WordAt(file, h + 4), 0x0300);
  EXPECT_EQ(std::size_t{LongAt(file, h + 6)} * 2, file.size() - h) << "the size in words";
  // The declared object count and largest record are kept here and compared after the walk, when
  // the real figures are known.
  const std::uint16_t objects = WordAt(file, h + 10);
  const std::uint32_t largest = LongAt(file, h + 12);
  EXPECT_EQ(WordAt(file, h + 16), 0);
  // The records.
  static const std::map<std::uint16_t, int> kKnown = {{kMetaEof, 0},
                                                      {kMetaSetBkMode, 1},
                                                      {kMetaSetMapMode, 1},
                                                      {kMetaSetPolyFillMode, 1},
                                                      {kMetaSelectObject, 1},
                                                      {kMetaSetTextAlign, 1},
                                                      {kMetaDeleteObject, 1},
                                                      {kMetaSetTextColor, 2},
                                                      {kMetaSetWindowOrg, 2},
                                                      {kMetaSetWindowExt, 2},
                                                      {kMetaLineTo, 2},
                                                      {kMetaMoveTo, 2},
                                                      {kMetaCreatePenIndirect, 5},
                                                      {kMetaCreateFontIndirect, 25},
                                                      {kMetaCreateBrushIndirect, 4},
                                                      {kMetaPolygon, -1},
                                                      {kMetaPolyline, -1},
                                                      {kMetaEllipse, 4},
                                                      {kMetaRectangle, 4},
                                                      {kMetaTextOut, -1}};
  // One flag for each object slot, true while an object lives in it. It follows the way a player
  // of the file hands out slots, so the numbers in select and delete records can be checked.
  std::vector<bool> table;
  std::size_t table_size = 0;
  std::uint32_t seen_largest = 0;
  std::size_t at = h + kMetafileHeaderSize;
  while (at + 6 <= file.size()) {
    const std::uint32_t size = LongAt(file, at);
    MetaRecord r;
    r.function = WordAt(file, at + 4);
    // A size under 3 can't hold the record's own head, and a size of 0 would keep the walk at the
    // same place for ever. A size past the end would read outside the file, so the walk gives up
    // in both cases.
    if (size < 3 || at + 2 * std::size_t{size} > file.size()) {
      ADD_FAILURE() << "record at " << at << " of size " << size << " runs past the end";
      return records;
    }
    for (std::uint32_t i = 3; i < size; ++i) r.params.push_back(WordAt(file, at + 2 * i));
    seen_largest = std::max(seen_largest, size);
    at += 2 * std::size_t{size};
    const auto known = kKnown.find(r.function);
    EXPECT_NE(known, kKnown.end()) << "record " << std::hex << r.function;
    // The -1 in the table marks records whose length depends on their data: polygons, polylines
    // and texts. Their parameter count isn't checked here.
    if (known != kKnown.end() && known->second >= 0) {
      EXPECT_EQ(r.params.size(), std::size_t(known->second)) << std::hex << r.function;
    }
    if (r.function == kMetaCreatePenIndirect || r.function == kMetaCreateBrushIndirect ||
        r.function == kMetaCreateFontIndirect) {
      // A new object goes into the lowest free slot, and the table grows only if none is free.
      // Slots 0 to 2 in use and 0 deleted means that the next object is 0 again, not 3.
      auto slot = std::find(table.begin(), table.end(), false);
      if (slot == table.end()) slot = table.insert(table.end(), false);
      *slot = true;
      // The table doesn't shrink on a delete, so this ends as the largest number of slots needed
      // at once, which the header has to declare.
      table_size = std::max(table_size, table.size());
    }
    if (r.function == kMetaSelectObject || r.function == kMetaDeleteObject) {
      // at() throws on a record without parameters instead of reading past its end.
      const std::size_t slot = r.params.at(0);
      EXPECT_TRUE(slot < table.size() && table[slot]) << "object " << slot << " is not there";
      if (r.function == kMetaDeleteObject && slot < table.size()) table[slot] = false;
    }
    records.push_back(std::move(r));
    // The walk ends at the first end record, so the size check after the loop fails if anything
    // follows it.
    if (records.back().function == kMetaEof) break;
  }
  EXPECT_EQ(at, file.size()) << "the record sizes add up to the file";
  EXPECT_FALSE(records.empty());
  if (!records.empty()) {
    EXPECT_EQ(records.back().function, kMetaEof) << "the end record last";
  }
  EXPECT_EQ(seen_largest, largest);
  EXPECT_EQ(table_size, objects);
  EXPECT_EQ(std::count(table.begin(), table.end(), true), 0) << "objects left undeleted";
  // The picture's set-up comes first.
  if (records.size() >= 3) {
    EXPECT_EQ(records[0].function, kMetaSetMapMode);
    EXPECT_EQ(records[0].params[0], 8);  // anisotropic
    EXPECT_EQ(records[2].function, kMetaSetWindowExt);
    // Parameters are stored in reverse order, so the height 3000 comes before the width 4000.
    EXPECT_EQ(records[2].params, (std::vector<std::uint16_t>{3000, 4000}));
  }
  return records;
}

int Count(const std::vector<MetaRecord>& records, std::uint16_t function) {
  return static_cast<int>(std::count_if(
      records.begin(), records.end(), [&](const MetaRecord& r) { return r.function == function; }));
}

TEST(PlaceableMetafile, HeaderChecksumIsTheXorOfItsWords) {
  // The 32-bit key is split with its low word first, as it lies in the file. The XOR of these ten
  // words is 0x50E1.
  const std::uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 4000, 3000, 1000, 0, 0};
  std::uint16_t expected = 0;
  for (const std::uint16_t w : words) expected ^= w;
  EXPECT_EQ(PlaceableMetafileChecksum(words), expected);
  const auto header = PlaceableMetafileHeader(4000, 3000, 1000);
  EXPECT_EQ(header[20] | (header[21] << 8), expected);
  // The key's bytes in the file are D7 CD C6 9A, so the first and the fourth show that the low
  // byte leads.
  EXPECT_EQ(header[0], 0xD7);
  EXPECT_EQ(header[3], 0x9A);
}

// The calls of a small drawing and the records they make: objects created when first drawn
// with and replaced (new one selected, old one deleted), joined lines as one polyline, a
// filled rectangle drawn with a null pen one unit larger, texts with colour and alignment.
TEST(PlaceableMetafile, CanvasCallsBecomeRecords) {
  MetafileCanvas c;
  // Selecting makes no record yet: the pen's create record appears with the first line drawn. The
  // brush selected next is likewise created only when the rectangle needs it.
  c.SelectPen(CanvasPen{2, PenStyle::kDash, Rgb{1, 2, 3}});
  c.SelectBrush(CanvasBrush{BrushKind::kHatched, Rgb{10, 20, 30}, Hatch::kCross});
  c.MoveTo(10, 20);
  c.LineTo(30, 20);
  c.LineTo(30, 40);
  // This line doesn't begin where the previous one ended, so it can't join the polyline and
  // becomes a move and a line.
  c.Line(0, 0, 5, 5);
  c.Rectangle(1, 2, 3, 4);
  c.FillRect(100, 200, 300, 400, Rgb{255, 0, 0});
  c.SelectFont(CanvasFont{90, 700, 900, 34, 0});
  c.SetTextColour(Rgb{0, 0, 255});
  c.SetTextAlign(HAlign::kCentre, VAlign::kBottom);
  c.TextOut(50, 60, "abc");
  // Finish deletes the three objects still alive, the null pen, the red brush and the font, and
  // adds the end record.
  const Bytes file = c.Finish();
  const std::vector<MetaRecord> r = WalkMetafile(file, "small drawing");
  std::vector<std::uint16_t> functions;
  for (const MetaRecord& m : r) functions.push_back(m.function);
  // The slots follow from this order: pen 0, brush 1, null pen 2, then 0 is deleted. The red brush
  // takes 0 and 1 is deleted, so the font gets 1. Each replacement selects the new object before
  // it deletes the old one, so the one in use is never deleted.
  const std::vector<std::uint16_t> expected = {kMetaSetMapMode,
                                               kMetaSetWindowOrg,
                                               kMetaSetWindowExt,
                                               kMetaSetBkMode,
                                               kMetaSetPolyFillMode,
                                               kMetaCreatePenIndirect,
                                               kMetaSelectObject,
                                               kMetaPolyline,  // 10,20 30,20 30,40
                                               kMetaMoveTo,
                                               kMetaLineTo,  // 0,0 5,5
                                               kMetaCreateBrushIndirect,
                                               kMetaSelectObject,
                                               kMetaRectangle,
                                               kMetaCreatePenIndirect,
                                               kMetaSelectObject,
                                               kMetaDeleteObject,  // the null pen
                                               kMetaCreateBrushIndirect,
                                               kMetaSelectObject,
                                               kMetaDeleteObject,  // the red brush
                                               kMetaRectangle,
                                               kMetaSetTextColor,
                                               kMetaSetTextAlign,
                                               kMetaCreateFontIndirect,
                                               kMetaSelectObject,
                                               kMetaTextOut,
                                               kMetaDeleteObject,
                                               kMetaDeleteObject,
                                               kMetaDeleteObject,
                                               kMetaEof};
  // An ASSERT, because the fixed indexes into r below hold only for exactly this sequence.
  ASSERT_EQ(functions, expected);
  // The colour 1, 2, 3 is written as two words with red in the lowest byte: 0x0201 and 3.
  EXPECT_EQ(r[5].params, (std::vector<std::uint16_t>{1, 2, 0, 0x0201, 3}));  // dash, width 2
  // A polyline starts with its number of points, and its coordinates keep the order x, y, unlike
  // those of moves, lines and rectangles.
  EXPECT_EQ(r[7].params, (std::vector<std::uint16_t>{3, 10, 20, 30, 20, 30, 40}));
  EXPECT_EQ(r[8].params, (std::vector<std::uint16_t>{0, 0}));
  EXPECT_EQ(r[9].params, (std::vector<std::uint16_t>{5, 5}));
  EXPECT_EQ(r[10].params, (std::vector<std::uint16_t>{2, 0x140A, 30, 4}));  // hatched, cross
  EXPECT_EQ(r[12].params, (std::vector<std::uint16_t>{4, 3, 2, 1}));        // bottom first
  EXPECT_EQ(r[13].params[0], 5);                                            // null pen
  // Slot 0, not 2: the null pen had to be created while the first pen was still there.
  EXPECT_EQ(r[15].params[0], 0) << "the first pen's slot";
  // Drawn with a null pen, a rectangle loses its right and bottom pixel rows, so 300 and 400 are
  // written as 301 and 401 to fill the whole area.
  EXPECT_EQ(r[19].params, (std::vector<std::uint16_t>{401, 301, 200, 100}));
  // Blue is the third byte of the colour, so it falls into the second word.
  EXPECT_EQ(r[20].params, (std::vector<std::uint16_t>{0, 255}));
  EXPECT_EQ(r[21].params[0], 6 | 8);  // centre, bottom
  const auto& font = r[22].params;
  EXPECT_EQ(font[0], 90);
  // The angle is written twice, as escapement and as orientation.
  EXPECT_EQ(font[2], 900);
  EXPECT_EQ(font[3], 900);
  EXPECT_EQ(font[4], 700);
  EXPECT_EQ(font[8], 34 << 8);
  // The length comes first, then the characters two to a word. The odd third one is padded with a
  // zero byte, and Y stands before X.
  EXPECT_EQ(r[24].params, (std::vector<std::uint16_t>{3, 'a' | ('b' << 8), 'c', 60, 50}));
}

// Every reference plot's metafile: the runner's (--plot-format wmf) for the reference
// command files, and the requests drawn here.
TEST(PlaceableMetafile, EveryReferencePlotWalks) {
  // The process number keeps runs at the same time out of each other's folders. The folder is
  // cleared first, so that plots left by an earlier process of that number can't satisfy the
  // checks.
  const fs::path work = fs::temp_directory_path() / ("tbk_metafiles_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "tmp");
  // Each command file with the number of plots it must write; adding a plot to one means raising
  // its number.
  const std::pair<const char*, int> scripts[] = {{"reference_plots.tbk", 8},
                                                 {"reference_layouts.tbk", 4},
                                                 {"reference_histograms.tbk", 5},
                                                 {"reference_results.tbk", 4}};
  for (const auto& [script, count] : scripts) {
    // The command changes into the plots' folder because the script is given by its bare name.
    // Temporary files and the output of the runner go under the work folder. A failed ASSERT
    // leaves before the folder is removed, so that output can still be read.
    const std::string command = "cd '" + std::string(TBK_SOURCE_DIR) +
                                "/tests/plots' && SOURCE_DATE_EPOCH=0 TMPDIR='" +
                                (work / "tmp").string() + "' '" + TBK_RUN_PATH + "' " + script +
                                " --plot-format wmf --plots '" + work.string() + "' > '" +
                                (work / "output").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
    const std::string stem = fs::path(script).stem().string();
    for (int n = 1; n <= count; ++n) {
      char name[64];
      // Plot numbers have two digits, as in reference_plots_plot01.wmf.
      std::snprintf(name, sizeof name, "%s_plot%02d.wmf", stem.c_str(), n);
      ASSERT_TRUE(fs::exists(work / name)) << name;
      const std::vector<MetaRecord> r = WalkMetafile(ReadBytes(work / name), name);
      // A file can be well formed and still show nothing, so each one must also have some text and
      // some lines.
      EXPECT_GT(Count(r, kMetaTextOut), 0) << name;
      EXPECT_GT(Count(r, kMetaPolyline) + Count(r, kMetaLineTo), 0) << name;
    }
  }
  fs::remove_all(work);
  for (int style : {1, 2}) {
    CPlotRequest band = BandRequest(style);
    const auto r = WalkMetafile(DrawPlotMetafile(band), "band " + std::to_string(style));
    // The filled band needs a polygon, while error bars are separate lines.
    EXPECT_GT(Count(r, style == 1 ? kMetaPolygon : kMetaLineTo), 0);
  }
  // The cells are strokes of the pens of their classes: pens come and go.
  CPlotRequest cells = ColourCellsRequest();
  EXPECT_GT(Count(WalkMetafile(DrawPlotMetafile(cells), "colour cells"), kMetaCreatePenIndirect),
            10);
}

TEST(PictureNames, TheEndingChoosesTheFormat) {
  // Upper and lower case count the same, and only the last ending of the file name matters. A dot
  // in a folder's name is no ending, and names with none or an unknown one fall back to the
  // metafile.
  const std::pair<const char*, PictureFormat> cases[] = {
      {"PLOT.BMP", PictureFormat::kBitmap},       {"a/b/plot.bmp", PictureFormat::kBitmap},
      {"plot.Png", PictureFormat::kPng},          {"plot.pdf", PictureFormat::kPdf},
      {"plot.wmf", PictureFormat::kMetafile},     {"plot", PictureFormat::kMetafile},
      {"plot.bmp.txt", PictureFormat::kMetafile}, {"dir.bmp/plot", PictureFormat::kMetafile}};
  for (const auto& [name, format] : cases) EXPECT_EQ(PictureFormatOfName(name), format) << name;
}

// A bitmap's headers and rows: an odd width pads its rows; QImage reads it back as drawn.
TEST(BitmapFiles, HeadersAndRowsReadBack) {
  CPlotRequest band = BandRequest(1);
  const QImage drawn = DrawPlotImage(band, 101, 37, false);
  const Bytes file = BitmapFileBytes(drawn);
  const std::uint32_t row = 304;  // 101 * 3 = 303, padded to 4
  EXPECT_EQ(BitmapRowBytes(101), row);
  // 14 bytes of file header, 40 of picture header and 304 * 37 = 11248 of rows, 11302 in all.
  ASSERT_EQ(file.size(), 14 + 40 + row * 37);
  EXPECT_EQ(WordAt(file, 0), 0x4D42);
  EXPECT_EQ(LongAt(file, 2), file.size());
  EXPECT_EQ(LongAt(file, 6), 0u);
  // The rows start right after the two headers, 14 + 40 = 54; a picture of 24 bits a pixel has no
  // colour table between them.
  EXPECT_EQ(LongAt(file, 10), 54u);
  const std::uint32_t info[] = {40, 101, 37};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(LongAt(file, 14 + 4 * i), info[i]);
  EXPECT_EQ(WordAt(file, 26), 1);   // planes
  EXPECT_EQ(WordAt(file, 28), 24);  // bits a pixel
  // No compression, then the size of the rows with their padding, then four fields left at zero.
  const std::uint32_t rest[] = {0, row * 37, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(LongAt(file, 30 + 4 * i), rest[i]) << i;
  // The 303 bytes of colour leave one byte to fill in each row, and it must be zero.
  for (std::uint32_t y = 0; y < 37; ++y) EXPECT_EQ(file[54 + y * row + 303], 0) << "padding";

  const fs::path path =
      fs::temp_directory_path() / ("tbk_bitmap_" + std::to_string(getpid()) + ".BMP");
  // A fresh request, because drawing works on the request itself and band has been drawn already.
  CPlotRequest again = BandRequest(1);
  // An empty string means success, otherwise it is the error's text. The capital ending .BMP also
  // takes the choice by name through to a written file.
  ASSERT_EQ(
      WritePlotPicture(again, path.string(), PictureFormatOfName(path.string()), 101, 37, false),
      "");
  const QImage read(QString::fromStdString(path.string()));
  ASSERT_FALSE(read.isNull());
  // Images of different formats don't compare equal, so the 24-bit picture read from disk is first
  // brought to 32 bits.
  EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn);
  fs::remove(path);
  // A folder that doesn't exist must be reported by a message.
  EXPECT_NE(WriteBitmapFile("/nonexistent-folder/plot.bmp", drawn), "");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots
