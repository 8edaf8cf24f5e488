#pragma once

#include <memory>
#include <string>
#include <vector>

namespace appkit {
class View;
}

namespace app {

// What the export options view needs of the Save As panel that shows it. The saving code
// supplies the panel; the panel keeps the file name's extension in step with the allowed
// type. The view holds the panel weakly (through `lifetime`), so either may go first.
class QVExportSavePanel {
public:
  virtual ~QVExportSavePanel() = default;

  // The view shown under the panel's file browser (not owned by the caller afterwards
  // unless the panel says so; the view stays valid while the panel shows it).
  virtual void setAccessoryView(appkit::View* view) = 0;
  virtual void setCanSelectHiddenExtension(bool canSelect) = 0;
  // Type identifiers ("public.jpeg", ...) the file may be saved as.
  virtual void setAllowedFileTypes(const std::vector<std::string>& types) = 0;

  std::weak_ptr<const void> lifetime() const { return alive_; }

private:
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

} // namespace app
