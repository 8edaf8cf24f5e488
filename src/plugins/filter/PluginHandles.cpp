/*
 * Creates, locks and fills the two memory blocks that the host owns for the plug-in. A handle must
 * exist before LockHandles, and the Init functions write through the pointers LockHandles stores
 * in the globals. UnlockHandles ends that access, and PluginMain runs it after every filter call
 * that reaches a handler.
 */
#include "plugins/filter/PluginHandles.h"

#include "plugins/filter/PluginGlobals.h"

#include <cstring>

namespace quorvel {

namespace {

// The host's slot holds the handle as an integer; no slot and an empty slot both give null.
FilterHandle dataHandle() {
  intptr_t* slot = globals().dataSlot;
  return slot ? reinterpret_cast<FilterHandle>(*slot) : nullptr;
}

} // namespace

void CreateParametersHandle() {
  FilterRecord* record = globals().record;
  record->parameters = record->handleProcs->newProc(int32_t(sizeof(FilterParameters)));
  if (!record->parameters) setResult(filterErrMemFull);
}

void CreateDataHandle() {
  FilterRecord* record = globals().record;
  FilterHandle handle = record->handleProcs->newProc(int32_t(sizeof(FilterData)));
  if (!handle) {
    setResult(filterErrMemFull);
    return;
  }
  // Hosts hand out uninitialised memory: a stale path must never be taken for this run's.
  if (void* bytes = record->handleProcs->lockProc(handle, true)) {
    std::memset(bytes, 0, sizeof(FilterData));
    record->handleProcs->unlockProc(handle);
  }
  *globals().dataSlot = reinterpret_cast<intptr_t>(handle);
}

bool LockHandles() {
  FilterRecord* record = globals().record;
  FilterHandle data = dataHandle();
  if (!record->parameters || !data) {
    setResult(filterErrBadParameters);
    return false;
  }
  globals().params =
      static_cast<FilterParameters*>(record->handleProcs->lockProc(record->parameters, true));
  globals().data = static_cast<FilterData*>(record->handleProcs->lockProc(data, true));
  // One of the two may be locked at this point; UnlockHandles releases it when the call ends.
  if (!globals().params || !globals().data) {
    setResult(filterErrMemFull);
    return false;
  }
  return true;
}

void UnlockHandles() {
  FilterRecord* record = globals().record;
  // Goes by the handles, not the locked pointers, so it also works after a partly failed lock.
  if (FilterHandle data = dataHandle()) record->handleProcs->unlockProc(data);
  if (record->parameters) record->handleProcs->unlockProc(record->parameters);
  // Unlocked memory may move, so the old pointers must not outlive the lock.
  globals().params = nullptr;
  globals().data = nullptr;
}

void InitParameters() {
  FilterParameters* params = globals().params;
  params->amount = 50;
  params->colourIndex = 1;
  params->ignoreSelection = false;
  params->padding = 0;
}

void InitData() {
  // Clears only the working storage; the preset path is left as it is.
  std::memset(globals().data->workingStorage, 0, sizeof(globals().data->workingStorage));
}

} // namespace quorvel
