/*
 * Shows the engine's named objects as a tree inside an MDI child frame and turns actions on the
 * tree into engine commands, dialogs or windows. Each tree item carries a numeric code, and
 * clicks, keys, menus and drags are decided from that code. Renames and deletions never edit the
 * tree directly: they send command text through the bridge, and OnUpdate then brings the folders
 * back in line with the engine's tables. Table reads are held back while a run is busy, so the
 * busy state is tested before opening, deleting or rebuilding. The frame around the tree adds a
 * data status line above and the selection's description below.
 */
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/bridge/engine_data.h"
#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/dialogs/namelist_dialog.h"
#include "gui/shell/dialogs/review_tables.h"
#include "gui/shell/dialogs/scalar_dialogs.h"
#include "gui/shell/dialogs/sort_variable.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/insert_item.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/project/project_document.h"
#include "gui/shell/project/project_view.h"
#include "res/menus.h"

namespace tbk {

namespace {

// Two values are kept on each tree item: its code, which identifies what it stands for, and the
// number of its image, since the image cannot be read back from a QIcon.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kLabelLimit = 8;
// Used only in the text of the selection pane, as the "of 50 lines" part; nothing here enforces
// it.
constexpr int kProcedureLineMaximum = 50;

// The engine's tables as the tree reads them, each by its folder's base code and a 1-based
// index, through the bridge's accessors (only while no run is busy).
class EngineTables {
 public:
  explicit EngineTables(CEngineBridge& bridge) : data_(bridge), area_(bridge.data_area()) {}
  // The procedures are counted under kCodeProcedureItems, not under their folder's own code, which
  // falls to the default and gives 0. Callers translate the folder code first.
  int Count(int folder) const {
    switch (folder) {
      case kCodeVariables:
        return area_.GetVariableCount();
      case kCodeNamelists:
        return data_.GetNamelistCount();
      case kCodeLabelLists:
        return data_.GetLabelListCount();
      case kCodeImputation:
        return data_.GetImputationEquationCount();
      case kCodeModels:
        return data_.GetModelCount();
      case kCodeMatrices:
        return data_.GetMatrixCount();
      case kCodeScalars:
        return data_.GetScalarCount();
      case kCodeProcedureItems:
        return data_.GetProcedureCount();
      case kCodeTables:
        return data_.GetResultTableCount();
      default:
        return 0;
    }
  }
  QString Name(int folder, int k) const {
    // A code may outlive its entry, for instance when the table has shrunk since the last rebuild,
    // so an index outside 1..Count gives an empty name and the engine is not asked.
    if (k < 1 || k > Count(folder)) return {};
    switch (folder) {
      case kCodeVariables:
        return QString::fromStdString(area_.GetVariableName(k));
      case kCodeNamelists:
        return data_.GetNamelistName(k);
      case kCodeLabelLists:
        return data_.GetLabelListName(k);
      case kCodeImputation:
        return data_.GetImputationEquationName(k);
      case kCodeModels:
        return data_.GetModelName(k);
      case kCodeMatrices:
        return data_.GetMatrixName(k);
      case kCodeScalars:
        return data_.GetScalarName(k);
      case kCodeProcedureItems:
        return data_.GetProcedureName(k);
      case kCodeTables:
        return data_.GetResultTableName(k);
      default:
        return {};
    }
  }
  const CEngineData& data() const { return data_; }
  const CDataArea& area() const { return area_; }

 private:
  const CEngineData& data_;
  const CDataArea& area_;
};

// The folder of a code: its base (the multiple of 1000, procedures 6000); 0 for a fixed code.
int FolderOf(int code) {
  // Integer division drops the index: 6004 / 1000 * 1000 is 6000, and 6004 - 6000 gives back the
  // 1-based index 4. A folder's own code, being a multiple of 1000, maps to itself, so callers
  // that want items only must also test IsItemCode.
  if (code < 1000) return 0;
  return code / 1000 * 1000;
}

// The folders the rebuild walks, in its order.
constexpr int kRebuiltFolders[] = {kCodeVariables,  kCodeNamelists,  kCodeLabelLists,
                                   kCodeImputation, kCodeModels,     kCodeMatrices,
                                   kCodeScalars,    kCodeProcedures, kCodeTables};

// The item at a folder's items: its base code; the procedures folder (3) holds 6000 + k.
int ItemBase(int folder) {
  return folder == kCodeProcedures ? kCodeProcedureItems : folder;
}

// The images of the tree, drawn here: folders, a named item, a system item, the output
// window and a procedure.
QIcon DrawIcon(ProjectImage image) {
  // The pixmap starts transparent so that the tree's background, including the selection colour,
  // shows around the shape. The rectangles have their edges on half coordinates: with antialiasing
  // on, a one-pixel pen centred there covers whole pixels and stays sharp.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor outline(110, 80, 20);
  switch (image) {
    case ProjectImage::kClosedFolder:
    case ProjectImage::kOpenFolder: {
      p.setPen(outline);
      p.setBrush(QColor(236, 196, 90));
      QPainterPath tab;
      tab.addRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
      p.drawPath(tab);
      p.drawRect(QRectF(1.5, 4.5, 13, 9));
      // The open folder is the closed one with a lighter slanted flap painted over it, so the two
      // share their outline and the picture does not jump when a folder opens.
      if (image == ProjectImage::kOpenFolder) {
        p.setBrush(QColor(250, 224, 140));
        const QPointF lid[] = {{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}};
        p.drawPolygon(lid, 4);
      }
      break;
    }
    case ProjectImage::kItem:
    case ProjectImage::kSystemItem: {
      const bool system = image == ProjectImage::kSystemItem;
      p.setPen(system ? QColor(90, 90, 90) : QColor(30, 70, 140));
      p.setBrush(system ? QColor(200, 200, 200) : QColor(120, 170, 235));
      p.drawRect(QRectF(3.5, 2.5, 9, 11));
      p.setPen(system ? QColor(90, 90, 90) : QColor(20, 50, 110));
      for (int y = 5; y <= 11; y += 3) p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
      // A system item is the same sheet in grey with a red dot in the corner; it marks the
      // matrices and scalars that DeleteCommand refuses to delete.
      if (system) {
        p.setBrush(QColor(160, 40, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(9, 9, 6, 6));
      }
      break;
    }
    case ProjectImage::kOutputWindow: {
      p.setPen(QColor(40, 40, 40));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.setBrush(QColor(40, 80, 160));
      p.drawRect(QRectF(1.5, 2.5, 13, 3));
      p.setPen(QColor(60, 140, 60));
      for (int y = 8; y <= 12; y += 2) p.drawLine(QPointF(3.5, y), QPointF(11.5, y));
      break;
    }
    case ProjectImage::kProcedure: {
      p.setPen(QColor(60, 60, 60));
      p.setBrush(QColor(250, 250, 235));
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.setPen(QPen(QColor(170, 60, 40), 1.5));
      p.drawLine(QPointF(5, 5), QPointF(8, 8));
      p.drawLine(QPointF(8, 8), QPointF(5, 11));
      p.drawLine(QPointF(9, 11), QPointF(12, 11));
      break;
    }
  }
  return QIcon(pixmap);
}

// The label editor: only where the view allows it, at most 8 characters; the text is given to
// the view, never written into the item (the rebuild after RENAME shows the new name).
class LabelEditDelegate : public QStyledItemDelegate {
 public:
  // The view is also the delegate's QObject parent and so its owner: setItemDelegate does not take
  // ownership, and the reference view_ cannot outlive the view.
  explicit LabelEditDelegate(CProjectView& view) : QStyledItemDelegate(&view), view_(view) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // All tree items carry the editable flag, so this is where editing is really limited: with no
    // editor returned, Qt opens none. When it is allowed, BeginLabelEdit has also remembered the
    // old name that EndLabelEdit needs.
    if (!view_.BeginLabelEdit(view_.itemFromIndex(index))) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setMaxLength(kLabelLimit);
    editor->setFrame(false);
    (void)option;
    return editor;
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    // The text is copied out now because the editor is gone by the time the timer fires. The view
    // is the timer's context object, so if it is destroyed first the call is dropped.
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // After the editor has closed: the command's run rebuilds the tree.
    QTimer::singleShot(0, &view_, [view = &view_, text] { view->EndLabelEdit(text); });
  }

 private:
  CProjectView& view_;
};

}  // namespace

// ---------------------------------------------------------------- the view

CProjectView::CProjectView(CProjectDocTemplate& owner, CProjectDoc& document, QWidget* parent)
    : QTreeWidget(parent), owner_(owner), document_(document) {
  setObjectName("10");
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A click on the selected item or the platform's edit key asks for an editor; the delegate then
  // decides whether there is one. A double click is left free for opening.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setItemDelegate(new LabelEditDelegate(*this));
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  setExpandsOnDoubleClick(true);
  // The array position is the numeric value of the ProjectImage, so the enumerators must run from
  // 0 without gaps for an image to find its icon.
  for (std::size_t i = 0; i < icons_.size(); ++i)
    icons_[i] = DrawIcon(static_cast<ProjectImage>(i));

  // Items appear in the order they are created, so this order is the one the user sees, and a
  // parent must exist before its children are added. The codes must be unique in the tree, because
  // FindItem returns the first match.
  QTreeWidgetItem* data = AddFixed(nullptr, "Data", kCodeData, ProjectImage::kOpenFolder);
  QTreeWidgetItem* strings =
      AddFixed(nullptr, "Strings", kCodeStrings, ProjectImage::kClosedFolder);
  // The string slots are 1-based in their codes but 0-based in their names: ST0 has
  // kCodeStringSlot + 1 and ST2 has kCodeStringSlot + 3. These three items are fixed and no
  // rebuild touches them.
  for (int s = 0; s < 3; ++s)
    AddFixed(strings, QString("ST%1").arg(s), kCodeStringSlot + s + 1, ProjectImage::kItem);
  AddFixed(nullptr, "Procedures", kCodeProcedures, ProjectImage::kClosedFolder);
  QTreeWidgetItem* output = AddFixed(nullptr, "Output", kCodeOutput, ProjectImage::kOpenFolder);
  AddFixed(output, "Tables", kCodeTables, ProjectImage::kClosedFolder);
  AddFixed(output, "Output Window", kCodeOutputWindow, ProjectImage::kOutputWindow);
  AddFixed(data, "Variables", kCodeVariables, ProjectImage::kClosedFolder);
  AddFixed(data, "Namelists", kCodeNamelists, ProjectImage::kClosedFolder);
  AddFixed(data, "Label Lists", kCodeLabelLists, ProjectImage::kClosedFolder);
  AddFixed(data, "Imputation Equations", kCodeImputation, ProjectImage::kClosedFolder);
  AddFixed(data, "Matrices", kCodeMatrices, ProjectImage::kClosedFolder);
  AddFixed(data, "Scalars", kCodeScalars, ProjectImage::kClosedFolder);
  AddFixed(data, "Models", kCodeModels, ProjectImage::kClosedFolder);
  // Done before the signals are connected below, which is why these two folders were created with
  // the open image already.
  data->setExpanded(true);
  output->setExpanded(true);

  // Keeps a folder's picture in step with its state however it was opened, by the arrow, a double
  // click or code. Item codes are skipped so that an item never turns into a folder picture.
  auto folder_image = [this](QTreeWidgetItem* item) {
    if (!IsItemCode(CodeOf(item)))
      SetImage(item, item->isExpanded() ? ProjectImage::kOpenFolder : ProjectImage::kClosedFolder);
  };
  connect(this, &QTreeWidget::itemExpanded, this, folder_image);
  connect(this, &QTreeWidget::itemCollapsed, this, folder_image);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelChanged(); });
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenItem(item, true); });
}

QTreeWidgetItem* CProjectView::AddFixed(QTreeWidgetItem* parent, const QString& text, int code,
                                        ProjectImage image) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  item->setData(0, kCodeRole, code);
  // QTreeWidgetItem is not editable by default, so the flag is needed for Qt to consult the
  // delegate at all. RebuildFolder gives its new items the same flags.
  item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
  SetImage(item, image);
  return item;
}

// Changes the stored number and the icon together; setting only one of them would make ImageOf
// disagree with what is drawn.
void CProjectView::SetImage(QTreeWidgetItem* item, ProjectImage image) {
  item->setData(0, kImageRole, static_cast<int>(image));
  item->setIcon(0, Icon(image));
}

// No item gives 0, which lies below the item ranges, so callers can pass Selected() on without a
// null test of their own.
int CProjectView::CodeOf(const QTreeWidgetItem* item) {
  return item != nullptr ? item->data(0, kCodeRole).toInt() : 0;
}

ProjectImage CProjectView::ImageOf(const QTreeWidgetItem* item) const {
  return static_cast<ProjectImage>(item->data(0, kImageRole).toInt());
}

// Walks the whole tree depth first and returns the first item with the code, or null. The
// iterator's constructor wants a non-const widget, hence the cast; nothing is changed through it.
QTreeWidgetItem* CProjectView::FindItem(int code) const {
  QTreeWidgetItemIterator it(const_cast<CProjectView*>(this));
  for (; *it != nullptr; ++it)
    if (CodeOf(*it) == code) return *it;
  return nullptr;
}

QTreeWidgetItem* CProjectView::Selected() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

// Qt keeps the current item and the selected items apart, and the commands here read the
// selection, so both are set.
void CProjectView::Select(QTreeWidgetItem* item) {
  setCurrentItem(item);
  if (item != nullptr) item->setSelected(true);
}

bool CProjectView::IsBusy() const {
  return owner_.bridge().IsBusy();
}

// Waits until the command has run. The run rebuilds the tree and may delete items, so a
// QTreeWidgetItem pointer must not be used after this call; callers copy the name out first.
int CProjectView::RunCommandText(const QString& text) {
  return owner_.bridge().RunCommandsAndWait(text.toStdString());
}

void CProjectView::ShowMessage(const QString& text) {
  owner_.show_message(text);
}

// ---- the rebuild

void CProjectView::OnUpdate() {
  // During a run the tables must not be read, so the tree simply keeps its previous contents until
  // the next update.
  if (IsBusy()) return;
  // Repainting is held back while the folders change, so no half-rebuilt tree is drawn; the
  // viewport is then redrawn once.
  setUpdatesEnabled(false);
  for (int folder : kRebuiltFolders) RebuildFolder(folder);
  setUpdatesEnabled(true);
  viewport()->update();
  if (frame_ != nullptr) frame_->UpdateDataStatus();
  // A rebuild can change the selected item's name, or the counts and sizes shown for it, without
  // any change of selection, so the text is refreshed explicitly.
  OnSelChanged();
}

// Reuses the existing children by position instead of clearing the folder, which keeps the
// selection, the scroll position and the expansion. With A, B, C shown and A deleted in the
// engine, the first child becomes B, the second C, and the third is removed.
void CProjectView::RebuildFolder(int folder) {
  const EngineTables t(owner_.bridge());
  QTreeWidgetItem* parent = FindItem(folder);
  if (parent == nullptr) return;
  const int base = ItemBase(folder);
  // The folder and its items use different codes only for the procedures: the folder is found by
  // kCodeProcedures, but the table is read by kCodeProcedureItems.
  const int table = folder == kCodeProcedures ? kCodeProcedureItems : folder;
  const int count = t.Count(table);
  int cursor = 0;
  for (int k = 1; k <= count; ++k, ++cursor) {
    const QString name = t.Name(table, k);
    ProjectImage image = ProjectImage::kItem;
    if (folder == kCodeMatrices && !t.data().IsUserMatrix(k)) image = ProjectImage::kSystemItem;
    if (folder == kCodeScalars && !t.data().IsUserScalar(k)) image = ProjectImage::kSystemItem;
    if (folder == kCodeProcedures) image = ProjectImage::kProcedure;
    if (cursor < parent->childCount()) {
      QTreeWidgetItem* item = parent->child(cursor);
      // The child at position k - 1 holds the code base + k from the moment it was created, so an
      // equal name means there is nothing to write. Skipping also avoids needless change signals;
      // the loop header still moves both k and cursor on.
      if (item->text(0) == name) continue;
      item->setText(0, name);
      item->setData(0, kCodeRole, base + k);
      // Only these two folders mix user and system images, so only here can a child that takes
      // over another entry need a different picture.
      if (folder == kCodeMatrices || folder == kCodeScalars) SetImage(item, image);
    } else {
      auto* item = new QTreeWidgetItem(parent);
      item->setText(0, name);
      item->setData(0, kCodeRole, base + k);
      item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
      SetImage(item, image);
    }
  }
  // What remains past the table's count is surplus and goes from the end, so the positions of the
  // kept children do not move. Deleting an item also takes it out of its parent, which is what
  // ends the loop.
  while (parent->childCount() > cursor) {
    QTreeWidgetItem* item = parent->child(parent->childCount() - 1);
    // The selection moves to the folder before its item goes.
    if (item->isSelected() || currentItem() == item) Select(parent);
    delete item;
  }
}

// ---- the selection's text

QString CProjectView::SelectionText() const {
  const EngineTables t(owner_.bridge());
  const QTreeWidgetItem* item = Selected();
  if (item == nullptr) return {};
  const int code = CodeOf(item);
  // While a run is busy the engine is not read: each case that needs a name, count or value then
  // gives a plain word instead. The two lambdas below read the tables only when called, so they
  // appear only in the branches for an idle engine.
  const bool busy = IsBusy();
  // Splits the code into table and index. For example, 6002 gives folder 6000 and k = 2, the
  // second procedure; the procedures folder itself needs the explicit translation because its own
  // code is below 1000.
  const int folder = code == kCodeProcedures ? kCodeProcedureItems : FolderOf(code);
  const int k = code - folder;
  const bool is_item = IsItemCode(code) && code != kCodeOutputWindow;
  auto name = [&] { return t.Name(folder, k); };
  auto used = [&](const char* label, int count, int maximum) {
    return QString("%1: %2 of %3 used").arg(label).arg(count).arg(maximum);
  };
  // Exact codes come first, because a folder's own code would otherwise fall into its items' range
  // below with k = 0.
  switch (code) {
    case kCodeData:
      return "Data";
    case kCodeStrings:
      return "Strings";
    case kCodeOutput:
      return "Output";
    case kCodeTables:
      return "Tables";
    case kCodeOutputWindow:
      return "Output Window";
    case kCodeProcedures:
      return busy ? "Procedures"
                  : used("Procedures", t.Count(kCodeProcedureItems), t.data().GetMaxProcedures());
    case kCodeVariables:
      return busy ? "Variables"
                  : used("Variables", t.Count(kCodeVariables), t.area().GetColumnCount());
    case kCodeNamelists:
      return busy ? "Namelists"
                  : used("Namelists", t.Count(kCodeNamelists), t.data().GetMaxNamelists());
    case kCodeLabelLists:
      return busy ? "Label Lists"
                  : used("Label Lists", t.Count(kCodeLabelLists), t.data().GetMaxLabelLists());
    case kCodeImputation:
      return busy ? "Imputation Equations"
                  : QString("Imp.Equations %1 of %2 used")
                        .arg(t.Count(kCodeImputation))
                        .arg(t.data().GetMaxImputationEquations());
    case kCodeModels:
      return busy ? "Models" : QString("Model: %1 of 25 used").arg(t.Count(kCodeModels));
    case kCodeMatrices:
      return busy ? "Matrices"
                  : used("Matrices", t.Count(kCodeMatrices), t.data().GetMaxMatrices());
    case kCodeScalars:
      return busy ? "Scalars" : used("Scalars", t.Count(kCodeScalars), t.data().GetMaxScalars());
    default:
      break;
  }
  // Past this point k is a 1-based index into the table of the folder, so a code that is not an
  // item has nothing to show.
  if (!is_item) return {};
  switch (folder) {
    case kCodeVariables:
      return busy ? "Variable" : "Variable: " + name();
    case kCodeNamelists:
      return busy ? "Namelist" : "Namelist: " + name();
    case kCodeLabelLists:
      return busy ? "Label List" : "Label List: " + name();
    case kCodeImputation:
      return busy ? "Imputation Equations" : "ImputationEqn: " + name();
    case kCodeModels:
      return busy ? "Stored Model" : "Modelname: " + name();
    case kCodeMatrices: {
      if (busy) return "Matrix";
      return QString("Matrix: %1 [%2, %3]")
          .arg(name())
          .arg(t.data().GetMatrixRows(k))
          .arg(t.data().GetMatrixColumns(k));
    }
    case kCodeScalars:
      if (busy) return "Scalar";
      // The format "%f" gives six decimals, so 1.5 is shown as 1.500000. Name and value go into
      // one arg call, which replaces both markers in a single pass, so a name containing a marker
      // is not expanded again.
      return QString("Scalar: %1 = %2")
          .arg(name(), QString::asprintf("%f", t.data().GetScalarValue(k)));
    case kCodeTables:
      return busy ? "Table" : "Table: " + name();
    case kCodeStringSlot:
      // The index is 1-based and the name 0-based, so k = 1 reads ST0, matching the fixed items
      // made in the constructor.
      return busy ? "String" : QString("String: ST%1").arg(k - 1);
    case kCodeProcedureItems:
      if (busy) return "Procedure";
      return QString("Procedure: %1, %2 of %3 lines")
          .arg(name())
          .arg(t.data().GetProcedureLineCount(k))
          .arg(kProcedureLineMaximum);
    default:
      return {};
  }
}

void CProjectView::OnSelChanged() {
  if (frame_ != nullptr) frame_->SetSelectionText(SelectionText());
}

// ---- opening

void CProjectView::ToggleFolder(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // The image is chosen from the state read back after the change, not from the state asked for.
  item->setExpanded(!item->isExpanded());
  SetImage(item, item->isExpanded() ? ProjectImage::kOpenFolder : ProjectImage::kClosedFolder);
}

void CProjectView::OpenItem(QTreeWidgetItem* item, bool from_mouse) {
  if (item == nullptr) return;
  const int code = CodeOf(item);
  if (!IsItemCode(code)) {
    // After a double click Qt has toggled the folder itself (setExpandsOnDoubleClick), and
    // toggling again would undo it. Only the Enter key, which passes false, needs the folder
    // toggled here.
    if (!from_mouse) ToggleFolder(item);
    return;
  }
  CMainFrame* frame = owner_.main_frame();
  // Tested before the busy check because showing the output window needs no engine table; it can
  // therefore be opened during a run. IsCommandEnabled makes the same exception.
  if (code == kCodeOutputWindow) {
    if (frame != nullptr) frame->ShowOutputWindow();
    return;
  }
  if (IsBusy()) {
    ShowMessage(kProjectBusyText);
    return;
  }
  // A copy of the name, since the item may be deleted by the rebuild that follows a command.
  const QString name = item->text(0);
  switch (FolderOf(code)) {
    case kCodeLabelLists:
      RunCommandText("CLIST;LIST " + name + "$");
      return;
    // The listings of equations and models take no name: opening any one of them runs the same
    // command for the whole kind. Only the label lists are listed by name.
    case kCodeImputation:
      RunCommandText("IMPUTE;LIST $");
      return;
    case kCodeModels:
      RunCommandText("SMODEL;LIST $");
      return;
    case kCodeMatrices:
      if (frame != nullptr) frame->OpenMatrixWindow(name);
      return;
    case kCodeProcedureItems:
      if (frame != nullptr) frame->OpenProcedureWindow(name);
      return;
    case kCodeVariables:
      // The data editor, scrolled to the variable's column, the whole column selected.
      if (frame != nullptr) OpenDataEditorAtVariable(*frame, code - kCodeVariables);
      return;
    case kCodeStringSlot: {
      // The dialogs receive the 1-based index, the code less its folder's base, and not the name.
      CStringEditDlg dialog(owner_.bridge(), code - kCodeStringSlot, this);
      dialog.exec();
      return;
    }
    case kCodeNamelists: {
      CNamelistDlg dialog(owner_.bridge(), code - kCodeNamelists, this);
      dialog.exec();
      return;
    }
    case kCodeScalars: {
      CNewScalarDlg dialog(owner_.bridge(), code - kCodeScalars, this);
      dialog.exec();
      return;
    }
    case kCodeTables: {
      CReviewTablesDlg dialog(owner_.bridge(), code - kCodeTables, this);
      dialog.DoModal();
      return;
    }
    default:
      return;
  }
}

// ---- deleting

QString CProjectView::DeleteCommand(QString* confirmation) const {
  // Builds the command for the selection without running it, and fills in the question when the
  // caller wants one. An empty result means that nothing can be deleted, which IsCommandEnabled
  // uses, without a question, to grey the menu entry.
  const EngineTables t(owner_.bridge());
  const QTreeWidgetItem* item = Selected();
  if (item == nullptr) return {};
  const int code = CodeOf(item);
  const QString name = item->text(0);
  const int k = code - FolderOf(code);
  struct Row {
    const char* confirmation;
    const char* command;
  };
  Row row{nullptr, nullptr};
  // Variables are the only folder that can be deleted as a whole, and only when it holds at least
  // one. Every other folder code gives an empty command.
  if (code == kCodeVariables) {
    if (t.Count(kCodeVariables) < 1) return {};
    if (confirmation != nullptr) *confirmation = "Delete all variables?";
    return "DELETE;*$";
  }
  if (!IsItemCode(code)) return {};
  switch (FolderOf(code)) {
    case kCodeVariables:
      row = {"Delete variable '%1'?", "DELETE;%1$"};
      break;
    case kCodeNamelists:
      row = {"Delete namelist '%1'?", "NAMELIST;DELETE %1$"};
      break;
    case kCodeLabelLists:
      row = {"Delete Label List '%1'?", "LABELLIST;DELETE %1$"};
      break;
    case kCodeImputation:
      row = {"Delete equation '%1'?", "IMPUTE;DELETE %1$"};
      break;
    case kCodeModels:
      row = {"Delete model defintition '%1'?", "SMODEL;DELETE %1$"};
      break;
    case kCodeProcedureItems:
      row = {"Delete procedure '%1'?", "PROC;DELETE %1$"};
      break;
    case kCodeMatrices:
      // A system matrix leaves the row empty and so cannot be deleted; the same goes for system
      // scalars below, and for tables, string slots and the output window through the default.
      if (t.data().IsUserMatrix(k)) row = {"Delete matrix '%1'?", "MATRIX;DELETE %1$"};
      break;
    case kCodeScalars:
      if (t.data().IsUserScalar(k)) row = {"Delete scalar '%1'?", "CALC;DELETE %1$"};
      break;
    default:
      break;
  }
  if (row.command == nullptr) return {};
  if (confirmation != nullptr) *confirmation = QString(row.confirmation).arg(name);
  // The marker is replaced by the name and the closing $ stays: a variable named X gives
  // "DELETE;X$".
  return QString(row.command).arg(name);
}

void CProjectView::DeleteSelectedItem() {
  if (IsBusy()) {
    ShowMessage(kProjectBusyText);
    return;
  }
  QString confirmation;
  // The command is fixed before the question is shown, so what runs after OK is what the question
  // named, even if the selection changes meanwhile.
  const QString command = DeleteCommand(&confirmation);
  if (command.isEmpty()) return;
  if (owner_.ask_ok_cancel(confirmation)) RunCommandText(command);
}

// ---- names: copy, drag, the command editor

void CProjectView::CopyName() {
  const QTreeWidgetItem* item = Selected();
  if (item == nullptr || !IsItemCode(CodeOf(item))) return;
  QApplication::clipboard()->setText(item->text(0).left(255));
}

QMimeData* CProjectView::DragData(const QTreeWidgetItem* item) const {
  // Without data Qt starts no drag, so folders stay put although their items carry the drag flag.
  // Otherwise the caller owns the new object, which mimeData hands on to Qt.
  if (item == nullptr || !IsItemCode(CodeOf(item))) return nullptr;
  auto* data = new QMimeData;
  data->setText(item->text(0));
  return data;
}

QMimeData* CProjectView::mimeData(const QList<QTreeWidgetItem*>& items) const {
  return items.isEmpty() ? nullptr : DragData(items.front());
}

void CProjectView::InsertIntoEditor(const QTreeWidgetItem* item) {
  if (item == nullptr || !IsItemCode(CodeOf(item))) return;
  CMainFrame* frame = owner_.main_frame();
  QWidget* editor = frame != nullptr ? frame->FindViewOfClass("CEditorView") : nullptr;
  // With no editor open there is nowhere to insert, and the click is quietly ignored.
  if (editor == nullptr) return;
  const QString name = item->text(0);
  // The editor is found by class name only, so its text widget type is tested for both kinds.
  // textCursor() returns a copy, but inserting through it changes the document at the caret and
  // replaces any selected text.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
    plain->textCursor().insertText(name);
  else if (auto* rich = qobject_cast<QTextEdit*>(editor))
    rich->textCursor().insertText(name);
}

// ---- label editing

bool CProjectView::CanEditLabel(const QTreeWidgetItem* item) const {
  // Only variables can be renamed. Their codes lie strictly between the two folder codes; the
  // lower bound is exclusive, so the Variables folder itself is left out. No item gives 0 and
  // fails the test.
  const int code = CodeOf(item);
  return code > kCodeVariables && code < kCodeNamelists && !IsBusy();
}

bool CProjectView::BeginLabelEdit(const QTreeWidgetItem* item) {
  if (!CanEditLabel(item)) return false;
  // Kept until EndLabelEdit, which is called later from the event loop and is given only the new
  // text.
  old_name_ = item->text(0);
  return true;
}

void CProjectView::EndLabelEdit(const QString& text) {
  // An empty entry cancels the rename. Otherwise, renaming X to Y sends "RENAME;X=Y$", and the
  // label changes only when the rebuild reads the new name.
  if (text.isEmpty() || old_name_.isEmpty()) return;
  RunCommandText("RENAME;" + old_name_ + "=" + text + "$");
}

// ---- the mouse and the keys

void CProjectView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // While a label is being edited Enter belongs to the editor, so it goes on to the base class.
    if (state() != QAbstractItemView::EditingState) {
      OpenItem(Selected(), false);
      return;
    }
  }
  if (event->key() == Qt::Key_Insert) {
    if (IsBusy())
      ShowMessage(kProjectBusyText);
    else if (CMainFrame* frame = owner_.main_frame())
      RunInsertItemDialog(owner_.bridge(), frame->commands(), frame);
    return;
  }
  if (event->key() == Qt::Key_F2) {
    // Handled before the base class sees the key, so F2 goes through the same command as the menu,
    // including its CanEditLabel test.
    RunCommand(res::kCommandRenameItem);
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CProjectView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A Ctrl+click inserts the name into the editor and is not passed on, so the selection stays
  // where it was. This holds for folders too, for which nothing is inserted.
  if (item != nullptr && event->button() == Qt::LeftButton &&
      (event->modifiers() & Qt::ControlModifier)) {
    InsertIntoEditor(item);
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void CProjectView::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (item == nullptr) return;
  // The item is selected before the menu is built, because the entries' text and enabling, and
  // later the commands themselves, work on the selection and not on the clicked item.
  Select(item);
  if (frame_ != nullptr && frame_->mdiArea() != nullptr)
    frame_->mdiArea()->setActiveSubWindow(frame_);
  QMenu* menu = CreateContextMenu(item, this);
  if (menu == nullptr) return;
  // popup returns at once while the menu is still open, so the menu has to delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// ---- the menus and commands

int CProjectView::ContextMenuId(int code) {
  // Folder codes are matched exactly first, since FolderOf maps a folder to itself and would
  // confuse it with its items. A result of 0 means no menu, as for a single label list.
  switch (code) {
    case kCodeVariables:
      return res::kMenuProjectVariables;
    case kCodeNamelists:
    case kCodeLabelLists:
    case kCodeImputation:
      return res::kMenuProjectLists;
    case kCodeModels:
    case kCodeScalars:
      return res::kMenuProjectScalars;
    case kCodeMatrices:
      return res::kMenuProjectMatrices;
    case kCodeProcedures:
      return res::kMenuProjectProcedures;
    case kCodeOutputWindow:
      return res::kMenuProjectOutputWindow;
    default:
      break;
  }
  if (!IsItemCode(code)) return res::kMenuProjectOtherFolder;
  switch (FolderOf(code)) {
    case kCodeVariables:
      return res::kMenuProjectVariable;
    case kCodeNamelists:
    case kCodeImputation:
      return res::kMenuProjectNamelist;
    case kCodeLabelLists:
      return 0;
    case kCodeModels:
      return res::kMenuProjectScalars;
    case kCodeScalars:
      return res::kMenuProjectScalar;
    case kCodeMatrices:
      return res::kMenuProjectMatrix;
    case kCodeStringSlot:
      return res::kMenuProjectString;
    case kCodeProcedureItems:
      return res::kMenuProjectProcedure;
    case kCodeTables:
      return res::kMenuProjectTable;
    default:
      return res::kMenuProjectOtherItem;
  }
}

QMenu* CProjectView::CreateContextMenu(QTreeWidgetItem* item, QWidget* parent) {
  const int id = ContextMenuId(CodeOf(item));
  if (id == 0) return nullptr;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString::number(id));
  // An entry the view does not serve itself (New Variable..., New Scalar...) is the main
  // frame's command, with its enabling.
  CMainFrame* frame = owner_.main_frame();
  // The enabling of the frame's actions is copied into the menu below, so it must be brought up to
  // date first.
  if (frame != nullptr) frame->commands().UpdateAll();
  for (const res::MenuEntry& e : res::FindProjectMenu(id)) {
    const QString text = QString::fromUtf8(e.text.data(), static_cast<qsizetype>(e.text.size()));
    QAction* a = menu->addAction(CommandText(e.id, text));
    a->setObjectName(QString::number(e.id));
    const int command = e.id;
    // An entry is served by the view, or by the frame's action of the same id. One that neither
    // knows still appears, but disabled.
    QAction* framed =
        HandlesCommand(command) || frame == nullptr ? nullptr : frame->commands().Find(command);
    if (framed != nullptr) {
      a->setEnabled(framed->isEnabled());
      // Triggers the frame's own action, so its handler runs just as from the main menu. As the
      // action is the connection's context, the connection ends if the action is destroyed.
      connect(a, &QAction::triggered, framed, [framed] { framed->trigger(); });
      continue;
    }
    a->setEnabled(HandlesCommand(command) && IsCommandEnabled(command));
    connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  return menu;
}

QString CProjectView::CommandText(int id, const QString& text) const {
  if (id != res::kCommandOpenFolder) return text;
  // The wording tells what the command will do next: an expanded folder offers "Close Folder".
  const QTreeWidgetItem* item = Selected();
  return item != nullptr && item->isExpanded() ? "Close Folder" : "Open Folder";
}

bool CProjectView::HandlesCommand(int id) const {
  // New... entries are the main frame's commands.
  return IsOneOf(id, {res::kCommandEditCopy, res::kCommandEditClear, res::kCommandOpenFolder,
                      res::kCommandEditItem, res::kCommandRenameItem, res::kCommandRunProcedure,
                      res::kCommandSortVariable});
}

bool CProjectView::IsCommandEnabled(int id) const {
  const QTreeWidgetItem* item = Selected();
  switch (id) {
    case res::kCommandEditCopy:
      return item != nullptr && IsItemCode(CodeOf(item));
    case res::kCommandEditClear:
      return item != nullptr && !IsBusy() && !DeleteCommand().isEmpty();
    case res::kCommandOpenFolder:
      return item != nullptr && item->childCount() > 0;
    case res::kCommandEditItem:
      return item != nullptr && (!IsBusy() || CodeOf(item) == kCodeOutputWindow);
    case res::kCommandRenameItem:
    case res::kCommandRunProcedure:
      // Enabled whatever is selected; RunCommand does the finer tests, and a rename on anything
      // but a variable then does nothing.
      return !IsBusy();
    case res::kCommandSortVariable:
      return !IsBusy() && owner_.bridge().data_area().GetVariableCount() >= 1;
    default:
      return false;
  }
}

void CProjectView::RunCommand(int id) {
  QTreeWidgetItem* item = Selected();
  switch (id) {
    case res::kCommandEditCopy:
      CopyName();
      return;
    case res::kCommandEditClear:
      DeleteSelectedItem();
      return;
    case res::kCommandOpenFolder:
      if (item != nullptr && item->childCount() > 0) ToggleFolder(item);
      return;
    case res::kCommandEditItem:
      // Passed as a mouse action, so on a folder this does nothing; opening and closing folders
      // has its own command.
      OpenItem(item, true);
      return;
    case res::kCommandRenameItem:
      // Only starts the editor. The rename itself follows through the delegate, BeginLabelEdit,
      // and EndLabelEdit after the editor has closed.
      if (item != nullptr && CanEditLabel(item)) editItem(item);
      return;
    // Does nothing while the frame has no run_procedure set. An empty name is passed when the
    // selection is not a procedure.
    case res::kCommandRunProcedure:
      // Run Procedure with the selected procedure chosen.
      if (CMainFrame* frame = owner_.main_frame(); frame != nullptr && frame->run_procedure)
        frame->run_procedure(item != nullptr && FolderOf(CodeOf(item)) == kCodeProcedureItems &&
                                     IsItemCode(CodeOf(item))
                                 ? item->text(0)
                                 : QString());
      return;
    case res::kCommandSortVariable: {
      // The selected variable is preset (its 0-based index), else the first.
      const int code = CodeOf(item);
      // The bounds are exclusive, so the code kCodeVariables + 3 gives index 2, while the folder,
      // another item or no selection gives 0.
      const bool variable = code > kCodeVariables && code < kCodeNamelists;
      CSortVariableDlg dialog(owner_.bridge(), variable ? code - kCodeVariables - 1 : 0, this);
      dialog.exec();
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------- the frame

CProjectWnd::CProjectWnd(CProjectDocTemplate& owner, CProjectDoc& document) : owner_(owner) {
  setObjectName("CProjectWnd");
  // Closing the frame destroys it together with the view, which is its descendant.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The dialog bar with the data status line, 5 pixels in from each side.
  auto* bar = new QWidget(body);
  bar->setObjectName("170");
  auto* bar_layout = new QVBoxLayout(bar);
  bar_layout->setContentsMargins(5, 3, 5, 3);
  data_status_ = new QLabel(bar);
  data_status_->setObjectName("1171");
  bar_layout->addWidget(data_status_);
  layout->addWidget(bar);
  view_ = new CProjectView(owner, document, body);
  // The view reaches the two text panes only through this pointer and tests it for null before
  // use.
  view_->SetFrame(this);
  document.AttachView(view_);
  layout->addWidget(view_, 1);
  status_ = new QStatusBar(body);
  status_->setSizeGripEnabled(false);
  selection_pane_ = new QLabel(status_);
  status_->addWidget(selection_pane_, 1);
  layout->addWidget(status_);
  setWidget(body);
  setWindowTitle(document.GetTitle());
  // The width is set to the constant, while the height may only grow to the minimum and is kept
  // when already larger.
  resize(kProjectFrameWidth, std::max(height(), kProjectFrameHeight));
}

void CProjectWnd::UpdateDataStatus() {
  CEngineBridge& bridge = owner_.bridge();
  // The tables are not read during a run, so the line keeps its previous text.
  if (bridge.IsBusy()) return;
  static constexpr char kTypes[] = {'U', 'Y', 'Q', 'M'};
  // Indexes kTypes, whose order follows the data kinds: undated, yearly, quarterly, monthly. A
  // value outside 0 to 3 is shown as U.
  const int type = bridge.GetDataType();
  // The rows that hold data: the engine's row count is the area's rows (2222 of 900 slots in
  // the default area), its next data row is one past the last row read.
  const int rows = std::max(bridge.data_area().GetNextDataRow() - 1, 0);
  // The observations are those of the sample among the rows that hold data: a sample that
  // reaches past the data (the whole area of an empty project) counts only its rows with data.
  int observations = 0;
  for (int r = 1; r <= rows; ++r)
    if (bridge.data_area().IsInSample(r)) ++observations;
  // For example, quarterly data with next data row 101 and a sample of rows 1 to 80 gives "Data:
  // Q; 100 Rows: 80 Obs".
  data_status_->setText(QString("Data: %1; %2 Rows: %3 Obs")
                            .arg(QChar(type >= 0 && type <= 3 ? kTypes[type] : 'U'))
                            .arg(rows)
                            .arg(observations));
}

void CProjectWnd::SetSelectionText(const QString& text) {
  selection_pane_->setText(text);
}

void CProjectWnd::closeEvent(QCloseEvent* event) {
  // The owner may refuse the close. The event is then ignored and kept from the base class, so the
  // window stays open and is not deleted.
  if (!owner_.OnFrameClose()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

}  // namespace tbk
