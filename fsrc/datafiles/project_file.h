// Project files: SAVE writes the whole workspace to one file and LOAD puts it back. The file
// is a plain little-endian byte stream without record markers that begins with the version
// word -61 (900 is read the same way): the scalars, every named matrix with its values, the
// held selection equation, the current procedure and the procedure library, the namelists,
// the switch block of settings, the data set's shape, names, sample flags and rows, and the
// observation labels. Tables without a place of their own (DEFINE texts, the codebook, the
// estimation defaults, the observation tags, scalars beyond the 50th) travel as hidden
// matrices that SAVE makes just before writing and LOAD takes apart again.
//
// LOAD also reads the same records stored one per record of a record-structured file
// (length words around each record), the older variants of the layout (single-precision
// matrices and rows, the 100 x 100 covariance area, a held equation without its covariance)
// and the earlier record-structured layout of RestoreSession.
//
// SAVE never leaves a half-written project: OpenEngineFile opens unit 14 on a temporary file
// beside the target, and renames it over the target only when every record was written. LOAD
// reads and checks the whole file before it changes anything: a truncated file gives error
// 382, a damaged one 710, and the workspace stays exactly as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr std::int32_t kProjectVersionWord = -61;
inline constexpr std::int32_t kOldProjectVersionWord = 900;
inline constexpr int kProjectSwitchWords = 220;
inline constexpr int kProjectSavedScalarLimit = 50;  // scalars in the scalar records
inline constexpr int kProjectWorkAreaBytes = 129;
inline constexpr std::int32_t kProjectCellWidthWord = 800;  // rows of doubles
inline constexpr int kProjectDeferredTextEnd = 2500;        // procedure texts ending later go last
inline constexpr std::int32_t kProjectFlagWordCount = 135000;

// The first value of the row record that ends the data rows and announces the labels, and
// the window in which a first value is read as that marker.
inline constexpr double kLabelSentinel = -98765432.1;
inline constexpr double kLabelSentinelLow = -98765432.11;
inline constexpr double kLabelSentinelHigh = -98765432.09;
inline bool IsLabelSentinel(double x) {
  return x > kLabelSentinelLow && x < kLabelSentinelHigh;
}

// Marker words of the switch block.
inline constexpr std::int32_t kPanelSetupMarker = 2252008;   // word 1
inline constexpr std::int32_t kChoiceSetupMarker = 2252009;  // word 122
inline constexpr int kSwitchPanelMarkerWord = 1;
inline constexpr int kSwitchPanelGroupWord = 2;
inline constexpr int kSwitchPanelSizeWord = 3;
inline constexpr int kSwitchPanelGroupNameWord = 4;  // 4..11: character codes
inline constexpr int kSwitchPanelSizeNameWord = 12;  // 12..19
inline constexpr int kSwitchOverflowNameByte = 81;   // names of scalars 51 and up
inline constexpr int kSwitchScalarCountWord = 121;
inline constexpr int kSwitchChoiceMarkerWord = 122;
inline constexpr int kSwitchChoiceFirstWord = 123;  // 123..126: the four choice slots
inline constexpr int kSwitchChoiceRestoreWord = 127;

inline constexpr std::string_view kOverflowScalarMatrixName = "scalars_";
inline constexpr std::string_view kObservationTagsMatrixName = "OBS_TAGS";

// 220 words of settings that the project file carries whole: the panel set-up (words 1 to
// 19), the names of the scalars beyond the 50th (bytes 81 on) and their count (word 121), the
// choice set-up (words 122 to 127). Other words are carried as they stand. Written by
// SETPANEL and SETCHOICE (fsrc/transform) and by LOAD; a reset clears words 1 and 127.
struct ProjectSwitchBlockRecord {
  Table<std::int32_t, kProjectSwitchWords> word{};
  // Byte k (1..880) of the block as the file holds it (little-endian words).
  unsigned char Byte(int k) const;
  void SetByte(int k, unsigned char value);
};
extern ProjectSwitchBlockRecord ProjectSwitchBlock;

// Items of the file that no engine table uses: SAVE writes back what the last LOAD read
// (zeros in a fresh workspace).
struct ProjectCarriedItemsRecord {
  double scalar_header_value = 0.0;  // beside the scalar count
  std::int32_t shape_word = 0;       // the data header's sixth word
  std::int32_t settings_word = 0;    // the data settings' second word
  std::array<unsigned char, kProjectWorkAreaBytes> work_area{};
  std::vector<ObservationLabelText> group_labels;  // the group labels of the label records
};
extern ProjectCarriedItemsRecord ProjectCarriedItems;

// What the project file reaches on the floors above the data files, installed by dispatch:
// the estimation defaults as the hidden matrix "defaults" (stored before SAVE, taken back
// and listed after LOAD), the model lists' kept product terms as the hidden matrix ProdTabl
// (mode 0 stores it before SAVE, mode 1 takes it back after LOAD) and the nonlinear model
// type word of the data settings. A slot left empty is skipped (the word is written as 0 and
// not restored).
struct ProjectFileHooksRecord {
  void (*store_defaults)() = nullptr;
  void (*restore_defaults)() = nullptr;
  void (*product_table)(int mode) = nullptr;
  // The imputation equations as the hidden matrix ImputEqn: mode 0 stores it before SAVE,
  // mode 1 takes it back (and deletes it) after LOAD.
  void (*imputation_table)(int mode) = nullptr;
  // The last model's set-up for partial effects as the matrix LastModl: mode 0 stores it
  // before SAVE, mode 1 restores it after LOAD (the matrix stays).
  void (*stored_model_setup)(int mode) = nullptr;
  int* nonlinear_model_type = nullptr;
};
extern ProjectFileHooksRecord ProjectFileHooks;

// The byte writer of SAVE: recio::WriteBytes unless a test puts a failing one here.
using ProjectByteWriter = int (*)(int unit, const void* data, std::size_t n);
extern ProjectByteWriter ProjectFileWriter;

// Outcomes of the project routines (err): 0 done; 1 the file ended before its records did
// (error 382); 2 a read or write failure (error 380); 3 reported already (710, 287, 709, a
// hidden matrix that found no room): nothing more to say.
inline constexpr int kProjectDone = 0;
inline constexpr int kProjectEndOfFile = 1;
inline constexpr int kProjectIoFailure = 2;
inline constexpr int kProjectReported = 3;

// "SAVE": writes the workspace to unit 14, which the caller has opened for writing and closes
// itself. "LOAD": reads unit 14 (opened by the caller as a byte stream, or record by record
// for the record-structured variant) to its end, checks it and only then replaces the
// workspace. The unit is left open for the caller to close.
void SaveOrLoadProject(std::string_view operation, int& err);

// LOAD of the earlier record-structured layout from unit 14 (opened record by record).
void RestoreSession(int& err);

// What the last SAVE or LOAD that failed found wrong (the record, the byte, the value), for
// the line under its numbered error; empty after a success.
const std::string& ProjectFileFailureDetail();

// Mode 0 builds the hidden matrix "OBS_TAGS" from the observation tag table (nothing when no
// row has a tag); mode 1 rebuilds the tag table from it, deletes it and finds the tag
// variables again.
void PackObservationTagsMatrix(int mode);

// The reset's part: words 1 and 127 of the switch block.
void ResetProjectFileRecords();

}  // namespace tbk
