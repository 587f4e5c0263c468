// Document templates and the child frames they open. A template knows, from its string
// resource and res/document_templates.h, the name of its documents in the New list, the file
// filter and the classes of its document, frame and view; it opens a document from a file or
// a new, empty one. Templates whose windows this version does not have are stand-ins: they open
// nothing and say what is missing. Each child frame of the main frame carries the document it
// shows and the view that shows it, with their class names, so that the frame can find
// documents and views by class.
#pragma once

#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "res/document_templates.h"

namespace tbk {

// A document's title with " *" at its end while it is modified and without it when not.
QString ModifiedTitle(const QString& title, bool modified);

// What a child frame shows.
struct FrameContents {
  QObject* document = nullptr;
  QString document_class;
  QWidget* view = nullptr;
  QString view_class;
};
// Marks frame as showing document (of document_class) through view (of view_class).
void AttachDocument(QMdiSubWindow& frame, QObject* document, std::string_view document_class,
                    QWidget* view, std::string_view view_class);
// What frame shows; an empty document for a frame no template opened.
FrameContents FrameDocument(const QMdiSubWindow& frame);

// Shows a new child frame (added to area, not shown yet) and activates it. While the active
// window is maximised the new one is maximised too, filling the area as the others do;
// otherwise it takes size, made no larger than the visible area, at the area's next cascade
// position, which starts again at the top left corner when the window would reach past the
// right or bottom edge. Every new window thus opens wholly inside the visible area.
void ShowNewChildFrame(QMdiArea& area, QMdiSubWindow& frame, QSize size);

// A text view of the application (a command editor, the output window's text, a procedure
// or calculator text) takes the text options of the settings through this.
class TextOptionsView {
 public:
  virtual ~TextOptionsView() = default;
  virtual void ApplyTextOptions(const QFont& font, bool auto_word_selection) = 0;
};

// A view that shows what the engine holds and rebuilds itself when its document changed (after
// each pass of a run); other views are only repainted.
class UpdatingView {
 public:
  virtual ~UpdatingView() = default;
  virtual void OnUpdate() = 0;
};

// A view that serves some of the main frame's commands itself while its window is active (the
// project tree's Copy and Clear).
class CommandTargetView {
 public:
  virtual ~CommandTargetView() = default;
  virtual bool HandlesCommand(int id) const = 0;
  virtual bool IsCommandEnabled(int id) const = 0;
  virtual void RunCommand(int id) = 0;
};

class CDocTemplate {
 public:
  // How well a file fits a template: its extension is the template's (native), or any
  // template could try it (foreign).
  enum class Match { kNo, kForeign, kNative };

  explicit CDocTemplate(const res::DocumentTemplateDefinition& definition);
  virtual ~CDocTemplate();
  CDocTemplate(const CDocTemplate&) = delete;
  CDocTemplate& operator=(const CDocTemplate&) = delete;

  int resource() const { return definition_.resource; }
  const res::DocumentTemplateDefinition& definition() const { return definition_; }
  // Field n of the template string: 0 window title, 1 document name, 2 name in the New list,
  // 3 filter name, 4 filter extension, 5 file type id, 6 file type name.
  QString GetDocString(int field) const;
  // false for a stand-in: it opens nothing.
  virtual bool IsAvailable() const { return false; }
  // What the user is told when asking a stand-in for a window: "... is not available in this
  // version."
  QString NotAvailableText() const;
  virtual Match MatchDocType(const QString& path) const;
  // Opens the document at path, or a new, empty one when path is empty, its frame visible or
  // not. The document, or nullptr when none was opened.
  virtual QObject* OpenDocumentFile(const QString& path, bool visible);

 private:
  const res::DocumentTemplateDefinition& definition_;
};

// A template whose documents a function of the application opens (the output window).
class CFactoryDocTemplate : public CDocTemplate {
 public:
  using Factory = std::function<QObject*(const QString& path, bool visible)>;
  CFactoryDocTemplate(const res::DocumentTemplateDefinition& definition, Factory factory)
      : CDocTemplate(definition), factory_(std::move(factory)) {}
  bool IsAvailable() const override { return true; }
  QObject* OpenDocumentFile(const QString& path, bool visible) override {
    return factory_(path, visible);
  }

 private:
  Factory factory_;
};

// The application's templates in the order they were registered.
class CDocTemplateList {
 public:
  void Add(CDocTemplate* document_template) { templates_.push_back(document_template); }
  const std::vector<CDocTemplate*>& all() const { return templates_; }
  // The template of a string resource (res/document_templates.h), or nullptr.
  CDocTemplate* Find(int resource) const;
  // The template a file goes to: the first whose extension it has, else the first that would
  // try it; nullptr without templates.
  CDocTemplate* MatchFile(const QString& path) const;
  // The templates that make new documents (a name in the New list), in order.
  std::vector<CDocTemplate*> NewChoices() const;

 private:
  std::vector<CDocTemplate*> templates_;
};

}  // namespace tbk
