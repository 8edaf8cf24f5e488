#pragma once

#include "app/EXIFTabViewItem.h"

#include "platform/appkit/DeferredTarget.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

class QTabWidget;
class QTableWidget;
class QWidget;

namespace appkit {
class Window;
}

namespace app {

// The EXIF panel: every property the opened image file carried, one tab per property
// group ("{Exif}" shows as "Exif") after a "General" tab for the plain top-level entries,
// each tab a table of names and values. The controller is the data source of every
// tab's table; only the selected tab's table has rows. Main thread only.
class QVExifViewController : public appkit::DeferredTarget {
public:
  static constexpr const char* kGeneralGroupName = "General";
  // Camera-specific settings nobody reads as they stand: never shown.
  static constexpr const char* kHiddenGroupName = "PictureStyle";
  static constexpr const char* kValueColumnIdentifier = "value";
  static constexpr const char* kKeyColumnIdentifier = "key";
  static constexpr double kRowHeight = 17;

  // Keeps the image's property dictionary (a null or non-dictionary value counts as an
  // empty one), builds the panel and sorts the entries into groups.
  explicit QVExifViewController(foundation::Value exifDictionary);
  ~QVExifViewController() override;
  QVExifViewController(const QVExifViewController&) = delete;
  QVExifViewController& operator=(const QVExifViewController&) = delete;

  // Builds the tabs afresh and shows the panel in front.
  void showEXIFInfo();
  // Closes the panel.
  void hidePanel();

  const foundation::Value& exifDictionary() const { return exifDictionary_; }
  // Group name → its entries; "General" holds the plain top-level entries.
  const foundation::Dictionary& otherInfo() const { return otherInfo_; }
  // Tab order: "General", then the other group names in plain string order.
  const std::vector<std::string>& sortedKeys() const { return sortedKeys_; }

  appkit::Window* exifPanel() const { return exifPanel_.get(); }
  QTabWidget* tabView() const { return tabView_; }
  const std::vector<std::unique_ptr<EXIFTabViewItem>>& tabViewItems() const { return items_; }
  EXIFTabViewItem* selectedTabViewItem() const;

  // Table data source and delegate.
  int numberOfRowsInTableView(const QTableWidget* tableView) const;
  std::string tableViewObjectValueForTableColumn(const QTableWidget* tableView,
                                                 const std::string& columnIdentifier,
                                                 int row) const;
  double tableViewHeightOfRow(const QTableWidget* tableView, int row) const { return kRowHeight; }
  // Tab view delegate: the newly selected tab's table is loaded again.
  void tabViewDidSelectTabViewItem(int index);

  // How a property value reads in the table: text as it stands, numbers in their
  // shortest exact form, arrays joined with "." (a version 2, 2, 0, 0 reads 2.2.0.0).
  static std::string displayStringForValue(const foundation::Value& value);

private:
  void parceDictionary();
  void createView();
  void reloadData(QTableWidget* tableView);
  const foundation::Dictionary* groupShownIn(const QTableWidget* tableView) const;
  std::vector<std::string> sortedKeysOfGroupShownIn(const QTableWidget* tableView) const;

  foundation::Value exifDictionary_;
  foundation::Dictionary otherInfo_;
  std::vector<std::string> sortedKeys_;
  std::unique_ptr<appkit::Window> exifPanel_;
  QTabWidget* tabView_ = nullptr;
  std::vector<std::unique_ptr<EXIFTabViewItem>> items_;
};

} // namespace app
