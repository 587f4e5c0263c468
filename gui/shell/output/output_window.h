// The output window: everything the engine writes while commands run. A frame in the main
// frame's multiple-document area (COutputEditorWnd) split in two: the status pane on top
// (COutputStatusView2: the command, progress, the optimiser's display and the trace) and the
// read-only text below (COutputEditorView), to which each output line is appended in the format
// of its style. COutputEditorDocument is the bridge's default run document. Closing the window
// hides it; when the application ends the trace is saved as the trace file.
#pragma once

#include <QSplitter>
#include <QTextCharFormat>

#include <functional>
#include <string>
#include <vector>

#include "gui/shell/bridge/run_receivers.h"
#include "gui/shell/editors/edit_view.h"
#include "gui/shell/frame/tab_control.h"
#include "gui/shell/output/output_status_view.h"

class QMdiArea;

namespace tbk {

struct AppSettings;
class COutputEditorWnd;

// Output styles: 0 plain, 1 bold, 2 red, 3 blue, 4 green (echoed commands), 5 violet,
// 6 underlined.
inline constexpr int kOutputStyleCount = 7;
// The format of a line of style, built on the default format; any style outside 1 to 6 leaves
// it unchanged.
QTextCharFormat OutputStyleFormat(int style, const QTextCharFormat& base);

// Tab stops of the output text, in twips: every 1320 (32 of them).
inline constexpr int kOutputTabTwips = 1320;

class COutputEditorView : public CMyEditView {
 public:
  COutputEditorView(AppSettings& settings, QWidget* parent = nullptr);

  int GetPopupMenuId() const override;
  bool IsCommandEnabled(int id) const override;
  // Appends a batch of lines at the end, one edit for the batch and one format per run of lines
  // of one style (a line's format stops before its line end). With scroll_Output_Window the
  // caret follows the end; otherwise the user's selection and scroll position stay.
  void AppendLines(const std::vector<OutputLine>& lines);

 protected:
  // Clear works on the read-only text: the selection only (Cut is the base view's).
  void OnClear() override;

 private:
  AppSettings& settings_;
};

// Where the trace file goes by save_Where: 0 the program's own folder (data_folder: the user's
// data folder on this system), 1 directory, 2 the folder the user picks (ask_folder; "" when
// cancelled), 3 nowhere. "" when nothing is written.
QString TraceFilePath(int save_where, const QString& directory, const QString& data_folder,
                      const std::function<QString()>& ask_folder);

class COutputEditorDocument : public QObject, public RunDocument {
 public:
  COutputEditorDocument(COutputEditorWnd& frame, AppSettings& settings);

  // The run document's side.
  bool IsOutputDocument() const override { return true; }
  void AppendOutputLines(const std::vector<OutputLine>& lines) override;
  void AppendTraceLines(const std::vector<std::string>& lines) override;
  void SetStatusText(const std::string& text) override;
  void StartProgress(int n) override;
  void StepProgress() override;
  void HideProgress() override;
  void BeginIterations(const std::string& header) override;
  void ShowIteration(const CIterationRecord& record) override;
  void EndIterations() override;

  COutputEditorWnd& frame() { return frame_; }
  COutputEditorView* view();
  COutputStatusView2* GetStatusView();
  bool IsModified() const;
  // Hides the window (Close, the close box, start-up).
  void ActivateFrame();
  // Writes the trace as "trace.tbk" where save_Where says; a write error shows a box. false
  // when a file was to be written and could not be.
  bool SaveTraceFile();
  // When the application ends: the trace file, the current tab and the status pane's height.
  void SaveModified();

  // The folder save_Where 0 writes to ("": the user's data folder).
  QString program_folder;
  // The folder browser of save_Where 2 ("" when cancelled) and the error box; tests replace them.
  std::function<QString()> ask_folder;
  std::function<void(const QString& text)> show_box;

 private:
  COutputEditorWnd& frame_;
  AppSettings& settings_;
};

class COutputEditorWnd : public CMDIPosChildWnd {
 public:
  COutputEditorWnd(AppSettings& settings, QWidget* parent = nullptr);
  ~COutputEditorWnd() override;

  // Makes the output window in client, hidden, and returns its document.
  static COutputEditorDocument* Create(QMdiArea& client, AppSettings& settings);

  COutputEditorDocument& document() { return *document_; }
  COutputEditorView& view() { return *view_; }
  COutputStatusView2& status_view() { return *status_; }
  QSplitter& splitter() { return *splitter_; }
  // Stores the status pane's height in output_Window_Split_Size.
  void StoreSplitSize();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  AppSettings& settings_;
  QSplitter* splitter_ = nullptr;
  COutputStatusView2* status_ = nullptr;
  COutputEditorView* view_ = nullptr;
  COutputEditorDocument* document_ = nullptr;
};

}  // namespace tbk
