#pragma once

namespace app {

class FilterToolbarViewController;

// What the effect parameter panel asks of its owner (the main window controller). Every
// call names the panel that sent it.
class FilterToolbarViewControllerDelegate {
public:
  virtual ~FilterToolbarViewControllerDelegate() = default;

  // Apply was clicked; Apply and Cancel are already disabled.
  virtual void applyButtonDidClick(FilterToolbarViewController& toolbar) = 0;
  // A slider moved and its parameter already holds the new value.
  virtual void slidersDidChange(FilterToolbarViewController& toolbar) = 0;
  // Sent inside the collapse or expand animation group.
  virtual void smallSizeClick(FilterToolbarViewController& toolbar) = 0;
  // Cancel was clicked; Apply and Cancel are already disabled.
  virtual void cancelButtonDidClick(FilterToolbarViewController& toolbar) = 0;
  virtual void drawButtonDidClick(FilterToolbarViewController& toolbar) = 0;
  // The effect manager already knows whether the mask is hidden.
  virtual void hideMaskButtonDidClick(FilterToolbarViewController& toolbar) = 0;
  // The remove-frame button.
  virtual void frameButtonClick(FilterToolbarViewController& toolbar) = 0;
};

} // namespace app
