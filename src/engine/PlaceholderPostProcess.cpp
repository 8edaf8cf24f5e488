#include "engine/PlaceholderPostProcess.h"

#include <cstdio>

PlaceholderPostProcess::PlaceholderPostProcess(const CatalogueRow& row)
    : m_name(row.displayName), m_categorie(row.category), m_class_name(row.className),
      m_kind(row.kind) {}

PostProcess::ImagePtr PlaceholderPostProcess::custom_process_function() {
  std::fprintf(stderr, "%s\n", notBuiltMessage().c_str());
  return nullptr; // no image: the run ends as a failure
}

std::string PlaceholderPostProcess::notBuiltMessage() const {
  return "\"" + m_name + "\" (" + m_class_name + ", entry " + std::to_string(get_index()) +
         ") is not built yet";
}

bool PlaceholderPostProcess::isPlaceholder(const PostProcess& effect) {
  // Also true for a class derived from the placeholder.
  return dynamic_cast<const PlaceholderPostProcess*>(&effect) != nullptr;
}
