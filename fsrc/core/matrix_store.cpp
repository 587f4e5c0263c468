// The matrix name table and the one work area that holds every named matrix (see
// workspace.h). Slots 1 to 4 (B, VARB, SIGMA and a reserved fourth) sit at fixed starts;
// every later matrix starts where the one in the slot before it ends, so the matrices lie
// in the work area in slot order and a matrix that grows or shrinks moves the later ones.
#include <algorithm>
#include <cstdint>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

const Table<int, kFixedMatrixSlots> FixedMatrixStarts = [] {
  Table<int, kFixedMatrixSlots> t;
  t[1] = 1;
  t[2] = 151;
  t[3] = 22651;
  t[4] = 26651;
  return t;
}();

DynamicTable<double> MatrixWorkArea(kMatrixWorkAreaSize, 0.0);

namespace {

constexpr int kErrTableFull = 153;
constexpr int kErrNoRoom = 233;
constexpr int kErrSpace = 585;

// Elements held by slot k.
std::int64_t Elements(int k) {
  return static_cast<std::int64_t>(MatrixTable.rows[At(k)]) * MatrixTable.columns[At(k)];
}

// One past the last element of the last named matrix.
std::int64_t EndOfNamed() {
  const int c = MatrixTable.count;
  return MatrixTable.start[At(c)] + Elements(c);
}

// The room of a fixed slot 1..3 (up to the next fixed start).
std::int64_t FixedRoom(int k) {
  return FixedMatrixStarts[At(k + 1)] - FixedMatrixStarts[At(k)];
}

void SetSlot(int k, const EngineName& name, int start, int rows, int columns) {
  MatrixTable.name[At(k)] = name;
  MatrixTable.start[At(k)] = start;
  MatrixTable.rows[At(k)] = rows;
  MatrixTable.columns[At(k)] = columns;
}

void ReportSpaceShortage(std::int64_t free, std::int64_t need, int& err) {
  SetMessage(recio::FormatLine(
      "('Total cells=',I6,', Space=',I6,', Cells needed=',I6)",
      {kMatrixWorkAreaSize, static_cast<long long>(free), static_cast<long long>(need)}));
  ReportError(kErrSpace, err);
  OutputSwitches.OutputSuppressed = 0;
}

}  // namespace

MatrixTableRecord MatrixTable = [] {
  MatrixTableRecord t;
  const char* names[kFixedMatrixSlots] = {"B", "VARB", "SIGMA", ""};
  for (int k = 1; k <= kFixedMatrixSlots; ++k) {
    t.name[At(k)] = EngineName(names[k - 1]);
    t.start[At(k)] = FixedMatrixStarts[At(k)];
    t.rows[At(k)] = 1;
    t.columns[At(k)] = 1;
  }
  t.count = kFixedMatrixSlots;
  return t;
}();

void ResetMatrixRecords() {
  MatrixTable = MatrixTableRecord{};
  const char* names[kFixedMatrixSlots] = {"B", "VARB", "SIGMA", ""};
  for (int k = 1; k <= kFixedMatrixSlots; ++k) {
    SetSlot(k, EngineName(names[k - 1]), FixedMatrixStarts[At(k)], 1, 1);
    MatrixWorkArea[At(FixedMatrixStarts[At(k)])] = 0.0;
  }
  MatrixTable.count = kFixedMatrixSlots;
}

void SetMatrixWorkElement(double value, int i) {
  if (i >= 1 && i <= kMatrixWorkAreaSize) MatrixWorkArea[At(i)] = value;
}

double GetMatrixWorkElement(int i) {
  if (i == 0) return kMatrixWorkAreaSize;
  if (i >= 1 && i <= kMatrixWorkAreaSize) return MatrixWorkArea[At(i)];
  return 0.0;
}

void GetMatrixName(int k, EngineName& name) {
  if (k >= 1 && k <= kMatrixSlots) name = MatrixTable.name[At(k)];
}

void SetMatrixName(int k, const EngineName& name) {
  if (k >= 0 && k <= 2) {
    MatrixTable.name[1] = EngineName("B");
    MatrixTable.name[2] = EngineName("VARB");
  } else if (k >= 3 && k <= kMatrixSlots) {
    MatrixTable.name[At(k)] = name;
  }
}

int FindMatrix(const EngineName& name) {
  if (name.blank()) return 0;  // the reserved fourth slot is never found by a blank name
  for (int k = 1; k <= std::min(MatrixTable.count, kMatrixSlots); ++k)
    if (MatrixTable.name[At(k)] == name) return k;
  return 0;
}

void CheckMatrixSpace(std::span<const double> values, const EngineName& name, int rows, int columns,
                      int& err) {
  err = 1;
  int k = FindMatrix(name);
  const bool existing = k != 0;
  if (!existing) k = MatrixTable.count + 1;
  if (k > kMatrixSlots) return;
  const std::int64_t size = static_cast<std::int64_t>(rows) * columns;
  const int start = existing ? MatrixTable.start[At(k)] : static_cast<int>(EndOfNamed());
  if (existing && k < kFixedMatrixSlots) {
    // B, VARB and SIGMA keep their fixed starts: they must fit the room before the next.
    if (size > FixedRoom(k)) {
      ReportSpaceShortage(FixedRoom(k), size, err);
      return;
    }
  } else {
    const std::int64_t need = existing ? size - Elements(k) : size;
    const std::int64_t free = kMatrixWorkAreaSize - EndOfNamed() + 1;
    if (free < need) {
      ReportSpaceShortage(free, need, err);
      return;
    }
    if (existing && k < MatrixTable.count && need != 0) {
      const std::int64_t first = MatrixTable.start[At(k + 1)];
      const std::int64_t last = EndOfNamed() - 1;
      double* base = MatrixWorkArea.base();
      if (need > 0)
        std::copy_backward(base + first, base + last + 1, base + last + 1 + need);
      else
        std::copy(base + first, base + last + 1, base + first + need);
      for (int j = k + 1; j <= MatrixTable.count; ++j)
        MatrixTable.start[At(j)] += static_cast<int>(need);
    }
  }
  SetSlot(k, name, start, rows, columns);
  std::copy_n(values.begin(), size, MatrixWorkArea.base() + start);
  err = 0;
}

void StoreNamedMatrix(std::span<const double> values, const EngineName& name, int rows, int columns,
                      int& err) {
  err = 0;
  const std::int64_t size = static_cast<std::int64_t>(rows) * columns;
  if (name.blank() || rows < 1 || columns < 1 || static_cast<std::int64_t>(values.size()) < size) {
    // A caller's slip, never the user's: refuse rather than read beyond its array.
    ReportErrorText(498, "Matrix to store has no name, no elements or too few values.", err);
    return;
  }
  const bool existing = FindMatrix(name) != 0;
  if (!existing && MatrixTable.count >= kMatrixSlots) {
    ReportError(kErrTableFull, err);
    return;
  }
  int space_err = 0;
  CheckMatrixSpace(values, name, rows, columns, space_err);
  if (space_err != 0) {
    ReportError(kErrNoRoom, err);
    return;
  }
  if (!existing) ++MatrixTable.count;
}

void StoreNamedMatrix(std::span<const double> values, const EngineName& name, int rows,
                      int columns) {
  int err = 0;
  StoreNamedMatrix(values, name, rows, columns, err);
}

void MoveNamedMatrix(const EngineName& name, int slot, std::span<double> target, int& rows,
                     int& columns, int& limit) {
  std::int64_t capacity = limit <= 1 ? 150 : limit == 2 ? 22500 : limit == 3 ? 50000 : limit;
  capacity = std::min<std::int64_t>(capacity, static_cast<std::int64_t>(target.size()));
  limit = 1;
  if (slot == 0) {
    slot = FindMatrix(name);
    if (slot == 0) return;
  } else if (slot < 1 || slot > std::min(MatrixTable.count + TemporaryMatrixCount, kMatrixSlots)) {
    return;
  }
  rows = MatrixTable.rows[At(slot)];
  columns = MatrixTable.columns[At(slot)];
  const std::int64_t size = Elements(slot);
  if (size > capacity) {
    int err = 0;
    ReportErrorText(kErrSpace, "Matrix being moved is too large for target.", err);
    return;
  }
  const double* from = MatrixWorkArea.base() + MatrixTable.start[At(slot)];
  std::copy_n(from, size, target.begin());
  limit = 0;
}

int DeleteNamedMatrix(const EngineName& name) {
  const int k = FindMatrix(name);
  if (k <= kFixedMatrixSlots) return 1;
  const std::int64_t size = Elements(k);
  if (k < MatrixTable.count && size > 0) {
    const std::int64_t first = MatrixTable.start[At(k + 1)];
    const std::int64_t last = EndOfNamed() - 1;
    double* base = MatrixWorkArea.base();
    std::copy(base + first, base + last + 1, base + first - size);
  }
  for (int j = k; j < MatrixTable.count; ++j) {
    SetSlot(j, MatrixTable.name[At(j + 1)], MatrixTable.start[At(j + 1)] - static_cast<int>(size),
            MatrixTable.rows[At(j + 1)], MatrixTable.columns[At(j + 1)]);
  }
  SetSlot(MatrixTable.count, EngineName(), 0, 0, 0);
  --MatrixTable.count;
  return 0;
}

}  // namespace tbk
