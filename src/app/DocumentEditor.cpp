// The one place the document side meets the window that implements its editor.
#include "app/DocumentEditor.h"

#include "app/QuillframeViewController.h"

namespace app {

// The caller owns the editor; only the base class shows, so the concrete window type stays
// confined here.
std::unique_ptr<DocumentEditor> DocumentEditor::create() {
  return std::make_unique<QuillframeViewController>();
}

const std::vector<std::string>& DocumentEditor::readableFileTypes() {
  // Split once, on the first call; callers share the same vector. Repeated entries such as "raw"
  // stay repeated.
  static const std::vector<std::string> types = [] {
    std::string joined = "tiff/tif/jpg/jpeg/png/bmp/nef/crw/cr2/nrw/orf/raw/rw2/ptx/ptx/3fr/erf/"
                         "raf/raw/rwl/dng/mrw/mos/arw/srf/sr2/pef/jp2/exr/psd";
    std::vector<std::string> split;
    size_t start = 0;
    for (size_t slash; (slash = joined.find('/', start)) != std::string::npos; start = slash + 1)
      split.push_back(joined.substr(start, slash - start));
    // No slash follows the last extension, so the loop leaves it over.
    split.push_back(joined.substr(start));
    return split;
  }();
  return types;
}

} // namespace app
