// CCommandBar: the one-line command entry docked in the main frame. Enter runs the text like
// a selection of the command editor (asynchronously, into the output window) and clears it;
// while a run is busy nothing runs and the text stays. Each command entered joins the list.
#pragma once

#include <QComboBox>
#include <QToolBar>

#include <functional>

namespace tbk {

class CEngineBridge;
struct AppSettings;

class CCommandBar : public QToolBar {
 public:
  CCommandBar(CEngineBridge& bridge, AppSettings& settings, QWidget* parent);

  QComboBox* combo() { return combo_; }
  // What Enter does.
  void OnEnter();
  // Brings the output window forward (the frame sets it).
  std::function<void()> show_output_window;

 private:
  CEngineBridge& bridge_;
  AppSettings& settings_;
  QComboBox* combo_;
};

}  // namespace tbk
