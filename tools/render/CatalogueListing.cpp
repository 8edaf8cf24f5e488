/*
 * Writes the catalogue as tab-separated text, using each entry's own index to look up the table
 * row that supplies its kind.
 */
#include "CatalogueListing.h"

#include "engine/CatalogueTable.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"

void printCatalogueListing(const PostProcessesManager& manager, std::ostream& out) {
  for (const PostProcess* entry : manager.postProcesses()) {
    const CatalogueRow& row = CatalogueTable::row(entry->get_index());
    out << entry->get_index() << '\t' << entry->get_name() << '\t' << entry->get_categorie() << '\t'
        << catalogueKindName(row.kind);
    out << '\n';
  }
}
