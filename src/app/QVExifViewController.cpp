/*
 * Turns an image's property dictionary into a tabbed panel of names and values. The constructor
 * sorts the entries into groups once; showEXIFInfo then rebuilds the tabs from sortedKeys_, with
 * items_ in the same order, so a tab index is also an index into items_. Selecting a tab runs
 * reloadData, which asks the data source methods for the row count and each cell's text. Those
 * answer only for the selected tab's table, so a table must be current before it is loaded.
 */
#include "app/QVExifViewController.h"

#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/imageio/ImageSource.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace app {

namespace {

using foundation::Dictionary;
using foundation::Value;

// The header item of each column carries its identifier under this role; reloadData reads it to
// tell the columns apart without looking at their titles.
constexpr int kIdentifierRole = Qt::UserRole;
// Binary values (embedded thumbnails, maker notes) would swamp a table cell.
constexpr size_t kMaxDataBytesShown = 32;

// Removes braces wherever they stand, so "{TIFF}" and "TIFF" give the same group name.
std::string groupNameForKey(const std::string& key) {
  std::string name = key;
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '{' || c == '}'; }),
             name.end());
  return name;
}

std::string realDescription(double value) {
  // Handled ahead of to_chars, so a NaN shows no sign.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision to_chars writes the fewest digits that read back as the same double: 0.1
  // gives "0.1". It adds no terminating zero, so the string must end at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// As dates print elsewhere in the program: "2001-01-01 00:00:00 +0000".
std::string dateDescription(const foundation::Date& date) {
  constexpr double kReferenceDateUnixTime = 978307200.0;
  // floor rather than a plain cast, which rounds toward zero: half a second before 1970 becomes -1
  // and prints 23:59:59 of the day before, not 00:00:00.
  const double unixTime = std::floor(date.secondsSinceReferenceDate + kReferenceDateUnixTime);
  // Must precede the cast, since converting a NaN or a double too large for time_t is undefined
  // behaviour. Such dates show as empty text.
  if (!std::isfinite(unixTime) || std::abs(unixTime) > 1e15) return "";
  const std::time_t time = static_cast<std::time_t>(unixTime);
  std::tm parts{};
  if (!gmtime_r(&time, &parts)) return "";
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return buffer;
}

// Hexadecimal in groups of four bytes: 01 02 03 04 05 reads "<01020304 05>", and no bytes read
// "<>". For 40 bytes the first 32 are shown, followed by the total, "… 40 bytes".
std::string dataDescription(const foundation::Data& data) {
  static const char* digits = "0123456789abcdef";
  std::string text = "<";
  const size_t shown = std::min(data.size(), kMaxDataBytesShown);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0 && i % 4 == 0) text += ' ';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  if (shown < data.size()) text += " … " + std::to_string(data.size()) + " bytes";
  return text + ">";
}

// Gives "{a = 1; b = 2}", or "{}" when empty. A length above 1 means an entry already follows the
// brace and a separator is due. Nested dictionaries and arrays recurse through
// displayStringForValue.
std::string dictionaryDescription(const Dictionary& dictionary) {
  std::string text = "{";
  for (const auto& [key, value] : dictionary)
    text += (text.size() > 1 ? "; " : "") + key + " = " +
            QVExifViewController::displayStringForValue(value);
  return text + "}";
}

// The tab's page as the window file lays it out: one two-column table filling the tab.
QWidget* makeTabPage() {
  // Has no parent yet; the tab widget takes ownership when createView adds the page.
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* table = new QTableWidget(0, 2, page);
  const char* identifiers[] = {QVExifViewController::kKeyColumnIdentifier,
                               QVExifViewController::kValueColumnIdentifier};
  const char* titles[] = {"Name", "Value"};
  for (int column = 0; column < 2; ++column) {
    auto* header = new QTableWidgetItem(QString::fromUtf8(titles[column]));
    header->setData(kIdentifierRole, QString::fromUtf8(identifiers[column]));
    table->setHorizontalHeaderItem(column, header);
  }
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(int(QVExifViewController::kRowHeight));
  // Lowered as well because the header view does not let a row go below its minimum, which a style
  // may set above kRowHeight.
  table->verticalHeader()->setMinimumSectionSize(int(QVExifViewController::kRowHeight));
  table->horizontalHeader()->resizeSection(0, 170);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(false);
  table->setAlternatingRowColors(true);
  layout->addWidget(table);
  return page;
}

std::unique_ptr<appkit::Window> makeExifPanel(QTabWidget*& tabView) {
  auto panel = std::make_unique<appkit::Window>(appkit::Rect(0, 0, 460, 420),
                                                appkit::Window::Titled | appkit::Window::Closable |
                                                    appkit::Window::Resizable);
  panel->setTitle("EXIF Info");
  auto* layout = new QVBoxLayout(panel->contentView());
  layout->setContentsMargins(10, 10, 10, 10);
  tabView = new QTabWidget(panel->contentView());
  tabView->setUsesScrollButtons(true);
  layout->addWidget(tabView);
  return panel;
}

} // namespace

// Replacing anything but a dictionary with an empty one lets parceDictionary dereference
// asDictionary() without a check.
QVExifViewController::QVExifViewController(Value exifDictionary)
    : exifDictionary_(exifDictionary.isDictionary() ? std::move(exifDictionary)
                                                    : Value(Dictionary{})) {
  exifPanel_ = makeExifPanel(tabView_);
  QObject::connect(tabView_, &QTabWidget::currentChanged, tabView_,
                   [this](int index) { tabViewDidSelectTabViewItem(index); });
  parceDictionary();
}

QVExifViewController::~QVExifViewController() {
  // The tab view tells of the tabs it loses while the panel goes: not to us any more.
  if (tabView_) QObject::disconnect(tabView_, nullptr, tabView_, nullptr);
  cancelAllPrevious(*this);
}

// Given "PixelWidth" = 4000, "{TIFF}" and "{PictureStyle}" with dictionaries, otherInfo_ ends up
// with "General" (holding PixelWidth) and "TIFF", and sortedKeys_ is General, TIFF.
void QVExifViewController::parceDictionary() {
  Dictionary generalInfo;
  for (const auto& [key, value] : *exifDictionary_.asDictionary()) {
    if (key == imageio::kImagePropertySourceMetadata) continue; // opaque blocks for saving
    if (const Dictionary* group = value.asDictionary()) {
      const std::string name = groupNameForKey(key);
      if (name != kHiddenGroupName) otherInfo_[name] = *group;
    } else {
      generalInfo[key] = value;
    }
  }
  // Stored after the loop, so the plain entries win over a group that is itself named "General".
  // The tab exists even when there are no plain entries.
  otherInfo_[kGeneralGroupName] = std::move(generalInfo);
  sortedKeys_ = {kGeneralGroupName};
  for (const auto& entry : otherInfo_)
    if (entry.first != kGeneralGroupName) sortedKeys_.push_back(entry.first);
}

void QVExifViewController::showEXIFInfo() {
  createView();
  exifPanel_->makeKeyAndOrderFront();
}

void QVExifViewController::hidePanel() {
  exifPanel_->close();
}

void QVExifViewController::createView() {
  // Removing and adding tabs changes the current index; unblocked, that would reload tables while
  // items_ does not match the tabs.
  const QSignalBlocker quiet(tabView_);
  while (tabView_->count() > 0) {
    QWidget* page = tabView_->widget(0);
    tabView_->removeTab(0);
    // removeTab only detaches the page, so it has to be deleted here. Its table goes with it, and
    // items_ is cleared next because its items still point there.
    delete page;
  }
  items_.clear();
  for (const std::string& name : sortedKeys_) {
    auto item = std::make_unique<EXIFTabViewItem>(name);
    item->setKey(name);
    item->setLabel(name);
    item->setView(makeTabPage());
    item->setTableView(item->view()->findChild<QTableWidget*>());
    tabView_->addTab(item->view(), QString::fromStdString(item->label()));
    items_.push_back(std::move(item));
  }
  tabView_->setCurrentIndex(0);
  // Called by hand because the blocker also silences the signal for the first tab.
  tabViewDidSelectTabViewItem(0);
}

EXIFTabViewItem* QVExifViewController::selectedTabViewItem() const {
  const int index = tabView_->currentIndex();
  if (index < 0 || index >= int(items_.size())) return nullptr;
  return items_[size_t(index)].get();
}

void QVExifViewController::tabViewDidSelectTabViewItem(int index) {
  if (index < 0 || index >= int(items_.size())) return;
  reloadData(items_[size_t(index)]->tableView());
}

// Null for a table that is not the selected tab's, which callers treat as having no rows.
const Dictionary* QVExifViewController::groupShownIn(const QTableWidget* tableView) const {
  const EXIFTabViewItem* selected = selectedTabViewItem();
  if (!selected || !tableView || selected->tableView() != tableView) return nullptr;
  auto group = otherInfo_.find(selected->key());
  return group == otherInfo_.end() ? nullptr : group->second.asDictionary();
}

// A row number is an index into this list, so the name and value cells of one row come from the
// same entry.
std::vector<std::string>
QVExifViewController::sortedKeysOfGroupShownIn(const QTableWidget* tableView) const {
  std::vector<std::string> keys;
  if (const Dictionary* group = groupShownIn(tableView))
    for (const auto& entry : *group)
      keys.push_back(entry.first); // byte order: "Z" < "a"
  return keys;
}

int QVExifViewController::numberOfRowsInTableView(const QTableWidget* tableView) const {
  const Dictionary* group = groupShownIn(tableView);
  return group ? int(group->size()) : 0;
}

std::string QVExifViewController::tableViewObjectValueForTableColumn(
    const QTableWidget* tableView, const std::string& columnIdentifier, int row) const {
  const std::vector<std::string> keys = sortedKeysOfGroupShownIn(tableView);
  if (row < 0 || row >= int(keys.size())) return "";
  const std::string& key = keys[size_t(row)];
  // Any identifier other than the value column's yields the name.
  if (columnIdentifier != kValueColumnIdentifier) return key;
  // at() cannot miss: the key was just taken from this same group.
  return displayStringForValue(groupShownIn(tableView)->at(key));
}

void QVExifViewController::reloadData(QTableWidget* tableView) {
  if (!tableView) return;
  const int rows = numberOfRowsInTableView(tableView);
  // Clears the cells but keeps the header items, whose identifiers are read below.
  tableView->clearContents();
  tableView->setRowCount(rows);
  for (int column = 0; column < tableView->columnCount(); ++column) {
    const std::string identifier =
        tableView->horizontalHeaderItem(column)->data(kIdentifierRole).toString().toStdString();
    for (int row = 0; row < rows; ++row) {
      const std::string text = tableViewObjectValueForTableColumn(tableView, identifier, row);
      auto* cell = new QTableWidgetItem(QString::fromStdString(text));
      // Lines do not wrap, so the tooltip is where a text too long for its column can be read in
      // full.
      cell->setToolTip(cell->text());
      tableView->setItem(row, column, cell);
    }
  }
  for (int row = 0; row < rows; ++row)
    tableView->setRowHeight(row, int(tableViewHeightOfRow(tableView, row)));
}

std::string QVExifViewController::displayStringForValue(const Value& value) {
  switch (value.type()) {
  case Value::Type::Null:
    return "";
  case Value::Type::Bool:
    return value.toBool() ? "1" : "0";
  case Value::Type::Integer:
    return std::to_string(value.toInteger());
  case Value::Type::Real:
    return realDescription(value.toDouble());
  case Value::Type::String:
    return *value.asString();
  case Value::Type::Data:
    return dataDescription(*value.asData());
  case Value::Type::Date:
    return dateDescription(*value.asDate());
  case Value::Type::Dictionary:
    return dictionaryDescription(*value.asDictionary());
  case Value::Type::Array: {
    std::string text;
    for (const Value& element : *value.asArray())
      text += (&element == &value.asArray()->front() ? "" : ".") + displayStringForValue(element);
    return text;
  }
  }
  return "";
}

} // namespace app
