/*
 * Runs a caller-supplied function on a list of pictures and passes its verdict, or false for an
 * unusable list, to the delegate, if one is set.
 */
#include "app/QVSharingService.h"

#include <algorithm>

namespace app {

QVSharingService::QVSharingService(std::string name, std::string title, Performer performer)
    : name_(std::move(name)), title_(std::move(title)), performer_(std::move(performer)) {}

void QVSharingService::performWithItems(const std::vector<ImagePtr>& items) {
  // all_of is true for an empty list, so emptiness is tested separately.
  const bool usable =
      !items.empty() &&
      std::all_of(items.begin(), items.end(), [](const ImagePtr& item) { return bool(item); });
  const bool shared = usable && performer_ && performer_(items);
  // The report may clear the delegate: call a copy.
  if (Report report = delegate_) report(*this, shared);
}

} // namespace app
