#pragma once

#include "engine/CustomPreset.h"
#include "engine/PostProcess.h"
#include "platform/appkit/View.h"
#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace appkit {
class ImageView;
class TextField;
} // namespace appkit

namespace kit {

class QVTableViewCellButton;
class QVTableViewCellDelegate;

// One cell of the effect strip: an effect's or a user preset's thumbnail over the dimmed
// photo, its name, and the favourite star (effects) or the delete and edit buttons
// (presets), under frame artwork that changes with the selection. The cell follows its
// item's thumbnail and the photo through notifications for as long as it lives.
class QVTableViewCell : public appkit::View {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  static constexpr const char* kEffectFrameImage = "frame_preview_effect";
  static constexpr const char* kEffectSelectedFrameImage = "frame_preview_selected";
  static constexpr const char* kPresetFrameImage = "preset_cell_on";
  static constexpr const char* kPresetSelectedFrameImage = "preset_cell_off";
  static constexpr const char* kStarOnImage = "star_on";
  static constexpr const char* kStarOffImage = "star_off";
  static constexpr const char* kDeletePresetImage = "delete_preset";
  static constexpr const char* kEditPresetImage = "edit_preset";
  static constexpr const char* kOriginalImageDidChangeNotification =
      "QuillframeOriginalImageDidChange";
  // The thumbnail box (4:3) in cell coordinates.
  static constexpr double kImageX = 9, kImageY = 27, kImageWidth = 176, kImageHeight = 132;

  enum class Kind { Effect, Preset };

  // What the cell needs of the item it shows, so that the cell does not depend on how
  // effects and presets are built. The engine-typed constructors below fill it in.
  struct Item {
    const void* object = nullptr;          // sender of the thumbnail notification
    std::string previewImageDidChangeName; // that notification
    std::function<std::string()> name;
    std::function<ImagePtr()> previewImage;
    std::function<bool()> isFavorite;     // effects
    std::function<void()> toggleFavorite; // effects: flips and stores the flag
  };

  // An effect cell (`effect` may be null: an empty cell). The effect outlives the cell.
  QVTableViewCell(const appkit::Rect& frame, PostProcess* effect)
      : QVTableViewCell(frame, Kind::Effect, itemFor(effect)) {
    postProcess_ = effect;
  }
  // A preset cell (`preset` may be null); the cell keeps the preset.
  QVTableViewCell(const appkit::Rect& frame, std::shared_ptr<CustomPreset> preset)
      : QVTableViewCell(frame, Kind::Preset, itemFor(preset)) {
    customPreset_ = std::move(preset);
  }
  // A cell of either kind over any item; an item without `object` counts as none.
  QVTableViewCell(const appkit::Rect& frame, Kind kind, Item item);
  ~QVTableViewCell() override;

  Kind kind() const { return kind_; }
  PostProcess* postProcess() const { return postProcess_; }
  const std::shared_ptr<CustomPreset>& customPreset() const { return customPreset_; }
  QVTableViewCellDelegate* delegate() const { return delegate_; }
  void setDelegate(QVTableViewCellDelegate* delegate) { delegate_ = delegate; }

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // Shows the photo under the thumbnail and fits the photo view to it.
  void setOriginalImage(ImagePtr image);
  // Brings the thumbnail up to date, cross-fading from the previous one.
  void validatePreviewImage();

  void favoritesButtonClick();
  void deleteButtonClick();
  void shareButtonClick();
  void editButtonClick();

  // The frame an image view takes to fill the thumbnail box with `imageSize`, keeping its
  // aspect and overflowing evenly; nothing for an exactly 4:3 image (the view keeps its
  // frame) or an empty size.
  static std::optional<appkit::Rect> fittedFrameForImageSize(appkit::Size imageSize);

  // The views, for the owner's layout and for tests.
  appkit::ImageView* previewImageView() const { return previewImageView_; }
  appkit::ImageView* originalImageView() const { return originalImageView_; }
  appkit::ImageView* backgroundView() const { return backgroundView_; }
  appkit::ImageView* backgroundViewSelected() const { return backgroundViewSelected_; }
  appkit::TextField* nameTextField() const { return nameTextField_; }
  QVTableViewCellButton* favoritesButton() const { return favoritesButton_; }
  QVTableViewCellButton* deleteButton() const { return deleteButton_; }
  QVTableViewCellButton* editButton() const { return editButton_; }

  void drawRect(const appkit::Rect&, appkit::GraphicsContext&) override {}

private:
  static Item itemFor(PostProcess* effect) {
    Item item;
    if (!effect) return item;
    item.object = effect;
    item.previewImageDidChangeName = PostProcess::kPreviewImageDidChangeNotification;
    item.name = [effect] { return effect->get_name(); };
    item.previewImage = [effect] { return effect->previewImage(); };
    item.isFavorite = [effect] { return effect->favorite(); };
    item.toggleFavorite = [effect] { effect->on_add_to_fav(); };
    return item;
  }
  static Item itemFor(const std::shared_ptr<CustomPreset>& preset) {
    Item item;
    if (!preset) return item;
    item.object = preset.get();
    item.previewImageDidChangeName = CustomPreset::kImageDidChangeNotification;
    CustomPreset* raw = preset.get();
    item.name = [raw] { return raw->name(); };
    item.previewImage = [raw] { return raw->previewImage(); };
    return item;
  }

  void buildImageViews(double originalAlpha);
  void buildArtwork(const char* normal, const char* selected);
  void buildNameLabel();
  void buildEffectControls();
  void buildPresetControls();
  void showItem();
  void observe();
  static void validateFrameForImageView(appkit::ImageView& view);
  void updateStar(bool favorite);
  ImagePtr currentPreviewImage() const;

  Kind kind_;
  Item item_;
  PostProcess* postProcess_ = nullptr;
  std::shared_ptr<CustomPreset> customPreset_;
  bool selected_ = false;
  appkit::TextField* nameTextField_ = nullptr;
  QVTableViewCellButton* favoritesButton_ = nullptr;
  QVTableViewCellButton* deleteButton_ = nullptr;
  QVTableViewCellButton* editButton_ = nullptr;
  appkit::ImageView* previewImageView_ = nullptr;
  appkit::ImageView* originalImageView_ = nullptr;
  appkit::ImageView* backgroundView_ = nullptr;
  appkit::ImageView* backgroundViewSelected_ = nullptr;
  QVTableViewCellDelegate* delegate_ = nullptr;
  foundation::ObserverToken originalImageObserver_;
  foundation::ObserverToken previewImageObserver_;
};

} // namespace kit
