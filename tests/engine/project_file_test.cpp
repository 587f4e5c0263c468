// SAVE and LOAD of project files end to end. The reference files under
// tests/oracle/project/ come from an independent reader and writer (project_file.py, written
// from the layout tables with Python's struct alone): rich.json is its reading of a SAVE of
// the rich workspace, and the .tpj files are what its writer makes of the JSON files. The
// engine's records must agree with the independent reading, LOAD of the independently
// written files must restore exactly what they hold, and SAVE after such a LOAD must give
// the independently written bytes back.
//
// With TBK_PROJECT_FIXTURES set to a folder, the tests also leave their SAVE files there (how
// the reference files were made: see tests/oracle/project/make_fixtures.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/parameter_label_tables.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "tests/engine/json_value.h"
#include "tests/engine/project_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::BuildRichWorkspace;
using testing::Digest;
using testing::DigestDifferences;
using testing::ExpectClose;
using testing::JsonValue;
using testing::ProjectHarness;
using testing::ProjectOracle;
using testing::ReadBinaryFile;
using testing::RelativeOrAbsolute;
using testing::WorkspaceDigest;

void KeepForFixtures(const std::string& path, const std::string& name) {
  const char* dir = std::getenv("TBK_PROJECT_FIXTURES");
  if (dir == nullptr) return;
  testing::WriteBinaryFile(std::string(dir) + "/" + name, ReadBinaryFile(path));
}

std::string Name(const JsonValue& v) {
  return v.string();
}

// The engine's records against the independent reading of a project file. after_load: the
// workspace was loaded from the file (the hidden matrices are gone, the row count is the rows
// read); otherwise the file was saved from it.
void ExpectWorkspaceMatchesFile(const JsonValue& f, double tolerance, bool after_load) {
  // Scalars: 50 in the scalar records, the rest in the matrix "scalars_" and the switch block.
  const JsonValue& scalars = f["scalars"];
  const int t = ScalarTable.count;
  ASSERT_EQ(static_cast<int>(scalars.size()), std::min(t, kProjectSavedScalarLimit));
  for (int k = 1; k <= std::min(t, kProjectSavedScalarLimit); ++k) {
    EXPECT_EQ(Name(scalars[k - 1][0]), std::string(ScalarTable.name[At(k)].padded())) << k;
    ExpectClose(ScalarTable.value[At(k)], scalars[k - 1][1].number(), RelativeOrAbsolute(tolerance),
                "scalar " + std::to_string(k));
  }
  // Matrices: the engine's slots first, then (after SAVE) the hidden ones.
  const JsonValue& dir = f["matrices"];
  const int m = MatrixTable.count;
  ASSERT_GE(static_cast<int>(dir.size()), m);
  const std::vector<double> rest = f["matrix_values"][3].numbers();
  const int start4 = dir[3][0].integer();
  for (int k = 1; k <= m; ++k) {
    EXPECT_EQ(dir[k - 1][0].integer(), k == 1 ? -1 : MatrixTable.start[At(k)]) << k;
    EXPECT_EQ(dir[k - 1][1].integer(), MatrixTable.rows[At(k)]) << k;
    EXPECT_EQ(dir[k - 1][2].integer(), MatrixTable.columns[At(k)]) << k;
    if (k >= 3) {
      EXPECT_EQ(Name(f["matrix_names"][k - 3]), MatrixTable.name[At(k)].padded());
    }
    const int n = MatrixTable.rows[At(k)] * MatrixTable.columns[At(k)];
    for (int i = 0; i < n; ++i) {
      const double expected =
          k <= 3 ? f["matrix_values"][k - 1][i].number()
                 : rest[static_cast<std::size_t>(MatrixTable.start[At(k)] - start4 + i)];
      ExpectClose(GetMatrixWorkElement(MatrixTable.start[At(k)] + i), expected,
                  RelativeOrAbsolute(tolerance), "matrix " + std::to_string(k));
    }
  }
  for (int k = m + 1; k <= static_cast<int>(dir.size()); ++k) {
    const std::string hidden = Name(f["matrix_names"][k - 3]);
    EXPECT_TRUE(hidden == "defnmtrx" || hidden == "codebook" || hidden == "defaults" ||
                hidden == "OBS_TAGS" || hidden == "scalars_")
        << hidden;
    if (hidden == "scalars_") {
      EXPECT_EQ(dir[k - 1][1].integer(), t - kProjectSavedScalarLimit);
      EXPECT_EQ(f["switches"][kSwitchScalarCountWord - 1].integer(), t);
      for (int i = 0; i < t - kProjectSavedScalarLimit; ++i)
        ExpectClose(ScalarTable.value[At(kProjectSavedScalarLimit + 1 + i)],
                    rest[static_cast<std::size_t>(dir[k - 1][0].integer() - start4 + i)],
                    RelativeOrAbsolute(tolerance), "overflow scalar");
    }
  }
  // The held equation: the last variable negated marks the covariance record.
  const JsonValue& held = f["held"];
  EXPECT_EQ(held["kind"].integer(), HeldSelectionEquation.kind);
  if (HeldSelectionEquation.kind != 0) {
    const int k = HeldSelectionEquation.count;
    EXPECT_EQ(held["first"].integer(), HeldSelectionEquation.first_word);
    ASSERT_EQ(static_cast<int>(held["pairs"].size()), k);
    for (int i = 0; i < k; ++i) {
      EXPECT_EQ(held["pairs"][i][0].number(), HeldSelectionEquation.coefficient[i]);
      EXPECT_EQ(held["pairs"][i][1].integer(), i == k - 1 ? -HeldSelectionEquation.variable[i]
                                                          : HeldSelectionEquation.variable[i]);
    }
    const std::vector<double> cov = held["covariance"].numbers();
    ASSERT_EQ(static_cast<int>(cov.size()), k + k * (k + 1) / 2);
    for (int i = 0; i < k * (k + 1) / 2; ++i)
      EXPECT_EQ(cov[i], static_cast<float>(HeldSelectionEquation.covariance[i]));
    for (int i = k * (k + 1) / 2; i < static_cast<int>(cov.size()); ++i) EXPECT_EQ(cov[i], 0.0);
  }
  // The current procedure and the library.
  const int c = ProcedureBuffer.next_slot - 1;
  EXPECT_EQ(std::abs(f["procedure_count"].integer()), c);
  if (c >= 1) {
    const JsonValue& p = f["procedure"];
    for (int i = 1; i <= c; ++i) {
      EXPECT_EQ(p["entries"][i - 1][0].integer(), ProcedureBuffer.start[At(i)]);
      EXPECT_EQ(p["entries"][i - 1][1].integer(), ProcedureBuffer.end[At(i)]);
      EXPECT_EQ(p["entries"][i - 1][2].integer(), ProcedureBuffer.line_number[At(i)]);
    }
    EXPECT_EQ(p["text"].string(), ProcedureBuffer.text.substr(0, ProcedureBuffer.end[At(c)]));
  }
  const JsonValue& library = f["library"];
  ASSERT_EQ(static_cast<int>(library.size()), ProcedureLibrary.count);
  for (int q = 1; q <= ProcedureLibrary.count; ++q) {
    const ProcedureLibraryEntry& e = ProcedureLibrary.procedure[At(q)];
    const JsonValue& j = library[q - 1];
    EXPECT_EQ(Name(j["name"]), e.name.padded());
    EXPECT_EQ(j["text"].string(), e.text);
    ASSERT_EQ(static_cast<int>(j["entries"].size()), e.slots - 1);
    ASSERT_EQ(static_cast<int>(j["parameters"].size()), e.parameter_count);
    for (int i = 1; i <= e.parameter_count; ++i)
      EXPECT_EQ(Name(j["parameters"][i - 1]), e.parameter[At(i)].padded());
  }
  // Namelists and the switch block (word 121 and the name bytes only with overflow scalars).
  const JsonValue& lists = f["namelists"];
  ASSERT_EQ(static_cast<int>(lists.size()), NamelistTable.count);
  for (int j = 1; j <= NamelistTable.count; ++j) {
    EXPECT_EQ(Name(lists[j - 1]["name"]), NamelistTable.name[At(j)].padded());
    std::vector<int> members;
    for (int i = 1; i <= NamelistTable.size[At(j)]; ++i)
      members.push_back(NamelistTable.member[At(j)][At(i)]);
    EXPECT_EQ(lists[j - 1]["members"].integers(), members);
  }
  for (int w = 1; w <= kProjectSwitchWords; ++w)
    if (w < 21 || w > kSwitchScalarCountWord || t <= kProjectSavedScalarLimit) {
      EXPECT_EQ(f["switches"][w - 1].integer(), ProjectSwitchBlock.word[At(w)]) << w;
    }
  // The data set.
  const DataAreaShapeRecord& shape = DataAreaShape;
  const std::vector<int> header = f["data_header"].integers();
  const int v = shape.VariableCount;
  EXPECT_EQ(header[1], v);
  EXPECT_EQ(header[3], v);
  EXPECT_EQ(header[4], shape.ColumnsPerRow);
  EXPECT_EQ(header[6], shape.FullSampleSwitch);
  if (!after_load) {
    EXPECT_EQ(header[0], shape.RowCount);
    EXPECT_EQ(header[2], shape.SampleCount);
    EXPECT_EQ(f["shape"][0].integer(), shape.ActiveRowCount);
    EXPECT_EQ(f["shape"][3].integer(), shape.DataRowMark);
  }
  for (int k = 2; k <= v + 1; ++k)
    EXPECT_EQ(Name(f["names"][k - 2]), VariableNameTable[At(k)].padded());
  const std::vector<int> flags = f["flags"].integers();
  for (std::size_t i = 0; i < flags.size() && i < kSampleFlagWords; ++i)
    EXPECT_EQ(flags[i], SampleFlags[At(static_cast<int>(i) + 1)]) << "flag word " << i + 1;
  const JsonValue& rows = f["rows"];
  if (after_load) {
    EXPECT_EQ(static_cast<int>(rows.size()), shape.DataRowMark - 1);
  }
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    for (int j = 1; j <= v; ++j)
      ExpectClose(FetchDataCell(r, j), rows[r - 1][j - 1].number(), RelativeOrAbsolute(tolerance),
                  "row " + std::to_string(r) + " variable " + std::to_string(j));
  // Observation labels.
  const ObservationLabelTableRecord& lt = ObservationLabelTable;
  if (lt.label_switch == 1 && lt.count >= 1) {
    const JsonValue& labels = f["labels"];
    ASSERT_FALSE(labels.is_null());
    EXPECT_EQ(labels["count"].integer(), lt.count);
    EXPECT_EQ(labels["mode"].integer(), lt.mode);
    EXPECT_EQ(labels["name"].string().substr(0, 8), lt.variable_name.padded());
    for (int k = 1; k <= lt.count; ++k)
      EXPECT_EQ(labels["labels"][k - 1].string(),
                std::string(lt.label[At(k)].data(), lt.label[At(k)].size()));
  }
}

// The sections SAVE, RESET, LOAD must give back; the shape words RowCount and ActiveRowCount
// follow the rows read and the data area.
const std::vector<std::string> kRestoredSections = {
    "scalars",     "matrices", "held",     "procedure", "run_state", "library", "namelists",
    "switches",    "shape",    "names",    "flags",     "data",      "labels",  "tags",
    "definitions", "codebook", "defaults", "missing",   "panel"};

TEST(ProjectFile, RichWorkspaceAgreesWithTheIndependentReader) {
  ProjectHarness h;
  BuildRichWorkspace(h);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Digest before = WorkspaceDigest(false);
  h.Run("SAVE;FILE=" + h.Path("rich") + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  KeepForFixtures(h.Path("rich.tpj"), "rich_save.tpj");
  // SAVE leaves the workspace as it was: no hidden matrix, all 60 scalars.
  EXPECT_TRUE(DigestDifferences(before, WorkspaceDigest(false)).empty());
  EXPECT_EQ(ScalarTable.count, 60);
  const JsonValue f = JsonValue::ReadFile(ProjectOracle("rich.json"));
  EXPECT_EQ(f["version"].integer(), kProjectVersionWord);
  ExpectWorkspaceMatchesFile(f, 1e-12, false);
  // The panel words, the defaults, the tags and the definitions travel.
  EXPECT_EQ(f["switches"][0].integer(), kPanelSetupMarker);
  std::vector<std::string> hidden;
  for (int k = MatrixTable.count + 1; k <= static_cast<int>(f["matrices"].size()); ++k)
    hidden.push_back(f["matrix_names"][k - 3].string());
  EXPECT_EQ(hidden,
            (std::vector<std::string>{"defnmtrx", "codebook", "defaults", "OBS_TAGS", "scalars_"}));
}

TEST(ProjectFile, SaveResetLoadRestoresEveryRecordAndTheRegression) {
  ProjectHarness h;
  BuildRichWorkspace(h);
  const Digest before = WorkspaceDigest(false);
  const std::vector<double> b_before = [] {
    std::vector<double> b;
    for (int i = 0; i < 3; ++i) b.push_back(GetMatrixWorkElement(1 + i));
    return b;
  }();
  h.Run("SAVE;FILE=" + h.Path("work") + "$\nRESET$");
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
  h.bridge_.Clear();
  h.Run("LOAD;FILE=" + h.Path("work.tpj") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Project file contained      32 observations.")) << h.Dump();
  EXPECT_TRUE(h.Has("LOAD has reconstructed your previous session.")) << h.Dump();
  // The codebook is shown and the defaults are listed as they come back.
  EXPECT_TRUE(h.Has("|otor Trend road tests, 1974.")) << h.Dump();
  EXPECT_TRUE(h.Has("Current Settings of Program Defaults for Estimation")) << h.Dump();
  // The last model's set-up comes back and its matrix LastModl stays; without it the
  // workspace is the one saved.
  EXPECT_NE(PartialsModelSetup.type, 0);
  EXPECT_EQ(DeleteNamedMatrix(EngineName("LastModl")), 0);
  const Digest after = WorkspaceDigest(false);
  const std::vector<std::string> differ = DigestDifferences(before, after, kRestoredSections);
  EXPECT_TRUE(differ.empty()) << ::testing::PrintToString(differ);
  for (const std::string& key : differ)
    ADD_FAILURE() << key << "\nbefore: " << before.at(key).substr(0, 600)
                  << "\nafter:  " << after.at(key).substr(0, 600);
  EXPECT_EQ(PanelDefinition.defined, 1);
  EXPECT_EQ(PanelDefinition.group_name, EngineName("CYL"));
  EXPECT_EQ(PanelDefinition.size_name, EngineName("GEAR"));
  // The same regression on the same sample after the LOAD.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetMatrixWorkElement(1 + i), b_before[i]);
  EXPECT_EQ(DataAreaShape.SampleCount, 18);
}

// LOAD of the files the independent writer made restores exactly what they hold, and SAVE
// then writes the same bytes (rich.tpj first changes its row count to the rows it holds).
TEST(ProjectFile, IndependentlyWrittenFilesLoadExactly) {
  {
    ProjectHarness h;
    h.Run("LOAD;FILE=" + ProjectOracle("rich.tpj") + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectWorkspaceMatchesFile(JsonValue::ReadFile(ProjectOracle("rich.json")), 0.0, true);
    EXPECT_EQ(ScalarTable.count, 60);
    EXPECT_EQ(ObservationTagTable.count, 32);
    EXPECT_EQ(ObservationTagTable.set[1].name, EngineName("[CYL]"));
    EXPECT_EQ(DefinitionTable.count, 2);
    EXPECT_EQ(EstimationDefaults.iteration_limit, 500);
    EXPECT_EQ(Codebook.count, 2);
    h.Run("SAVE;FILE=" + h.Path("again") + "$");
    KeepForFixtures(h.Path("again.tpj"), "reloaded_save.tpj");
  }
  const JsonValue reloaded = JsonValue::ReadFile(ProjectOracle("reloaded.json"));
  const std::string bytes = ReadBinaryFile(ProjectOracle("reloaded.tpj"));
  Digest first;
  for (const char* name : {"reloaded.tpj", "reloaded_900.tpj", "reloaded_records.tpj"}) {
    ProjectHarness h;
    h.Run("LOAD;FILE=" + ProjectOracle(name) + "$");
    ASSERT_TRUE(h.Errors().empty()) << name << "\n" << h.Dump();
    ExpectWorkspaceMatchesFile(reloaded, 0.0, true);
    h.Run("SAVE;FILE=" + h.Path("out") + "$");
    EXPECT_TRUE(ReadBinaryFile(h.Path("out.tpj")) == bytes) << name;
    const Digest d = WorkspaceDigest(false);
    if (first.empty()) first = d;
    EXPECT_TRUE(DigestDifferences(first, d).empty()) << name;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// A held regression's product term lives in the namelists' term table; SAVE carries it as
// the hidden matrix ProdTabl and LOAD gives it back (the matrix itself does not stay).
TEST(ProjectFile, KeptProductTermsComeBackAfterLoad) {
  testing::ProjectHarness h;
  h.Run("READ;FILE=" + std::string(TBK_SOURCE_DIR) +
        "/tests/oracle/datafiles/mtcars.csv$\nREGRESS;Lhs=mpg;Rhs=one,wt*hp;Hold$");
  ASSERT_EQ(NamelistTermTable.Count(), 1) << h.Dump();
  const ProductTermTableRecord<kNamelistTermSlots> kept = NamelistTermTable;
  h.Run("SAVE;FILE=" + h.Path("terms") + "$\nRESET$");
  EXPECT_EQ(NamelistTermTable.Count(), 0);
  EXPECT_EQ(FindMatrix(EngineName("ProdTabl")), 0);
  h.bridge_.Clear();
  h.Run("LOAD;FILE=" + h.Path("terms.tpj") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(NamelistTermTable.Count(), 1);
  for (int i = 1; i <= kNamelistTermSlots; ++i) {
    EXPECT_EQ(NamelistTermTable.base[At(i)], kept.base[At(i)]) << i;
    EXPECT_EQ(NamelistTermTable.term_name[At(i)], kept.term_name[At(i)]) << i;
  }
  EXPECT_EQ(FindMatrix(EngineName("ProdTabl")), 0);
}

// LOAD writes each entry's number, (I3,5X), into the estimators' eight label tables, whatever
// they held before.
TEST(ProjectFile, LoadNumbersTheParameterLabelTables) {
  testing::ProjectHarness h;
  h.Run("READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/mtcars.csv$");
  h.Run("SAVE;FILE=" + h.Path("labels") + "$\nRESET$");
  ParameterLabelTables.table[0].assign(2, "B_WT    ");
  h.Run("LOAD;FILE=" + h.Path("labels.tpj") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  const int sizes[8] = {300, 300, 100, 100, 25, 25, 13, 13};
  for (int t = 0; t < 8; ++t) {
    const auto& entries = ParameterLabelTables.table[static_cast<std::size_t>(t)];
    ASSERT_EQ(static_cast<int>(entries.size()), sizes[t]) << t;
    EXPECT_EQ(entries.front(), "  1     ") << t;
    EXPECT_EQ(entries.back(), (t < 2   ? "300     "
                               : t < 4 ? "100     "
                               : t < 6 ? " 25     "
                                       : " 13     "))
        << t;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
