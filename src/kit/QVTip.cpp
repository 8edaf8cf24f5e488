/*
 * Builds the fixed list of tips by passing each title, text and image name through the service
 * bundle's string lookup.
 */
#include "kit/QVTip.h"

#include "platform/services/ServicesBundle.h"

namespace kit {

std::vector<QVTip> QVTip::standardTips() {
  struct Keys {
    const char* title;
    const char* text;
    const char* image;
  };
  // The English strings are themselves the lookup keys, so editing one, even a line break inside
  // it, also changes the key it is looked up by.
  static const Keys keys[] = {
      {"Effects",
       "Pick from over 170 high-quality\neffects & filters that can turn\nyour images into "
       "almost\neverything: 3-D, vintage, pencil\nsketches, Holywood and more.",
       "Screen1"},
      {"Smart Brush",
       "Use smart brush for selective\nediting. Customize the\nsoftness, opacity & the "
       "amount\nof masking for the best & most\nprecise results.",
       "Screen2"},
      {"Filters",
       "Experiment with lot's of\nOption: you can mix multiple\nlayers, draw with effects, "
       "add\nframes and borders, and even\nadjust every filter.",
       "Screen3"},
      {"Frames",
       "Dozens of hand-crafted frames\nto add more style to your\nphotos. You have a choice "
       "of\nclassic borders or analog\nframes with adjustable width.",
       "Screen4"},
  };
  const services::ServicesBundle& bundle = services::qvServicesBundle();
  std::vector<QVTip> tips;
  // The lookups run again on each call, and the tips keep the table's order. Image names go
  // through them too, so a translation can name its own illustration.
  for (const Keys& k : keys)
    tips.emplace_back(bundle.localizedStringForKey(k.title), bundle.localizedStringForKey(k.text),
                      bundle.localizedStringForKey(k.image));
  return tips;
}

} // namespace kit
