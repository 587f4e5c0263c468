/*
 * Keeps the tie between child frames and their documents in dynamic properties of the frame,
 * places new frames, and answers questions about templates from their string resources.
 * AttachDocument writes the properties and FrameDocument reads them back, so both must use the
 * same keys and stored types. The template list holds plain pointers that it does not delete, and
 * searches them in the order they were added.
 */
#include "gui/shell/frame/doc_template.h"

#include <QStyle>

#include <algorithm>

#include "gui/shell/frame/resource_builder.h"
#include "res/menus.h"

namespace tbk {

// Repeating a call changes nothing more: "Plan *" stays as it is while modified, and loses its
// last two characters, giving "Plan", when not.
QString ModifiedTitle(const QString& title, bool modified) {
  const bool marked = title.endsWith(" *");
  if (modified && !marked) return title + " *";
  if (!modified && marked) return title.chopped(2);
  return title;
}

namespace {

constexpr char kDocument[] = "tbkDocument";
constexpr char kDocumentClass[] = "tbkDocumentClass";
constexpr char kView[] = "tbkView";
constexpr char kViewClass[] = "tbkViewClass";

}  // namespace

void AttachDocument(QMdiSubWindow& frame, QObject* document, std::string_view document_class,
                    QWidget* view, std::string_view view_class) {
  frame.setProperty(kDocument, QVariant::fromValue(document));
  frame.setProperty(kDocumentClass, Utf8Text(document_class));
  // Stored as QObject*, the type FrameDocument asks the variant for before it casts back to
  // QWidget*.
  frame.setProperty(kView, QVariant::fromValue(static_cast<QObject*>(view)));
  frame.setProperty(kViewClass, Utf8Text(view_class));
}

FrameContents FrameDocument(const QMdiSubWindow& frame) {
  FrameContents c;
  c.document = frame.property(kDocument).value<QObject*>();
  c.document_class = frame.property(kDocumentClass).toString();
  c.view = qobject_cast<QWidget*>(frame.property(kView).value<QObject*>());
  c.view_class = frame.property(kViewClass).toString();
  return c;
}

void ShowNewChildFrame(QMdiArea& area, QMdiSubWindow& frame, QSize size) {
  static constexpr char kNextPosition[] = "nextChildPosition";
  const QMdiSubWindow* current = area.currentSubWindow();
  if (current != nullptr && current != &frame && current->isMaximized()) {
    frame.showMaximized();
  } else {
    // The visible area; an area not shown yet has no size of its own to keep to.
    const QSize room = area.isVisible() ? area.viewport()->size() : QSize();
    int w = std::max(size.width(), 1);
    int h = std::max(size.height(), 1);
    if (!room.isEmpty()) {
      w = std::min(w, room.width());
      h = std::min(h, room.height());
    }
    // An unset property gives (0, 0), the first position. With a room of 800 x 600, windows of 500
    // x 400 and a step of 24, the ninth window opens at (192, 192); the next, at 216, would reach
    // down to 616 and goes back to (0, 0).
    QPoint at = area.property(kNextPosition).toPoint();
    if (!room.isEmpty() && (at.x() + w > room.width() || at.y() + h > room.height()))
      at = QPoint(0, 0);
    frame.setGeometry(at.x(), at.y(), w, h);
    const int step = frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &frame);
    area.setProperty(kNextPosition, at + QPoint(step, step));
    frame.show();
  }
  area.setActiveSubWindow(&frame);
}

// Keeps a reference, so the definition must outlive the template.
CDocTemplate::CDocTemplate(const res::DocumentTemplateDefinition& definition)
    : definition_(definition) {}

CDocTemplate::~CDocTemplate() = default;

QString CDocTemplate::GetDocString(int field) const {
  return Utf8Text(res::TemplateField(res::FindString(definition_.resource), field));
}

QString CDocTemplate::NotAvailableText() const {
  return LoadString(res::kStringNotAvailable).replace("%s", Utf8Text(definition_.stand_in));
}

CDocTemplate::Match CDocTemplate::MatchDocType(const QString& path) const {
  const QString extension = GetDocString(4);
  // The empty check matters because every path ends with an empty string.
  if (!extension.isEmpty() && path.endsWith(extension, Qt::CaseInsensitive)) return Match::kNative;
  return Match::kForeign;
}

QObject* CDocTemplate::OpenDocumentFile(const QString& /*path*/, bool /*visible*/) {
  return nullptr;
}

CDocTemplate* CDocTemplateList::Find(int resource) const {
  for (CDocTemplate* t : templates_)
    if (t->resource() == resource) return t;
  return nullptr;
}

CDocTemplate* CDocTemplateList::MatchFile(const QString& path) const {
  CDocTemplate* foreign = nullptr;
  for (CDocTemplate* t : templates_) {
    const CDocTemplate::Match m = t->MatchDocType(path);
    if (m == CDocTemplate::Match::kNative) return t;
    // Only remembered: a later template with the right extension still wins over it.
    if (m == CDocTemplate::Match::kForeign && foreign == nullptr) foreign = t;
  }
  return foreign;
}

std::vector<CDocTemplate*> CDocTemplateList::NewChoices() const {
  std::vector<CDocTemplate*> choices;
  for (CDocTemplate* t : templates_)
    if (!t->GetDocString(2).isEmpty()) choices.push_back(t);
  return choices;
}

}  // namespace tbk
