// The main frame's services to the other windows: finding documents and views by class,
// activating or opening a document, the procedure and matrix windows, and the text options.
// Before Qt's headers: a field of the engine's procedure records is named like a Qt keyword.
#include "fsrc/core/command_reader.h"

#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/doc_template.h"
#include "gui/shell/frame/main_frame.h"

namespace tbk {

namespace {

bool IsKindOf(const QString& class_name, std::string_view base) {
  return res::IsKindOfClass(class_name.toStdString(), base);
}

// The engine holds a procedure of that name (compared ignoring case).
bool EngineHasProcedure(const QString& name) {
  // Both names are trimmed before the comparison. The table counts from 1, and the stored name is
  // passed with its length because a string_view need not end in a null.
  const QString wanted = name.trimmed();
  for (int p = 1; p <= ProcedureLibrary.count; ++p) {
    const std::string_view stored =
        ProcedureLibrary.procedure[static_cast<std::size_t>(p)].name.trimmed();
    if (QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size()))
            .compare(wanted, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

}  // namespace

QList<QMdiSubWindow*> CMainFrame::ChildFramesFromTop() const {
  // Qt lists the stacking order from the bottom up; reversed, the topmost frame comes first.
  QList<QMdiSubWindow*> frames = client_->subWindowList(QMdiArea::StackingOrder);
  std::reverse(frames.begin(), frames.end());
  return frames;
}

// The frontmost frame wins when several documents fit; frames without a document are passed over.
QObject* CMainFrame::FindDocumentOfClass(std::string_view document_class) const {
  for (QMdiSubWindow* frame : ChildFramesFromTop()) {
    const FrameContents c = FrameDocument(*frame);
    if (c.document != nullptr && IsKindOf(c.document_class, document_class)) return c.document;
  }
  return nullptr;
}

bool CMainFrame::IsDocumentOfClassOpen(std::string_view document_class) const {
  const QList<QMdiSubWindow*> frames = ChildFramesFromTop();
  // indexOf gives -1 when no frame is active, and the search then starts at 0. Otherwise it starts
  // at the active frame, so a document shown only in frames stacked above that one does not count.
  const qsizetype active = frames.indexOf(client_->activeSubWindow());
  for (qsizetype i = std::max<qsizetype>(active, 0); i < frames.size(); ++i) {
    const FrameContents c = FrameDocument(*frames[i]);
    if (c.document != nullptr && IsKindOf(c.document_class, document_class)) return true;
  }
  return false;
}

// Stacking order picks the document, creation order picks the view. If a document's first and
// second frames both have a fitting view and the second is on top, the first frame's view is
// returned. A front document without a fitting view passes the search on to the next frame's
// document.
QWidget* CMainFrame::FindViewOfClass(std::string_view view_class) const {
  const QList<QMdiSubWindow*> frames = ChildFramesFromTop();
  for (QMdiSubWindow* frame : frames) {
    QObject* document = FrameDocument(*frame).document;
    if (document == nullptr) continue;
    // The document's views, in the order their frames were made.
    for (QMdiSubWindow* other : client_->subWindowList(QMdiArea::CreationOrder)) {
      const FrameContents c = FrameDocument(*other);
      if (c.document == document && c.view != nullptr && IsKindOf(c.view_class, view_class))
        return c.view;
    }
  }
  return nullptr;
}

void CMainFrame::ActivateChildFrame(QMdiSubWindow* frame) {
  frame->show();
  // show leaves a minimised frame minimised, so it is restored separately; a maximised one keeps
  // its state.
  if (frame->isMinimized()) frame->showNormal();
  client_->setActiveSubWindow(frame);
}

QObject* CMainFrame::OpenNewDocument(CDocTemplate* document_template, bool visible) {
  if (document_template == nullptr) return nullptr;
  if (!document_template->IsAvailable()) {
    if (show_not_available) show_not_available(document_template->NotAvailableText());
    return nullptr;
  }
  // The empty path asks for a new document.
  return document_template->OpenDocumentFile(QString(), visible);
}

QObject* CMainFrame::ActivateOrOpenDocument(CDocTemplate* document_template,
                                            std::string_view document_class) {
  const QString wanted =
      QString::fromUtf8(document_class.data(), static_cast<qsizetype>(document_class.size()));
  for (QMdiSubWindow* frame : ChildFramesFromTop()) {
    const FrameContents c = FrameDocument(*frame);
    // Compares the exact class name, where the finders above use IsKindOf, so a document of
    // another class of that kind is not reused.
    if (c.document == nullptr || c.document_class != wanted) continue;
    ActivateChildFrame(frame);
    return c.document;
  }
  return OpenNewDocument(document_template, true);
}

void CMainFrame::OpenProcedureWindow(const QString& name) {
  if (!EngineHasProcedure(name)) return;
  for (QMdiSubWindow* frame : ChildFramesFromTop()) {
    const FrameContents c = FrameDocument(*frame);
    if (c.document == nullptr || !IsKindOf(c.document_class, "CProcedureDocument")) continue;
    // The document's procedureName property tells which procedure its window shows; it is compared
    // ignoring case, as in EngineHasProcedure.
    if (c.document->property("procedureName")
            .toString()
            .compare(name.trimmed(), Qt::CaseInsensitive) != 0)
      continue;
    ActivateChildFrame(frame);
    return;
  }
  // The procedure template opens its window on the procedure's name (a stand-in says it
  // cannot).
  CDocTemplate* procedures =
      templates_ != nullptr ? templates_->Find(res::kTemplateProcedure) : nullptr;
  if (procedures != nullptr && procedures->IsAvailable())
    procedures->OpenDocumentFile(name.trimmed(), true);
  else
    OpenNewDocument(procedures, true);
}

void CMainFrame::OpenMatrixWindow(const QString& name) {
  CDocTemplate* matrices = templates_ != nullptr ? templates_->Find(res::kTemplateMatrix) : nullptr;
  // A blank name would reach the template as an empty path, which asks for a new, empty document.
  if (matrices == nullptr || name.trimmed().isEmpty()) return;
  if (!matrices->IsAvailable()) {
    if (show_not_available) show_not_available(matrices->NotAvailableText());
    return;
  }
  // The matrix template opens the engine's matrix of that name: always a new window.
  matrices->OpenDocumentFile(name.trimmed(), true);
}

void CMainFrame::UpdateAllViews(const QObject* document) {
  // Frames without a document report nullptr too, so a null argument would match them.
  if (document == nullptr) return;
  for (QMdiSubWindow* frame : client_->subWindowList(QMdiArea::CreationOrder)) {
    const FrameContents c = FrameDocument(*frame);
    if (c.document != document || c.view == nullptr) continue;
    // UpdatingView is no base of QWidget, so the cast looks at the object's real type; a view
    // without it just gets a repaint.
    if (auto* view = dynamic_cast<UpdatingView*>(c.view))
      view->OnUpdate();
    else
      c.view->update();
  }
}

void CMainFrame::ApplyTextOptions() {
  const bool word_selection = settings_.auto_Word_Selection != 0;
  for (QMdiSubWindow* frame : client_->subWindowList(QMdiArea::CreationOrder)) {
    const FrameContents c = FrameDocument(*frame);
    if (c.view == nullptr || !IsKindOf(c.view_class, "CMyEditView")) continue;
    // A view of this kind without TextOptionsView takes only the font; the word selection setting
    // does not reach it.
    if (auto* text_view = dynamic_cast<TextOptionsView*>(c.view))
      text_view->ApplyTextOptions(settings_.text_font, word_selection);
    else
      c.view->setFont(settings_.text_font);
  }
}

}  // namespace tbk
