/*
 * Builds and runs the controls with which the user picks a file type, quality, compression and bit
 * depth for a saved image. The type pop-up drives the rest: its row picks an entry of `types_`,
 * which decides the options page, the stored preference and the type the save panel allows.
 * Quality and compression are written into one property dictionary, built lazily from the
 * metadata, while the depth is worked out whenever that dictionary is read. The controls must
 * exist before the view is set up, so `build()` comes before the body of
 * `initializeWithMetadata()`.
 */
#include "app/QVExportOptionsView.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <map>

namespace app {

using appkit::Rect;
using foundation::Value;

// The array order is the row order of the compression pop-up, and `kDefaultCompressionIndex`
// counts into it: index 1 is LZW with tag 5. Moving an entry changes the default unless that index
// moves too.
const std::array<QVExportOptionsView::CompressionItem, 3> QVExportOptionsView::kCompressionItems = {
    {{"None", 1}, {"LZW", 5}, {"Deflate", 8}}};

namespace {

// Types a destination may report that are not offered for saving photos.
const std::array<const char*, 10> kExcludedTypes = {
    imageio::kTypeBMP,  "com.apple.icns", "com.sgi.sgi-image", "com.microsoft.ico",
    "public.pbm",       "public.pvr",     "com.apple.rjpeg",   "com.truevision.tga-image",
    "org.khronos.astc", "org.khronos.ktx"};

// Names shown when the string table has none for a type.
const std::map<std::string, std::string>& builtInTypeNames() {
  static const std::map<std::string, std::string> names = {
      {imageio::kTypeJPEG, "JPEG image"},
      {imageio::kTypePNG, "PNG image"},
      {imageio::kTypeTIFF, "TIFF image"},
      {imageio::kTypeJPEG2000, "JPEG 2000 image"},
      {imageio::kTypeOpenEXR, "OpenEXR image"}};
  return names;
}

// The type identifier is the key into the string table. The fallback is the built-in name, or the
// identifier itself for a type not listed there, so a new type still gets a row with some text.
std::string readableName(const std::string& type) {
  const auto& names = builtInTypeNames();
  const auto found = names.find(type);
  const std::string fallback = found != names.end() ? found->second : type;
  return foundation::Bundle::mainBundle().localizedStringForKey(
      type, fallback, QVExportOptionsView::kTypeNamesTable);
}

const appkit::Color kLabelColor{0.15, 0.15, 0.16, 1.0};

// The parent view takes the label as a subview; the returned pointer is only for callers that need
// to reach it later, as `build()` does for the depth label. The text doubles as the key for its
// translation.
appkit::TextField* addLabel(appkit::View& parent, const Rect& frame, const std::string& text) {
  auto* label = new appkit::TextField(frame);
  label->setEditable(false);
  label->setBordered(false);
  label->setDrawsBackground(false);
  label->setTextColor(kLabelColor);
  label->setFont(appkit::Font::systemFontOfSize(12));
  label->setAlignment(appkit::TextAlignment::Right);
  label->setStringValue(foundation::Bundle::mainBundle().localizedStringForKey(text));
  parent.addSubview(label);
  return label;
}

void storeString(const std::string& value, const char* key) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setString(value, key);
  defaults.synchronize();
}

} // namespace

QVExportOptionsView::QVExportOptionsView(const Rect& frame) : appkit::View(frame) {}

QVExportOptionsView::~QVExportOptionsView() = default;

// ---- building --------------------------------------------------------------------------------

std::unique_ptr<QVExportOptionsView>
QVExportOptionsView::exportOptionsViewWithMetadata(const Value& metadata,
                                                   const std::string& saveType, int depth) {
  // The order matters: `initializeWithMetadata()` builds the controls itself when there is no
  // pop-up yet, so building first makes it skip that step and keeps a second set of controls from
  // being added.
  auto view = std::make_unique<QVExportOptionsView>(Rect(0, 0, kWidth, kHeight));
  view->build();
  view->initializeWithMetadata(metadata, saveType, depth);
  return view;
}

// Returns the pop-up itself and, when asked, hands back its holder through `container`. Hiding a
// pop-up for good layout means hiding the holder, which is why the depth pop-up asks for it.
QComboBox* QVExportOptionsView::addPopUp(appkit::View& parent, const Rect& frame,
                                         QPointer<appkit::View>* container) {
  // A plain view carries the pop-up so that it follows the y-up layout.
  auto* holder = new appkit::View(frame);
  parent.addSubview(holder);
  auto* popUp = new QComboBox(holder);
  popUp->setGeometry(0, 0, int(frame.size.width), int(frame.size.height));
  popUp->show();
  if (container) *container = holder;
  return popUp;
}

// Pages lie on top of each other at the same place, so each starts hidden and `selectPage()`
// reveals one of them.
appkit::View* QVExportOptionsView::addPage() {
  auto* page = new appkit::View(Rect(0, 0, kWidth, 48));
  addSubview(page);
  page->setHidden(true);
  return page;
}

void QVExportOptionsView::build() {
  addLabel(*this, Rect(10, 62, 110, 18), "Format:");
  popUpButton_ = addPopUp(*this, Rect(128, 58, 200, 26));
  // Row i of the pop-up must stand for `types_[i]`. This holds because the rows are named from the
  // same `saveTypes()` list, in the same order; sorting or filtering only one of the two would
  // make a row choose the wrong type.
  types_ = saveTypes();
  for (const std::string& name : readableSaveTypes())
    popUpButton_->addItem(QString::fromStdString(name));
  // `activated` is emitted only when the user picks a row, not when code sets the index. Code that
  // changes the row therefore has to call `typeDidChange()` itself.
  QObject::connect(popUpButton_, &QComboBox::activated, popUpButton_,
                   [this](int) { typeDidChange(); });

  pages_[NoOptionsPage] = addPage();

  appkit::View* quality = addPage();
  pages_[QualityPage] = quality;
  addLabel(*quality, Rect(10, 16, 110, 18), "Quality:");
  qualitySlider_ = new kit::QVSlider(Rect(128, 15, 240, 20));
  qualitySlider_->setValueTextFieldWidthNumber(40);
  quality->addSubview(qualitySlider_);
  qualitySlider_->validateSlider();
  qualitySlider_->setShowNegativeValue(false);
  // The range 0 to 1 is that of the stored quality, so `qualityDidChange()` can write the slider's
  // value without scaling it.
  qualitySlider_->setMinValue(0);
  qualitySlider_->setMaxValue(1);
  qualitySlider_->setDefaultValue(kDefaultQuality);
  qualitySlider_->setAction([this](appkit::Control&) { qualityDidChange(); });

  appkit::View* tiff = addPage();
  pages_[TIFFOptionsPage] = tiff;
  addLabel(*tiff, Rect(10, 16, 110, 18), "Compression:");
  compressionPopUpButton_ = addPopUp(*tiff, Rect(128, 12, 110, 26));
  for (const CompressionItem& item : kCompressionItems)
    compressionPopUpButton_->addItem(
        QString::fromStdString(foundation::Bundle::mainBundle().localizedStringForKey(item.title)),
        item.tag);
  QObject::connect(compressionPopUpButton_, &QComboBox::activated, compressionPopUpButton_,
                   [this](int) { compressionDidChange(); });
  depthTextField_ = addLabel(*tiff, Rect(244, 16, 70, 18), "Depth:");
  depthPopUpButton_ = addPopUp(*tiff, Rect(320, 12, 100, 26), &depthPopUpView_);
  depthPopUpButton_->addItem(
      QString::fromStdString(foundation::Bundle::mainBundle().localizedStringForKey("8 bits")));
  depthPopUpButton_->addItem(
      QString::fromStdString(foundation::Bundle::mainBundle().localizedStringForKey("16 bits")));
}

appkit::View* QVExportOptionsView::pageView(int page) const {
  if (page < 0 || page >= int(pages_.size())) return nullptr;
  return pages_[size_t(page)];
}

// Shows one page and hides the others. Entries that are null are skipped, since the pages are held
// by `QPointer` and `build()` fills them one at a time.
void QVExportOptionsView::selectPage(int page) {
  selectedPage_ = page;
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]) pages_[i]->setHidden(int(i) != page);
}

// ---- set-up ----------------------------------------------------------------------------------

void QVExportOptionsView::initializeWithMetadata(const Value& metadata, const std::string& type,
                                                 int depth) {
  if (!popUpButton_) build();
  metadata_ = metadata;
  showsDepthsSelection_ = true;

  // The type is settled in three steps: the caller's, then the stored one if that is empty, then
  // JPEG if the result is not among the offered types. A stored identifier that is now in
  // `kExcludedTypes` thus falls back to JPEG.
  std::string wanted = type;
  if (wanted.empty())
    wanted =
        foundation::UserDefaults::standardUserDefaults().stringForKey(kPreviousExportImageTypeKey);
  type_ =
      std::find(types_.begin(), types_.end(), wanted) != types_.end() ? wanted : imageio::kTypeJPEG;
  storeType();

  const auto position = std::find(types_.begin(), types_.end(), type_);
  if (position != types_.end()) {
    const QSignalBlocker blocker(popUpButton_);
    popUpButton_->setCurrentIndex(int(position - types_.begin()));
  }
  // Setting the index above does not run the action, so it is called here to show the matching
  // page. It reads the type back from the row; with no row selected it returns early and `type_`
  // keeps the value chosen above.
  typeDidChange();

  // Reading the properties here builds them if needed, so the slider starts from the quality
  // already in the dictionary, which is 0.85 when it has just been built.
  const Value* quality = imageProperties().get(imageio::kImageDestinationLossyCompressionQuality);
  qualitySlider_->setDoubleValue(quality ? quality->toDouble() : kDefaultQuality);
  qualitySlider_->validateKnobPositionAnimated(false);

  {
    const QSignalBlocker blocker(compressionPopUpButton_);
    compressionPopUpButton_->setCurrentIndex(kDefaultCompressionIndex);
  }
  // Writes the default compression into the TIFF dictionary, so it is there even if the user never
  // touches the pop-up: row 1 stores tag 5.
  compressionDidChange();

  const QSignalBlocker blocker(depthPopUpButton_);
  // Only a depth of exactly 8 selects the first row. Any other number, such as 0 or 32, selects 16
  // bits.
  depthPopUpButton_->setCurrentIndex(depth == 8 ? 0 : 1);
}

std::vector<std::string> QVExportOptionsView::saveTypes() {
  std::vector<std::string> types;
  // Keeps the order in which the destination reports its types. The excluded entries are C
  // strings, but comparing them with a `std::string` compares the text, not the pointers.
  for (const std::string& type : imageio::ImageDestination::copyTypeIdentifiers())
    if (std::find(kExcludedTypes.begin(), kExcludedTypes.end(), type) == kExcludedTypes.end())
      types.push_back(type);
  return types;
}

std::vector<std::string> QVExportOptionsView::readableSaveTypes() {
  std::vector<std::string> names;
  for (const std::string& type : saveTypes())
    names.push_back(readableName(type));
  return names;
}

// ---- properties ------------------------------------------------------------------------------

Value& QVExportOptionsView::properties() {
  // The dictionary is assembled in a local copy and stored when complete. Metadata that is no
  // dictionary counts as empty, a missing or malformed TIFF entry becomes an empty dictionary, and
  // the quality is set to the default whatever the metadata holds.
  if (!imageProperties_) {
    Value built = metadata_.isDictionary() ? metadata_ : Value(foundation::Dictionary{});
    const Value* tiff = built.get(kImagePropertyTIFFDictionary);
    if (!tiff || !tiff->isDictionary())
      built[kImagePropertyTIFFDictionary] = Value(foundation::Dictionary{});
    built[imageio::kImageDestinationLossyCompressionQuality] = kDefaultQuality;
    imageProperties_ = std::move(built);
  }
  return *imageProperties_;
}

Value& QVExportOptionsView::tiffDictionary() {
  Value& tiff = properties()[kImagePropertyTIFFDictionary];
  // The check is repeated here because `setImageProperties()` can bring in a dictionary without a
  // TIFF part.
  if (!tiff.isDictionary()) tiff = Value(foundation::Dictionary{});
  return tiff;
}

// The depth is not stored when its pop-up changes, as that pop-up has no action. It follows from
// the type and the row on each call: PNG gives 8, and TIFF with the second row gives 16.
const Value& QVExportOptionsView::imageProperties() {
  Value& result = properties();
  result[kImagePropertyDepth] = depth();
  return result;
}

void QVExportOptionsView::setImageProperties(Value properties) {
  // The setter takes dictionaries only: anything else starts again from the metadata.
  if (properties.isDictionary())
    imageProperties_ = std::move(properties);
  else
    imageProperties_.reset();
}

// The row counts for TIFF alone, so a 16-bit choice left in the pop-up has no effect after
// switching to JPEG, and applies again on switching back.
int QVExportOptionsView::depth() const {
  if (type_ == imageio::kTypeJPEG2000) return 16;
  if (type_ == imageio::kTypeTIFF && depthPopUpButton_ && depthPopUpButton_->currentIndex() == 1)
    return 16;
  return 8;
}

void QVExportOptionsView::setShowsDepthsSelection(bool shows) {
  if (shows == showsDepthsSelection_) return;
  showsDepthsSelection_ = shows;
  if (depthPopUpView_) depthPopUpView_->setHidden(!shows);
  if (depthTextField_) depthTextField_->setHidden(!shows);
}

// ---- the save panel --------------------------------------------------------------------------

void QVExportOptionsView::addViewToSavePanel(QVExportSavePanel& panel) {
  // The panel must be stored before `allowOnlyCurrentType()` runs, which does nothing without one.
  savePanel_ = &panel;
  savePanelLifetime_ = panel.lifetime();
  panel.setAccessoryView(this);
  panel.setCanSelectHiddenExtension(true);
  allowOnlyCurrentType();
}

void QVExportOptionsView::allowOnlyCurrentType() {
  // The raw pointer says nothing about whether the panel still exists, so the weak token is tested
  // before it is used. Once the panel is destroyed the token has expired and the call is skipped.
  if (!savePanel_ || savePanelLifetime_.expired()) return;
  savePanel_->setAllowedFileTypes({type_});
}

// ---- actions ---------------------------------------------------------------------------------

void QVExportOptionsView::storeType() {
  storeString(type_, kPreviousExportImageTypeKey);
}

void QVExportOptionsView::typeDidChange() {
  // The position, not the shown name, picks the type: two types may share a name.
  const int index = popUpButton_ ? popUpButton_->currentIndex() : -1;
  // Covers an empty pop-up, whose index is -1, and keeps the lookup inside `types_`.
  if (index < 0 || size_t(index) >= types_.size()) return;
  type_ = types_[size_t(index)];
  if (type_ == imageio::kTypeTIFF)
    selectPage(TIFFOptionsPage);
  else if (type_ == imageio::kTypeJPEG || type_ == imageio::kTypeJPEG2000)
    selectPage(QualityPage);
  else
    selectPage(NoOptionsPage);
  storeType();
  allowOnlyCurrentType();
}

void QVExportOptionsView::selectType(const std::string& type) {
  const auto position = std::find(types_.begin(), types_.end(), type);
  // A type that is not offered, or is already chosen, changes nothing, so the preference is not
  // stored again and the panel is not told.
  if (position == types_.end() || type == type_ || !popUpButton_) return;
  {
    const QSignalBlocker blocker(popUpButton_);
    popUpButton_->setCurrentIndex(int(position - types_.begin()));
  }
  typeDidChange();
}

// Reads the compression pop-up without a null check, so `build()` must have run. The tag, not the
// row, is stored: row 2 writes 8.
void QVExportOptionsView::compressionDidChange() {
  const int index = compressionPopUpButton_->currentIndex();
  if (index < 0 || size_t(index) >= kCompressionItems.size()) return;
  tiffDictionary()[kImagePropertyTIFFCompression] = kCompressionItems[size_t(index)].tag;
}

void QVExportOptionsView::qualityDidChange() {
  properties()[imageio::kImageDestinationLossyCompressionQuality] = qualitySlider_->doubleValue();
}

} // namespace app
