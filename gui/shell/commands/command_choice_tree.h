// The Tree Specification dialog of VOSKAR's and DISCRETE CHOICE's Options pages: the nesting
// tree of a choice model drawn as named nodes, up to four levels (trunks, limbs, branches,
// alternatives), turned by OK into the ";Tree=" option. The dialog keeps the last accepted tree
// as a list of node records, so that the next opening shows it again; Cancel keeps both.
#pragma once

#include <QString>

#include <vector>

#include "gui/shell/commands/command_builder.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tbk {

// One node of an accepted tree: its item and its parent's item when the record was made (keys
// only, never followed), and its label. Parents come before their children in the list.
struct CTreeNodeRecord {
  const void* handle = nullptr;
  const void* parent = nullptr;
  QString label;
};

class CCB_VOSKAR_Tree_Page : public CBuilderDialog {
 public:
  CCB_VOSKAR_Tree_Page();

  // The ";Tree=" text of the last OK, "" before one or for an empty tree.
  QString GetTreeText() const { return tree_text_; }
  const std::vector<CTreeNodeRecord>& node_records() const { return records_; }
  // The levels of item: 1 for a top-level node, 0 for none.
  static int GetItemDepth(const QTreeWidgetItem* item);
  // The text of a tree as OK writes it: every node in display order, collapsed or not, the
  // deepest level's nodes bare and each level above in "(", "[" or "{" marks.
  static QString TreeText(const QTreeWidget& tree);

  // The buttons.
  void OnAddSibling();
  void OnAddChild();
  void OnRename();
  void OnRemove();

 protected:
  bool Exchange(CDataExchange& dx) override;
  void OnInitDialog() override;

 private:
  QTreeWidget* tree() const;
  QTreeWidgetItem* Selected() const;
  void AddNode(QTreeWidgetItem* parent, const QString& label);
  void UpdateButtons();

  QString tree_text_;
  std::vector<CTreeNodeRecord> records_;
};

}  // namespace tbk
