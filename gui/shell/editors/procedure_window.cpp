/*
 * Shows a stored procedure in an editor window and sends it back to the engine when the window
 * closes. The template builds document, frame and view, then has the document load text and
 * parameter names from the engine. The body lives in the view, while name and parameters live in
 * the document, and the two are joined again only when the definition is composed. Edits in either
 * place set the modified flag; closing runs the definition if it is set, and the window stays open
 * when the engine is busy or reports an error.
 */
#include "gui/shell/editors/procedure_window.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMessageBox>
#include <QTextCursor>
#include <QVBoxLayout>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/editors/procedure_dialogs.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"

namespace tbk {

namespace {

constexpr int kProcedureFrameWidth = 600;
constexpr int kProcedureFrameHeight = 400;

}  // namespace

// ---------------------------------------------------------------- document

CProcedureDocument::CProcedureDocument(CEngineBridge& bridge, QObject* parent)
    : CEditorDocument(parent), bridge_(bridge) {
  show_box = [](const QString& text) { QMessageBox::warning(nullptr, "TARBEK", text); };
}

void CProcedureDocument::LoadProcedure(const QString& name) {
  name_ = name;
  // The main frame finds an open window of a procedure by this name.
  setProperty("procedureName", name_);
  const int p = bridge_.FindProcedure(name_);
  parameters_.clear();
  if (p > 0) {
    if (view() != nullptr) {
      QString text = bridge_.GetProcedureText(p);
      // The editor works with single line feeds; Text() restores the pairs on the way back.
      text.replace("\r\n", "\n");
      view()->setPlainText(text);
    }
    for (int a = 1; a <= bridge_.GetProcedureParameterCount(p); ++a)
      parameters_ << bridge_.GetProcedureParameterName(a, p);
  }
  SetTitle(QString("Procedure: %1").arg(name_));
  // Comes last, because filling the view must not count as an edit by the user.
  SetModifiedFlag(false);
}

QString CProcedureDocument::Text() const {
  if (view() == nullptr) return {};
  QString text = view()->toPlainText();
  // All kinds of break become a line feed first and only then a pair, so each break ends up as
  // exactly one "\r\n".
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  text.replace(QChar::LineSeparator, QChar('\n'));
  text.replace("\n", "\r\n");
  return text;
}

QString CProcedureDocument::DefinitionText() const {
  // The heading is rebuilt from the document's name and parameter list, not read from the view, so
  // a list changed in the parameter dialog takes effect here.
  QString text = "PROC = " + name_;
  if (!parameters_.isEmpty()) text += "(" + parameters_.join(",") + ")";
  return text + "$\r\n" + Text() + "\r\nENDPROC\r\n";
}

int CProcedureDocument::SaveProcedure() {
  // Waits for the engine and returns its result; SaveModified takes 0 as success.
  return bridge_.RunCommandsAndWait(DefinitionText().toStdString());
}

bool CProcedureDocument::CanCloseFrame() {
  // Only a modified procedure needs the engine on closing, so an unchanged window may close while
  // it is busy.
  if (IsModified() && bridge_.IsBusy()) {
    if (show_box) show_box(kProcedureBusyText);
    return false;
  }
  return true;
}

bool CProcedureDocument::SaveModified() {
  if (!IsModified()) return true;
  // The engine's error is in the output; the window keeps the edits so they can be mended.
  if (SaveProcedure() != 0) return false;
  SetModifiedFlag(false);
  return true;
}

// ---------------------------------------------------------------- view

CProcedureView::CProcedureView(CProcedureDocument& document, const EditorServices& services,
                               QWidget* parent)
    : CEditorView(document, services, parent), procedure_(document), services_(services) {
  setObjectName("CProcedureView");
}

// Claiming the command lets the Run Procedure menu entry go to this view when it is active, so the
// dialog opens with this window's procedure chosen.
bool CProcedureView::HandlesCommand(int id) const {
  return id == res::kCommandRunProcedure || CEditorView::HandlesCommand(id);
}

bool CProcedureView::IsCommandEnabled(int id) const {
  switch (id) {
    case res::kCommandRunProcedure:
      // The bridge is tested before it is used, and a missing project_open function counts as no
      // open project.
      return services_.bridge != nullptr && !services_.bridge->IsBusy() &&
             services_.bridge->GetProcedureCount() >= 1 && services_.project_open &&
             services_.project_open();
    case res::kCommandFileSave:
      // The procedure goes back to the engine when its window closes, never to a file.
      return false;
    default:
      return CEditorView::IsCommandEnabled(id);
  }
}

void CProcedureView::OnCommand(int id) {
  if (id == res::kCommandRunProcedure) {
    // The template sets run_procedure; without it the command ends here and is not passed on to
    // the base class.
    if (run_procedure) run_procedure(procedure_.GetProcedureName());
    return;
  }
  CEditorView::OnCommand(id);
}

// ---------------------------------------------------------------- frame

CProcedureWnd::CProcedureWnd(CProcedureDocument* document, const EditorServices& services,
                             QWidget* parent)
    : QMdiSubWindow(parent), document_(document), services_(services) {
  QVBoxLayout* layout = OpenEditorFrame(*this, "CProcedureWnd", *document_, services_);
  QWidget* content = layout->parentWidget();
  bar_ = new QDialog(content);
  BuildDialog(*bar_, res::kDialogProcedureBar);
  MakeFrameBar(*bar_, res::kBarProcedure);
  // Lifts the limits on the bar's width so that it can follow the frame; the parameter line is
  // stretched to match in resizeEvent.
  bar_->setMinimumWidth(0);
  bar_->setMaximumWidth(QWIDGETSIZE_MAX);
  parameter_list_ = DialogControl<QComboBox>(*bar_, res::kComboInsertParameter);
  parameter_list_->setToolTip("Parameter List");
  parameter_line_ = DialogControl<QLabel>(*bar_, res::kTextProcedureParameters);
  QObject::connect(parameter_list_, &QComboBox::currentIndexChanged, this,
                   [this](int index) { InsertChosenParameter(index); });
  QObject::connect(DialogControl<QPushButton>(*bar_, res::kButtonEditParameters),
                   &QPushButton::clicked, this, [this] { OnEditParameters(); });
  layout->addWidget(bar_);
  view_ = new CProcedureView(*document_, services_, content);
  layout->addWidget(view_, 1);
  setWidget(content);
  // Held as a function so that the modal run of the dialog can be replaced.
  exec_params_dialog = [](CProcedureParamsDlg& dialog) { return dialog.exec(); };
}

CProcedureWnd::~CProcedureWnd() {
  CloseEditorFrame(*this, *document_);
}

void CProcedureWnd::RefreshParameters() {
  const QStringList& names = document_->parameters();
  {
    // Adding items to an empty combo box makes the first one current, and the signal for that
    // would insert its name into the text. Index -1 then leaves no item chosen, so picking the
    // first one counts as a change too.
    const QSignalBlocker quiet(parameter_list_);
    parameter_list_->clear();
    parameter_list_->addItems(names);
    parameter_list_->setCurrentIndex(-1);
  }
  parameter_line_->setText("Parameters: " + (names.isEmpty() ? QString("None") : names.join(", ")));
}

void CProcedureWnd::OnEditParameters() {
  if (services_.bridge == nullptr) return;
  // The dialog works on the document's own list and writes to it on OK, so only the flag and the
  // bar need updating afterwards. The engine gets the new list when the window closes.
  CProcedureParamsDlg dialog(*services_.bridge, document_->GetProcedureName(),
                             document_->parameters(), window());
  if (exec_params_dialog(dialog) != QDialog::Accepted) return;
  document_->SetModifiedFlag(true);
  RefreshParameters();
}

void CProcedureWnd::InsertChosenParameter(int index) {
  if (index < 0) return;
  view_->InsertAtCaret(parameter_list_->itemText(index));
  {
    // Without going back to -1, choosing the same name twice in a row would give no change and
    // insert nothing.
    const QSignalBlocker quiet(parameter_list_);
    parameter_list_->setCurrentIndex(-1);
  }
  view_->setFocus();
}

void CProcedureWnd::closeEvent(QCloseEvent* event) {
  // The project is closing: its workspace goes, and the definition with it.
  if (property(kClosingWithProject).toBool()) {
    QMdiSubWindow::closeEvent(event);
    return;
  }
  // The busy check comes first, since SaveModified runs commands and waits for them. Ignoring the
  // event keeps the window open.
  if (!document_->CanCloseFrame() || !document_->SaveModified()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

void CProcedureWnd::showEvent(QShowEvent* event) {
  RefreshParameters();
  QMdiSubWindow::showEvent(event);
}

void CProcedureWnd::resizeEvent(QResizeEvent* event) {
  QMdiSubWindow::resizeEvent(event);
  // The parameter line runs to the frame's right edge.
  if (parameter_line_ != nullptr && widget() != nullptr) {
    const QRect r = parameter_line_->geometry();
    // The width runs from the line's left edge: 600 less a left of 100 gives 500, and a frame
    // narrower than the left edge gives 0 instead of a negative width. The checks above cover
    // resizes that come before the constructor has made the controls.
    parameter_line_->setGeometry(r.left(), r.top(), std::max(widget()->width() - r.left(), 0),
                                 r.height());
  }
}

// ---------------------------------------------------------------- template

CProcedureDocTemplate::CProcedureDocTemplate(const res::DocumentTemplateDefinition& definition,
                                             QMdiArea& area, CEngineBridge& bridge,
                                             EditorServices services)
    : CDocTemplate(definition), area_(area), bridge_(bridge), services_(std::move(services)) {}

QObject* CProcedureDocTemplate::OpenDocumentFile(const QString& name, bool visible) {
  // Opens nothing while the engine is busy or when it reports the name as unknown; the caller then
  // gets null.
  if (bridge_.IsBusy() || bridge_.FindProcedure(name.trimmed()) < 0) return nullptr;
  auto* document = new CProcedureDocument(bridge_);
  auto* frame = new CProcedureWnd(document, services_);
  // Reads the template's run_procedure when the command is used, so it may be set after the window
  // was opened. The template must outlive its windows.
  frame->view().run_procedure = [this](const QString& procedure) {
    if (run_procedure) run_procedure(procedure);
  };
  // The frame has made the view by now, so the text has somewhere to go. The name is read back
  // from the engine, so the document carries the engine's form of it and not the caller's.
  document->LoadProcedure(bridge_.GetProcedureName(bridge_.FindProcedure(name.trimmed())));
  AttachDocument(*frame, document, definition().document_class, &frame->view(),
                 definition().view_class);
  // The frame was built before the names were loaded, so its bar is filled now.
  frame->RefreshParameters();
  ShowNewEditorFrame(area_, *frame, QSize(kProcedureFrameWidth, kProcedureFrameHeight),
                     place_new_child, visible, frame->view());
  return document;
}

}  // namespace tbk
