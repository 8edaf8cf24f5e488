#pragma once

#include "platform/imageio/RowArrival.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace imageio {

// Maps the pages of a picture being decoded from the top a few megabytes ahead of the
// decoder, on a thread of its own. A fresh page is zeroed by the system when first written,
// which on a virtual machine costs the decoder about a quarter of its time; mapped ahead,
// the decoder never waits for one. Only a window ahead of the decoded rows is mapped, and
// no further than a paced decoder may go, so that rows a writer gives back behind it keep
// memory low.
class PagesAhead {
public:
  PagesAhead(uint8_t* pixels, size_t rowBytes, const RowArrival& arrival);
  // Stops mapping and waits for the thread.
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

private:
  void mapAhead();

  uint8_t* const pixels_;
  const size_t rowBytes_;
  const RowArrival& arrival_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace imageio
