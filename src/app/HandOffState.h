#pragma once

#include <functional>
#include <string>

namespace app {

// How the editor stands towards whoever handed it the photo: a host application in plug-in
// mode (its file to write back, whether the edit was applied), or the photo library's
// editing extension (the window hosted in the library's own, a failed open answered by the
// library). Outside both, every answer is that of a window of its own. Main thread.
class HandOffState {
public:
  // Plug-in mode: a host application started the editor on one of its files.
  bool isPluginMode() const;
  // The host let go of the edit (it quit): nothing goes back to it any more.
  void setHostEnded() { hostEnded_ = true; }
  bool hostEnded() const { return hostEnded_; }
  // Plug-in mode with a host still waiting for the edit.
  bool handsBackToHost() const { return isPluginMode() && !hostEnded_; }
  // The host's file the edit goes back to.
  std::string savePath() const;
  // Over the host's file the pixels go back in the document's own colours.
  bool returnsToHost(const std::string& path) const;
  // The window's title for a photo from `path`: the host's name for it in plug-in mode.
  std::string titleFor(const std::string& fallback) const;
  // The host asked for its looks to be applied without the window's questions.
  bool shouldProcessAutomatically() const;
  // The session ends as applied only once the edit is written back whole.
  void setApplied(bool applied) { applied_ = applied; }
  bool isApplied() const { return applied_; }
  // Tells the host the outcome: the edit applied or its file left as it came.
  void endSession() const;
  // The applied looks go to the host as one preset file, written when the session ends.
  void installPresetWriter() const;
  // The applied looks as one preset file at `path` (none when nothing was applied); false
  // when the file could not be written, with why in `reason`.
  static bool writeAppliedPresetToPath(const std::string& path, std::string* reason = nullptr);
  // Records the applied looks in the preset file the host asked for, if any; false when it
  // cannot be written, with why in `reason`.
  bool recordAppliedPreset(std::string* reason) const;

  // The photo library's editing extension: set before the window loads.
  void setHostedInExtension(bool hosted) { hostedInExtension_ = hosted; }
  bool isHostedInExtension() const { return hostedInExtension_; }
  // Answers whether the host took a failed open (otherwise the editor's alert follows).
  void setOpenFailureHandler(std::function<bool()> handler) {
    openFailureHandler_ = std::move(handler);
  }
  bool hostTakesOpenFailure() const { return openFailureHandler_ && openFailureHandler_(); }

private:
  bool applied_ = false;
  bool hostEnded_ = false;
  bool hostedInExtension_ = false;
  std::function<bool()> openFailureHandler_;
};

} // namespace app
