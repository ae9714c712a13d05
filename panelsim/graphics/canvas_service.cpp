/*
 * Serves the canvas commands: each handler reads its command's parameter record, checks what it
 * must dereference itself and hands the work to the canvas store, the drawing functions or the
 * screen. Handlers that work on a canvas look its handle up in the store, which owns the surfaces.
 * Failures end as a code of the error table in the request's error word. Canvases that macros
 * leave unfreed are released and reported when a run ends or at shutdown.
 */
#include "panelsim/graphics/canvas_service.h"

#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/record_words.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/canvas_records.h"

namespace panelsim {
namespace {

using record_words::address;
using record_words::integer;

int fail(const Request& request, int32_t code) { return fail_request(request, code); }

}  // namespace

void CanvasService::register_commands(CommandTable& table) {
  table.add<kCreateCanvas, &CanvasService::create_canvas>(this);
  table.add<kFreeCanvas, &CanvasService::free_canvas>(this);
  table.add<kDrawLine, &CanvasService::draw_line>(this);
  table.add<kDrawPolygon, &CanvasService::draw_polygon>(this);
  table.add<kLoadArcPt, &CanvasService::load_arc_pt>(this);
  table.add<kRender, &CanvasService::render>(this);
  table.add<kDrawPie, &CanvasService::draw_pie>(this);
}

// Writes the error word itself, so callers just return 0 on nullptr. The pointer leads into the
// store's map and holds only until that canvas is freed.
Canvas* CanvasService::canvas_for(CanvasHandle handle, int32_t* err) {
  Canvas* canvas = store_.find(handle);
  if (canvas == nullptr) *err = kBadCanvas;
  return canvas;
}

int CanvasService::create_canvas(const Request& request) {
  const auto* p = static_cast<const CreateCanvasParam*>(request.params);
  const MacroFrame* frame = dispatcher_.running();
  // The store writes its own error code and returns 0, which cannot be mistaken for a handle
  // because handles start at 1. The macro's name is kept for the report of unfreed canvases.
  return store_.create(p->width, p->height, frame ? frame->name : "", request.err);
}

int CanvasService::free_canvas(const Request& request) {
  const auto* p = static_cast<const FreeCanvasParam*>(request.params);
  return store_.free(p->canvas) ? 1 : fail(request, kBadCanvas);
}

int CanvasService::draw_line(const Request& request) {
  // Only the style is checked here, because it is passed on by reference; draw_polyline judges
  // points and count together, as null points are fine when count is 0.
  const auto* p = static_cast<const DrawLineParam*>(request.params);
  if (p->style == nullptr) return fail(request, kBadArgument);
  Canvas* canvas = canvas_for(p->canvas, request.err);
  if (canvas == nullptr) return 0;
  const int32_t code = draw_polyline(*canvas, p->points, p->count, *p->style, panel_);
  return code == kOk ? 1 : fail(request, code);
}

int CanvasService::draw_polygon(const Request& request) {
  const auto* p = static_cast<const DrawPolygonParam*>(request.params);
  if (p->style == nullptr) return fail(request, kBadArgument);
  Canvas* canvas = canvas_for(p->canvas, request.err);
  if (canvas == nullptr) return 0;
  // Qualified because the plain name would find this member function instead of the drawing
  // function.
  const int32_t code = panelsim::draw_polygon(*canvas, p->points, p->count, *p->style, panel_);
  return code == kOk ? 1 : fail(request, code);
}

int CanvasService::load_arc_pt(const Request& request) {
  const auto* p = static_cast<const LoadArcPtParam*>(request.params);
  if (p->geometry == 0 || p->angles == nullptr || p->out == nullptr) {
    return fail(request, kBadArgument);
  }
  const auto* geometry = address<const ArcGeometry>(p->geometry);
  // The out buffer must have room for every point: angles 0 to 90 with option 40 write four, at 0,
  // 40, 80 and 90 degrees.
  const int32_t count = arc_points(*geometry, *p->angles, integer(p->option), p->out);
  // A negative count is a negated error code: -10 becomes kArcRange.
  return count >= 0 ? count : fail(request, -count);
}

int CanvasService::render(const Request& request) {
  const auto* p = static_cast<const RenderParam*>(request.params);
  Canvas* canvas = canvas_for(p->canvas, request.err);
  if (canvas == nullptr) return 0;
  const int32_t mode = integer(p->arg[0]), x = integer(p->arg[1]), y = integer(p->arg[2]);
  if ((mode != 0 && mode != 1) || x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) {
    return fail(request, kBadArgument);
  }
  // Shown before the frame is written, so the canvas stays on the screen even when the request
  // then fails with kFrameWrite.
  screen_.show(canvas->surface, x, y);
  // With frame writing disabled, mode 1 succeeds just as mode 0 does.
  if (mode == 1 && frames_.enabled()) {
    std::string problem;
    const MacroFrame* frame = dispatcher_.running();
    if (!frames_.write(screen_.surface(), frame ? frame->name : "frame", &problem)) {
      console_ << "panelsim: " << problem << "\n";
      return fail(request, kFrameWrite);
    }
  }
  return 1;
}

int CanvasService::draw_pie(const Request& request) {
  const auto* p = static_cast<const DrawPieParam*>(request.params);
  const auto* geometry = address<const ArcGeometry>(p->arg[0]);
  const int32_t start = integer(p->arg[1]), end = integer(p->arg[2]);
  const auto* style = address<const FillStyle>(p->arg[3]);
  if (geometry == nullptr || style == nullptr) return fail(request, kBadArgument);
  // This bounds each angle alone; draw_pie then limits their difference, so 0 to 400 passes here
  // but still gives kArcRange.
  if (start < INT16_MIN || start > INT16_MAX || end < INT16_MIN || end > INT16_MAX) {
    return fail(request, kArcRange);
  }
  Canvas* canvas = canvas_for(integer(p->arg[4]), request.err);
  if (canvas == nullptr) return 0;
  const int32_t code = panelsim::draw_pie(*canvas, *geometry, start, end, *style, panel_);
  return code == kOk ? 1 : fail(request, code);
}

void CanvasService::release_leftovers(std::ostream& out, const char* when) {
  // The returned copies describe canvases already destroyed: their surface is null, and only
  // handle, size and creator may be read.
  for (const Canvas& canvas : store_.release_all()) {
    const std::string what = "canvas " + std::to_string(canvas.handle) + " (" +
                             std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
                             ") of " + (canvas.creator.empty() ? "?" : canvas.creator);
    out << "panelsim: " << what << " was not freed; released " << when << "\n";
    leaked_.push_back(what);
  }
}

void CanvasService::on_run_end() { release_leftovers(console_, "at the end of the run"); }
void CanvasService::on_shutdown(std::ostream& report) { release_leftovers(report, "at shutdown"); }

}  // namespace panelsim
