// The matrix save file of MATRIX;MPUT and MATRIX;MGET, and MATRIX;EXPORT= of matrices as
// comma-separated text to the export file of OPEN;EXPORT=. Not for use outside
// fsrc/matrixcalc.
//
// The save file, little-endian, no record marks: the signature "1234567890ABCDEFGHIJ" twice
// (40 bytes), the matrix count N (int32), the 100 names (8 bytes each), the 100 starts, the
// 100 row counts and the 100 column counts (int32 each), then the elements of matrices 1..N
// by rows as doubles: 2,044 bytes plus 8 per element.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

inline constexpr int kMatrixSaveHeaderBytes = 2044;

// Writes the whole matrix table to path: into a temporary file beside it, renamed over path
// only after a complete write, so that a failed MPUT leaves an old file whole. Errors 580
// (cannot open) and 581 (write failed) are reported here; returns false after one.
bool WriteMatrixSaveFile(const std::string& path);

// Reads a save file into the matrix table, replacing it whole (B, VARB and SIGMA included).
// The file is checked whole before anything changes: the signatures (597), then the count
// (at most 100, at least the four fixed slots), the fixed starts of slots 1 to 4, contiguous
// later starts, every matrix inside the work area and the file's length (581); a refused file
// leaves the table as it was. Error 580 when it cannot be opened. Returns false after an error.
bool ReadMatrixSaveFile(const std::string& path);

// EXPORT=: the matrices named by list (ParseVariableList text against the matrix names) as
// text to the export file. Error 787 without an open export file, and for each matrix of 256
// columns or more (the others are still written). Returns false when the command must end
// because of an error other than a wide matrix.
bool ExportMatrices(std::string_view list);

}  // namespace tbk
