#pragma once

#include "app/QVExportSavePanel.h"
#include "kit/QVSlider.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Value.h"

#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;

namespace app {

// The accessory view of the Save As panel: a pop-up of the file types we can write, and
// per type a page of options (quality for JPEG and JPEG 2000, compression and bit depth
// for TIFF). It remembers the chosen type between runs and hands the saving code the type
// identifier and the property dictionary for the image destination. The metadata it is
// given is never changed: the properties are its own copy.
class QVExportOptionsView : public appkit::View {
public:
  static constexpr const char* kPreviousExportImageTypeKey = "PreviousExportImageTypeKey";
  static constexpr const char* kImagePropertyTIFFDictionary = "{TIFF}";
  static constexpr const char* kImagePropertyTIFFCompression = "Compression";
  static constexpr const char* kImagePropertyDepth = "Depth";
  // The string table that may rename the types shown in the pop-up.
  static constexpr const char* kTypeNamesTable = "CGImageSource";
  static constexpr double kDefaultQuality = 0.85;
  static constexpr double kWidth = 440;
  static constexpr double kHeight = 96;

  enum Page : int { NoOptionsPage = 0, QualityPage = 1, TIFFOptionsPage = 2 };
  struct CompressionItem {
    const char* title;
    int tag; // the TIFF compression code
  };
  static const std::array<CompressionItem, 3> kCompressionItems;
  static constexpr int kDefaultCompressionIndex = 1;

  explicit QVExportOptionsView(const appkit::Rect& frame = {});
  ~QVExportOptionsView() override;

  // Builds the view and sets it up (depth 0 chooses 16 bits for TIFF).
  static std::unique_ptr<QVExportOptionsView>
  exportOptionsViewWithMetadata(const foundation::Value& metadata, const std::string& saveType,
                                int depth);
  // An empty type means the one chosen last.
  void initializeWithMetadata(const foundation::Value& metadata, const std::string& type,
                              int depth);

  // The type identifiers we can write, in the pop-up's order, and their names as shown.
  static std::vector<std::string> saveTypes();
  static std::vector<std::string> readableSaveTypes();

  const foundation::Value& metadata() const { return metadata_; }
  const std::string& type() const { return type_; }
  // Built on first use from the metadata; every read brings "Depth" up to date.
  const foundation::Value& imageProperties();
  void setImageProperties(foundation::Value properties);
  bool showsDepthsSelection() const { return showsDepthsSelection_; }
  void setShowsDepthsSelection(bool shows);
  // 16 for TIFF with 16 bits chosen and for JPEG 2000, else 8.
  int depth() const;

  // Becomes the panel's accessory view; the panel then allows only the chosen type.
  void addViewToSavePanel(QVExportSavePanel& panel);

  // Chooses a type we can write as if picked in the pop-up.
  void selectType(const std::string& type);

  // ---- actions ---------------------------------------------------------------------------
  void typeDidChange();
  void compressionDidChange();
  void qualityDidChange();

  // ---- outlets ---------------------------------------------------------------------------
  QComboBox* popUpButton() const { return popUpButton_; }
  // The options page shown (Page).
  int selectedPage() const { return selectedPage_; }
  appkit::View* pageView(int page) const;
  kit::QVSlider* qualitySlider() const { return qualitySlider_; }
  QComboBox* compressionPopUpButton() const { return compressionPopUpButton_; }
  QComboBox* depthPopUpButton() const { return depthPopUpButton_; }
  appkit::View* depthPopUpView() const { return depthPopUpView_; }
  appkit::TextField* depthTextField() const { return depthTextField_; }

private:
  void build();
  appkit::View* addPage();
  QComboBox* addPopUp(appkit::View& parent, const appkit::Rect& frame,
                      QPointer<appkit::View>* container = nullptr);
  void selectPage(int page);
  void storeType();
  foundation::Value& properties();
  foundation::Value& tiffDictionary();
  void allowOnlyCurrentType();

  foundation::Value metadata_;
  std::string type_;
  std::optional<foundation::Value> imageProperties_;
  bool showsDepthsSelection_ = true;
  int selectedPage_ = NoOptionsPage;
  std::vector<std::string> types_;
  QVExportSavePanel* savePanel_ = nullptr;
  std::weak_ptr<const void> savePanelLifetime_;

  QComboBox* popUpButton_ = nullptr;
  std::array<QPointer<appkit::View>, 3> pages_;
  QPointer<kit::QVSlider> qualitySlider_;
  QComboBox* compressionPopUpButton_ = nullptr;
  QComboBox* depthPopUpButton_ = nullptr;
  QPointer<appkit::View> depthPopUpView_;
  QPointer<appkit::TextField> depthTextField_;
};

} // namespace app
