/*
 * Stores the settings a tracking area was made with, holding its owner weakly.
 */
#include "platform/appkit/TrackingArea.h"

#include "platform/appkit/View.h"

namespace appkit {

TrackingArea::TrackingArea(const Rect& rect, unsigned options, View* owner, void* userInfo)
    : rect_(rect), options_(options), owner_(owner), userInfo_(userInfo) {}

} // namespace appkit
