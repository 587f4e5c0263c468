// The parallel reader of large free-format data files (see parallel_text_reader.h).
//   block of the file -> chunks of whole lines, taken by the threads as they come free ->
//   each line checked,
//   normalised and its fields parsed on its chunk's thread -> the lines taken in file order
//   on the engine's thread by the same rules as the line loop of text_data_reader_records.cpp.
// A line is read as recio reads a text line: the newline and a carriage return before it
// are dropped, a line longer than 10,000 characters is refused, a NUL byte is refused.
#include "fsrc/datafiles/parallel_text_reader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/core/workspace_lanes.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/text_data_reader.h"
#include "platform/recio/units.h"

namespace tbk {

ParallelTextReadSettingsRecord ParallelTextReadSettings;

namespace {

using namespace text_reader_detail;

constexpr int kMaxThreads = 16;
constexpr int kChunksPerThread = 4;
constexpr std::size_t kLineLimit = recio::kMaxLineLength;
// A field that is no number: its value slot holds this, and the text is looked up again.
const double kTextField = std::numeric_limits<double>::quiet_NaN();

enum class LineKind : std::uint8_t { kData, kBlank, kEndData, kTooLong, kNul };

// One line of a chunk after its thread has worked on it.
struct ParsedLine {
  std::uint32_t text = 0;    // offset of the final text (in the arena or in the block)
  std::uint32_t length = 0;  // its length, without the closing "$"
  std::uint32_t end = 0;     // block offset just after the line's newline
  std::int32_t first_value = 0;
  std::int32_t fields = 0;  // fields parsed (at most the fields a record takes)
  LineKind kind = LineKind::kData;
  bool in_arena = false;
  bool delimited = false;            // a line that is one record, however short
  bool space_delimited = false;      // its normalising found blanks between values
  bool whole_record = false;         // numbers only, as many as a record takes (or more)
  std::int32_t whole_run = 0;        // whole records from this line on in the chunk (0: not one)
  bool run_space_delimited = false;  // space_delimited in any line of that run
};

// Lines of a chunk that were whole records, stored by the chunk's thread after the lines
// were taken: lines [first_line, first_line + count) become records first_record onward.
struct StoredRun {
  int first_line = 0;
  int count = 0;
  int first_record = 0;
};

// The settings a chunk's thread reads (copied from the request before the threads start).
struct LineRules {
  int csv = 0;
  int tsv = 0;
  int semicolon = 0;
  int fields_needed = 0;
};

struct Chunk {
  const char* begin = nullptr;  // whole lines of the block
  const char* end = nullptr;
  std::vector<ParsedLine> lines;
  std::vector<double> values;
  std::string arena;  // lines that were rewritten
  std::string work;
  std::vector<StoredRun> runs;
  int bounded = 0;  // a stored value was bounded

  const char* Text(const ParsedLine& l, const char* block) const {
    return (l.in_arena ? arena.data() : block) + l.text;
  }
};

// The fields of text[0, length) into chunk.values, at most `needed`.
int ParseFields(Chunk& chunk, const char* text, std::size_t length, int needed) {
  const char* p = text;
  const char* end = text + length;
  int fields = 0;
  for (;;) {
    // Fields are short: a plain walk finds the comma sooner than a library search.
    const char* q = p;
    while (q != end && *q != ',') ++q;
    double v = 0.0;
    if (!ParseDataLiteral(std::string_view(p, static_cast<std::size_t>(q - p)), v)) v = kTextField;
    chunk.values.push_back(v);
    if (++fields == needed || q == end) return fields;
    p = q + 1;
  }
}

// The characters of a line that decide how it is read, found in one pass.
struct LineBytes {
  bool nul = false, tab = false, blank = false, quote = false, comma = false;
};

// Eight bytes at a time: a word holds the byte c when word ^ (c in every byte) has a zero
// byte, and (v - 0x01..01) & ~v & 0x80..80 is non-zero exactly when v has one.
LineBytes ScanLineBytes(const char* s, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  std::uint64_t nul = 0, tab = 0, blank = 0, quote = 0, comma = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s + i, 8);
    nul |= zero_byte(x);
    tab |= zero_byte(x ^ (kOnes * '\t'));
    blank |= zero_byte(x ^ (kOnes * ' '));
    quote |= zero_byte(x ^ (kOnes * '"'));
    comma |= zero_byte(x ^ (kOnes * ','));
  }
  for (; i < length; ++i) {
    const char c = s[i];
    nul |= c == '\0';
    tab |= c == '\t';
    blank |= c == ' ';
    quote |= c == '"';
    comma |= c == ',';
  }
  return {nul != 0, tab != 0, blank != 0, quote != 0, comma != 0};
}

// One line [s, e) of the block, without its newline; next is where the line after it begins.
void ParseLine(Chunk& chunk, const LineRules& rules, const char* block, const char* s,
               const char* e, const char* next) {
  ParsedLine l;
  l.end = static_cast<std::uint32_t>(next - block);
  std::size_t length = static_cast<std::size_t>(e - s);
  // As recio: a carriage return before the newline goes unless the line is already too long.
  if (length > 0 && s[length - 1] == '\r' && length <= kLineLimit + 1) --length;
  const std::string_view line(s, length);
  LineBytes bytes;
  if (length > kLineLimit) {
    l.kind = LineKind::kTooLong;
  } else if (bytes = ScanLineBytes(s, length); bytes.nul) {
    l.kind = LineKind::kNul;
  } else if (IsEndDataLine(line)) {
    l.kind = LineKind::kEndData;
  }
  if (l.kind != LineKind::kData) {
    chunk.lines.push_back(l);
    return;
  }
  l.delimited = rules.csv || rules.tsv || rules.semicolon || bytes.comma || bytes.tab;
  // A plain line (IsPlainLine): not empty, no tab, blank or quote.
  const bool plain = length > 0 && !bytes.tab && !bytes.blank && !bytes.quote;
  const char* text = s;
  if (plain && !rules.semicolon) {
    l.text = static_cast<std::uint32_t>(s - block);
  } else {
    std::string& w = chunk.work;
    w.assign(line);
    if (plain) {
      w.push_back('$');
    } else {
      int blank = 0, space = 0;
      NormalizeDataLine(w, rules.csv, blank, space);
      l.space_delimited = space != 0;
      if (blank) {
        l.kind = LineKind::kBlank;
        chunk.lines.push_back(l);
        return;
      }
    }
    ConvertSemicolonLine(w, rules.semicolon);
    length = w.size() - 1;  // the "$"
    l.in_arena = true;
    l.text = static_cast<std::uint32_t>(chunk.arena.size());
    chunk.arena.append(w, 0, length);
    text = w.data();
  }
  l.length = static_cast<std::uint32_t>(length);
  l.first_value = static_cast<std::int32_t>(chunk.values.size());
  l.fields = ParseFields(chunk, text, length, rules.fields_needed);
  l.whole_record = l.fields == rules.fields_needed;
  for (int i = 0; i < l.fields && l.whole_record; ++i)
    if (std::isnan(chunk.values[static_cast<std::size_t>(l.first_value + i)]))
      l.whole_record = false;
  chunk.lines.push_back(l);
}

// 10^k, k = 0 .. 22: exact doubles (5^22 < 2^53).
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The largest whole number below which every whole number is an exact double.
constexpr std::uint64_t kExactWhole = std::uint64_t{1} << 53;

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
bool IsExponentMark(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}
// A character a line of numbers and commas may hold besides them.
bool IsNumberChar(char c) {
  return IsDigit(c) || c == '.' || c == '+' || c == '-' || IsExponentMark(c);
}

// The number at p (p < end): the end of it, at a comma, a carriage return, a newline or
// end, with its value in v exactly as ParseDataLiteral gives it; nullptr when the field is
// no number or holds a character other than digits, a sign, a point or an exponent mark.
const char* ScanNumberField(const char* p, const char* end, double& v) {
  const char* const field = p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::uint64_t mantissa = 0;  // exact while there are at most 19 digits
  const char* const digits_from = p;
  for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  int digits = static_cast<int>(p - digits_from);
  int fraction = 0;
  if (p != end && *p == '.') {
    const char* const fraction_from = ++p;
    for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fraction = static_cast<int>(p - fraction_from);
    digits += fraction;
  }
  if (digits == 0) return nullptr;
  // A whole number below 2^53 over 10^k with k <= 22: both exact doubles, so the one division
  // rounds the decimal's value correctly, as from_chars does.
  if (digits <= 19 && mantissa <= kExactWhole && fraction <= 22 &&
      (p == end || *p == ',' || *p == '\n' || *p == '\r')) {
    const double m = static_cast<double>(mantissa);
    const double x = fraction == 0 ? m * kTens[0] : m / kTens[fraction];
    v = negative ? -x : x;
    return p;
  }
  if (p == end || *p == ',' || *p == '\n' || *p == '\r') {
    // More digits than a double holds exactly, no exponent: from_chars, as ParseDataLiteral
    // reads them (a number out of a double's range is left to it).
    const auto r = std::from_chars(*field == '+' ? field + 1 : field, p, v);
    if (r.ec == std::errc() && r.ptr == p && std::isfinite(v)) return p;
  }
  // An exponent or many digits: the general reading of the whole field.
  while (p != end && IsNumberChar(*p)) ++p;
  if (p != end && *p != ',' && *p != '\n' && *p != '\r') return nullptr;
  if (!ParseDataLiteral(std::string_view(field, static_cast<std::size_t>(p - field)), v))
    return nullptr;
  return p;
}

// The line at s as ParseLine reads it when it is a whole record of numbers separated by
// commas and holds nothing else (no blank, tab, quote, NUL or letter besides exponent marks;
// a carriage return only before its end): its fields read in one walk, and next set to where
// the line after it begins. False for any other line, with nothing kept.
bool ParseNumbersLine(Chunk& chunk, const LineRules& rules, const char* block, const char* s,
                      const char* end, const char*& next) {
  const int needed = rules.fields_needed;
  if (rules.semicolon || needed < 1) return false;
  const std::size_t first_value = chunk.values.size();
  const char* p = s;
  bool comma = false;
  int fields = 0;
  const char* e = nullptr;  // the line's end, before its newline (and carriage return)
  while (fields < needed) {
    double v = 0.0;
    const char* q = p != end ? ScanNumberField(p, end, v) : nullptr;
    if (q == nullptr) break;
    chunk.values.push_back(v);
    ++fields;
    if (q != end && *q == ',') {
      comma = true;
      p = q + 1;
      continue;
    }
    e = q;
    break;
  }
  if (fields == needed && e == nullptr) {
    // Past the fields a record takes: the rest of the line is dropped, but it must hold
    // only what the numbers may.
    for (; p != end && (IsNumberChar(*p) || *p == ','); ++p) comma |= *p == ',';
    e = p;
  }
  bool ok = fields == needed && e != nullptr;
  const char* after = end;
  if (ok && e != end) {
    if (*e == '\r') {
      ok = e + 1 == end || e[1] == '\n';
      after = e + 1 == end ? end : e + 2;
    } else {
      ok = *e == '\n';
      after = e + 1;
    }
  }
  if (!ok || static_cast<std::size_t>(e - s) > kLineLimit) {
    chunk.values.resize(first_value);
    return false;
  }
  ParsedLine l;
  l.text = static_cast<std::uint32_t>(s - block);
  l.length = static_cast<std::uint32_t>(e - s);
  l.end = static_cast<std::uint32_t>(after - block);
  l.first_value = static_cast<std::int32_t>(first_value);
  l.fields = fields;
  l.delimited = rules.csv || rules.tsv || comma;
  l.whole_record = true;
  chunk.lines.push_back(l);
  next = after;
  return true;
}

void ParseChunk(Chunk& chunk, const LineRules& rules, const char* block) {
  chunk.lines.clear();
  chunk.values.clear();
  chunk.arena.clear();
  chunk.runs.clear();
  chunk.bounded = 0;
  for (const char* s = chunk.begin; s < chunk.end;) {
    if (const char* next = nullptr; ParseNumbersLine(chunk, rules, block, s, chunk.end, next)) {
      s = next;
      continue;
    }
    const char* nl =
        static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(chunk.end - s)));
    const char* e = nl != nullptr ? nl : chunk.end;
    const char* next = nl != nullptr ? nl + 1 : chunk.end;
    ParseLine(chunk, rules, block, s, e, next);
    s = next;
  }
  std::int32_t run = 0;
  bool space = false;
  for (auto l = chunk.lines.rbegin(); l != chunk.lines.rend(); ++l) {
    l->whole_run = run = l->whole_record ? run + 1 : 0;
    l->run_space_delimited = space = run > 0 && (l->space_delimited || (run > 1 && space));
  }
}

// Field i (0-based) of a line's final text.
std::string_view FieldText(const char* text, std::size_t length, int i) {
  std::string_view rest(text, length);
  for (; i > 0; --i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
  return rest.substr(0, rest.find(','));
}

// The runs of whole records of a chunk into the data area, as StoreRecord stores a record
// in read mode: value i of record k into cell (k, VariableCount before the command + i).
void StoreRuns(const ReadRequestRecord& rq, Chunk& chunk) {
  for (const StoredRun& run : chunk.runs) {
    for (int j = 0; j < run.count; ++j) {
      const ParsedLine& l = chunk.lines[static_cast<std::size_t>(run.first_line + j)];
      const double* v = chunk.values.data() + l.first_value;  // v[i - 1] is position i
      const int record = run.first_record + j;
      for (int i = 1; i <= rq.columns_to_store; ++i)
        if (StoreDataCellOnWorker(record, rq.variable_base + i, v[i - 1])) chunk.bounded = 1;
    }
  }
}

// The record loop's state across lines and blocks: the same words as the line loop's.
struct Assembly {
  const LoopShape& shape;
  RecordBuffer& rec;
  int& done;
  TextReaderStateRecord& st;
  int label = 0;
  int fields_needed = 0;
  int field = 0;
  int blank_run = 0;
  bool finished = false;
  int code = 0;
  long long stop_offset = -1;  // file offset just after the last line taken
  bool store_runs = false;     // whole records may be stored by the chunks' threads

  void Finish(int c) {
    finished = true;
    code = c;
  }

  void StoreAndStep() {
    ++done;
    StoreRecord(*st.request, done, rec);
    StepProgressBar();
    field = 0;
  }

  // Line `index` of a chunk in file order; the line loop's rules.
  // Lines [index, index + count) of a chunk, each a whole record, taken while no record is
  // part filled: what Take does for each of them, at once.
  void TakeWholeRecords(Chunk& chunk, int index, int count, long long block_offset) {
    const auto first = chunk.lines.begin() + index;
    stop_offset = block_offset + first[count - 1].end;
    // The whole run's flag, or the lines' own when the record limit cuts the run short.
    bool space = first->run_space_delimited;
    if (count < first->whole_run) {
      space = false;
      for (int j = 0; j < count && !space; ++j) space = first[j].space_delimited;
    }
    if (space) st.space_delimited = 1;
    blank_run = 0;
    std::vector<StoredRun>& runs = chunk.runs;
    if (!runs.empty() && runs.back().first_line + runs.back().count == index)
      runs.back().count += count;
    else
      runs.push_back({index, count, done + 1});
    done += count;
    for (int j = 0; j < count; ++j) StepProgressBar();
  }

  void Take(Chunk& chunk, int index, const char* block, long long block_offset) {
    const ParsedLine& l = chunk.lines[static_cast<std::size_t>(index)];
    stop_offset = block_offset + l.end;
    if (store_runs && l.whole_record && field == 0) {
      // A record of its own: the chunk's thread stores it once the block's lines are taken.
      if (l.space_delimited) st.space_delimited = 1;
      blank_run = 0;
      ++done;
      StepProgressBar();
      std::vector<StoredRun>& runs = chunk.runs;
      if (!runs.empty() && runs.back().first_line + runs.back().count == index)
        ++runs.back().count;
      else
        runs.push_back({index, 1, done});
      return;
    }
    switch (l.kind) {
      case LineKind::kTooLong:
        return Finish(LineTooLong());
      case LineKind::kNul:
        return Finish(NulByteInRecord(done + 1));
      case LineKind::kEndData:
        return Finish(EndOfDataBeforeLastRecord(*st.request, done));
      default:
        break;
    }
    if (l.space_delimited) st.space_delimited = 1;
    if (l.kind == LineKind::kBlank) {
      if (++blank_run >= 2) Finish(EndOfDataBeforeLastRecord(*st.request, done));
      return;
    }
    blank_run = 0;
    const char* text = chunk.Text(l, block);
    const double* value = chunk.values.data() + l.first_value;
    for (int i = 0; i < l.fields; ++i) {
      ++field;
      if (field == label) {
        rec.label.assign(FieldText(text, l.length, i).substr(0, kObservationLabelLength));
      } else {
        const int position = label > 0 && field > label ? field - 1 : field;
        double& v = rec.value[static_cast<std::size_t>(position)];
        v = value[i];
        if (std::isnan(v)) HandleTextValue(st, position, FieldText(text, l.length, i), v);
      }
      if (field == fields_needed) {
        StoreAndStep();
        break;  // the rest of the line is dropped
      }
    }
    if (l.delimited && field > 0) {
      FillShortRow(st, rec, field, fields_needed, label);
      StoreAndStep();
    }
  }
};

// The end of the block's last whole line (0 when it holds no newline).
std::size_t WholeLines(const std::vector<char>& buffer, std::size_t filled) {
  for (std::size_t i = filled; i > 0; --i)
    if (buffer[i - 1] == '\n') return i;
  return 0;
}

// Splits [0, whole) into n chunks at line ends.
void SplitIntoChunks(std::vector<Chunk>& chunks, const char* block, std::size_t whole) {
  const std::size_t n = chunks.size();
  std::size_t from = 0;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t to = k + 1 == n ? whole : std::max(from, whole * (k + 1) / n);
    if (to < whole && to > 0) {
      const void* nl = std::memchr(block + to - 1, '\n', whole - (to - 1));
      to = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - block) + 1
                         : whole;
    }
    chunks[k].begin = block + from;
    chunks[k].end = block + to;
    from = to;
  }
}

// Cells made ready ahead of the rows stored, per lane.
constexpr std::int64_t kAheadPerLane = std::int64_t{1} << 19;  // cells: 4 MB

// The cells of rows 1 .. rows made ready before the lanes store into them, filled on the
// lanes (the area's pages are first touched here) and a few large pages per lane ahead, but
// never past the rows the read may store (limit).
void ReachRowsOnLanes(int rows, int limit, WorkerPool& pool) {
  const std::int64_t width = DataAreaShape.ColumnsPerRow;
  const std::int64_t need = std::min(DataAreaShape.CellCount, rows * width);
  const std::int64_t filled = DataArea.filled.load(std::memory_order_acquire);
  if (need <= filled) return;
  const std::int64_t most = std::max(need, std::min(DataAreaShape.CellCount, limit * width));
  FillDataCellsOnLanes(std::min(most, std::max(need, filled + kAheadPerLane * pool.size())), pool);
}

int ThreadCount() {
  const int asked = ParallelTextReadSettings.threads;
  return std::clamp(asked > 0 ? asked : HardwareThreadCount(kMaxThreads), 1, kMaxThreads);
}

// ---------------------------------------------------------------- the direct read
// While the lines are whole records (numbers only, as many as a record takes, none carried
// over from the line before), record k is simply the file's k-th line from the reading
// point. The file is then cut into byte ranges of equal size; a range's lines are those that
// begin inside it. Each lane reads a range of its own from the file, parses it and, in range
// order, takes the lines from it: the records before it are known by then, so the lane
// stores its records straight into their rows while the others parse. The first line that
// is no whole record (a short or blank line, a text field, ENDDATA, a NUL, an over-long
// line), or the record limit, stops it: no later range stores anything, and the block loop
// goes on from that line with the records counted so far, exactly as if it had read them.

// A range's first line is the first line that begins at or after its first byte; a line
// longer than a data line may be (the search gives up) stops the direct read there.
constexpr long long kLineStartSearch = static_cast<long long>(kLineLimit) + 2;
// The direct read's ranges: small enough that a lane's text, values and rows stay in its
// cache (64 KB with the default block).
constexpr long long kRangesPerBlock = 32;
// Bytes read past a range at first: the line at its end most often ends within them.
constexpr long long kLookPast = 4096;

struct DirectLane {
  Chunk chunk;
  std::vector<char> text;
  int bounded = 0;
};

// What the ranges share, written only by the range whose turn it is.
struct DirectOrder {
  std::atomic<int> turn{0};      // the range whose lines are taken next
  std::atomic<int> sleepers{0};  // lanes asleep on turn (or about to be)
  std::atomic<bool> stopped{false};
  std::atomic<int> rows{0};  // records taken so far
  long long resume = 0;      // file offset just after the last line taken
  bool space = false;        // a line taken was blank-separated
};

struct DirectFile {
  int fd = -1;
  long long start = 0;  // the reading point
  long long size = 0;
  long long range = 0;  // bytes per range
  long long ranges = 0;
};

// Reads bytes [at, at + n) of the file into out; false when they cannot all be read.
bool ReadFileBytes(int fd, char* out, long long n, long long at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, static_cast<std::size_t>(n), static_cast<off_t>(at));
    if (got <= 0) return false;
    out += got;
    n -= got;
    at += got;
  }
  return true;
}

// The file offset of the first line that begins at or after b, given the file's bytes
// [from, from + have) with from <= b - 1; -1 when none is found in the search's reach.
long long LineStartFrom(const DirectFile& f, long long b, const char* bytes, long long from,
                        long long have) {
  if (b <= f.start) return f.start;
  if (b >= f.size) return f.size;
  const long long reach = std::min(f.size, b - 1 + kLineStartSearch);
  const long long limit = std::min(reach, from + have);
  const void* nl =
      std::memchr(bytes + (b - 1 - from), '\n', static_cast<std::size_t>(limit - (b - 1)));
  if (nl != nullptr) return from + (static_cast<const char*>(nl) - bytes) + 1;
  return reach == f.size ? f.size : -1;  // the last line runs to the end of the file
}

// The taken lines' values into rows first_row + 0 .. first_row + count - 1, as StoreRuns
// stores them.
void StoreDirectRows(const ReadRequestRecord& rq, DirectLane& lane, int first_row, int count) {
  if (count == 0) return;
  const std::size_t width = static_cast<std::size_t>(DataAreaShape.ColumnsPerRow);
  double* row = DataRowsToWriteOnLane(first_row, first_row + count - 1) + rq.variable_base;
  const Chunk& chunk = lane.chunk;
  for (int j = 0; j < count; ++j, row += width) {
    const double* v = chunk.values.data() + chunk.lines[static_cast<std::size_t>(j)].first_value;
    for (int i = 1; i <= rq.columns_to_store; ++i) {
      const double x = v[i - 1];
      if (std::fabs(x) > kDataValueBound) {
        row[i] = std::copysign(kDataValueBound, x);
        lane.bounded = 1;
      } else {
        row[i] = x;
      }
    }
  }
}

void PauseSpin() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits for range k's turn: a short spin, then asleep. The lane before most often hands the
// turn on within microseconds, while a sleep and its wake-up cost tens of microseconds (more
// under a hypervisor); a longer spin would burn a busy machine's time. False when the direct
// read stopped meanwhile. A lane counts itself among the sleepers before it looks at turn a
// last time, so that the lane that moves turn on (and then looks at the sleepers) never
// leaves it asleep.
bool AwaitTurn(DirectOrder& order, int k) {
  constexpr auto kSpinTime = std::chrono::microseconds(50);
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int i = 1;; ++i) {
    if (order.turn.load(std::memory_order_acquire) == k) break;
    if (order.stopped.load(std::memory_order_relaxed)) break;
    PauseSpin();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    if (order.stopped.load(std::memory_order_acquire)) return false;
    if (order.turn.load(std::memory_order_acquire) == k) return true;
    order.sleepers.fetch_add(1);
    const int t = order.turn.load();
    if (t != k && !order.stopped.load()) order.turn.wait(t);
    order.sleepers.fetch_sub(1);
  }
}

// One lane of the direct read: ranges taken as they come, in increasing order.
void DirectLaneWork(const ReadRequestRecord& rq, const DirectFile& f, const LineRules& rules,
                    int record_limit, std::atomic<long long>& next, DirectOrder& order,
                    DirectLane& lane, bool engine_lane, int& stepped) {
  Chunk& chunk = lane.chunk;
  for (;;) {
    if (order.stopped.load(std::memory_order_acquire)) return;
    const long long k = next.fetch_add(1);
    if (k >= f.ranges) return;
    const long long b0 = f.start + k * f.range;
    const long long b1 = std::min(f.size, b0 + f.range);
    // The range's bytes, from the one before it to a little past it: enough for the search
    // of its first line and, unless the line at its end is long, of the next range's.
    const long long from = k == 0 ? f.start : b0 - 1;
    const long long reach = std::min(f.size, b1 - 1 + kLineStartSearch);
    long long to = std::min(reach, std::max(b1 - 1 + kLookPast, b0 - 1 + kLineStartSearch));
    if (lane.text.size() < static_cast<std::size_t>(reach - from) + 1)
      lane.text.resize(static_cast<std::size_t>(reach - from) + 1);
    const char* bytes = lane.text.data();
    bool read = ReadFileBytes(f.fd, lane.text.data(), to - from, from);
    const long long begin = read ? LineStartFrom(f, b0, bytes, from, to - from) : -1;
    long long end = read ? LineStartFrom(f, b1, bytes, from, to - from) : -1;
    if (read && end < 0 && to < reach) {
      read = ReadFileBytes(f.fd, lane.text.data() + (to - from), reach - to, to);
      to = reach;
      end = read ? LineStartFrom(f, b1, bytes, from, to - from) : -1;
    }
    chunk.lines.clear();
    if (begin >= 0 && end >= 0) {
      chunk.begin = bytes + (begin - from);
      chunk.end = bytes + std::max(begin, end) - from;
      ParseChunk(chunk, rules, bytes);
    }
    const int lines = static_cast<int>(chunk.lines.size());
    const int whole = lines > 0 ? chunk.lines.front().whole_run : 0;
    // The ordered step: wait for the ranges before this one.
    if (!AwaitTurn(order, static_cast<int>(k))) return;
    const int first = order.rows.load(std::memory_order_relaxed);
    int take = std::min(whole, record_limit - first);
    // Rows outside the area are left to the block loop (as the line loop stores them).
    const long long width = DataAreaShape.ColumnsPerRow;
    take = static_cast<int>(
        std::max(0LL, std::min<long long>(take, DataAreaShape.CellCount / width - first)));
    const bool stop = begin < 0 || end < 0 || take < lines || first + take >= record_limit;
    // Just after the last line taken; a range with no lines takes its (empty) span.
    if (take > 0)
      order.resume = from + chunk.lines[static_cast<std::size_t>(take - 1)].end;
    else if (begin >= 0)
      order.resume = lines == 0 && end >= 0 ? std::max(begin, end) : begin;
    if (take > 0) {
      bool space = take == whole && chunk.lines.front().run_space_delimited;
      for (int j = 0; j < take && !space && take != whole; ++j)
        space = chunk.lines[static_cast<std::size_t>(j)].space_delimited;
      if (space) order.space = true;
    }
    order.rows.store(first + take, std::memory_order_relaxed);
    if (stop) order.stopped.store(true, std::memory_order_release);
    order.turn.store(static_cast<int>(k + 1));
    if (order.sleepers.load() > 0) order.turn.notify_all();
    StoreDirectRows(rq, lane, first + 1, take);
    if (engine_lane) {
      // The progress bar moves on the engine's thread, by the records taken so far.
      for (const int rows = order.rows.load(std::memory_order_relaxed); stepped < rows; ++stepped)
        StepProgressBar();
    }
  }
}

// The lanes of the direct read: as many as asked, or the machine's threads but no more
// than the processors this process may run on (more lanes would only wait for each other).
int DirectLaneCount() {
  const int lanes = ThreadCount();
  if (ParallelTextReadSettings.threads > 0) return lanes;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return lanes;
  return std::clamp(CPU_COUNT(&set), 1, lanes);
}

// The direct read from the unit's reading point; done counts the records stored, and the
// unit is left just after the last line taken, and at_end says whether that is the end of
// the file. False when it could not start (the file cannot be opened again as the same
// regular file, or a record's columns run past a row): nothing was read.
bool ReadWholeRecordsDirectly(TextReaderStateRecord& ts, const LineRules& rules, int record_limit,
                              int& done, bool& at_end) {
  const ReadRequestRecord& rq = *ts.request;
  const int unit = rq.data_unit;
  DirectFile f;
  if (recio::TellUnit(unit, f.start) != recio::kOk) return false;
  if (rq.variable_base + rq.columns_to_store > DataAreaShape.ColumnsPerRow) return false;
  f.fd = ::open(recio::UnitPath(unit).c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return false;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != recio::UnitFileSize(unit) ||
      st.st_size < f.start) {
    ::close(f.fd);
    return false;
  }
  f.size = st.st_size;
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const int lanes = DirectLaneCount();
  const long long bytes = f.size - f.start;
  f.range = std::max<long long>(1, ParallelTextReadSettings.block_bytes / kRangesPerBlock);
  f.ranges = (bytes + f.range - 1) / f.range;
  if (f.ranges >= std::numeric_limits<int>::max()) {
    ::close(f.fd);
    return false;
  }
  DirectOrder order;
  order.resume = f.start;
  std::atomic<long long> next{0};
  std::vector<DirectLane> work(static_cast<std::size_t>(lanes));
  int stepped = done;
  {
    WorkerPool& pool = SharedWorkerPool(lanes);
    pool.Run([&](int lane) {
      DirectLaneWork(rq, f, rules, record_limit, next, order, work[static_cast<std::size_t>(lane)],
                     lane == 0, stepped);
    });
    done = order.rows.load(std::memory_order_relaxed);
    const std::int64_t width = DataAreaShape.ColumnsPerRow;
    const std::int64_t need = std::min(DataAreaShape.CellCount, done * width);
    MarkDataCellsFilled(need);
    // The cells ahead made ready as the block loop leaves them (up to the record limit's
    // rows, a few large pages per lane at most), so that the rows after the file's last are
    // not reached by a one-thread fill that steps far past them.
    const std::int64_t most = std::min(DataAreaShape.CellCount, record_limit * width);
    FillDataCellsOnLanes(std::min(most, need + kAheadPerLane * pool.size()), pool);
  }
  ::close(f.fd);
  for (; stepped < done; ++stepped) StepProgressBar();
  for (const DirectLane& lane : work)
    if (lane.bounded) BoundedValueFlag = 1;
  if (order.space) ts.space_delimited = 1;
  recio::SeekUnit(unit, order.resume);
  at_end = order.resume == f.size;
  return true;
}

}  // namespace

bool ParallelTextReadApplies(const ReadRequestRecord& rq) {
  if (rq.from_command_stream || ThreadCount() < 2) return false;
  const long long size = recio::UnitFileSize(rq.data_unit);
  long long at = 0;
  if (size < 0 || recio::TellUnit(rq.data_unit, at) != recio::kOk) return false;
  return size - at >= ParallelTextReadSettings.min_bytes;
}

void PrepareParallelTextRead(const ReadRequestRecord& rq) {
  if (ParallelTextReadApplies(rq)) PrepareSharedWorkerPool(DirectLaneCount());
}

int ReadFreeFormatRecordsInParallel(TextReaderStateRecord& st, const LoopShape& shape,
                                    RecordBuffer& rec, int& done) {
  ReadRequestRecord& rq = *st.request;
  const int unit = rq.data_unit;
  ++ParallelTextReadSettings.reads_run;
  long long offset = 0;  // file offset of buffer[0]
  if (recio::TellUnit(unit, offset) != recio::kOk) return 9;
  LineRules rules;
  rules.csv = rq.csv;
  rules.tsv = rq.tsv;
  rules.semicolon = rq.semicolon_mode;
  Assembly a{shape, rec, done, st};
  a.label = rq.label_column;
  a.store_runs = !rq.buffered && rq.group == 0 && !rq.by_variable && a.label == 0;
  a.fields_needed = shape.positions + (a.label > 0 ? 1 : 0);
  rules.fields_needed = a.fields_needed;
  // Whole records first, each lane storing its own; the block loop takes over where they end.
  bool at_end = false;
  if (a.store_runs && done == 0 && shape.record_limit > 0 &&
      ReadWholeRecordsDirectly(st, rules, shape.record_limit, done, at_end)) {
    if (done >= shape.record_limit) return 0;
    // Every line was a record: the end of the data, as the block loop meets it.
    if (at_end) return EndOfDataBeforeLastRecord(rq, done);
    if (recio::TellUnit(unit, offset) != recio::kOk) return 9;
  }

  WorkerPool& pool = SharedWorkerPool(ThreadCount());
  // A few chunks per thread, so that a thread the machine holds back delays little.
  std::vector<Chunk> chunks(static_cast<std::size_t>(pool.size() * kChunksPerThread));
  // Runs work(chunk) on every chunk, each chunk on whichever thread is free.
  auto for_each_chunk = [&](auto work) {
    std::atomic<std::size_t> next{0};
    pool.Run([&](int) {
      for (std::size_t k; (k = next.fetch_add(1)) < chunks.size();) work(chunks[k]);
    });
  };
  const std::size_t block =
      static_cast<std::size_t>(std::max<long long>(ParallelTextReadSettings.block_bytes, 1));
  std::vector<char> buffer(block + 1);
  std::vector<char> ahead;  // the next block, read while the lanes parse the current one
  std::size_t filled = 0;
  std::size_t ahead_filled = 0;
  bool end_of_file = false;
  int read_error = 0;
  // Reads into buf until it holds want bytes, the file ends or a read fails.
  const auto read_to = [&](std::vector<char>& buf, std::size_t& have, std::size_t want) {
    while (!end_of_file && read_error == 0 && have < want) {
      if (buf.size() < want) buf.resize(want);
      std::size_t got = 0;
      const int status = recio::ReadTextBytes(unit, buf.data() + have, want - have, got);
      if (status == recio::kEndOfFile)
        end_of_file = true;
      else if (status != recio::kOk)
        read_error = status;
      have += got;
    }
  };
  std::size_t want = block;
  while (!a.finished) {
    if (a.done >= shape.record_limit) break;
    read_to(buffer, filled, want);
    if (filled == 0) break;
    const bool last = end_of_file || read_error != 0;
    std::size_t whole = WholeLines(buffer, filled);
    if (whole == 0) {
      // No line end yet: a line that runs past the longest data line is refused as it
      // stands; a shorter one waits for more of the file (or is the file's last line).
      if (!last && filled <= kLineLimit + 1) {
        want = filled + block;
        continue;
      }
      whole = filled;
    }
    want = block;
    // The rest of the file is read on the engine's thread (lane 0) while the other lanes
    // parse: the part line after the whole ones first, then the file up to a block. Reading
    // past the lines taken does no harm: the unit is set back to just after them at the end.
    const bool read_ahead = !last;
    if (read_ahead) {
      ahead_filled = filled - whole;
      if (ahead.size() < std::max(block, ahead_filled) + 1)
        ahead.resize(std::max(block, ahead_filled) + 1);
      std::memcpy(ahead.data(), buffer.data() + whole, ahead_filled);
    }
    const char* text = buffer.data();
    SplitIntoChunks(chunks, text, whole);
    {
      std::atomic<std::size_t> next{0};
      pool.Run([&](int lane) {
        if (lane == 0 && read_ahead) read_to(ahead, ahead_filled, block);
        for (std::size_t k; (k = next.fetch_add(1)) < chunks.size();)
          ParseChunk(chunks[k], rules, text);
      });
    }
    for (Chunk& chunk : chunks) {
      for (int i = 0; i < static_cast<int>(chunk.lines.size());) {
        if (a.finished || a.done >= shape.record_limit) break;
        const ParsedLine& l = chunk.lines[static_cast<std::size_t>(i)];
        if (a.store_runs && l.whole_run > 0 && a.field == 0) {
          const int count = std::min(l.whole_run, shape.record_limit - a.done);
          a.TakeWholeRecords(chunk, i, count, offset);
          i += count;
          continue;
        }
        a.Take(chunk, i, text, offset);
        ++i;
      }
    }
    if (a.store_runs) {
      ReachRowsOnLanes(a.done, shape.record_limit, pool);
      for_each_chunk([&rq](Chunk& chunk) { StoreRuns(rq, chunk); });
      for (const Chunk& chunk : chunks)
        if (chunk.bounded) BoundedValueFlag = 1;
    }
    if (a.finished || a.done >= shape.record_limit) break;
    offset += static_cast<long long>(whole);
    if (read_ahead) {
      buffer.swap(ahead);
      filled = ahead_filled;
    } else {
      std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
      filled -= whole;
    }
  }
  if (a.stop_offset >= 0) recio::SeekUnit(unit, a.stop_offset);
  if (a.finished) return a.code;
  if (a.done >= shape.record_limit) return 0;
  if (read_error != 0) return 9;
  return EndOfDataBeforeLastRecord(rq, a.done);
}

long long CountFileLinesInParallel(const std::string& path) {
  if (ThreadCount() < 2) return -1;
  const int threads = DirectLaneCount();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < ParallelTextReadSettings.min_bytes) {
    ::close(fd);
    return -1;
  }
  const long long size = st.st_size;
  // Per range: its newlines, the first and last newline (-1: none) and the longest line
  // that lies wholly inside it.
  struct Range {
    long long from = 0, to = 0, newlines = 0, first = -1, last = -1, longest = 0;
    bool failed = false;
  };
  std::vector<Range> ranges(static_cast<std::size_t>(threads));
  for (int k = 0; k < threads; ++k) {
    ranges[static_cast<std::size_t>(k)].from = size * k / threads;
    ranges[static_cast<std::size_t>(k)].to = size * (k + 1) / threads;
  }
  SharedWorkerPool(threads).Run([&](int lane) {
    Range& r = ranges[static_cast<std::size_t>(lane)];
    // A small buffer that stays in the lane's cache (and is not cleared first).
    constexpr std::size_t kBuffer = 1 << 16;
    const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    for (long long at = r.from; at < r.to;) {
      const auto want =
          static_cast<std::size_t>(std::min<long long>(static_cast<long long>(kBuffer), r.to - at));
      const ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(at));
      if (got <= 0) {
        r.failed = true;
        return;
      }
      const char* p = buffer.get();
      const char* end = p + got;
      while ((p = static_cast<const char*>(
                  std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        const long long pos = at + (p - buffer.get());
        if (r.first < 0)
          r.first = pos;
        else
          r.longest = std::max(r.longest, pos - r.last - 1);
        r.last = pos;
        ++r.newlines;
        ++p;
      }
      at += got;
    }
  });
  ::close(fd);
  long long newlines = 0, longest = 0, previous = -1;  // the newline before the current line
  for (const Range& r : ranges) {
    if (r.failed) return -1;
    newlines += r.newlines;
    longest = std::max(longest, r.longest);
    if (r.first >= 0) {
      longest = std::max(longest, r.first - previous - 1);
      previous = r.last;
    }
  }
  const long long tail = size - 1 - previous;  // characters after the last newline
  longest = std::max(longest, tail);
  // A line too long for a data line: the one-thread count decides where counting stops.
  if (longest > kDataLineLength + 1) return -1;
  return newlines + (tail > 0 ? 1 : 0);
}

}  // namespace tbk
