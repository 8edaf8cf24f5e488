#pragma once

#include "platform/graphics/NSImage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

// A sharing service of the desktop that takes pictures: it is given the items to share and
// reports whether it took them. Here the services are the share window's own, reached
// through the main window.
class QVSharingService {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  using Performer = std::function<bool(const std::vector<ImagePtr>& items)>;
  using Report = std::function<void(QVSharingService& service, bool shared)>;

  QVSharingService(std::string name, std::string title, Performer performer);

  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }
  // Hears whether the items were taken; cleared by the owner once told.
  void setDelegate(Report delegate) { delegate_ = std::move(delegate); }
  // Hands the items over; an empty list or one without a picture fails.
  void performWithItems(const std::vector<ImagePtr>& items);

private:
  std::string name_;
  std::string title_;
  Performer performer_;
  Report delegate_;
};

} // namespace app
