#pragma once

#include "platform/appkit/Font.h"
#include "platform/appkit/View.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace appkit {
class ImageView;
}

namespace kit {

class LXView;

// One row of a pop-over list: a content view holding the row's background, its text, the
// check mark of the current choice and a strip for a separator line. The row is highlighted
// (orange, black text) while the mouse is over it. The list places the content view on the
// row's frame when it draws the row and owns it from then on. Main thread only.
class QVPopoverViewCell {
public:
  static constexpr const char* kCheckOnHighlightImage = "check_y";
  static constexpr const char* kCheckImage = "check_b";

  // How the row's text is set.
  struct Attributes {
    std::optional<appkit::Font> font; // "Helvetica" 13 when missing
    appkit::Color foregroundColor = appkit::Color::white();
    double firstLineHeadIndent = 20; // room for the check mark
  };

  static appkit::Color backgroundColor() { return {0.19, 0.19, 0.19, 1.0}; }
  static appkit::Color highlightColor() { return {1.0, 0.73, 0.12, 1.0}; }

  QVPopoverViewCell(const std::string& categoryName, Attributes attributes, appkit::Size size);
  ~QVPopoverViewCell();
  QVPopoverViewCell(const QVPopoverViewCell&) = delete;
  QVPopoverViewCell& operator=(const QVPopoverViewCell&) = delete;
  // A new cell with the same text, attributes and content size.
  std::unique_ptr<QVPopoverViewCell> copy() const;

  appkit::View* contentView() const { return contentView_; }
  LXView* backgroundView() const { return backgroundView_; }
  LXView* bottomSeparator() const { return bottomSeparator_; }
  appkit::ImageView* checkImageView() const { return imageView_; }

  void select();
  void deselect();
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  bool isChecked() const { return checked_; }
  void setChecked(bool checked);

  const std::string& categoryName() const { return name_; }
  // The text's colour now (white, black while highlighted).
  appkit::Color textColor() const;

  // Puts the content view into `view` the first time, and on `frame` every time.
  void drawWithFrame(const appkit::Rect& frame, appkit::View& view);

private:
  void showName(const appkit::Color& color);
  void showCheck(const char* imageName);

  std::string name_;
  Attributes attributes_;
  appkit::Size size_;
  QPointer<appkit::View> contentView_;
  LXView* backgroundView_ = nullptr;
  appkit::View* nameField_ = nullptr;
  appkit::ImageView* imageView_ = nullptr;
  LXView* bottomSeparator_ = nullptr;
  bool checked_ = false;
  bool selected_ = false;
};

} // namespace kit
