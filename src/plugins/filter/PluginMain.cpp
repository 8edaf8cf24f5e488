/*
 * Receives each call from the host, stores its pointers in the globals and runs the handler for
 * the selector. Handlers take no arguments and report through the result cell, so the globals must
 * be filled first. Afterwards the handles are unlocked, the suites released and the record
 * pointers cleared, in that order, because the earlier steps still use what the later ones clear.
 */
#include "plugins/filter/FilterSelectors.h"
#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/PluginHandles.h"
#include "plugins/filter/PluginSuites.h"

#include <exception>

namespace {

using namespace quorvel;

void dispatch(int16_t selector, void* record) {
  PluginGlobals& state = globals();
  // The about call passes a different record type, so `record` stays null and DoAbout must not use
  // it.
  if (selector == filterSelectorAbout) {
    state.record = nullptr;
    state.basicSuite = static_cast<FilterAboutRecord*>(record)->sSPBasic;
  } else {
    state.record = static_cast<FilterRecord*>(record);
    state.basicSuite = state.record->sSPBasic;
    // Older hosts may lack this block. The flag has to be set before a handler works with 32-bit
    // rectangles.
    if (state.record->bigDocumentData)
      state.record->bigDocumentData->PluginUsing32BitCoordinates = 1;
  }
  switch (selector) {
  case filterSelectorAbout:
    logLine("---> filterSelectorAbout");
    DoAbout();
    break;
  case filterSelectorParameters:
    logLine("---> filterSelectorParameters");
    DoParameters();
    break;
  case filterSelectorPrepare:
    logLine("---> filterSelectorPrepare");
    DoPrepare();
    break;
  case filterSelectorStart:
    logLine("---> filterSelectorStart");
    DoStart();
    break;
  case filterSelectorContinue:
    logLine("---> filterSelectorContinue");
    DoContinue();
    break;
  case filterSelectorFinish:
    logLine("---> filterSelectorFinish");
    DoFinish();
    break;
  default:
    break;
  }
}

} // namespace

// The one symbol the plug-in exports. Nothing thrown inside may reach the host: a failure
// becomes the interface's error code.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record,
                                                                  intptr_t* data, int16_t* result) {
  PluginGlobals& state = globals();
  state.dataSlot = data;
  state.result = result;
  const bool about = selector == filterSelectorAbout;
  // The handle procs are checked up front because creating, locking and unlocking handles all go
  // through them.
  if (!record || (!about && !static_cast<FilterRecord*>(record)->handleProcs)) {
    if (result) *result = filterErrBadParameters;
    return;
  }
  try {
    dispatch(selector, record);
  } catch (const std::bad_alloc&) {
    setResult(filterErrMemFull);
  } catch (...) {
    setResult(filterErrBadParameters);
  }
  // Also reached after an exception, so a handler that throws does not leave its handles locked.
  if (!about) {
    try {
      UnlockHandles();
    } catch (...) {
    }
  }
  // Nothing of the host's is kept past its call.
  unloadAllSuites();
  state.basicSuite = nullptr;
  state.record = nullptr;
}
