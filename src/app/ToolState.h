#pragma once

#include "app/PainterSession.h"

#include <memory>

class PP_SuperFilter;

namespace app {

// Where the window's tools stand: the tool in use and the one a running switch goes to, the
// adjustments not yet applied, the rotate tool's rapid clicks, the painter's way in, and the
// small flags the tool panels leave behind. Tool numbers are the window controller's.
// Main thread.
class ToolState {
public:
  ToolState();
  ToolState(const ToolState&) = delete;
  ToolState& operator=(const ToolState&) = delete;
  ~ToolState();

  int tool() const { return tool_; }
  void setTool(int tool) { tool_ = tool; }
  // The tool a running switch goes to.
  int tempTool() const { return tempTool_; }
  void setTempTool(int tool) { tempTool_ = tool; }
  // An apply just ended in the effects tool: the switch back keeps the strip as it is.
  bool isAfterApplyingEffect() const { return afterApplyingEffect_; }
  void setAfterApplyingEffect(bool after) { afterApplyingEffect_ = after; }

  // ---- adjustments -------------------------------------------------------------------------
  // The window's one adjustments effect, made on the first visit with its catalogue index.
  PP_SuperFilter* superFilter() const { return superFilter_.get(); }
  PP_SuperFilter& superFilterMadeAt(int index);
  bool isSuperFilterAtDefaults() const;
  void restoreSuperFilterDefaults();
  void setSuperFilterLaunching(bool launching) { superFilterLaunching_ = launching; }
  // Whether the mask is shown over the effect's preview.
  bool isShowingMask() const { return showingMask_; }
  void setShowingMask(bool showing) { showingMask_ = showing; }

  // ---- rotate and crop ---------------------------------------------------------------------
  // Rapid clicks on the rotate buttons turn by more degrees each.
  int rotationSpeed() const { return rotationSpeed_; }
  void countRotateClick() { ++rotationSpeed_; }
  void resetRotationSpeed() { rotationSpeed_ = 0; }
  int degreesForCurrentSpeed() const { return degreesForSpeed(rotationSpeed_); }
  static int degreesForSpeed(int rapidClicks);
  void setCropProportionsPopupActive(bool active) { cropProportionsPopupActive_ = active; }

  // ---- mask painter ------------------------------------------------------------------------
  PainterSession& painter() { return painter_; }
  const PainterSession& painter() const { return painter_; }

private:
  int tool_ = 0;
  int tempTool_ = 0;
  bool afterApplyingEffect_ = false;
  std::unique_ptr<PP_SuperFilter> superFilter_;
  bool superFilterLaunching_ = false;
  bool showingMask_ = false;
  int rotationSpeed_ = 0;
  bool cropProportionsPopupActive_ = false;
  PainterSession painter_;
};

} // namespace app
