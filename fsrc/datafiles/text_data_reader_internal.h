// What the stage files of the text and binary data readers share (text_data_reader.cpp,
// text_data_reader_setup.cpp and text_data_reader_records.cpp).
#ifndef FSRC_DATAFILES_TEXT_DATA_READER_INTERNAL_H_
#define FSRC_DATAFILES_TEXT_DATA_READER_INTERNAL_H_

#include <string>

#include "fsrc/datafiles/text_data_reader.h"

namespace tbk::text_data_reader_internal {

// One line of the data unit. Returns recio's status; a line longer than 10,000 characters
// is refused with its own error. In-stream data end at the bridge's own closing line (no run
// text is left after it): that line is given back to the command reader, and a warning says
// that the data ran into the end of the input without ENDDATA.
int ReadDataLine(TextReaderStateRecord& st, std::string& line);

}  // namespace tbk::text_data_reader_internal

#endif  // FSRC_DATAFILES_TEXT_DATA_READER_INTERNAL_H_
