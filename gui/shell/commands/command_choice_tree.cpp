/*
 * Lets the user draw a tree of named nodes, up to four levels deep, and turns it into the ;Tree=
 * text of a command. The buttons and in-place editing change the tree widget directly, and nothing
 * is stored until a saving Exchange writes the text and a flat list of node records. OnInitDialog
 * rebuilds the tree from those records, which works because Walk lists parents before their
 * children.
 */
#include "gui/shell/commands/command_choice_tree.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <unordered_map>

#include "gui/shell/frame/resource_builder.h"
#include "res/discrete_choice_dialogs.h"

namespace tbk {

namespace {

constexpr int kMaxDepth = 4;
constexpr int kMaxLabel = 8;

// Labels are typed in place, at most 8 characters.
class NodeLabelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // The standard delegate makes the editor and only its length is limited here. The cast gives
    // null for an editor that is not a line edit, which is then returned unchanged.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setMaxLength(kMaxLabel);
    return editor;
  }
};

// A click that hits no node clears the selection.
class ClearOnEmptyClick : public QObject {
 public:
  // The tree is also the parent of the filter, so Qt deletes the filter along with it.
  explicit ClearOnEmptyClick(QTreeWidget* tree) : QObject(tree), tree_(tree) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
    // Returning true keeps the press from the tree. The next Add Child then makes a top-level
    // node.
    if (event->type() == QEvent::MouseButtonPress &&
        tree_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr) {
      tree_->clearSelection();
      tree_->setCurrentItem(nullptr);
      return true;
    }
    return false;
  }

 private:
  QTreeWidget* tree_;
};

// Tree items are not editable by default, and without this flag editItem would not open an editor
// on the node.
QTreeWidgetItem* NewNode(const QString& label) {
  auto* item = new QTreeWidgetItem(QStringList{label});
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

// Every node below item (the top level for nullptr), parents before children, in display
// order: collapsed nodes are walked as well.
void Walk(const QTreeWidget& tree, QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& nodes) {
  const int n = item == nullptr ? tree.topLevelItemCount() : item->childCount();
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem* child = item == nullptr ? tree.topLevelItem(i) : item->child(i);
    nodes.push_back(child);
    Walk(tree, child, nodes);
  }
}

// Levels 1 to 3 open and close with these marks; level 4 has none.
QString OpeningMark(int level) {
  return level == 1 ? "{" : level == 2 ? "[" : level == 3 ? "(" : "";
}

QString ClosingMark(int level) {
  return level == 1 ? "}" : level == 2 ? "]" : level == 3 ? ")" : "";
}

}  // namespace

CCB_VOSKAR_Tree_Page::CCB_VOSKAR_Tree_Page() : CBuilderDialog(res::kDialogTreeSpecification) {}

QTreeWidget* CCB_VOSKAR_Tree_Page::tree() const {
  return DialogControl<QTreeWidget>(*this, res::kTreeNodes);
}

// Counts the node itself and its ancestors, so a top-level node has depth 1 and nullptr has depth
// 0. OnAddChild and UpdateButtons rely on the 0 when nothing is selected.
int CCB_VOSKAR_Tree_Page::GetItemDepth(const QTreeWidgetItem* item) {
  int depth = 0;
  for (; item != nullptr; item = item->parent()) ++depth;
  return depth;
}

QString CCB_VOSKAR_Tree_Page::TreeText(const QTreeWidget& tree) {
  std::vector<QTreeWidgetItem*> nodes;
  Walk(tree, nullptr, nodes);
  if (nodes.empty()) return {};
  int deepest = 0;
  for (const QTreeWidgetItem* node : nodes) deepest = std::max(deepest, GetItemDepth(node));
  // Levels are counted from the bottom, so the deepest nodes are at level 4 whatever the depth of
  // the tree. In a tree two deep, the top nodes are at level 3 and use round brackets.
  auto level = [deepest](const QTreeWidgetItem* node) {
    return GetItemDepth(node) - deepest + kMaxDepth;
  };
  const int top = kMaxDepth + 1 - deepest;
  QString text = ";Tree=";
  // The mark after a label depends on the next node. A with children a1 and a2, then B with child
  // b1, has levels 3, 4, 4, 3, 4 and gives ;Tree=A(a1,a2),B(b1).
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const int l = level(nodes[i]);
    text += nodes[i]->text(0);
    if (i + 1 < nodes.size()) {
      const int next = level(nodes[i + 1]);
      if (next == l) {
        text += ",";
      } else if (next > l) {
        text += OpeningMark(l);
      } else {
        // Moving up may close several groups at once, innermost first: from level 4 to level 2 it
        // writes ")" and then "]" before the comma.
        for (int k = l - 1; k >= next; --k) text += ClosingMark(k);
        text += ",";
      }
    } else {
      // The last node closes what is still open, down to the tree's top level. In a flat tree top
      // is 4 and nothing is closed.
      for (int k = l - 1; k >= top; --k) text += ClosingMark(k);
    }
  }
  return text;
}

QTreeWidgetItem* CCB_VOSKAR_Tree_Page::Selected() const {
  const QList<QTreeWidgetItem*> selected = tree()->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

// A null parent makes a top-level node. The node must be in the tree before it is made current and
// opened for editing; making it current also selects it, which updates the buttons.
void CCB_VOSKAR_Tree_Page::AddNode(QTreeWidgetItem* parent, const QString& label) {
  QTreeWidget& t = *tree();
  QTreeWidgetItem* node = NewNode(label);
  if (parent == nullptr) {
    t.addTopLevelItem(node);
  } else {
    parent->addChild(node);
    parent->setExpanded(true);
  }
  t.setCurrentItem(node);
  t.setFocus();
  t.editItem(node, 0);
}

void CCB_VOSKAR_Tree_Page::OnAddChild() {
  QTreeWidgetItem* selected = Selected();
  // Repeats the rule UpdateButtons applies to the button, so a fifth level cannot be added here.
  // With nothing selected the depth is 0 and the new node goes to the top level.
  if (GetItemDepth(selected) >= kMaxDepth) return;
  AddNode(selected, "New node");
}

void CCB_VOSKAR_Tree_Page::OnAddSibling() {
  QTreeWidgetItem* selected = Selected();
  AddNode(selected == nullptr ? nullptr : selected->parent(), "Enter name");
}

void CCB_VOSKAR_Tree_Page::OnRename() {
  if (QTreeWidgetItem* selected = Selected()) {
    tree()->setFocus();
    tree()->editItem(selected, 0);
  }
}

void CCB_VOSKAR_Tree_Page::OnRemove() {
  // With nothing selected there is nothing to remove (the button is disabled then).
  delete Selected();
}

void CCB_VOSKAR_Tree_Page::UpdateButtons() {
  QTreeWidgetItem* selected = Selected();
  EnableControl(*this, res::kButtonTreeRename, selected != nullptr);
  EnableControl(*this, res::kButtonTreeRemove, selected != nullptr);
  EnableControl(*this, res::kButtonTreeAddChild, GetItemDepth(selected) < kMaxDepth);
}

bool CCB_VOSKAR_Tree_Page::Exchange(CDataExchange& dx) {
  // Loading needs nothing here, as OnInitDialog rebuilds the tree. A check-only pass must leave
  // the last accepted text and records as they are.
  if (!dx.save || dx.check_only) return true;
  // OK: the text and the node records of the tree as it stands.
  const QTreeWidget& t = *tree();
  tree_text_ = TreeText(t);
  records_.clear();
  std::vector<QTreeWidgetItem*> nodes;
  Walk(t, nullptr, nodes);
  for (const QTreeWidgetItem* node : nodes)
    records_.push_back({node, node->parent(), node->text(0)});
  return true;
}

void CCB_VOSKAR_Tree_Page::OnInitDialog() {
  QTreeWidget& t = *tree();
  t.setColumnCount(1);
  t.setHeaderHidden(true);
  t.header()->setStretchLastSection(true);
  t.setRootIsDecorated(true);
  t.setSelectionMode(QAbstractItemView::SingleSelection);
  t.setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  t.setItemDelegate(new NodeLabelDelegate(&t));
  // Installed on the viewport because that is where an item view gets its mouse events, with
  // positions in the coordinates itemAt expects.
  t.viewport()->installEventFilter(new ClearOnEmptyClick(&t));
  // The last accepted tree, parents first.
  std::unordered_map<const void*, QTreeWidgetItem*> made;
  // The stored node addresses serve only as keys that link a record to its parent and are not
  // followed, since they belong to an earlier tree. A record whose parent is not found goes to the
  // top level.
  for (const CTreeNodeRecord& r : records_) {
    auto parent = made.find(r.parent);
    QTreeWidgetItem* node = NewNode(r.label);
    if (r.parent == nullptr || parent == made.end()) {
      t.addTopLevelItem(node);
    } else {
      parent->second->addChild(node);
      parent->second->setExpanded(true);
    }
    made[r.handle] = node;
  }
  connect(&t, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // No selection change has been signalled to the new handler yet, so the buttons get their first
  // state here.
  UpdateButtons();
  OnClicked(res::kButtonTreeAddSibling, [this] { OnAddSibling(); });
  OnClicked(res::kButtonTreeAddChild, [this] { OnAddChild(); });
  OnClicked(res::kButtonTreeRename, [this] { OnRename(); });
  OnClicked(res::kButtonTreeRemove, [this] { OnRemove(); });
}

}  // namespace tbk
