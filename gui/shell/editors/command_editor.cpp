/*
 * Opens, edits, saves and runs command files, each in a window of its own. The template creates a
 * document and then its frame, whose constructor creates the view and attaches it to the document;
 * only then can the document load text, because the view holds it. Edits flow back as the modified
 * flag, which changes the title and, through a callback, the frame's caption. Run hands the view's
 * text to the engine bridge. On closing, the document may refuse; otherwise the view is destroyed
 * before the document.
 */
#include "gui/shell/editors/command_editor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/commands.h"
#include "res/menus.h"

namespace tbk {

namespace {

constexpr char kCtrlZ = 26;
constexpr int kEditorFrameWidth = 600;
constexpr int kEditorFrameHeight = 400;
constexpr int kNameListVisibleItems = 16;

// One counter shared by all editor documents: OnNewDocument raises it and RestartNumbering resets
// it. Closing a window does not give its number back.
int& UntitledCount() {
  static int count = 0;
  return count;
}

// The text of the view with CR LF line ends.
QString WithCrLf(QString text) {
  // QTextCursor::selectedText separates lines with U+2029 instead of a line feed. Both Unicode
  // separators must become LF first, so that the last replacement turns each of them into CR LF.
  text.replace(QChar::ParagraphSeparator, QChar('\n'));
  text.replace(QChar::LineSeparator, QChar('\n'));
  text.replace("\n", "\r\n");
  return text;
}

QString TemplateFilter() {
  const std::string_view field = res::TemplateField(res::FindString(res::kTemplateCommandFiles), 3);
  // A string_view need not end in a null character, so its length is passed along.
  return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
}

}  // namespace

QStringList EngineNamesForNameList(CEngineBridge& bridge) {
  QStringList names;
  // These tables count from 1, so each loop includes the count itself. A name held by two tables
  // is listed twice.
  const CDataArea& area = bridge.data_area();
  for (int v = 1; v <= area.GetVariableCount(); ++v)
    names << QString::fromStdString(area.GetVariableName(v));
  for (int m = 1; m <= bridge.GetMatrixCount(); ++m) names << bridge.GetMatrixName(m);
  for (int s = 1; s <= bridge.GetScalarCount(); ++s) names << bridge.GetScalarName(s);
  for (int p = 1; p <= bridge.GetProcedureCount(); ++p) names << bridge.GetProcedureName(p);
  return names;
}

// ---------------------------------------------------------------- document

CEditorDocument::CEditorDocument(QObject* parent) : QObject(parent) {}

void CEditorDocument::RestartNumbering() {
  UntitledCount() = 0;
}

// Works in two passes. Ctrl+Z is removed first, so that one standing between a CR and a LF cannot
// split the pair; the second pass then looks at the neighbours of each CR and LF. For example, a
// CR b LF c becomes a CR LF b CR LF c.
QByteArray CEditorDocument::NormalizeLineEnds(const QByteArray& text) {
  QByteArray in;
  in.reserve(text.size());
  for (char c : text)
    if (c != kCtrlZ) in.append(c);
  QByteArray out;
  // An eighth more than the input is only an estimate of the added characters; append grows the
  // array when there are more.
  out.reserve(in.size() + in.size() / 8 + 1);
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = in[i];
    if (c == '\r') {
      const bool lf_next = i + 1 < n && in[i + 1] == '\n';
      const bool cr_lf_next = i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n';
      // In CR CR LF the first CR is skipped, the second is written because a LF follows, and the
      // LF is then added alone: one line end, not two.
      if (cr_lf_next) continue;  // CR CR LF: the CR LF that follows is the line end
      out.append('\r');
      if (!lf_next) out.append('\n');
    } else if (c == '\n') {
      // A LF after a CR gets no CR of its own, since the CR branch has already written it.
      if (i == 0 || in[i - 1] != '\r') out.append('\r');
      out.append('\n');
    } else {
      out.append(c);
    }
  }
  return out;
}

void CEditorDocument::OnNewDocument() {
  path_name_.clear();
  const std::string_view name = res::TemplateField(res::FindString(res::kTemplateCommandFiles), 1);
  SetTitle(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QString::number(++UntitledCount()));
  SetModifiedFlag(false);
}

bool CEditorDocument::OnOpenDocument(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QString("Cannot open the file %1.\n%2").arg(path, file.errorString());
    return false;
  }
  const QByteArray text = NormalizeLineEnds(file.readAll());
  if (view_ != nullptr) {
    // The view keeps lines without their CR LF.
    QString plain = QString::fromLocal8Bit(text);
    plain.replace("\r\n", "\n");
    view_->setPlainText(plain);
  }
  SetPathName(path);
  // Filling the view fires textChanged, which marks the document modified, so the flag has to be
  // cleared after the text is set.
  SetModifiedFlag(false);
  return true;
}

bool CEditorDocument::OnSaveDocument(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = QString("Cannot save the file %1.\n%2").arg(path, file.errorString());
    return false;
  }
  const QString text = view_ != nullptr ? WithCrLf(view_->toPlainText()) : QString();
  const QByteArray bytes = text.toLocal8Bit();
  // The count is compared in bytes of the local encoding, not in characters. QFile buffers its
  // writes, so an error such as a full disk may show up only in flush.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    error = QString("Cannot save the file %1.\n%2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// The path, title and flag change only after the file is written. A failed or cancelled save
// therefore leaves an untitled document untitled and a modified one modified.
bool CEditorDocument::DoFileSave() {
  QString path = path_name_;
  if (path.isEmpty()) {
    if (services_ == nullptr || !services_->ask_save_file) return false;
    path = services_->ask_save_file(ModifiedTitle(title_, false) + ".tbk", TemplateFilter());
    if (path.isEmpty()) return false;
  }
  QString error;
  if (!OnSaveDocument(path, error)) {
    if (services_ != nullptr && services_->show_box) services_->show_box(error);
    return false;
  }
  SetPathName(path);
  SetModifiedFlag(false);
  // Passes path_name_ rather than path, because SetPathName has just made it absolute.
  if (services_ != nullptr && services_->add_to_recent_files)
    services_->add_to_recent_files(path_name_);
  return true;
}

bool CEditorDocument::SaveModified() {
  if (!modified_) return true;
  if (services_ == nullptr || !services_->ask_save) return true;
  const QMessageBox::StandardButton answer =
      services_->ask_save(QString("Save changes to %1?").arg(ModifiedTitle(title_, false)));
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::No) return true;
  // Yes closes the window only if the save succeeds, so cancelling the file dialog also keeps the
  // window open.
  return DoFileSave();
}

void CEditorDocument::SetPathName(const QString& path) {
  // The absolute form is what OpenDocumentFile compares with to find a file that is already open.
  path_name_ = QFileInfo(path).absoluteFilePath();
  SetTitle(QFileInfo(path).fileName());
  // SetTitle has just replaced the title with the bare file name; setting the unchanged flag again
  // puts the modified mark back when it is due.
  SetModifiedFlag(modified_);
}

void CEditorDocument::SetTitle(const QString& title) {
  title_ = title;
  if (on_title_changed) on_title_changed(title_);
}

void CEditorDocument::SetModifiedFlag(bool modified) {
  modified_ = modified;
  SetTitle(ModifiedTitle(title_, modified));
}

// ---------------------------------------------------------------- view

CEditorView::CEditorView(CEditorDocument& document, const EditorServices& services, QWidget* parent)
    : CMyEditView(parent, services.settings), document_(document), services_(services) {
  setObjectName("CEditorView");
  // From here on the document reads and writes its text through this view, so the view must exist
  // before a file is opened.
  document_.AttachView(this);
  // Every change of the text marks the document modified.
  QObject::connect(this, &QPlainTextEdit::textChanged, this,
                   [this] { document_.SetModifiedFlag(true); });
}

int CEditorView::GetPopupMenuId() const {
  return res::kMenuEditorView;
}

bool CEditorView::HandlesCommand(int id) const {
  return IsOneOf(id, {res::kCommandRun, res::kCommandRunMultipleTimes, res::kCommandInsertCommand,
                      res::kCommandInsertFilePath, res::kCommandInsertTextFile,
                      res::kCommandFileSave}) ||
         CMyEditView::HandlesCommand(id);
}

bool CEditorView::IsCommandEnabled(int id) const {
  // Without a bridge the view counts as idle, so the other conditions decide.
  const bool idle = services_.bridge == nullptr || !services_.bridge->IsBusy();
  switch (id) {
    case res::kCommandRun:
    case res::kCommandRunMultipleTimes:
      return idle && services_.project_open && services_.project_open() && !document()->isEmpty();
    case res::kCommandInsertCommand:
      // The Insert Command wizard puts its command at the caret.
      return idle && read_only() == 0 && services_.project_open && services_.project_open() &&
             services_.ask_command != nullptr;
    case res::kCommandInsertFilePath:
    case res::kCommandInsertTextFile:
      return read_only() == 0;
    case res::kCommandFileSave:
      return true;
    default:
      return CMyEditView::IsCommandEnabled(id);
  }
}

QString CEditorView::CommandLabel(int id) const {
  // The label follows the same test as TextToRun, so the menu names what Run will take.
  const bool selection = textCursor().hasSelection();
  if (id == res::kCommandRun) return selection ? "&Run Selection\tCtrl+R" : "&Run Line\tCtrl+R";
  if (id == res::kCommandRunMultipleTimes)
    return selection ? "Run Selection &Multiple Times..." : "Run Line &Multiple Times...";
  return CMyEditView::CommandLabel(id);
}

void CEditorView::OnCommand(int id) {
  switch (id) {
    case res::kCommandRun:
      OnRun(1);
      break;
    case res::kCommandRunMultipleTimes:
      OnRunMultipleTimes();
      break;
    case res::kCommandInsertFilePath:
      OnInsertFilePath();
      break;
    case res::kCommandInsertTextFile:
      OnInsertTextFile();
      break;
    case res::kCommandInsertCommand:
      OnInsertCommand();
      break;
    case res::kCommandFileSave:
      document_.DoFileSave();
      break;
    default:
      CMyEditView::OnCommand(id);
      break;
  }
}

void CEditorView::ApplyTextOptions(const QFont& font, bool /*auto_word_selection*/) {
  SetDefaultFont(font);
}

QString CEditorView::GetSelectedText() const {
  return WithCrLf(textCursor().selectedText());
}

QString CEditorView::TextToRun() const {
  const QTextCursor c = textCursor();
  if (c.hasSelection()) return GetSelectedText();
  // With no selection, selectionStart is the caret position. A block is a whole line of the text
  // even when the view wraps it over several rows. The limit applies only here: of a line of 300
  // characters the first 255 run, while a selection is not cut.
  const QTextBlock line = document()->findBlock(c.selectionStart());
  return line.text().left(kRunLineLimit);
}

void CEditorView::OnRun(int repeat) {
  if (services_.bridge == nullptr) return;
  // Override cursors stack, so this call needs its one restore at the end; a return added in
  // between would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString text = TextToRun();
  if (services_.settings != nullptr && services_.settings->select_Output_Window != 0 &&
      services_.show_output_window)
    services_.show_output_window();
  // A command file runs in its own folder; an untitled one in the current folder.
  const QString path = document_.GetPathName();
  // The current folder belongs to the whole process and is not set back after the run. An untitled
  // document run later starts in the folder this leaves behind.
  if (!path.isEmpty()) QDir::setCurrent(QFileInfo(path).absolutePath());
  services_.bridge->RunCommands(text.toStdString(), nullptr, true, std::max(repeat, 1));
  QApplication::restoreOverrideCursor();
}

void CEditorView::OnRunMultipleTimes() {
  const int n = services_.ask_run_times ? services_.ask_run_times() : 0;
  // A cancelled box and an absent service both give 0, which falls outside the range and runs
  // nothing.
  if (n >= 1 && n <= kRunTimesMax) OnRun(n);
}

void CEditorView::InsertAtCaret(const QString& text) {
  QString plain = text;
  // CR LF must be replaced before single CRs; the other way round, each CR LF would become two
  // line breaks.
  plain.replace("\r\n", "\n");
  plain.replace('\r', '\n');
  QTextCursor c = textCursor();
  c.insertText(plain);
  // textCursor returns a copy, so it is set back to leave the visible caret behind the inserted
  // text.
  setTextCursor(c);
}

void CEditorView::OnInsertCommand() {
  // The enabler also tests that ask_command is set, so the call below needs no test of its own.
  if (!IsCommandEnabled(res::kCommandInsertCommand)) return;
  // One command on one line, so that Run Line runs it whole.
  const QString text = services_.ask_command();
  // Null means cancelled. An empty text that is not null still goes in and would replace the
  // selection with nothing.
  if (!text.isNull()) InsertAtCaret(text);
}

void CEditorView::OnInsertFilePath() {
  if (!services_.ask_open_file) return;
  const QString chosen = services_.ask_open_file(
      "Insert File Path",
      "All Files (*.*)|*.*|Excel Files (*.xls)|*.xls|Text Files (*.txt)|*.txt|Data "
      "Interchange Files (*.dif)|*.dif||");
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
  // A refused path changes neither the text nor the engine's data path.
  if (!PathFitsCommand(path)) {
    if (services_.show_box) services_.show_box(PathRefusedText(path));
    return;
  }
  const QString quoted = QuotedPath(path);
  // The engine's record is written only while no run reads it; the text goes in either way.
  const bool idle = services_.bridge == nullptr || !services_.bridge->IsBusy();
  if (idle && services_.set_current_data_path) services_.set_current_data_path(quoted);
  InsertAtCaret(quoted);
}

void CEditorView::OnInsertTextFile() {
  if (!services_.ask_open_file) return;
  const QString path = services_.ask_open_file(
      "Insert Text File",
      "All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Tarbek Files (*.tbk)|*.tbk||");
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (services_.show_box)
      services_.show_box(QString("Cannot open the file %1.\n%2").arg(path, file.errorString()));
    return;
  }
  // NormalizeLineEnds also drops Ctrl+Z characters; InsertAtCaret then reduces the CR LF pairs to
  // the single line breaks the view uses.
  InsertAtCaret(QString::fromLocal8Bit(CEditorDocument::NormalizeLineEnds(file.readAll())));
}

void CEditorView::keyPressEvent(QKeyEvent* event) {
  // Keypad Enter runs the line (or selection) and inserts nothing; the main Enter key breaks
  // the line as usual.
  if (event->key() == Qt::Key_Enter) {
    RunCommand(res::kCommandRun);
    event->accept();
    return;
  }
  // Unlike keypad Enter, the Insert key goes on to the base class after its command. With Shift or
  // Ctrl held it goes there only.
  if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier)
    RunCommand(res::kCommandInsertCommand);
  CMyEditView::keyPressEvent(event);
}

// ---------------------------------------------------------------- frame

QVBoxLayout* OpenEditorFrame(QMdiSubWindow& frame, const char* name, CEditorDocument& document,
                             const EditorServices& services) {
  frame.setAttribute(Qt::WA_DeleteOnClose);
  frame.setObjectName(name);
  // As a child of the frame the document is deleted with it, so the caller does not delete it
  // separately.
  document.setParent(&frame);
  // Only the pointer is kept, so the services must outlive the document.
  document.SetServices(&services);
  // The callback holds a reference to the frame, which is why CloseEditorFrame clears it before
  // the frame goes away.
  document.on_title_changed = [&frame](const QString& title) { frame.setWindowTitle(title); };
  frame.setWindowTitle(document.GetTitle());
  auto* content = new QWidget(&frame);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

void MakeFrameBar(QDialog& bar, int bar_id) {
  // A QDialog is a top-level window by default; the Qt::Widget flag makes it an ordinary child
  // that a layout can hold.
  bar.setWindowFlags(Qt::Widget);
  bar.setObjectName(QString::number(bar_id));
  bar.setFocusPolicy(Qt::NoFocus);
}

// Call this from the destructor of the frame's own class. The document is a child of the frame and
// is deleted later, in the base destructors, so it is still alive while the view is deleted here.
void CloseEditorFrame(QMdiSubWindow& frame, CEditorDocument& document) {
  document.on_title_changed = nullptr;
  // The view goes before its document, whose modified flag it sets.
  delete frame.widget();
  document.AttachView(nullptr);
}

void ShowNewEditorFrame(QMdiArea& area, QMdiSubWindow& frame, QSize size,
                        const std::function<void(QMdiSubWindow& frame)>& place, bool visible,
                        QWidget& view) {
  area.addSubWindow(&frame);
  frame.resize(size);
  // Placing comes after the resize and before the frame is shown, so place sees the final size and
  // the window does not jump.
  if (place) place(frame);
  if (!visible) return;
  frame.show();
  area.setActiveSubWindow(&frame);
  view.setFocus();
}

CNameListCombo::CNameListCombo(QWidget* parent) : QComboBox(parent) {}

void CNameListCombo::showPopup() {
  // The list is filled before the base class opens the popup, so that the popup shows the fresh
  // names.
  if (on_drop_down) on_drop_down();
  QComboBox::showPopup();
}

CEditorWnd::CEditorWnd(CEditorDocument* document, const EditorServices& services, QWidget* parent)
    : QMdiSubWindow(parent), document_(document), services_(services) {
  QVBoxLayout* layout = OpenEditorFrame(*this, "CEditorWnd", *document_, services_);
  QWidget* content = layout->parentWidget();
  if (services_.settings == nullptr || services_.settings->show_Toolbar != 0) {
    toolbar_ = new QDialog(content);
    BuildDialog(*toolbar_, res::kDialogEditorToolbar);
    MakeFrameBar(*toolbar_, res::kBarEditorToolbar);
    auto* old_combo = DialogControl<QComboBox>(*toolbar_, res::kComboNameList);
    // The template makes a plain combo box. This one takes over its geometry and object name, and
    // the plain one is then deleted, so that opening the list can trigger FillNameList.
    auto* combo = new CNameListCombo(toolbar_);
    combo->setGeometry(old_combo->geometry());
    combo->setObjectName(old_combo->objectName());
    combo->setToolTip("Name List");
    // A list that drops down under the box and scrolls, however many names the engine holds.
    combo->setStyleSheet("QComboBox { combobox-popup: 0; }");
    combo->setMaxVisibleItems(kNameListVisibleItems);
    delete old_combo;
    combo->on_drop_down = [this] { FillNameList(); };
    // The activated signal comes only from a choice by the user, so clearing the index in code
    // does not insert a name again.
    QObject::connect(combo, &QComboBox::activated, this, [this](int) { InsertChosenName(); });
    name_list_ = combo;
    if (auto* button = DialogControl<QPushButton>(*toolbar_, res::kCommandInsertCommand)) {
      button->setToolTip("Insert Command");
      // view_ is still null at this point. The lambda reads it when the button is clicked, after
      // the constructor has set it.
      QObject::connect(button, &QPushButton::clicked, this,
                       [this] { view_->RunCommand(res::kCommandInsertCommand); });
    }
    layout->addWidget(toolbar_);
  }
  view_ = new CEditorView(*document_, services_, content);
  layout->addWidget(view_);
  setWidget(content);
  // Has to come after view_ is created, because UpdateToolbar asks the view whether the command is
  // enabled.
  UpdateToolbar();
}

CEditorWnd::~CEditorWnd() {
  CloseEditorFrame(*this, *document_);
}

void CEditorWnd::FillNameList() {
  if (name_list_ == nullptr) return;
  // During a run the list keeps the names from its last filling.
  if (services_.bridge != nullptr && services_.bridge->IsBusy()) return;
  name_list_->clear();
  if (services_.engine_names) name_list_->addItems(services_.engine_names());
  // Adding items to an empty combo box selects the first one; -1 leaves the box blank until the
  // user chooses.
  name_list_->setCurrentIndex(-1);
}

void CEditorWnd::InsertChosenName() {
  if (name_list_ == nullptr || name_list_->currentIndex() < 0) return;
  view_->InsertAtCaret(name_list_->currentText());
  name_list_->setCurrentIndex(-1);
  view_->setFocus();
}

void CEditorWnd::UpdateToolbar() {
  if (toolbar_ == nullptr) return;
  if (auto* button = DialogControl<QPushButton>(*toolbar_, res::kCommandInsertCommand))
    button->setEnabled(view_->IsCommandEnabled(res::kCommandInsertCommand));
}

void CEditorWnd::closeEvent(QCloseEvent* event) {
  if (!document_->SaveModified()) {
    // Ignoring the event keeps the window open, after Cancel as well as after a failed save.
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

// ---------------------------------------------------------------- Run commands

CRunTimesDlg::CRunTimesDlg(QWidget* parent) : QDialog(parent) {
  BuildDialog(*this, res::kDialogRunTimes);
  show_box = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

void CRunTimesDlg::accept() {
  auto* edit = DialogControl<QLineEdit>(*this, res::kEditRunTimes);
  bool ok = false;
  const int n = edit != nullptr ? edit->text().toInt(&ok) : 0;
  // toInt clears ok for text such as abc and for numbers too large for an int; 0 and 10000 convert
  // but fail the range. In each case the dialog stays open with the entry selected, and count_
  // keeps its old value.
  if (!ok || n < 1 || n > kRunTimesMax) {
    if (show_box) show_box(QString("Please enter an integer between 1 and %1.").arg(kRunTimesMax));
    if (edit != nullptr) {
      edit->setFocus();
      edit->selectAll();
    }
    return;
  }
  count_ = n;
  QDialog::accept();
}

// ---------------------------------------------------------------- template

CEditorDocTemplate::CEditorDocTemplate(const res::DocumentTemplateDefinition& definition,
                                       QMdiArea& area, EditorServices services)
    : CDocTemplate(definition), area_(area), services_(std::move(services)) {}

QObject* CEditorDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
  if (!path.isEmpty()) {
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (QMdiSubWindow* sub : area_.subWindowList()) {
      // The area can also hold windows of other kinds; the cast gives nullptr for them and they
      // are passed over.
      auto* open = dynamic_cast<CEditorWnd*>(sub);
      if (open == nullptr || open->document().GetPathName() != wanted) continue;
      // A file that is already open is shown and activated whatever visible says, and it is not
      // read again.
      open->show();
      area_.setActiveSubWindow(open);
      return &open->document();
    }
  }
  auto* document = new CEditorDocument;
  // The constructor makes the document a child of the frame and attaches the view, so the frame
  // has to be made before the file is opened.
  auto* frame = new CEditorWnd(document, services_);
  if (path.isEmpty()) {
    document->OnNewDocument();
  } else {
    QString error;
    if (!document->OnOpenDocument(path, error)) {
      // This also deletes the document, its child. The frame has not yet been added to the area,
      // so a failed open leaves no window behind.
      delete frame;
      if (services_.show_box) services_.show_box(error);
      return nullptr;
    }
    if (services_.add_to_recent_files) services_.add_to_recent_files(document->GetPathName());
  }
  AttachDocument(*frame, document, "CEditorDocument", &frame->view(), "CEditorView");
  ShowNewEditorFrame(area_, *frame, QSize(kEditorFrameWidth, kEditorFrameHeight), place_new_child,
                     visible, frame->view());
  return document;
}

}  // namespace tbk
