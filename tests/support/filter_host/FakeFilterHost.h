#pragma once

#include "platform/hosts/FilterPluginInterface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace filterhost {

// A host document: planes of samples in the host's ranges (0-255 at 8 bits, 0-32768 at 16),
// an optional selection (one byte a pixel, 0 = not selected) and colour profile.
struct Document {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8; // bits per sample: 8 or 16
  int16_t mode = filterModeRGBColor;
  std::vector<std::vector<uint16_t>> planes; // planes[p][y * width + x]
  std::vector<uint8_t> selection;            // empty: the whole document
  std::vector<uint8_t> iccProfile;
  std::string title;

  static Document filled(int32_t width, int32_t height, int32_t depth, int32_t planeCount);
  uint16_t& at(int32_t plane, int32_t x, int32_t y) {
    return planes[size_t(plane)][size_t(y) * size_t(width) + size_t(x)];
  }
};

// How the host runs the filter: from the menu (no action) or while playing a recorded action.
struct RunOptions {
  bool playingAction = false;
  int16_t playInfo = filterDialogDisplay;
  std::optional<std::vector<uint8_t>> recordedPreset; // the action's 'qvpr' value
  bool bigDocument = true;
  int16_t tileSide = 128;
  bool answersPlayingProperty = true;
  // Hostile hosts. Short of memory, a host hands out no more per advanceState than the
  // space the plug-in declared in Prepare (or than `bufferLimit` bytes, when set): a larger
  // request gets only the rows that fit, and the rectangles say so.
  bool holdsToDeclaredSpace = false;
  int64_t bufferLimit = 0;
};

struct RunReport {
  int16_t result = 0;
  std::vector<int16_t> selectors;                     // in the order they were called
  std::optional<std::vector<uint8_t>> recordedPreset; // what Finish recorded, if anything
  int progressCalls = 0;
  int advanceCalls = 0;
};

// Loads a filter plug-in with dlopen and drives it as an image editor does: Parameters
// (when the dialog shows), Prepare, Start, Continue until it asks for nothing, Finish.
// Handles are filled with garbage when made, as real hosts do, and counted, so a leak shows.
class FakeFilterHost {
public:
  FakeFilterHost();
  ~FakeFilterHost();
  FakeFilterHost(const FakeFilterHost&) = delete;
  FakeFilterHost& operator=(const FakeFilterHost&) = delete;

  bool load(const std::string& pluginPath, std::string* error);
  RunReport run(Document& document, const RunOptions& options);
  // Fills the record for `document` as run() does, without calling the plug-in.
  void setUp(Document& document, const RunOptions& options);
  FilterRecord& record();
  int16_t about(bool withSuites);
  int16_t callSelector(int16_t selector, Document& document);

  // Handles made by the host's procs and not disposed of, besides the plug-in's two.
  int liveHandles() const;
  // The plug-in's data slot and parameters survive between runs, as in a real host.
  void forgetPluginState();

  struct State; // the host's side of the interface, shared with its C callbacks

private:
  State* state_;
};

} // namespace filterhost
