/*
 * Finds out how an existing image is stored, so that a save over it can match. The general image
 * source comes first and settles whether the file is of the expected type, then its page count,
 * depth and grey. For JPEG and TIFF the codec library is then opened on the same bytes for details
 * such as quantisation tables or strip layout. If that second step fails, the fields it would have
 * set keep their defaults and the form is still returned.
 */
#include "platform/imageio/FileForm.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegErrorManager.h"
#include "platform/imageio/TiffHandle.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace imageio {
namespace {

using LuminanceTable = std::array<uint16_t, DCTSIZE2>;

// libjpeg's own table for each quality, made once by asking it.
const std::array<LuminanceTable, 101>& scaledTables() {
  // A quality is its own index; entry 0 stays zero and is not compared.
  static std::array<LuminanceTable, 101> tables{};
  static std::once_flag once;
  std::call_once(once, [] {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    // The defaults are chosen from the input colour space, which therefore has to be set first.
    jpeg_set_defaults(&cinfo);
    for (int q = 1; q <= 100; ++q) {
      // Each call overwrites the same table, so its values are copied before the next quality.
      // TRUE holds them to the baseline range of 1 to 255.
      jpeg_set_quality(&cinfo, q, TRUE);
      for (int i = 0; i < DCTSIZE2; ++i)
        tables[size_t(q)][size_t(i)] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    }
    jpeg_destroy_compress(&cinfo);
  });
  return tables;
}

// Plain C data filled inside the setjmp frame.
struct JpegTables {
  bool hasLuminance = false;
  uint16_t luminance[DCTSIZE2] = {};
  int lumaH = 1;
  int lumaV = 1;
  int components = 0;
  bool progressive = false;
};

// Reads the header only, without decoding pixels. The table values are copied out because they
// belong to the decompressor.
bool readJpegTables(const foundation::Data& file, JpegTables* out) {
  return withJpegDecompressor([&](jpeg_decompress_struct& cinfo) {
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    out->components = cinfo.num_components;
    out->progressive = cinfo.progressive_mode != 0;
    if (cinfo.num_components > 0) {
      const jpeg_component_info& luma = cinfo.comp_info[0];
      out->lumaH = luma.h_samp_factor;
      out->lumaV = luma.v_samp_factor;
      // The table number comes from the file, so it is checked before it is used as an index. The
      // slot itself is null when no such table was defined before the first scan.
      const JQUANT_TBL* table = luma.quant_tbl_no >= 0 && luma.quant_tbl_no < NUM_QUANT_TBLS
                                    ? cinfo.quant_tbl_ptrs[luma.quant_tbl_no]
                                    : nullptr;
      if (table) {
        out->hasLuminance = true;
        for (int i = 0; i < DCTSIZE2; ++i)
          out->luminance[i] = table->quantval[i];
      }
    }
    return true;
  });
}

void readJpegForm(const foundation::Data& file, FileForm& form) {
  JpegTables tables;
  if (!readJpegTables(file, &tables)) return;
  if (tables.hasLuminance) form.jpegQuality = FileForm::qualityForLuminanceTable(tables.luminance);
  // Luma factors say something only relative to chroma: 2 by 2 beside chroma of 1 by 1 is 4:2:0.
  // Grey files leave this unset.
  if (tables.components >= 3) form.jpegLumaSampling = std::pair(tables.lumaH, tables.lumaV);
  form.jpegProgressive = tables.progressive;
}

void readTiffForm(const foundation::Data& file, FileForm& form) {
  std::string message;
  auto tiff = TiffHandle::openMemory(file, &message);
  if (!tiff) return;
  uint16_t compression = COMPRESSION_NONE, predictor = 0;
  uint32_t rowsPerStrip = 0;
  // Pages the reader cannot show (too large, an unknown kind) are pages of the file all
  // the same: a save over it keeps them.
  form.pages = std::max(form.pages, int(std::min<tdir_t>(TIFFNumberOfDirectories(tiff->get()),
                                                         std::numeric_limits<int>::max())));
  // A file without the tag counts as uncompressed, the default the TIFF standard gives it.
  TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_COMPRESSION, &compression);
  form.tiffCompression = compression;
  if (TIFFGetField(tiff->get(), TIFFTAG_PREDICTOR, &predictor)) form.tiffPredictor = predictor;
  // Tiled files keep 0 here. A file may state 4,294,967,295 to mean a single strip; the limit of
  // 1,073,741,824 makes the value fit an int.
  if (!TIFFIsTiled(tiff->get()) && TIFFGetField(tiff->get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
    form.tiffRowsPerStrip = int(std::min<uint32_t>(rowsPerStrip, 1u << 30));
  uint32_t subFileType = 0;
  // Left empty when the tag is absent, which stays distinct from a stored 0.
  if (TIFFGetField(tiff->get(), TIFFTAG_SUBFILETYPE, &subFileType))
    form.tiffSubFileType = subFileType;
  uint16_t page = 0, pages = 0;
  if (TIFFGetField(tiff->get(), TIFFTAG_PAGENUMBER, &page, &pages))
    form.tiffPageNumber = std::pair(page, pages);
}

} // namespace

// Sums the absolute differences of the 64 entries for each quality and keeps the smallest. A table
// libjpeg made at 75 has distance 0 there; one from another encoder gets the nearest match. On a
// tie the lower quality stays, as only a strictly smaller distance replaces it.
int FileForm::qualityForLuminanceTable(const uint16_t* table) {
  const auto& tables = scaledTables();
  int best = 85;
  long bestDistance = std::numeric_limits<long>::max();
  for (int q = 1; q <= 100; ++q) {
    long distance = 0;
    for (int i = 0; i < DCTSIZE2; ++i)
      distance += std::labs(long(tables[size_t(q)][size_t(i)]) - long(table[i]));
    if (distance < bestDistance) bestDistance = distance, best = q;
  }
  return best;
}

std::optional<FileForm> FileForm::read(const foundation::Data& file, const std::string& type) {
  auto source = ImageSource::createWithData(file);
  if (!source || source->type() != type) return std::nullopt;
  const foundation::Value properties = source->propertiesAtIndex(0);
  FileForm form;
  // Set before readTiffForm, which only ever raises this count.
  form.pages = int(source->count());
  // Depths are rounded to the two sizes used here: 12 becomes 16, and 1 becomes 8.
  if (const foundation::Value* depth = properties.get("Depth"))
    form.bitsPerSample = depth->toInteger() > 8 ? 16 : 8;
  if (const foundation::Value* model = properties.get("ColorModel"))
    form.gray = model->toString() == "Gray";
  if (type == kTypeJPEG) readJpegForm(file, form);
  if (type == kTypeTIFF) readTiffForm(file, form);
  return form;
}

} // namespace imageio
