// The EViews workfile reader (see eviews_reader.h).
#include "fsrc/datafiles/eviews_reader.h"

#include "fsrc/core/command_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/sheet_cells.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kCannotOpen = 19;
constexpr std::string_view kCellWord = "Cell";

}  // namespace

void ReadEviewsFile(int mode, SheetReaderStateRecord& st, int& status) {
  status = 0;
  ReadRequestRecord& rq = *st.request;
  if (mode == 0) {
    st = SheetReaderStateRecord{};
    st.request = &rq;
    std::string name = rq.file_name;
    int err = 0;
    if (recio::FileExists(name)) {
      const RestoreOnExit command_number(CurrentCommandNumber, kOpenBinaryInputLow);
      OpenEngineFile(name, err);
    }
    if (err != 0 || !recio::IsUnitOpen(kDataInputUnit)) status = kCannotOpen;
  } else if (mode == 1) {
    ClearEmptyDataSet(rq);
  } else if (mode == 2) {
    for (int r = 1; r <= rq.rows_to_store; ++r) {
      for (int c = 1; c <= rq.columns_to_store; ++c) {
        StoreSheetValue(st, r, c, rq.missing_code, kCellWord);
        ++rq.converted_count;
      }
    }
  }
  FinishReaderCall(rq, mode);
}

}  // namespace tbk
