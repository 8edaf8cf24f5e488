/*
 * Keeps closures that reverse changes, gathers them in a stack of open groups, and turns the
 * outermost group into one step when it closes. New steps go to the undo stack. Undo and redo
 * share one replay routine, which runs a step backwards and collects what its closures register as
 * the step for the opposite stack. The two replay flags steer that routing and keep a replay from
 * clearing the redo stack. The observer is called only after the stacks are up to date.
 */
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cstdio>

namespace foundation {

UndoManager::UndoManager() = default;

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const void* target, std::function<void()> action,
                               bool changesDocument) {
  // A registration dropped here also leaves the redo stack as it was.
  if (!action || !isUndoRegistrationEnabled()) return;
  if (!undoing_ && !redoing_) redoStack_.clear();
  Action entry{target, std::move(action), changesDocument};
  if (openGroups_.empty()) {
    if (!groupsByEvent_) {
      // Without event grouping a lone registration is a step of its own.
      Group step;
      step.actions.push_back(std::move(entry));
      // Asked before the move below, which empties the step.
      const bool edit = step.changesDocument();
      pushStep(undoStack_, std::move(step));
      if (edit) report(Change::Done);
      return;
    }
    openAutomaticGroup();
  }
  openGroups_.back().actions.push_back(std::move(entry));
}

void UndoManager::openAutomaticGroup() {
  openGroups_.emplace_back();
  automaticGroupOpen_ = true;
  automaticGroupExpired_ = false;
  MainThread::perform([this] { closeAutomaticGroup(); }, guard_);
}

// Does nothing when undo() or closePendingAutomaticGroup() has already ended the group.
void UndoManager::closeAutomaticGroup() {
  if (!automaticGroupOpen_) return;
  if (openGroups_.size() == 1)
    endUndoGrouping();
  else
    automaticGroupExpired_ = true; // closes when the explicit groups inside it end
}

void UndoManager::closePendingAutomaticGroup() {
  if (automaticGroupOpen_ && openGroups_.size() == 1) endUndoGrouping();
}

void UndoManager::beginUndoGrouping() {
  openGroups_.emplace_back();
}

void UndoManager::endUndoGrouping() {
  if (openGroups_.empty()) {
    std::fprintf(stderr, "undo: endUndoGrouping without a matching beginUndoGrouping\n");
    return;
  }
  if (openGroups_.size() > 1) {
    foldInnermostGroup();
    // The main-loop call for the automatic group has already come and gone, so the group is closed
    // here, as soon as the last explicit group inside it ends.
    if (openGroups_.size() == 1 && automaticGroupOpen_ && automaticGroupExpired_) endUndoGrouping();
    return;
  }
  Group step = std::move(openGroups_.back());
  openGroups_.pop_back();
  automaticGroupOpen_ = false;
  automaticGroupExpired_ = false;
  // A group that recorded nothing leaves no step and no report.
  if (step.actions.empty()) return;
  // During a replay nothing is reported as Done; undo() and redo() report their own change.
  const bool edit = step.changesDocument() && !undoing_ && !redoing_;
  pushStep(undoing_ ? redoStack_ : undoStack_, std::move(step));
  if (edit) report(Change::Done);
}

bool UndoManager::Group::changesDocument() const {
  return std::any_of(actions.begin(), actions.end(),
                     [](const Action& a) { return a.changesDocument; });
}

void UndoManager::report(Change change) const {
  if (changeObserver_) changeObserver_(change);
}

// Inner actions go after those the outer group already holds, which keeps the order of
// registration that replay() reverses. The inner name is used only if the outer group has none.
void UndoManager::foldInnermostGroup() {
  Group inner = std::move(openGroups_.back());
  openGroups_.pop_back();
  Group& outer = openGroups_.back();
  for (auto& action : inner.actions)
    outer.actions.push_back(std::move(action));
  if (outer.actionName.empty()) outer.actionName = std::move(inner.actionName);
}

void UndoManager::pushStep(std::vector<Group>& stack, Group group) {
  stack.push_back(std::move(group));
  trim(stack);
}

void UndoManager::trim(std::vector<Group>& stack) const {
  if (levelsOfUndo_ == 0 || stack.size() <= levelsOfUndo_) return;
  // Drops the oldest steps: with 5 steps and a limit of 3, the first 2 go.
  stack.erase(stack.begin(), stack.end() - std::ptrdiff_t(levelsOfUndo_));
}

void UndoManager::setActionName(std::string name) {
  if (!openGroups_.empty())
    openGroups_.front().actionName = std::move(name);
  else if (!undoStack_.empty())
    undoStack_.back().actionName = std::move(name);
}

bool UndoManager::automaticGroupHasActions() const {
  if (!automaticGroupOpen_) return false;
  // Looks through the inner groups too, since their actions reach the automatic group only when
  // they are folded.
  return std::any_of(openGroups_.begin(), openGroups_.end(),
                     [](const Group& g) { return !g.actions.empty(); });
}

std::string UndoManager::undoActionName() const {
  if (automaticGroupHasActions()) return openGroups_.front().actionName;
  return undoStack_.empty() ? std::string() : undoStack_.back().actionName;
}

std::string UndoManager::redoActionName() const {
  return redoStack_.empty() ? std::string() : redoStack_.back().actionName;
}

bool UndoManager::canUndo() const {
  return !undoStack_.empty() || automaticGroupHasActions();
}

bool UndoManager::canRedo() const {
  return !redoStack_.empty();
}

void UndoManager::undo() {
  if (undoing_ || redoing_) return;
  if (!openGroups_.empty()) {
    if (!automaticGroupOpen_ || openGroups_.size() > 1) {
      std::fprintf(stderr, "undo: an explicit undo group is still open\n");
      return;
    }
    // Makes the actions registered so far the newest step, so that they are what gets undone.
    endUndoGrouping();
  }
  auto step = replay(undoStack_, redoStack_, undoing_);
  if (step && step->changesDocument()) report(Change::Undone);
}

void UndoManager::redo() {
  if (undoing_ || redoing_ || !openGroups_.empty()) return;
  auto step = replay(redoStack_, undoStack_, redoing_);
  if (step && step->changesDocument()) report(Change::Redone);
}

// Runs the newest step of `from` backwards; what its actions register becomes the
// opposite step on `to`, under the same action name.
std::optional<UndoManager::Group> UndoManager::replay(std::vector<Group>& from,
                                                      std::vector<Group>& to, bool& flag) {
  if (from.empty()) return std::nullopt;
  Group step = std::move(from.back());
  // Off the stack before its actions run, so an action that calls removeAllActions() does not
  // destroy the step being replayed.
  from.pop_back();
  flag = true;
  const size_t base = openGroups_.size();
  // With a group open, registrations made by the actions collect here instead of opening an
  // automatic group.
  openGroups_.emplace_back();
  // Actions registered as A, B run as B, A. Their opposites are recorded in that order, so the
  // next replay runs A's first, then B's.
  for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
    it->fn();
  while (openGroups_.size() > base + 1)
    foldInnermostGroup(); // groups the actions left open
  Group opposite;
  if (openGroups_.size() == base + 1) { // removeAllActions may have run meanwhile
    opposite = std::move(openGroups_.back());
    openGroups_.pop_back();
  }
  flag = false;
  // A name set by the actions during the replay wins over the old one.
  if (opposite.actionName.empty()) opposite.actionName = step.actionName;
  // If the actions registered nothing, there is no step to go back with.
  if (!opposite.actions.empty()) pushStep(to, std::move(opposite));
  return step;
}

void UndoManager::enableUndoRegistration() {
  // Keeps the count from going below zero, which would read as disabled.
  if (disableCount_ == 0) {
    std::fprintf(stderr, "undo: enableUndoRegistration without a matching disable\n");
    return;
  }
  --disableCount_;
}

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  openGroups_.clear();
  automaticGroupOpen_ = false;
  automaticGroupExpired_ = false;
  // Registration is on again, however many disables were outstanding.
  disableCount_ = 0;
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
  auto dropTarget = [target](Group& g) {
    std::erase_if(g.actions, [target](const Action& a) { return a.target == target; });
  };
  for (auto* stack : {&undoStack_, &redoStack_}) {
    for (auto& g : *stack)
      dropTarget(g);
    // Emptied steps are removed, or an undo would use one up without any effect.
    std::erase_if(*stack, [](const Group& g) { return g.actions.empty(); });
  }
  // Open groups stay even when emptied, because each still awaits its end call; endUndoGrouping()
  // discards an empty outermost one.
  for (auto& g : openGroups_)
    dropTarget(g);
}

void UndoManager::setLevelsOfUndo(size_t levels) {
  levelsOfUndo_ = levels;
  trim(undoStack_);
  trim(redoStack_);
}

} // namespace foundation
