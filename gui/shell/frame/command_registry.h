// The one registry of the application's commands: a QAction per command id of
// res/commands.h, each with its handler and its enabler (and, for check commands, its
// checker). UpdateAll re-runs every enabler; the main frame calls it when the bridge's state
// changes and on its 5-second timer. A command without a handler stays disabled.
#pragma once

#include <QAction>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>

namespace tbk {

class CommandRegistry {
 public:
  explicit CommandRegistry(QObject* owner);

  // The action of id (created from the command table on first use).
  QAction* Action(int id);
  // nullptr when id was never asked for.
  QAction* Find(int id) const;
  void SetHandler(int id, std::function<void()> handler, std::function<bool()> enabler = {});
  void SetChecker(int id, std::function<bool()> checker);
  void UpdateAll();

 private:
  struct Entry {
    QAction* action = nullptr;
    std::function<void()> handler;
    std::function<bool()> enabler;
    std::function<bool()> checker;
  };
  QObject* owner_;
  std::map<int, Entry> entries_;
};

// Whether id is one of ids: the commands a view serves, given as one list.
inline bool IsOneOf(int id, std::initializer_list<int> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace tbk
