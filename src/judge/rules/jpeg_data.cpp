// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG data decoded by libjpeg-turbo from memory, its errors caught.
#include "judge/rules/jpeg_data.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <vector>

namespace torvek {

namespace {

struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  bool corrupt = false;
  bool ran_out = false;  // the bytes ended: libjpeg says so and pretends an end of image
};

[[noreturn]] void ExitOnError(j_common_ptr info) {
  Errors* errors = reinterpret_cast<Errors*>(info->err);
  std::longjmp(errors->exit, 1);
}

void Note(j_common_ptr info, int level) {
  Errors* errors = reinterpret_cast<Errors*>(info->err);
  // Level -1 is corrupt data. The end of the bytes is such a note, which a sample gives, and the
  // end of image that libjpeg puts there then cuts the data short: what follows is not the file's.
  if (level != -1 || errors->ran_out) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) {
    errors->ran_out = true;
  } else {
    errors->corrupt = true;
  }
}

// Errors of resources or features, not of the data.
bool OfResources(int code) {
  return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ||
         code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW || code == JERR_NOT_COMPILED ||
         code == JERR_NOTIMPL;
}

}  // namespace

JpegData DecodeJpegPrefix(std::span<const uint8_t> bytes) {
  jpeg_decompress_struct info{};
  Errors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ExitOnError;
  errors.manager.emit_message = Note;
  // Every object that the jump passes over is made before it: libjpeg's own memory is freed by
  // jpeg_destroy_decompress.
  std::vector<uint8_t> row;
  JpegData verdict = JpegData::kDecodes;
  if (setjmp(errors.exit) != 0) {
    verdict = OfResources(errors.manager.msg_code) ? JpegData::kUnknown : JpegData::kCorrupt;
    // A sample that ran out in the middle of what libjpeg was reading is no error of the data.
    if (errors.ran_out && verdict == JpegData::kCorrupt) verdict = JpegData::kUnknown;
    jpeg_destroy_decompress(&info);
    return verdict;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Grey output costs the least and decodes every coefficient all the same.
  info.out_color_space = JCS_GRAYSCALE;
  info.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&info);
  row.resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
  JSAMPROW rows[1] = {row.data()};
  // Once the bytes are used up libjpeg decodes zeros to the image's end: the rows stop there.
  while (!errors.corrupt && !errors.ran_out && info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows, 1);
  }
  verdict = errors.corrupt ? JpegData::kCorrupt : JpegData::kDecodes;
  jpeg_destroy_decompress(&info);
  return verdict;
}

}  // namespace torvek
