/*
 * Takes the identifier by value and moves it into the tab.
 */
#include "app/EXIFTabViewItem.h"

namespace app {

EXIFTabViewItem::EXIFTabViewItem(std::string identifier) : identifier_(std::move(identifier)) {}

} // namespace app
