#include "panelsim/graphics/canvas_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <vector>

namespace panelsim {

struct Block {
  void* pixels = nullptr;
  size_t bytes = 0;
};

struct CanvasMemory::Pool {
  size_t limit = 0;
  bool open = true;  // false once the CanvasMemory is gone: blocks handed back are unmapped
  std::vector<Block> kept;

  // The smallest kept block that holds `bytes`, taken out of the pool; an empty block if none.
  Block take(size_t bytes) {
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].bytes >= bytes && (best == kept.size() || kept[i].bytes < kept[best].bytes)) best = i;
    }
    if (best == kept.size()) return {};
    const Block block = kept[best];
    kept[best] = kept.back();
    kept.pop_back();
    return block;
  }

  void give_back(const Block& block) {
    if (open && kept.size() < limit) {
      kept.push_back(block);
    } else {
      munmap(block.pixels, block.bytes);
    }
  }
};

namespace {

// What a surface's user data holds: its block, and the pool it goes back to.
struct Lease {
  Block block;
  std::shared_ptr<CanvasMemory::Pool> pool;
};

const cairo_user_data_key_t kLeaseKey = {};

void hand_back(void* data) {
  const Lease* lease = static_cast<Lease*>(data);
  lease->pool->give_back(lease->block);
  delete lease;
}

cairo_surface_t* failed_surface() {
  return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);  // status: invalid format
}

}  // namespace

CanvasMemory::CanvasMemory(size_t kept_blocks) : pool_(std::make_shared<Pool>()) { pool_->limit = kept_blocks; }

CanvasMemory::~CanvasMemory() {
  pool_->open = false;
  for (const Block& block : pool_->kept) munmap(block.pixels, block.bytes);
  pool_->kept.clear();
}

size_t CanvasMemory::kept() const { return pool_->kept.size(); }

cairo_surface_t* CanvasMemory::surface(cairo_format_t format, int32_t width, int32_t height) {
  const int stride = cairo_format_stride_for_width(format, width);
  if (stride <= 0 || height <= 0) return failed_surface();
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  Block block = pool_->take(bytes);
  if (block.pixels != nullptr) {
    std::memset(block.pixels, 0, bytes);  // black, as fresh pages are
  } else {
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pixels == MAP_FAILED) return failed_surface();
    block = {pixels, bytes};
  }
  Lease* lease = new (std::nothrow) Lease{block, pool_};
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(block.pixels), format, width, height, stride);
  if (lease == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kLeaseKey, lease, hand_back) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    pool_->give_back(block);
    delete lease;
    return failed_surface();
  }
  return surface;
}

}  // namespace panelsim
