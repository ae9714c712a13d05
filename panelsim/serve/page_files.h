#ifndef PANELSIM_SERVE_PAGE_FILES_H
#define PANELSIM_SERVE_PAGE_FILES_H

// The page's files (panelsim/serve/page/), built into the program by embed_files.cmake.

#include <cstddef>
#include <string>
#include <vector>

namespace panelsim::serve {

struct PageFile {
  const char* path;  // "/index.html", "/app.js", ...
  const unsigned char* bytes;
  size_t size;
};

const std::vector<PageFile>& page_files();
// The file served at `path` ("/" is "/index.html"); null for none.
const PageFile* find_page_file(const std::string& path);
// "text/html; charset=utf-8", ... by the name's extension.
const char* content_type_of(const std::string& path);

}  // namespace panelsim::serve

#endif
