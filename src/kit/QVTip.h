#pragma once

#include <string>
#include <vector>

namespace kit {

// One tip of the tips window: its title, text and illustration's image name.
class QVTip {
public:
  QVTip(std::string title, std::string detailedText, std::string imageName)
      : title_(std::move(title)), detailedText_(std::move(detailedText)),
        imageName_(std::move(imageName)) {}

  const std::string& title() const { return title_; }
  const std::string& detailedText() const { return detailedText_; }
  const std::string& imageName() const { return imageName_; }

  // The application's four tips, their texts and image names looked up in the service
  // framework's bundle.
  static std::vector<QVTip> standardTips();

private:
  std::string title_;
  std::string detailedText_;
  std::string imageName_;
};

} // namespace kit
