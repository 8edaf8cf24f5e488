#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Lets a view that lies over another pass the mouse on where it shows nothing of its own:
// presses, drags, releases and the wheel that reach `area` itself (not one of its children)
// go to `target` beneath it, at the same place on screen. The effect strip's band uses it
// over the canvas, so that the canvas's lower part answers while the strip is away.
class PassThroughMouseFilter : public QObject {
public:
  PassThroughMouseFilter(QWidget& area, QWidget& target);
  ~PassThroughMouseFilter() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> area_;
  QPointer<QWidget> target_;
};
