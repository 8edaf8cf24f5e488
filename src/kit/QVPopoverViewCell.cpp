/*
 * Builds one list row as a small tree of views and switches its look between plain and
 * highlighted, with or without a check mark. Highlight and check are separate states that meet in
 * the choice of the check image, so select, deselect and setChecked each consult the other state.
 * The cell owns the tree until drawWithFrame puts it into a list; from then on the list destroys
 * it, and the guarded content view pointer turns null when that happens.
 */
#include "kit/QVPopoverViewCell.h"

#include "kit/LXView.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/QtBridge.h"

#include <QFontMetricsF>

#include <cmath>

namespace kit {

using appkit::Rect;

namespace {

// The row's text on one line, indented on its first (only) line and cut short with an
// ellipsis when it does not fit.
class RowTextField : public appkit::View {
public:
  RowTextField(const Rect& frame, double indent) : View(frame), indent_(indent) {}

  void show(const std::string& text, const appkit::Font& font, const appkit::Color& color) {
    text_ = text;
    font_ = font;
    color_ = color;
    setNeedsDisplay();
  }
  const appkit::Color& color() const { return color_; }

  void drawRect(const Rect&, appkit::GraphicsContext& context) override {
    // The indent comes off the width before the text is cut: a field 120 wide with indent 20
    // leaves 100 for the text. The full text stays in text_, so each draw cuts it afresh for the
    // current width.
    const double width = std::max(0.0, bounds().size.width - indent_);
    const QFontMetricsF metrics(appkit::toQFont(font_));
    const std::string shown =
        metrics.elidedText(QString::fromStdString(text_), Qt::ElideRight, width).toStdString();
    context.drawString(shown, Rect(indent_, 0, width, bounds().size.height), font_, color_,
                       appkit::TextAlignment::Left, false);
  }

private:
  double indent_;
  std::string text_;
  appkit::Font font_;
  appkit::Color color_ = appkit::Color::white();
};

appkit::Font fontOf(const QVPopoverViewCell::Attributes& attributes) {
  return attributes.font.value_or(appkit::Font::fontWithName("Helvetica", 13));
}

} // namespace

QVPopoverViewCell::QVPopoverViewCell(const std::string& categoryName, Attributes attributes,
                                     appkit::Size size)
    : name_(categoryName), attributes_(std::move(attributes)), size_(size) {
  const double w = size.width, h = size.height;
  // Reads the members, because the attributes parameter has already been moved from. Truncation
  // keeps the text on whole points: a row 24 high with text 15 high gives (24 - 15) * 0.5 = 4.5,
  // so y0 is 4.
  const double textHeight = std::trunc(fontOf(attributes_).sizeOfString(name_).height);
  const double y0 = std::trunc((h - textHeight) * 0.5);

  contentView_ = new appkit::View(Rect(0, 0, w, h));
  backgroundView_ = new LXView(Rect(0, 0, w, h));
  backgroundView_->setBackgroundColor(backgroundColor());
  auto* field = new RowTextField(Rect(0, y0, w, textHeight), attributes_.firstLineHeadIndent);
  nameField_ = field;
  // The mark spans x = 5 to 16 and so ends before the text at the default indent of 20.
  imageView_ = new appkit::ImageView(Rect(5, y0 + 1, 11, textHeight));
  bottomSeparator_ = new LXView(Rect(0, 0, w, 2));
  bottomSeparator_->setBackgroundColor(std::nullopt);

  // Later subviews lie on top, so the background has to go in first or it would cover the text and
  // the mark.
  contentView_->addSubview(backgroundView_);
  contentView_->addSubview(field);
  contentView_->addSubview(imageView_);
  contentView_->addSubview(bottomSeparator_);
  field->show(name_, fontOf(attributes_), attributes_.foregroundColor);
}

// A row that was never placed still owns its views, and deleting the content view takes its
// children along.
QVPopoverViewCell::~QVPopoverViewCell() {
  // Once the list has taken the content view, the list destroys it.
  if (contentView_ && !contentView_->parentWidget()) delete contentView_.data();
}

// The copy starts unhighlighted, unchecked and outside any list, whatever the state of this cell.
std::unique_ptr<QVPopoverViewCell> QVPopoverViewCell::copy() const {
  return std::make_unique<QVPopoverViewCell>(name_, attributes_, size_);
}

void QVPopoverViewCell::showName(const appkit::Color& color) {
  // The cast holds because the constructor alone sets nameField_, and to a RowTextField.
  static_cast<RowTextField*>(nameField_)->show(name_, fontOf(attributes_), color);
}

appkit::Color QVPopoverViewCell::textColor() const {
  return static_cast<const RowTextField*>(nameField_)->color();
}

void QVPopoverViewCell::showCheck(const char* imageName) {
  imageView_->setImage(imageName ? appkit::imageNamed(imageName) : nullptr);
}

void QVPopoverViewCell::select() {
  selected_ = true;
  if (checked_) showCheck(kCheckOnHighlightImage);
  showName(appkit::Color::black());
  backgroundView_->setBackgroundColor(highlightColor());
}

void QVPopoverViewCell::deselect() {
  selected_ = false;
  if (checked_) showCheck(kCheckImage);
  showName(appkit::Color::white());
  backgroundView_->setBackgroundColor(backgroundColor());
}

void QVPopoverViewCell::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // The highlight decides the image, so a row checked while highlighted gets the right mark at
  // once; unchecking passes null, which clears it.
  showCheck(checked ? (selected_ ? kCheckOnHighlightImage : kCheckImage) : nullptr);
}

void QVPopoverViewCell::drawWithFrame(const Rect& frame, appkit::View& view) {
  if (!contentView_) return;
  // The list calls this on each layout; only the first call moves the view in, later ones just set
  // its frame.
  if (contentView_->superview() != &view) {
    // Rows are pictures: clicks and moves belong to the list under them.
    contentView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    view.addSubview(contentView_);
  }
  contentView_->setFrame(frame);
}

} // namespace kit
