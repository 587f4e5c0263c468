// The parallel reader of large free-format data files (CSV, TSV, blank- or semicolon-separated
// text read by READ from a file). While the lines are whole records (numbers only, as many as
// a record takes), the file is cut into byte ranges that the threads read, parse and store
// straight into the records' rows, taking the lines in range order; from the first other
// line on (or for reads that keep labels, groups or a matrix) the file is taken in blocks; each
// block's complete lines are split at line ends into one chunk per thread, and every thread turns
// the lines of its chunk into their values (checks, normalising, numbers). The lines are then taken
// in file order on the engine's thread, exactly as the line-by-line loop takes them: records, their
// storing, text values (tags, recodes, converted counts), short rows, blank lines, ENDDATA, the end
// of the data and every error and warning come in the same order with the same counts. The data
// unit is left just after the last line used, as the line loop leaves it.
#pragma once

#include <string>

#include "fsrc/datafiles/text_reader_internals.h"

namespace tbk {

// When and how the parallel reader works. Tests lower the threshold and the block size to
// spread records, errors and quoted fields over many chunks.
struct ReadRequestRecord;  // read_command.h

struct ParallelTextReadSettingsRecord {
  int threads = 0;                    // 0: the hardware's threads, at most 16
  long long min_bytes = 1LL << 20;    // smaller files are read by the line loop on one thread
  long long block_bytes = 1LL << 21;  // text taken per round (all threads together); the
                                      // byte ranges of whole records are a 32nd of it
  int reads_run = 0;                  // out: the reads done in parallel so far
};
extern ParallelTextReadSettingsRecord ParallelTextReadSettings;

// True when the records of the READ of request rq come from a regular file with at least
// min_bytes left to read and more than one thread is to work on them.
bool ParallelTextReadApplies(const ReadRequestRecord& rq);

// Starts the lanes of the parallel reading (the engine's shared pool) on a thread of their own
// when it applies to the file just opened, so that they are up by the time the line count
// and the records need them while the names and the shape are worked out on this thread.
void PrepareParallelTextRead(const ReadRequestRecord& rq);

// The free-format record loop over the rest of the data file (see above); done counts the
// records stored. Returns 0 or the error code that ends the command.
int ReadFreeFormatRecordsInParallel(TextReaderStateRecord& st,
                                    const text_reader_detail::LoopShape& shape,
                                    text_reader_detail::RecordBuffer& rec, int& done);

// The lines of the file at path, counted on several threads: -1 (count them on one thread)
// when the parallel reading does not apply to it (not a regular file, smaller than
// min_bytes, one thread) or when a line of it is longer than a data line may be.
long long CountFileLinesInParallel(const std::string& path);

}  // namespace tbk
