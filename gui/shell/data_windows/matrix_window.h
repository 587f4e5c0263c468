// The matrix window: one of the engine's named matrices in a grid, its elements edited in the
// entry bar above it, rows and columns inserted and deleted, and the edited matrix written back
// into the engine when the window closes. The result matrices that commands leave under fixed
// names (LASTBETA, LASTDSTA, ...) show a title of their own and the labels the engine kept for
// them as row and column headers; every other matrix is titled "Matrix - " and its name, with
// numbered rows and columns. B, VARB and SIGMA are read-only.
//
// CMatrixDoc holds a copy of the matrix as doubles, so that an element the user did not touch
// goes back bit for bit. CMatrixWnd is the child frame with the entry bar ("[rows, columns]",
// "Cell:", the entry, accept and cancel); CMatrixView is the grid, which never shows
// observation tags. Every OpenMatrixWindow opens a new window, even on a matrix already shown;
// each writes its own copy back, the last one closing wins. Later runs do not reload an open
// window.
#pragma once

#include <QMdiSubWindow>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "gui/shell/bridge/engine_data.h"
#include "gui/shell/data_windows/grid_view.h"
#include "gui/shell/frame/doc_template.h"

class QMdiArea;

namespace tbk {

class CEngineBridge;

// The matrix view's commands (its right-button menu).
inline constexpr int kCommandMatrixInsertRows = 32940;
inline constexpr int kCommandMatrixInsertColumns = 32941;
inline constexpr int kCommandMatrixDelete = 32943;
// The right-button menu of the matrix view.
inline constexpr int kMatrixPopupMenu = 1;
// What closing a modified matrix window during a run is told.
inline constexpr char kMatrixBusyText[] = "Can not save matrix while running commands!";

// The window title of the matrix name: the result matrices' own titles, else "Matrix - name".
// The frequency table's title is the engine's (frequency_title), when it kept one.
QString MatrixWindowTitle(const QString& name, const QString& frequency_title = {});

class CMatrixDoc : public QObject, public CGridDoc, public GridEngineState {
 public:
  explicit CMatrixDoc(CEngineBridge& bridge, QObject* parent = nullptr);

  // Reads the matrix name from the engine (only while idle): its shape, elements, title,
  // labels and read-only state. false when the engine holds no such matrix, or could not hand
  // it over (then the document stays empty and read-only, so nothing is ever written back).
  bool LoadMatrix(const QString& name);
  // Writes the elements back under the name with the current shape (only while idle): 0 when
  // written, 1 when the engine refused or a run is busy. A matrix without elements (0 x 0) is
  // not written: the engine keeps no empty matrices, so the engine's matrix stays as it was.
  int StoreMatrix();

  const QString& name() const { return name_; }
  // The window title, with " *" while modified.
  QString title() const { return ModifiedTitle(title_, IsModified()); }
  // Runs when the title changes.
  std::function<void(const QString& title)> on_title_changed;
  // Runs after the matrix was written back into the engine (the project changed).
  std::function<void()> on_stored;

  // The labels a window that fills the document itself gives (used for matrices without
  // labels of their own).
  void SetLabels(const QStringList& rows, const QStringList& columns);

  // The table.
  int GetRowCount() const override { return rows_; }
  int GetColumnCount() const override { return columns_; }
  QString GetRowHeader(int row) const override;
  QString GetColumnHeader(int column) const override;
  double GetValue(int column, int row) const override;
  void SetValue(int column, int row, double value) override;
  void SetModifiedFlag(bool modified = true) override;

  // n columns of zeros before column `before` (columns + 1: at the end); n rows likewise.
  void InsertColumns(int before, int n);
  void InsertRows(int before, int n);
  // Removes columns (rows) first to last; removing all of them leaves a 0 x 0 matrix.
  void DeleteColumns(int first, int last);
  void DeleteRows(int first, int last);

  // The frame may close: false (with the box) when the matrix is modified and a run is busy.
  bool CanCloseFrame();
  // Before the window closes: a modified matrix is written back without asking. Always true.
  bool SaveModified();

  // The engine's side: the busy state; observation tags are never shown.
  bool IsRunBusy() const override;
  bool TagsHidden() const override { return true; }

  // The box of a refused close (tests replace it).
  static std::function<void(const QString& text)>& MessageBox();

 private:
  // One header source: labels taken at the index, and what an index beyond them shows.
  struct Headers {
    QStringList labels;
    bool numbered = true;  // beyond the labels: the number ("%d"), else ""
  };
  QString Header(const Headers& headers, const QStringList& own, int index) const;
  void Reshape(int columns, int rows);
  // The matrix made columns by rows: element (c, r) moves to (column_to(c), row_to(r)) and is
  // dropped where either is 0; the other elements are zeros.
  void Remap(int columns, int rows, const std::function<int(int)>& column_to,
             const std::function<int(int)>& row_to);
  // InsertColumns and DeleteColumns (columns), InsertRows and DeleteRows.
  void InsertSpan(bool columns, int before, int n);
  void DeleteSpan(bool columns, int first, int last);

  CEngineBridge& bridge_;
  QString name_;
  QString title_;
  CPointerMatrix<double> elements_;  // (column, row), both from 1
  int columns_ = 0;
  int rows_ = 0;
  Headers row_headers_;
  Headers column_headers_;
  bool own_labels_ = true;  // a matrix without labels of its own: the label arrays or numbers
  QStringList row_labels_;
  QStringList column_labels_;
};

class CMatrixView : public CGridView, public CommandTargetView {
 public:
  explicit CMatrixView(CMatrixDoc& document, QWidget* parent = nullptr);

  CMatrixDoc* document() const { return static_cast<CMatrixDoc*>(GetDocument()); }
  int GetPopupMenuId() const override { return kMatrixPopupMenu; }

  // Insert Rows, Insert Columns and Delete besides the grid's Select All and Copy; Cut and
  // Clear are never enabled (elements are not cleared).
  bool HandlesCommand(int id) const override;
  bool IsCommandEnabled(int id) const override;
  void RunCommand(int id) override;
  void OnInsertColumns();
  void OnInsertRows();
  void OnDelete();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class CMatrixWnd : public QMdiSubWindow, public CellEntryFrame {
 public:
  explicit CMatrixWnd(CEngineBridge& bridge, QWidget* parent = nullptr);
  ~CMatrixWnd() override;

  // A new window in client on the engine's matrix name, shown and fitted to the matrix; its
  // document, or nullptr (and no window) when the engine holds no such matrix.
  static CMatrixDoc* Create(QMdiArea& client, CEngineBridge& bridge, const QString& name);
  // Writes back every modified matrix window in client (the project's save comes next); true
  // when one was written.
  static bool StoreModifiedMatrices(QMdiArea& client);

  CMatrixDoc& document() { return *document_; }
  CMatrixView& view() { return *view_; }

  void CommitEntry() override;
  // Makes the frame no larger than the matrix needs (80 pixels a column, 17 a row, and room for
  // the headers and bar), its right and bottom edges inside the client area; never larger.
  void FitToMatrix();

  void LoadCurrentCell(CGridView& view) override;
  void RefreshStatusText() override;
  void ShowGridMenu(CGridView& view, int menu_id, QPoint global) override;

 protected:
  CGridView& EntryView() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  CMatrixDoc* document_ = nullptr;  // destroyed after the view
  CMatrixView* view_ = nullptr;
};

}  // namespace tbk
