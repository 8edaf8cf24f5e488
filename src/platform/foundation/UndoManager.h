#pragma once

#include "platform/foundation/MainThread.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// Records how to reverse changes, as closures grouped into undoable steps.
// - Registrations outside any group open an automatic group (when groupsByEvent)
//   that closes on the next pass of the main loop; explicit groups nest, and only
//   the outermost one becomes a step.
// - A registration made while undoing goes to the redo stack, one made while redoing
//   to the undo stack; any other registration clears the redo stack.
// - Targets identify who registered an action, for removeAllActionsWithTarget.
// - The change observer (the document) hears of every step recorded, undone or redone, so
//   that it can count how far the photo is from its saved state; steps made only of
//   interface registrations are not reported.
// Main thread only. Posts no notifications.
class UndoManager {
public:
  // What happened to the steps: a new one recorded (a group closed with actions), or the
  // newest one undone or redone.
  enum class Change { Done, Undone, Redone };
  using ChangeObserver = std::function<void(Change)>;

  UndoManager();
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // `changesDocument` false marks a step of the interface only (a tool switch, a selection):
  // undoable, but a group made of such steps alone is not reported as a change.
  void registerUndo(const void* target, std::function<void()> action, bool changesDocument = true);

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return int(openGroups_.size()); }
  bool groupsByEvent() const { return groupsByEvent_; }
  void setGroupsByEvent(bool value) { groupsByEvent_ = value; }

  // Names the step being recorded, else the step that undo() would reverse.
  void setActionName(std::string name);
  std::string undoActionName() const;
  std::string redoActionName() const;

  bool canUndo() const;
  bool canRedo() const;
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }
  // Closes an open automatic group first; does nothing while an explicit group is open.
  void undo();
  void redo();
  // Ends the automatic group now, unless an explicit group is open inside it: the step it
  // holds is recorded (and reported) before what comes next, such as a save.
  void closePendingAutomaticGroup();

  // Counted: registration resumes after as many enables as disables.
  void disableUndoRegistration() { ++disableCount_; }
  void enableUndoRegistration();
  bool isUndoRegistrationEnabled() const { return disableCount_ == 0; }

  void removeAllActions();
  void removeAllActionsWithTarget(const void* target);

  // Steps kept on the undo stack; 0 keeps all.
  void setLevelsOfUndo(size_t levels);

  // One observer; an empty function stops the reports.
  void setChangeObserver(ChangeObserver observer) { changeObserver_ = std::move(observer); }

private:
  struct Action {
    const void* target;
    std::function<void()> fn;
    bool changesDocument = true;
  };
  struct Group {
    std::vector<Action> actions;
    std::string actionName;
    bool changesDocument() const;
  };

  void openAutomaticGroup();
  void closeAutomaticGroup();
  void foldInnermostGroup();
  void pushStep(std::vector<Group>& stack, Group group);
  void trim(std::vector<Group>& stack) const;
  // The replayed step, or none when `from` was empty.
  std::optional<Group> replay(std::vector<Group>& from, std::vector<Group>& to, bool& flag);
  void report(Change change) const;
  bool automaticGroupHasActions() const;

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  std::vector<Group> openGroups_;
  bool automaticGroupOpen_ = false;    // openGroups_[0] is the automatic group
  bool automaticGroupExpired_ = false; // its main-loop pass ended while inner groups were open
  bool groupsByEvent_ = true;
  bool undoing_ = false;
  bool redoing_ = false;
  int disableCount_ = 0;
  size_t levelsOfUndo_ = 0;
  ChangeObserver changeObserver_;
  MainThread::Guard guard_;
};

} // namespace foundation
