#include "panelsim/graphics/canvas.h"

#include <algorithm>
#include <cmath>

#include "panelsim/errors/error_codes.h"
#include "panelsim/graphics/panel_color.h"

namespace panelsim {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A Cairo context that draws crisp, un-smoothed pixels.
cairo_t* open_context(Canvas& canvas) {
  cairo_t* cr = cairo_create(canvas.surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

void set_color(cairo_t* cr, int32_t color, const PanelConfig& panel) {
  const Rgb rgb = decode_color(color, panel);
  cairo_set_source_rgb(cr, rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0);
}

// Odd widths sit on pixel centres so that a 1-pixel line covers exactly one row or column.
double pixel_offset(double width) { return std::fmod(width, 2.0) == 1.0 ? 0.5 : 0.0; }

void trace_points(cairo_t* cr, const CanvasPoint* points, int32_t count, double offset) {
  cairo_move_to(cr, points[0].x + offset, points[0].y + offset);
  for (int32_t i = 1; i < count; ++i) cairo_line_to(cr, points[i].x + offset, points[i].y + offset);
}

// The pie's outline: centre, arc, back to the centre; Cairo's angles grow clockwise on screen.
void trace_pie(cairo_t* cr, const ArcGeometry& g, int32_t start, int32_t end) {
  const double a0 = -start * kPi / 180.0, a1 = -end * kPi / 180.0;
  cairo_move_to(cr, g.x, g.y);
  if (end >= start) {
    cairo_arc_negative(cr, g.x, g.y, g.radius, a0, a1);
  } else {
    cairo_arc(cr, g.x, g.y, g.radius, a0, a1);
  }
  cairo_close_path(cr);
}

int32_t fill_and_border(cairo_t* cr, const FillStyle& style, const PanelConfig& panel) {
  if (style.kind == MACRO_FILL_SOLID) {
    set_color(cr, style.fill_color, panel);
    cairo_fill_preserve(cr);
  }
  if (style.size > 0) {
    set_color(cr, style.line_color, panel);
    cairo_set_line_width(cr, style.size);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  return kOk;
}

// Lines of at most this many points are stroked as one path; longer ones side by side.
constexpr int32_t kPointsOfOneStroke = 64;

// A line through the points (back to the first when `closed`), one side at a time with round
// caps: the union of the sides is the line with round joins, but its cost grows with the number
// of sides, where one stroke of a self-crossing line grows with the square of it. The colour is
// opaque, so painting the sides one over another gives the pixels of their union. A dash pattern
// carries on from side to side, as along one path.
void stroke_side_by_side(cairo_t* cr, const CanvasPoint* points, int32_t count, bool closed,
                         double offset, const double* dashes) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const int32_t sides = count == 1 ? 1 : (closed ? count : count - 1);
  double travelled = 0.0;
  for (int32_t i = 0; i < sides; ++i) {
    const CanvasPoint& from = points[i];
    const CanvasPoint& to = points[(i + 1) % count];
    if (dashes != nullptr) cairo_set_dash(cr, dashes, 2, travelled);
    cairo_move_to(cr, from.x + offset, from.y + offset);
    cairo_line_to(cr, to.x + offset, to.y + offset);
    cairo_stroke(cr);
    travelled += std::hypot(to.x - from.x, to.y - from.y);
  }
}

int16_t clamp16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

cairo_format_t panel_format(const PanelConfig& panel) {
  return panel.pixel_bits == 16 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_RGB24;
}

CanvasStore::~CanvasStore() { release_all(); }

CanvasHandle CanvasStore::create(int32_t width, int32_t height, const std::string& creator,
                                 int32_t* error) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
    *error = kCanvasSize;
    return 0;
  }
  if (canvases_.size() >= static_cast<size_t>(kMaxLiveCanvases)) {
    *error = kCanvasLimit;
    return 0;
  }
  cairo_surface_t* surface = memory_.surface(panel_format(panel_), width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    *error = kServiceFault;
    return 0;
  }
  Canvas canvas;
  canvas.handle = next_++;
  canvas.width = width;
  canvas.height = height;
  canvas.creator = creator;
  canvas.surface = surface;
  canvases_[canvas.handle] = canvas;
  return canvas.handle;
}

Canvas* CanvasStore::find(CanvasHandle handle) {
  const auto it = canvases_.find(handle);
  return it == canvases_.end() ? nullptr : &it->second;
}

bool CanvasStore::free(CanvasHandle handle) {
  const auto it = canvases_.find(handle);
  if (it == canvases_.end()) return false;
  cairo_surface_destroy(it->second.surface);
  canvases_.erase(it);
  return true;
}

std::vector<Canvas> CanvasStore::release_all() {
  std::vector<Canvas> released;
  for (auto& [handle, canvas] : canvases_) {
    cairo_surface_destroy(canvas.surface);
    canvas.surface = nullptr;
    released.push_back(canvas);
  }
  canvases_.clear();
  return released;
}

int32_t draw_polyline(Canvas& canvas, const CanvasPoint* points, int32_t count,
                      const LineStyle& style, const PanelConfig& panel) {
  if (count < 0 || (count > 0 && points == nullptr)) return kBadArgument;
  if (count > kMaxDrawPoints) return kTooManyPoints;
  if (style.kind != MACRO_LINE_SOLID && style.kind != MACRO_LINE_DASHED) return kBadArgument;
  if (count == 0) return kOk;
  const double width = style.size == 0 ? 1.0 : style.size;
  cairo_t* cr = open_context(canvas);
  set_color(cr, style.color, panel);
  cairo_set_line_width(cr, width);
  const double dashes[2] = {4 * width, 3 * width};
  if (count <= kPointsOfOneStroke) {
    // One path with round joins: its cost, which grows with the square of its crossings, stays
    // small for a line this short, and it spares the fixed cost of a stroke per side.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (style.kind == MACRO_LINE_DASHED) cairo_set_dash(cr, dashes, 2, 0);
    trace_points(cr, points, count, pixel_offset(width));
    if (count == 1) cairo_close_path(cr);  // a single point is drawn as a dot
    cairo_stroke(cr);
  } else {
    stroke_side_by_side(cr, points, count, false, pixel_offset(width),
                        style.kind == MACRO_LINE_DASHED ? dashes : nullptr);
  }
  cairo_destroy(cr);
  return kOk;
}

int32_t draw_polygon(Canvas& canvas, const CanvasPoint* points, int32_t count,
                     const FillStyle& style, const PanelConfig& panel) {
  if (count < 0 || (count > 0 && points == nullptr)) return kBadArgument;
  if (count > kMaxDrawPoints) return kTooManyPoints;
  if (style.kind != MACRO_FILL_NONE && style.kind != MACRO_FILL_SOLID) return kBadArgument;
  if (count == 0) return kOk;
  cairo_t* cr = open_context(canvas);
  if (style.kind == MACRO_FILL_SOLID) {
    trace_points(cr, points, count, 0.0);
    cairo_close_path(cr);
    set_color(cr, style.fill_color, panel);
    cairo_fill(cr);
  }
  if (style.size > 0) {
    set_color(cr, style.line_color, panel);
    cairo_set_line_width(cr, style.size);
    stroke_side_by_side(cr, points, count, true, 0.0, nullptr);
  }
  cairo_destroy(cr);
  return kOk;
}

int32_t draw_pie(Canvas& canvas, const ArcGeometry& geometry, int32_t start, int32_t end,
                 const FillStyle& style, const PanelConfig& panel) {
  if (geometry.radius < 0 || geometry.radius > kMaxArcRadius) return kArcRange;
  if (std::abs(static_cast<long>(end) - start) > kMaxArcSpan) return kArcRange;
  if (style.kind != MACRO_FILL_NONE && style.kind != MACRO_FILL_SOLID) return kBadArgument;
  cairo_t* cr = open_context(canvas);
  trace_pie(cr, geometry, start, end);
  fill_and_border(cr, style, panel);
  cairo_destroy(cr);
  return kOk;
}

int32_t arc_points(const ArcGeometry& geometry, const ArcAngles& angles, int32_t option,
                   CanvasPoint* out) {
  if (geometry.radius < 0 || geometry.radius > kMaxArcRadius) return -kArcRange;
  if (option < 0 || option > kMaxArcSpan) return -kBadArgument;
  const int32_t span = std::abs(static_cast<int32_t>(angles.end) - angles.start);
  if (span > kMaxArcSpan) return -kArcRange;
  const int32_t step = option == 0 ? 1 : static_cast<int32_t>(option);
  const int32_t direction = angles.end >= angles.start ? 1 : -1;
  int32_t count = 0;
  for (int32_t travelled = 0;; travelled += step) {
    const int32_t at = travelled >= span ? span : travelled;
    const double radians = (angles.start + direction * at) * kPi / 180.0;
    out[count].x = clamp16(geometry.x + std::lround(geometry.radius * std::cos(radians)));
    out[count].y = clamp16(geometry.y - std::lround(geometry.radius * std::sin(radians)));
    ++count;
    if (at == span) break;
  }
  return count;
}

}  // namespace panelsim
