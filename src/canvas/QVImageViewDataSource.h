#pragma once

// Answers the canvas's questions about the panels around it (the effect browser).
class QVImageViewDataSource {
public:
  virtual ~QVImageViewDataSource() = default;
  // Height in points of the bottom content panel.
  virtual long appButtomContentViewHeight() = 0;
  // Whether the current effect takes a centre point.
  virtual bool needsToShowCrosshairCursor() = 0;
};
