// Two pieces many windows share. CTabCtrlEx is a tab bar over pages of class CTabPageEx, each a
// dialog page built from its own template whose caption names its tab; only the selected page
// is shown, and a page may refuse to be left. CMDIPosChildWnd is a window of the main frame's
// multiple-document area that keeps its placement under "Settings", in the value named by its
// class followed by "Pos", shared by every window of that class.
#pragma once

#include <QDialog>
#include <QMdiSubWindow>
#include <QString>

#include <vector>

class QTabBar;

namespace tbk {

class CTabCtrlEx;

class CTabPageEx : public QDialog {
 public:
  explicit CTabPageEx(int template_id, QWidget* parent = nullptr);
  ~CTabPageEx() override;

  // The caption is the title of the page's dialog template.
  virtual void LoadCaption();
  virtual int GetTemplateId() const { return template_id_; }
  virtual QString GetCaption() const { return caption_; }
  // Called by the tab control after it resized the page (type 0: restored).
  virtual void OnTabSize(int type, int width, int height);
  virtual void OnTabNotify() {}
  // Whether the page may be left (a page that validates its input says no); on arrival.
  virtual bool OnKillActive() { return true; }
  virtual bool OnSetActive() { return true; }

  // Makes the page's window: its template's controls, a child of parent without a caption.
  // false when the window exists already.
  bool Create(QWidget* parent);
  bool IsCreated() const { return created_; }
  // Destroys the page's window (its controls); the page object stays.
  virtual void DestroyWindow();
  // The tab control that made the page's window, or nullptr.
  CTabCtrlEx* owner() const { return owner_; }

 protected:
  // Once the template's controls exist.
  virtual void OnInitDialog() {}
  // Enter and Escape belong to the window around the page, not to the page.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class CTabCtrlEx;
  int template_id_;
  QString caption_;
  CTabCtrlEx* owner_ = nullptr;
  bool created_ = false;
};

class CTabCtrlEx : public QWidget {
 public:
  explicit CTabCtrlEx(QWidget* parent = nullptr);
  // The pages are not owned: they are let go, not destroyed.
  ~CTabCtrlEx() override;

  // Appends page with a tab of its caption, makes its window (unless it has one) and selects
  // the first page.
  void AddPage(CTabPageEx* page);
  // Shows page index (out of range: 0). false when the shown page refuses to be left.
  bool SelectPage(int index);
  // Takes every page off, the last first, destroying the windows this control made.
  void RemoveAllPages();
  CTabPageEx* GetPage(int index) const;
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  int GetCurSel() const { return current_index_; }
  // The area below the tabs where the pages show.
  QRect GetDisplayRect() const;
  QTabBar* tab_bar() const { return tabs_; }
  virtual void InsertItemAtEnd(const QString& caption);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnSelectionChange(int index);
  void ForgetPage(QObject* gone);

  int current_index_ = -1;
  std::vector<CTabPageEx*> pages_;
  CTabPageEx* current_ = nullptr;
  QTabBar* tabs_ = nullptr;
};

class CMDIPosChildWnd : public QMdiSubWindow {
 public:
  // class_name names the stored placement: "Settings/<class_name>Pos".
  explicit CMDIPosChildWnd(const QString& class_name, QWidget* parent = nullptr);
  // Writes the placement when it was looked up.
  ~CMDIPosChildWnd() override;

  // Looks the placement up (and applies it), then content becomes the window's.
  virtual void OnCreateClient(QWidget* content);
  void RestorePlacement();
  // Only once the placement was looked up: maximised windows with the restore-to-maximised
  // flag.
  void SavePlacement();
  bool restored() const { return restored_ != 0; }
  const QString& class_name() const { return class_name_; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString class_name_;
  int restored_ = 0;
  QRect normal_;  // the last geometry while neither maximised nor minimised
};

}  // namespace tbk
