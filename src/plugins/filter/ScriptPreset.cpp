/*
 * Moves preset bytes between the host's action descriptor and a byte vector through the host's
 * callback tables, and makes paths for preset files. Reading and writing both carry the bytes in a
 * host handle, stored as an alias value under the same key, so one can read back what the other
 * wrote. Both return 0 when the host gives no descriptor support.
 */
#include "plugins/filter/ScriptPreset.h"

#include "plugins/filter/HandOffFolder.h"
#include "plugins/filter/PluginGlobals.h"

#include <cstring>

namespace quorvel {

// With nothing to play back it returns 0, leaves *preset untouched and keeps *showDialog true.
int16_t ReadScriptPreset(std::optional<std::vector<uint8_t>>* preset, bool* showDialog) {
  *showDialog = true;
  FilterRecord* record = globals().record;
  FilterDescriptorParameters* parameters = record->descriptorParameters;
  if (!parameters || !parameters->readDescriptorProcs || !parameters->descriptor) return 0;
  FilterReadDescriptorProcs* procs = parameters->readDescriptorProcs;
  FilterHandleProcs* handles = record->handleProcs;
  int16_t error = 0;
  const FourCharCode keys[] = {filterPresetKey, 0};
  if (FilterReadToken token = procs->openReadDescriptorProc(parameters->descriptor, keys)) {
    FourCharCode key = 0;
    FourCharCode type = 0;
    int32_t flags = 0;
    while (error == 0 && procs->getKeyProc(token, &key, &type, &flags)) {
      if (key != filterPresetKey) {
        error = filterErrBadKey;
        continue;
      }
      FilterHandle alias = nullptr;
      if (procs->getAliasProc(token, &alias) == 0 && alias) {
        const int32_t size = handles->getSizeProc(alias);
        // The bytes are copied while the handle is locked, because it is disposed of right after.
        if (auto* bytes = static_cast<const uint8_t*>(handles->lockProc(alias, true));
            bytes && size > 0) {
          *preset = std::vector<uint8_t>(bytes, bytes + size);
        }
        handles->unlockProc(alias);
        handles->disposeProc(alias);
      }
    }
    error = procs->closeReadDescriptorProc(token);
    if (parameters->disposeDescriptorProc)
      parameters->disposeDescriptorProc(parameters->descriptor);
    // Cleared so that nobody uses the disposed descriptor; a second read then takes the early
    // return and yields no preset.
    parameters->descriptor = nullptr;
  }
  *showDialog = parameters->playInfo == filterDialogDisplay;
  return error;
}

int16_t WriteScriptPreset(const std::vector<uint8_t>& preset) {
  FilterRecord* record = globals().record;
  FilterDescriptorParameters* parameters = record->descriptorParameters;
  if (!parameters || !parameters->writeDescriptorProcs) return 0;
  FilterWriteDescriptorProcs* procs = parameters->writeDescriptorProcs;
  FilterHandleProcs* handles = record->handleProcs;
  FilterWriteToken token = procs->openWriteDescriptorProc();
  if (!token) return filterErrCantOpenToken;
  FilterHandle alias = handles->newProc(int32_t(preset.size()));
  // Stands unless the handle is both allocated and locked; putAliasProc then replaces it with its
  // own result.
  int16_t error = filterErrMemFull;
  if (alias) {
    if (void* bytes = handles->lockProc(alias, true)) {
      if (!preset.empty()) std::memcpy(bytes, preset.data(), preset.size());
      handles->unlockProc(alias);
      error = procs->putAliasProc(token, filterPresetKey, alias);
    }
  }
  // The old descriptor must go before the token is closed, since closing stores the new one in the
  // same field; in the other order the new one would be disposed of.
  if (parameters->descriptor && parameters->disposeDescriptorProc)
    parameters->disposeDescriptorProc(parameters->descriptor);
  parameters->descriptor = nullptr;
  procs->closeWriteDescriptorProc(token, &parameters->descriptor);
  parameters->recordInfo = filterRecordDialogOptional;
  if (alias) handles->disposeProc(alias);
  return error;
}

std::string GetTempPresetPath() {
  const std::string uuid = newUuidString();
  const std::string folder = HandOffFolder::path();
  // Without a folder the joined path would point into the root directory, so an empty string
  // reports the failure instead.
  if (uuid.empty() || folder.empty()) return {};
  return folder + "/" + uuid + ".vxp";
}

} // namespace quorvel
