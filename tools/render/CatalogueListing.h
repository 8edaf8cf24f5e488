#pragma once

#include <ostream>

class PostProcessesManager;

// One line per catalogue entry: index, display name, category and kind separated by
// tabs, and a fifth column "pending" for entries whose effect is not built yet.
void printCatalogueListing(const PostProcessesManager& manager, std::ostream& out);
