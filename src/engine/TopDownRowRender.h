#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PostProcess;

// A full-size run of a look over a picture that nothing reads afterwards and whose rows are
// still arriving from the top, for a look that renders such a picture over itself a few rows
// at a time (PostProcess::beginReadOnceImageFromTop): each row asked for is rendered, with
// every row above it not yet rendered, once the rows it reads have come.
class TopDownRowRender {
public:
  // Says whether rows 0 .. n - 1 of the picture have come, waiting for them; false when
  // they never will.
  using SourceRows = std::function<bool(int n)>;

  // Starts the run over `pixels` (XRGB8, rows tightly packed), which stay the caller's.
  // Null where the look cannot render so.
  static std::unique_ptr<TopDownRowRender> begin(PostProcess& look, uint8_t* pixels, int width,
                                                 int height);
  // Ends the run; the look lets go of the picture.
  ~TopDownRowRender();
  TopDownRowRender(const TopDownRowRender&) = delete;
  TopDownRowRender& operator=(const TopDownRowRender&) = delete;

  // Renders through row y, waiting through `sourceRows` for the rows it reads; false when
  // they will not come. Any thread, one at a time.
  bool renderRow(int y, const SourceRows& sourceRows);

private:
  explicit TopDownRowRender(PostProcess& look) : look_(look) {}

  PostProcess& look_;
  std::mutex rendering_;
};
