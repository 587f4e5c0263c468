// The procedure window: the body of one stored engine procedure in a text window of its own,
// with a bar that shows the parameters, edits them and inserts a parameter's name at the caret.
// CProcedureDocument holds the procedure's name and parameter names and is never written to a
// file: when a changed window closes, its PROC definition runs in the engine, and an engine
// error keeps the window open with the edits. CProcedureView is the command editor's view with
// Run Procedure for this procedure; CProcedureWnd is the frame with the bar; the procedure
// template (134) opens a window on a procedure by its name.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMdiSubWindow>
#include <QString>
#include <QStringList>

#include <functional>

#include "gui/shell/editors/command_editor.h"
#include "gui/shell/frame/doc_template.h"

class QMdiArea;

namespace tbk {

class CEngineBridge;
class CProcedureParamsDlg;

// What a procedure window says when it is to close with its changes while commands run.
inline constexpr char kProcedureBusyText[] = "Can not save procedure while running commands!";
// The name of the frame's property set while the project closes it: the workspace goes, so the
// window closes without its definition.
inline constexpr char kClosingWithProject[] = "closingWithProject";

class CProcedureDocument : public CEditorDocument {
 public:
  explicit CProcedureDocument(CEngineBridge& bridge, QObject* parent = nullptr);

  // Shows the engine's procedure name: its text (lines ended by CR LF), its parameters, the
  // title "Procedure: name"; not modified.
  void LoadProcedure(const QString& name);
  const QString& GetProcedureName() const { return name_; }
  QStringList& parameters() { return parameters_; }
  // The view's text with CR LF line ends.
  QString Text() const;
  // "PROC = name" + "(a,b)" when there are parameters + "$\r\n" + text + "\r\nENDPROC\r\n".
  QString DefinitionText() const;
  // Runs the definition synchronously: 0 when the engine reported no error, 1 when it did,
  // kRunNotStarted while a run is busy.
  int SaveProcedure();
  // Closing a changed window while a run is busy is refused with a box.
  bool CanCloseFrame();
  // Closing: a changed window's definition runs; true when it may close (unchanged, or the
  // engine took the definition).
  bool SaveModified();

  // The box of a refused close (tests replace it).
  std::function<void(const QString& text)> show_box;

 private:
  CEngineBridge& bridge_;
  QString name_;
  QStringList parameters_;
};

class CProcedureView : public CEditorView {
 public:
  CProcedureView(CProcedureDocument& document, const EditorServices& services,
                 QWidget* parent = nullptr);
  CProcedureDocument& procedure() const { return procedure_; }
  bool HandlesCommand(int id) const override;
  bool IsCommandEnabled(int id) const override;
  void OnCommand(int id) override;
  // Run Procedure: opens the Run Procedure dialog on this procedure.
  std::function<void(const QString& name)> run_procedure;

 private:
  CProcedureDocument& procedure_;
  const EditorServices& services_;
};

class CProcedureWnd : public QMdiSubWindow {
 public:
  CProcedureWnd(CProcedureDocument* document, const EditorServices& services,
                QWidget* parent = nullptr);
  ~CProcedureWnd() override;

  CProcedureDocument& document() { return *document_; }
  CProcedureView& view() { return *view_; }
  QWidget* bar() const { return bar_; }
  QComboBox* parameter_list() const { return parameter_list_; }
  QLabel* parameter_line() const { return parameter_line_; }

  // The bar's list and line show the document's parameters ("Parameters: a, b" or
  // "Parameters: None").
  void RefreshParameters();
  // Edit Parameters...: on OK the document is changed and the bar refreshed.
  void OnEditParameters();
  // The parameter chosen in the bar replaces the view's selection; the choice is cleared.
  void InsertChosenParameter(int index);

  // Shows the Edit parameters dialog (QDialog::Accepted on OK); tests replace it.
  std::function<int(CProcedureParamsDlg& dialog)> exec_params_dialog;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CProcedureDocument* document_;
  const EditorServices& services_;
  CProcedureView* view_ = nullptr;
  QDialog* bar_ = nullptr;
  QComboBox* parameter_list_ = nullptr;
  QLabel* parameter_line_ = nullptr;
};

// The procedure template (134): a window on an engine procedure, found by name.
class CProcedureDocTemplate : public CDocTemplate {
 public:
  CProcedureDocTemplate(const res::DocumentTemplateDefinition& definition, QMdiArea& area,
                        CEngineBridge& bridge, EditorServices services);
  bool IsAvailable() const override { return true; }
  // A new window on the procedure `name` (the procedure's name, not a file), or nullptr when
  // the engine holds no procedure of that name.
  QObject* OpenDocumentFile(const QString& name, bool visible) override;
  // Places a new window (the main frame's cascade).
  std::function<void(QMdiSubWindow& frame)> place_new_child;
  // Run Procedure from a procedure window.
  std::function<void(const QString& name)> run_procedure;

 private:
  QMdiArea& area_;
  CEngineBridge& bridge_;
  EditorServices services_;
};

}  // namespace tbk
