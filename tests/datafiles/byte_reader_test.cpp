// The pieces under the worksheet and package readers: the bounded byte reader (no read past
// the end, both byte orders, counts that overflow), the compound-document container (a
// stream read through its sector chain in any order; a chain that leaves the file or loops
// refused), the RK numbers of Excel and the pair lines of DIF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsrc/datafiles/byte_reader.h"
#include "fsrc/datafiles/compound_document.h"
#include "fsrc/datafiles/dif_reader.h"
#include "fsrc/datafiles/xls_reader.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::vector<unsigned char> FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/" + name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutU32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

TEST(ByteReader, ReadsFieldsAndNeverPassesTheEnd) {
  const std::vector<unsigned char> bytes = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x7F};
  ByteReader r(bytes);
  unsigned u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  ASSERT_TRUE(r.U16(u16));
  EXPECT_EQ(u16, 0x0201u);
  EXPECT_FALSE(r.U64(u64));     // 8 bytes wanted, 4 left
  EXPECT_EQ(r.position(), 2u);  // a failed read leaves the position
  ASSERT_TRUE(r.U32(u32));
  EXPECT_EQ(u32, 0x7FFF0403u);
  EXPECT_TRUE(r.AtEnd());
  int i = 0;
  EXPECT_FALSE(r.I8(i));
  EXPECT_FALSE(r.Skip(1));
  EXPECT_TRUE(r.Skip(0));
  EXPECT_FALSE(r.Seek(7));
  ASSERT_TRUE(r.Seek(4));
  ASSERT_TRUE(r.I16(i));
  EXPECT_EQ(i, 0x7FFF);
  ASSERT_TRUE(r.Seek(3));
  ASSERT_TRUE(r.I8(i));
  EXPECT_EQ(i, 4);
  ASSERT_TRUE(r.I8(i));
  EXPECT_EQ(i, -1);
  ByteReader part;
  ASSERT_TRUE(r.Seek(1));
  ASSERT_TRUE(r.Take(3, part));
  EXPECT_EQ(part.size(), 3u);
  EXPECT_EQ(r.position(), 4u);
  EXPECT_FALSE(part.U32(u32));
  EXPECT_FALSE(r.Take(3, part));
}

TEST(ByteReader, HighByteFirstNumbers) {
  // 1.5 as a double and -2.25 as a single, high byte first; the int -2 and the long 65536.
  const std::vector<unsigned char> bytes = {0x3F, 0xF8, 0, 0,    0,    0,    0,    0,    0xC0,
                                            0x10, 0,    0, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0x00};
  ByteReader r(bytes, true);
  double d = 0.0;
  float f = 0.0f;
  int i = 0;
  std::int32_t l = 0;
  ASSERT_TRUE(r.F64(d) && r.F32(f) && r.I16(i) && r.I32(l));
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(f, -2.25f);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(l, 65536);
}

TEST(ByteReader, TablesThatCannotFit) {
  const std::vector<unsigned char> bytes(100, 0);
  ByteReader r(bytes);
  EXPECT_TRUE(FitsInRemaining(r, 10, 10));
  EXPECT_FALSE(FitsInRemaining(r, 10, 11));
  EXPECT_FALSE(FitsInRemaining(r, UINT64_MAX / 2, 3));  // the product overflows
  EXPECT_TRUE(FitsInRemaining(r, UINT64_MAX, 0));
}

// The fixture's sectors lie in reverse order; the stream read through the chain is the
// workbook, from its BOF to its EOF.
TEST(CompoundDocument, StreamFollowsItsChain) {
  const std::vector<unsigned char> file = FixtureBytes("scattered.xls");
  ASSERT_TRUE(IsCompoundDocument(file));
  std::vector<unsigned char> stream;
  ASSERT_TRUE(ExtractWorkbookStream(file, stream));
  ASSERT_GE(stream.size(), 4096u);
  EXPECT_EQ(stream[0], 0x09);
  EXPECT_EQ(stream[1], 0x08);
  EXPECT_EQ(stream[stream.size() - 4], 0x0A);  // the last record is EOF (10, length 0)
  EXPECT_EQ(stream[stream.size() - 2], 0x00);
  // A plain stream without the signature is no container.
  EXPECT_FALSE(IsCompoundDocument(FixtureBytes("biff4.xls")));
}

// A short workbook stream lies in the short-stream container (LibreOffice's survey.xls).
TEST(CompoundDocument, ShortStream) {
  std::vector<unsigned char> stream;
  ASSERT_TRUE(ExtractWorkbookStream(FixtureBytes("survey.xls"), stream));
  ASSERT_LT(stream.size(), 4096u);
  EXPECT_EQ(stream[0], 0x09);
  EXPECT_EQ(stream[1], 0x08);
}

TEST(CompoundDocument, BrokenContainersAreRefused) {
  std::vector<unsigned char> stream;
  EXPECT_FALSE(ExtractWorkbookStream(FixtureBytes("broken_chain.xls"), stream));
  EXPECT_TRUE(stream.empty());

  const std::vector<unsigned char> good = FixtureBytes("scattered.xls");
  ASSERT_GT(good.size(), 1536u);
  // Allocation table in sector 0 (file bytes 512 to 1023); the stream's sectors run from the
  // last one down to sector 2.
  const std::size_t last = good.size() / 512 - 1;
  std::vector<unsigned char> loop = good;
  PutU32(loop, 512 + 4 * 2, static_cast<std::uint32_t>(last));  // sector 2 leads back
  EXPECT_FALSE(ExtractWorkbookStream(loop, stream));

  std::vector<unsigned char> cut(good.begin(), good.begin() + 2048);
  EXPECT_FALSE(ExtractWorkbookStream(cut, stream));

  std::vector<unsigned char> big_table = good;
  PutU32(big_table, 0x2C, 0xFFFFFFF0u);  // more allocation sectors than the file holds
  EXPECT_FALSE(ExtractWorkbookStream(big_table, stream));

  std::vector<unsigned char> no_workbook = good;
  no_workbook[1024 + 128] = 'X';  // the second entry's name no longer reads "Workbook"
  EXPECT_FALSE(ExtractWorkbookStream(no_workbook, stream));

  std::vector<unsigned char> odd_sectors = good;
  odd_sectors[0x1E] = 10;  // sector shift 10 is no version's
  EXPECT_FALSE(ExtractWorkbookStream(odd_sectors, stream));
}

TEST(RkNumber, PublishedEncodings) {
  struct Case {
    std::uint32_t rk;
    double value;
  };
  const Case cases[] = {
      {static_cast<std::uint32_t>(-5 * 4) | 2u, -5.0},             // integer
      {static_cast<std::uint32_t>(-5 * 4) | 3u, -0.05},            // integer / 100
      {(12345u << 2) | 3u, 123.45},                                // integer / 100
      {0x3FF00000u, 1.0},                                          // high word of 1.0
      {0x3FF00000u | 1u, 0.01},                                    // 1.0 / 100
      {0xC0240000u, -10.0},                                        // high word of -10.0
      {0x40091EB8u, 3.1399993896484375},                           // the low word is lost
      {static_cast<std::uint32_t>(INT32_MIN) | 2u, -536870912.0},  // the smallest integer
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeRkNumber(c.rk), c.value) << std::hex << c.rk;
}

TEST(DifPair, ListDirectedPairs) {
  struct Case {
    const char* line;
    bool ok;
    int type;
    double value;
  };
  const Case cases[] = {
      {"0,1", true, 0, 1.0},     {"-1,0", true, -1, 0.0},    {"0,-2.5E+3", true, 0, -2500.0},
      {" 1 , 0 ", true, 1, 0.0}, {"0 21", true, 0, 21.0},    {"0,.5", true, 0, 0.5},
      {"0,+4", true, 0, 4.0},    {"", false, 0, 0.0},        {"V", false, 0, 0.0},
      {"0,", false, 0, 0.0},     {"0,1x", false, 0, 0.0},    {"x,1", false, 0, 0.0},
      {"0,inf", false, 0, 0.0},  {"0,1e999", false, 0, 0.0},
  };
  for (const Case& c : cases) {
    int type = 99;
    double value = 99.0;
    EXPECT_EQ(ParseDifPair(c.line, type, value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
