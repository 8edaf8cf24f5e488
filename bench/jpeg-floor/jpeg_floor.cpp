// Reads a JPEG and writes it again as plainly as libjpeg allows: one thread, one row at a
// time from the decoder to the encoder, quality 85, the source's markers (EXIF, XMP, IPTC,
// profile, comments) copied. What a save of an untouched photo cannot do much better than.
//
// usage: jpeg-floor IN OUT [QUALITY]

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

struct Failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void fail(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

// Every marker the decoder kept, in the order of the source, after the encoder's header.
void copyMarkers(jpeg_decompress_struct& in, jpeg_compress_struct& out) {
  for (jpeg_saved_marker_ptr marker = in.marker_list; marker; marker = marker->next)
    jpeg_write_marker(&out, marker->marker, marker->data, marker->data_length);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: jpeg-floor IN OUT [QUALITY]\n");
    return 2;
  }
  const int quality = argc == 4 ? std::atoi(argv[3]) : 85;
  FILE* source = std::fopen(argv[1], "rb");
  if (!source) {
    std::perror(argv[1]);
    return 1;
  }
  FILE* target = std::fopen(argv[2], "wb");
  if (!target) {
    std::perror(argv[2]);
    std::fclose(source);
    return 1;
  }

  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  // One way out for both: either failing ends the copy.
  Failure failure;
  in.err = out.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = fail;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&in);
    jpeg_destroy_compress(&out);
    std::fclose(source);
    std::fclose(target);
    return 1;
  }
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  jpeg_stdio_src(&in, source);
  jpeg_stdio_dest(&out, target);
  jpeg_save_markers(&in, JPEG_COM, 0xffff);
  for (int app = 0; app < 16; ++app)
    jpeg_save_markers(&in, JPEG_APP0 + app, 0xffff);
  jpeg_read_header(&in, TRUE);
  jpeg_start_decompress(&in);

  out.image_width = in.output_width;
  out.image_height = in.output_height;
  out.input_components = in.output_components;
  out.in_color_space = in.out_color_space;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, quality, TRUE);
  // The source's own APP0 and APP14, where it has them, are among the markers copied.
  out.write_JFIF_header = FALSE;
  out.write_Adobe_marker = FALSE;
  jpeg_start_compress(&out, TRUE);
  copyMarkers(in, out);

  std::vector<JSAMPLE> row(size_t(in.output_width) * size_t(in.output_components));
  JSAMPROW rows[1] = {row.data()};
  while (in.output_scanline < in.output_height) {
    jpeg_read_scanlines(&in, rows, 1);
    jpeg_write_scanlines(&out, rows, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::fclose(source);
  return std::fclose(target) == 0 ? 0 : 1;
}
