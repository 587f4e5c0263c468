// The project window: the tree of what the engine holds (CProjectView) in its child frame
// (CProjectWnd) with the data status line above and the selection's text below.
//
// Every tree item carries a code: folders and fixed items have fixed codes; an item inside a
// folder has the folder's base code plus its 1-based index in the engine table it shows. The
// tree is rebuilt from the engine's tables after every run, reusing its items in place. Every
// change the tree makes (delete, rename, the LIST commands) is command text run synchronously.
#pragma once

#include <QIcon>
#include <QMdiSubWindow>
#include <QString>
#include <QTreeWidget>

#include <array>

#include "gui/shell/frame/doc_template.h"

class QLabel;
class QMenu;
class QMimeData;
class QStatusBar;

namespace tbk {

class CProjectDoc;
class CProjectDocTemplate;
class CProjectWnd;
class CEngineBridge;

// The fixed codes of the tree.
enum ProjectCode : int {
  kCodeData = 1,
  kCodeStrings = 2,
  kCodeProcedures = 3,
  kCodeOutput = 4,
  kCodeVariables = 1000,
  kCodeNamelists = 2000,
  kCodeMatrices = 3000,
  kCodeScalars = 4000,
  kCodeStringSlot = 5000,  // ST0, ST1, ST2 are 5001 to 5003
  kCodeProcedureItems = 6000,
  kCodeOutputWindow = 7001,
  kCodeTables = 8000,
  kCodeLabelLists = 9000,
  kCodeImputation = 10000,
  kCodeModels = 11000,
};

// A code names an item (not a folder) when it is above 1000 and not a multiple of 1000.
constexpr bool IsItemCode(int code) {
  return code > 1000 && code % 1000 != 0;
}

// The six images of the tree.
enum class ProjectImage {
  kOpenFolder,
  kClosedFolder,
  kItem,
  kSystemItem,
  kOutputWindow,
  kProcedure
};

class CProjectView : public QTreeWidget, public UpdatingView, public CommandTargetView {
 public:
  CProjectView(CProjectDocTemplate& owner, CProjectDoc& document, QWidget* parent = nullptr);

  CProjectDoc& document() { return document_; }
  // The frame whose status lines the view keeps.
  void SetFrame(CProjectWnd* frame) { frame_ = frame; }

  // Rebuilds the tree from the engine's tables (nothing while a run is busy).
  void OnUpdate() override;

  // The item of a code (folders and fixed items, or an item inside a folder), or nullptr.
  QTreeWidgetItem* FindItem(int code) const;
  static int CodeOf(const QTreeWidgetItem* item);
  // The selected item, or nullptr.
  QTreeWidgetItem* Selected() const;
  void Select(QTreeWidgetItem* item);
  // The image an item shows.
  ProjectImage ImageOf(const QTreeWidgetItem* item) const;
  const QIcon& Icon(ProjectImage image) const { return icons_[static_cast<std::size_t>(image)]; }

  // The text the frame's status bar shows for the selection.
  QString SelectionText() const;
  void OnSelChanged();

  // Opens an item by its code; from_mouse false when called from the Enter key.
  void OpenItem(QTreeWidgetItem* item, bool from_mouse);
  void DeleteSelectedItem();
  // The command that deletes the selection and its confirmation text ("" when nothing does).
  QString DeleteCommand(QString* confirmation = nullptr) const;
  // The selected item's text to the clipboard.
  void CopyName();
  // Toggles the selected folder's expansion and its image.
  void ToggleFolder(QTreeWidgetItem* item);
  // Label editing: only variables, only while no run is busy, at most 8 characters; the new
  // name is given to the engine by RENAME (an empty one runs nothing).
  bool CanEditLabel(const QTreeWidgetItem* item) const;
  // The editor opens on item when its label may be edited (its name is kept as the old name).
  bool BeginLabelEdit(const QTreeWidgetItem* item);
  void EndLabelEdit(const QString& text);
  // The text a drag of the item carries (nullptr data for a folder: the drag has none).
  QMimeData* DragData(const QTreeWidgetItem* item) const;
  // With Ctrl held: an item's name replaces the selection of the open command editor.
  void InsertIntoEditor(const QTreeWidgetItem* item);

  // The right-button menu of an item (its resource id; 0 for none) and the menu itself.
  static int ContextMenuId(int code);
  QMenu* CreateContextMenu(QTreeWidgetItem* item, QWidget* parent);

  // The view's commands: its own and the main frame's Copy and Clear.
  bool HandlesCommand(int id) const override;
  bool IsCommandEnabled(int id) const override;
  void RunCommand(int id) override;
  // The text of a command's entry ("Open Folder" or "Close Folder").
  QString CommandText(int id, const QString& text) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

 private:
  QTreeWidgetItem* AddFixed(QTreeWidgetItem* parent, const QString& text, int code,
                            ProjectImage image);
  void SetImage(QTreeWidgetItem* item, ProjectImage image);
  void RebuildFolder(int folder);
  bool IsBusy() const;
  int RunCommandText(const QString& text);
  void ShowMessage(const QString& text);

  CProjectDocTemplate& owner_;
  CProjectDoc& document_;
  CProjectWnd* frame_ = nullptr;
  QString old_name_;
  std::array<QIcon, 6> icons_;
};

class CProjectWnd : public QMdiSubWindow {
 public:
  CProjectWnd(CProjectDocTemplate& owner, CProjectDoc& document);

  CProjectView* view() const { return view_; }
  // "Data: %c; %d Rows: %d Obs" (nothing while a run is busy).
  void UpdateDataStatus();
  QLabel* data_status() const { return data_status_; }
  QLabel* selection_pane() const { return selection_pane_; }
  void SetSelectionText(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CProjectDocTemplate& owner_;
  CProjectView* view_ = nullptr;
  QLabel* data_status_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* selection_pane_ = nullptr;
};

// The first width of the project window; its first height is at least kProjectFrameHeight.
inline constexpr int kProjectFrameWidth = 200;
inline constexpr int kProjectFrameHeight = 300;

}  // namespace tbk
