/*
 * Carries out the host's filter calls, one function per stage. DoParameters and DoPrepare see that
 * the parameter and data handles exist, DoStart does the whole edit, DoContinue asks for no more
 * area, and DoFinish records the preset in the host. The stages share the global record and
 * handles, and the preset file's path passes from DoStart to DoFinish in the data handle. Failures
 * travel through the current result rather than return values.
 */
#include "plugins/filter/FilterSelectors.h"

#include "plugins/filter/AboutBox.h"
#include "plugins/filter/HandOffFolder.h"
#include "plugins/filter/HostImageTransfer.h"
#include "plugins/filter/MacRomanText.h"
#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/PluginHandles.h"
#include "plugins/filter/QVFilterController_40DCDDC87662488997C2D43F10BC1BA4.h"
#include "plugins/filter/RectAccess.h"
#include "plugins/filter/ScriptPreset.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int16_t kAboutDialogId = 16000;

bool handlesExist() {
  const intptr_t* slot = globals().dataSlot;
  return globals().record->parameters && slot && *slot;
}

void createMissingHandles() {
  if (!globals().record->parameters) CreateParametersHandle();
  if (globals().dataSlot && !*globals().dataSlot) CreateDataHandle();
}

void lockAndInitialise() {
  // Creating the handles may have left an error; nothing is locked or initialised then.
  if (currentResult() != 0) return;
  if (!LockHandles()) return;
  InitParameters();
  InitData();
}

// A host without property routines, or one that fails the query, counts as not playing.
bool actionIsPlaying() {
  FilterRecord* record = globals().record;
  if (!record->propertyProcs || !record->propertyProcs->getPropertyProc) return false;
  intptr_t value = 0;
  return record->propertyProcs->getPropertyProc(
             filterPropertySignature, filterPropertyPlayingAction, 0, &value, nullptr) == 0 &&
         value != 0;
}

// The document's title, which the host gives as Mac OS Roman text, or nothing when it has
// none.
std::optional<std::string> documentTitle() {
  FilterRecord* record = globals().record;
  if (!record->propertyProcs || !record->propertyProcs->getPropertyProc) return std::nullopt;
  FilterHandle handle = nullptr;
  if (record->propertyProcs->getPropertyProc(filterPropertySignature, filterPropertyTitle, 0,
                                             nullptr, &handle) != 0 ||
      !handle)
    return std::nullopt;
  // From here the handle must be disposed of, whatever its size and whether or not it locks. The
  // text is converted while it is locked, since the bytes are not to be used after the unlock.
  FilterHandleProcs* procs = record->handleProcs;
  const int32_t size = procs->getSizeProc(handle);
  std::string title;
  if (size > 0) {
    if (const auto* bytes = static_cast<const char*>(procs->lockProc(handle, false))) {
      title = macRomanToUtf8(bytes, size_t(size));
      procs->unlockProc(handle);
    }
  }
  procs->disposeProc(handle);
  if (title.empty()) return std::nullopt;
  return title;
}

void storePresetPath(const std::string& path) {
  char* slot = globals().data->presetPath;
  // Clearing first leaves no tail of a longer earlier path. A path that does not fit with a
  // closing zero is not stored, and the slot reads back as empty.
  std::memset(slot, 0, kPresetPathCapacity);
  if (path.size() < size_t(kPresetPathCapacity)) std::memcpy(slot, path.data(), path.size());
}

std::string storedPresetPath() {
  const char* slot = globals().data->presetPath;
  // The length is bounded by the capacity, so reading stops inside the slot even without a closing
  // zero.
  return std::string(slot, strnlen(slot, kPresetPathCapacity));
}

// A Start that fails gets no Finish: its preset file goes now.
void dropPresetFile() {
  const std::string path = storedPresetPath();
  if (!path.empty()) unlink(path.c_str());
  storePresetPath({});
}

} // namespace

void DoAbout() {
  ShowAbout(kAboutDialogId);
}

void DoParameters() {
  createMissingHandles();
  lockAndInitialise();
}

void DoPrepare() {
  FilterRecord* record = globals().record;
  // Handles that already exist are just locked, so the values in them are not initialised again.
  if (handlesExist()) {
    LockHandles();
  } else {
    createMissingHandles();
    lockAndInitialise();
  }
  record->bufferSpace = 0;
  const FilterRect32 filter = GetFilterRect();
  const int64_t height = std::min<int64_t>(filter.bottom - filter.top, kTileSide);
  const int64_t width = std::min<int64_t>(filter.right - filter.left, kTileSide);
  const int64_t planes = record->planes + (record->maskData ? 1 : 0);
  // An area 100 by 50 with 3 planes and a mask needs 100 * 50 * 4 * 2 = 40000, if both sides are
  // within kTileSide. Larger sides count as one tile, and maxSpace is lowered to this figure but
  // never raised.
  const int64_t need = std::max<int64_t>(0, height * width * planes * 2);
  if (record->maxSpace > need) record->maxSpace = int32_t(need);
}

void DoStart() {
  // The stored preset path lives in the data handle, so the lock must come before any use of it.
  if (!LockHandles()) return;
  const bool playing = actionIsPlaying();
  std::optional<std::vector<uint8_t>> preset;
  bool showDialog = true;
  ReadScriptPreset(&preset, &showDialog);
  const std::optional<std::string> title = documentTitle();

  std::vector<uint8_t> alpha;
  std::optional<HostImage> image = CreateImage(&alpha);
  if (!image) return;
  const std::string presetPath = GetTempPresetPath();
  storePresetPath(presetPath);
  // The recorded preset is written out when an action plays or no dialog is wanted; otherwise the
  // path is handed over without this file being written.
  if (preset && (playing || !showDialog) && !presetPath.empty())
    writeFileAtomically(presetPath, *preset);

  std::optional<ReturnedImage> result = CreateFilteredImage(*image, presetPath, showDialog, title);
  // No image and no error means the user gave up; an error already set is kept.
  if (!result && currentResult() == 0) setResult(filterErrUserCanceled);
  // The image must be fitted to the original's size and profile before its pixels go back to the
  // host.
  if (result &&
      FitReturnedImage(*result, image->width, image->height, image->iccProfile, showDialog))
    UpdateImage(*result, alpha);
  if (currentResult() != 0) dropPresetFile();
}

// DoStart has already handled the whole image, so all three rectangles are emptied to request
// nothing further.
void DoContinue() {
  SetInRect(0, 0, 0, 0);
  SetOutRect(0, 0, 0, 0);
  SetMaskRect(0, 0, 0, 0);
}

void DoFinish() {
  if (!LockHandles()) return;
  const std::string path = storedPresetPath();
  if (path.empty()) return;
  std::vector<uint8_t> preset;
  // When no preset file can be read, nothing is recorded, but the path is still removed and
  // cleared.
  if (readWholeFile(path, &preset)) WriteScriptPreset(preset);
  // Recorded in the host (or not there at all): the file has served its purpose.
  unlink(path.c_str());
  // Cleared so that a later call does not take the removed file for a current one.
  storePresetPath({});
}

} // namespace quorvel
