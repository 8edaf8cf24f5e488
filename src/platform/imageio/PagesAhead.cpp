#include "platform/imageio/PagesAhead.h"

#include "platform/graphics/LargePages.h"

#include <algorithm>

namespace imageio {
namespace {

constexpr size_t kStep = size_t(4) << 20;    // mapped at a time
constexpr size_t kWindow = size_t(16) << 20; // ahead of the decoded rows at most

} // namespace

PagesAhead::PagesAhead(uint8_t* pixels, size_t rowBytes, const RowArrival& arrival)
    : pixels_(pixels), rowBytes_(rowBytes), arrival_(arrival) {
  if (pixels_ && rowBytes_ > 0 && size_t(arrival_.height()) * rowBytes_ > kWindow)
    thread_ = std::thread([this] { mapAhead(); });
}

PagesAhead::~PagesAhead() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PagesAhead::mapAhead() {
  const size_t total = size_t(arrival_.height()) * rowBytes_;
  const size_t windowRows = kWindow / rowBytes_;
  for (size_t offset = 0; offset < total && !stop_; offset += kStep) {
    const int firstRow = int(offset / rowBytes_);
    // Not too far ahead; and where the decoder is there already, it has mapped the pages.
    if (!arrival_.waitFor(int(std::max<size_t>(size_t(firstRow), windowRows) - windowRows))) return;
    // Nor beyond the rows a paced decoder may decode yet: a reader slower than the decoder
    // would find those pages held for nothing.
    while (!stop_ && firstRow >= arrival_.rowsWanted() && arrival_.rows() <= firstRow)
      if (!arrival_.waitFor(arrival_.rows() + 1)) return;
    if (stop_ || arrival_.rows() > firstRow) continue;
    graphics::populateLargePages(pixels_ + offset, std::min(kStep, total - offset));
  }
}

} // namespace imageio
