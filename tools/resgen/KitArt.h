#pragma once

#include "ResourceJobs.h"

#include <vector>

// The interface kit's control skins and window art, by family. Each family appends the
// jobs that write its bundle images.
namespace KitArt {
void appendControlArt(std::vector<ResourceJob>& jobs);    // sliders, buttons, backgrounds, progress
void appendListArt(std::vector<ResourceJob>& jobs);       // strip table, pop-over list, scrollers
void appendDialogArt(std::vector<ResourceJob>& jobs);     // panels, dialogs, text views
void appendWindowArt(std::vector<ResourceJob>& jobs);     // tips, welcome, review windows
void appendCanvasArt(std::vector<ResourceJob>& jobs);     // canvas cursors, drawing toolbar
void appendMainWindowArt(std::vector<ResourceJob>& jobs); // top bar, tool tabs, backgrounds
void appendPanelArt(std::vector<ResourceJob>& jobs); // browser and adjustment tabs, panel icons
void appendSharingArt(std::vector<ResourceJob>& jobs); // share window service tiles
} // namespace KitArt
