/*
 * Finds an embedded page file by exact match in a linear scan, and picks a content type from the
 * path's ending.
 */
#include "panelsim/serve/page_files.h"

namespace panelsim::serve {

const PageFile* find_page_file(const std::string& path) {
  const std::string wanted = path == "/" ? "/index.html" : path;
  for (const PageFile& file : page_files()) {
    if (wanted == file.path) return &file;
  }
  return nullptr;
}

const char* content_type_of(const std::string& path) {
  const auto ends_with = [&](const char* suffix) {
    const std::string s(suffix);
    // The size check comes first: for a path shorter than the suffix the subtraction would wrap,
    // and compare() would throw std::out_of_range.
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (path == "/" || ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace panelsim::serve
