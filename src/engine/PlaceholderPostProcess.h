#pragma once

#include "engine/CatalogueTable.h"
#include "engine/PostProcess.h"

#include <string>

// Stands at a catalogue position whose effect class is not built yet: it carries the
// row's display name and category (and counts as a frame at a frame's position) so
// that lists, look-ups and favourites work, but it renders nothing. Asked to render,
// it ends the run as a failure and says that the effect is not built yet.
class PlaceholderPostProcess : public PostProcess {
public:
  explicit PlaceholderPostProcess(const CatalogueRow& row);

  std::string get_name() const override { return m_name; }
  std::string get_categorie() const override { return m_categorie; }
  bool isFrame() const override { return m_kind == CatalogueKind::Frame; }

  // Taking the whole-image path keeps the run away from the working image.
  bool has_custom_process_function() const override { return true; }
  ImagePtr custom_process_function() override;

  const std::string& className() const { return m_class_name; }
  CatalogueKind kind() const { return m_kind; }
  // "<name>" (<class>, entry <index>) is not built yet
  std::string notBuiltMessage() const;

  static bool isPlaceholder(const PostProcess& effect);

private:
  std::string m_name;
  std::string m_categorie;
  std::string m_class_name;
  CatalogueKind m_kind;
};
