// The command editor: a window in which the user writes command text and runs it, the current
// line or the selection at a time (Run, Ctrl+R, keypad Enter) or a given number of times (Run
// Multiple Times). CEditorDocument is a plain-text command file (.tbk) whose line ends are all
// made CR LF when it is read; CEditorView is the text, with the context menu 144, Insert File
// Path and Insert Text File; CEditorWnd is the frame, with the toolbar whose name list offers
// the engine's variables, matrices, scalars and procedures. CEditorDocTemplate opens command
// files (template 129).
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "gui/shell/editors/edit_view.h"
#include "gui/shell/frame/doc_template.h"

class QMdiArea;
class QVBoxLayout;

namespace tbk {

class CEngineBridge;
class CEditorView;
class CEditorWnd;
struct AppSettings;

// The longest line Run takes as the current line; the rest of a longer line is not run.
inline constexpr int kRunLineLimit = 255;
// Run Multiple Times runs the text 1 to 9999 times.
inline constexpr int kRunTimesMax = 9999;

// What the command editor needs of the application: the engine, whether a project is open,
// the output window brought forward, the engine's current data path, and the boxes and file
// dialogs (tests replace them).
struct EditorServices {
  CEngineBridge* bridge = nullptr;
  AppSettings* settings = nullptr;
  std::function<bool()> project_open;
  std::function<void()> show_output_window;
  // Writes the engine's current data path (only called while no run is busy).
  std::function<void(const QString& quoted_path)> set_current_data_path;
  // The names the name list offers, in order (variables, matrices, scalars, procedures).
  std::function<QStringList()> engine_names;
  // An open-file dialog: the chosen path or "".
  std::function<QString(const QString& title, const QString& filter)> ask_open_file;
  // A save-file dialog: the chosen path or "".
  std::function<QString(const QString& suggested, const QString& filter)> ask_save_file;
  // The Insert Command wizard: its command, or a null text when cancelled.
  std::function<QString()> ask_command;
  // "Run commands": the count, or 0 when cancelled.
  std::function<int()> ask_run_times;
  // "Save changes to %1?"
  std::function<QMessageBox::StandardButton(const QString& text)> ask_save;
  // A message box (file errors, a refused path).
  std::function<void(const QString& text)> show_box;
  // Saved and opened command files go into the recent-file list.
  std::function<void(const QString& path)> add_to_recent_files;
};

// The names of the engine's tables for the name list, read through the bridge's accessors
// (only while no run is busy): variables, matrices, scalars and procedures, in that order.
QStringList EngineNamesForNameList(CEngineBridge& bridge);

class CEditorDocument : public QObject {
 public:
  explicit CEditorDocument(QObject* parent = nullptr);

  // Every line end becomes CR LF: Ctrl+Z characters are dropped, a LF without a CR before it
  // gets one, a CR without a LF after it (also at the very end) gets one, and CR CR LF
  // becomes CR LF.
  static QByteArray NormalizeLineEnds(const QByteArray& text);

  // "Untitled N" with the next number; no path.
  void OnNewDocument();
  // Reads the file whole, its line ends made CR LF, as the view's text; false (and the
  // message in error) when it cannot be read.
  bool OnOpenDocument(const QString& path, QString& error);
  // Writes the view's text with CR LF line ends; false (and the message in error) when the
  // file cannot be written.
  bool OnSaveDocument(const QString& path, QString& error);
  // Save: to the path, or (untitled) to the file the user names. true when saved.
  bool DoFileSave();
  // Closing: "Save changes to %1?" while modified. true when the window may close.
  bool SaveModified();

  // The path of its file; empty for an untitled document.
  const QString& GetPathName() const { return path_name_; }
  void SetPathName(const QString& path);
  // The title as the caption shows it: " *" at its end while modified.
  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title);
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified);

  void AttachView(CEditorView* view) { view_ = view; }
  CEditorView* view() const { return view_; }
  void SetServices(const EditorServices* services) { services_ = services; }

  // Runs when the title changes (the frame shows it).
  std::function<void(const QString&)> on_title_changed;

  // Untitled documents are numbered from 1 again (a test's fresh start).
  static void RestartNumbering();

 private:
  QString path_name_;
  QString title_;
  bool modified_ = false;
  CEditorView* view_ = nullptr;
  const EditorServices* services_ = nullptr;
};

class CEditorView : public CMyEditView, public TextOptionsView {
 public:
  CEditorView(CEditorDocument& document, const EditorServices& services, QWidget* parent = nullptr);

  CEditorDocument& GetDocument() const { return document_; }
  int GetPopupMenuId() const override;
  bool HandlesCommand(int id) const override;
  bool IsCommandEnabled(int id) const override;
  void OnCommand(int id) override;
  QString CommandLabel(int id) const override;
  void ApplyTextOptions(const QFont& font, bool auto_word_selection) override;

  // The selection's text, its line ends CR LF.
  QString GetSelectedText() const;
  // The text Run takes: the selection, or the caret's line cut to kRunLineLimit characters.
  QString TextToRun() const;
  // Runs TextToRun repeat times (the current folder first set from the document's path).
  void OnRun(int repeat = 1);
  void OnRunMultipleTimes();
  // The Insert Command wizard's command at the caret.
  void OnInsertCommand();
  void OnInsertFilePath();
  void OnInsertTextFile();
  // Replaces the selection with text (CR LF, CR or LF line ends).
  void InsertAtCaret(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CEditorDocument& document_;
  const EditorServices& services_;
};

// The name list: it fills itself from the engine when it drops down and, when a name is
// chosen, hands it on and clears its choice.
// The frame windows on an editor document (the command editor's and the procedure windows):
// OpenEditorFrame makes frame deleted on close and named, the document its child with the
// services, its title the document's, and returns the layout (no margins or spacing) of its
// new content widget, which takes the bar and the view; MakeFrameBar makes a template's dialog
// a bar inside the frame named by its id, without the focus so that Enter and Escape reach the
// view; CloseEditorFrame ends the frame, the view going before its document.
QVBoxLayout* OpenEditorFrame(QMdiSubWindow& frame, const char* name, CEditorDocument& document,
                             const EditorServices& services);
void MakeFrameBar(QDialog& bar, int bar_id);
void CloseEditorFrame(QMdiSubWindow& frame, CEditorDocument& document);
// A template's new frame goes into area at size, placed by place when it is set, and when
// visible is shown active with the focus in view.
void ShowNewEditorFrame(QMdiArea& area, QMdiSubWindow& frame, QSize size,
                        const std::function<void(QMdiSubWindow& frame)>& place, bool visible,
                        QWidget& view);

class CNameListCombo : public QComboBox {
 public:
  explicit CNameListCombo(QWidget* parent = nullptr);
  void showPopup() override;
  std::function<void()> on_drop_down;
};

class CEditorWnd : public QMdiSubWindow {
 public:
  CEditorWnd(CEditorDocument* document, const EditorServices& services, QWidget* parent = nullptr);
  ~CEditorWnd() override;

  CEditorDocument& document() { return *document_; }
  CEditorView& view() { return *view_; }
  // The toolbar's name list; nullptr when the toolbar is off (show_Toolbar).
  QComboBox* name_list() const { return name_list_; }
  QWidget* toolbar() const { return toolbar_; }
  // Empties the name list and fills it from the engine's tables; nothing while a run is busy.
  void FillNameList();
  // The chosen name replaces the active view's selection; the list's choice is cleared.
  void InsertChosenName();
  // Enables the toolbar's button as its command's enabler says.
  void UpdateToolbar();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CEditorDocument* document_;
  const EditorServices& services_;
  CEditorView* view_ = nullptr;
  QDialog* toolbar_ = nullptr;
  QComboBox* name_list_ = nullptr;
};

// "Run commands" (template 141): the count, an integer from 1 to 9999.
class CRunTimesDlg : public QDialog {
 public:
  explicit CRunTimesDlg(QWidget* parent = nullptr);
  int count() const { return count_; }
  // Checks the count (a box tells the range) before closing.
  void accept() override;
  // The box of a count out of range (tests replace it).
  std::function<void(const QString& text)> show_box;

 private:
  int count_ = 1;
};

// The command-file template (129): each document in a window of its own in the main frame's
// multiple-document area, placed as new windows are.
class CEditorDocTemplate : public CDocTemplate {
 public:
  CEditorDocTemplate(const res::DocumentTemplateDefinition& definition, QMdiArea& area,
                     EditorServices services);
  bool IsAvailable() const override { return true; }
  // A file already open is activated; a new window otherwise (untitled when path is empty).
  // nullptr when the file cannot be read (a box says why).
  QObject* OpenDocumentFile(const QString& path, bool visible) override;
  EditorServices& services() { return services_; }
  // Places a new window (the main frame's cascade).
  std::function<void(QMdiSubWindow& frame)> place_new_child;

 private:
  QMdiArea& area_;
  EditorServices services_;
};

}  // namespace tbk
