#ifndef PANELSIM_CANVAS_SERVICE_H
#define PANELSIM_CANVAS_SERVICE_H

// The canvas commands. Word meanings that the runtime defines:
//   "LoadArcPt": geometry = address of an ArcGeometry; option 0 = a point every degree, 1 to 360
//                = a point every that many degrees; answers the number of points (at most 361).
//   "Render":    word 2 = 1 put the canvas on the screen and write a PNG frame, 0 put it on the
//                screen only; words 3 and 4 = x and y of the canvas's top left corner on the screen.
//   "DrawPie":   word 1 = address of an ArcGeometry (centre, radius), words 2 and 3 = start and
//                end angle in degrees, word 4 = address of a FillStyle, word 5 = canvas handle,
//                word 6 reserved (pass 0).
// Canvases still alive when a top-level run ends are released and reported on the console.

#include <ostream>
#include <string>
#include <vector>

#include "panelsim/graphics/canvas.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/graphics/frame_writer.h"
#include "panelsim/graphics/screen.h"
#include "panelsim/dispatch/service.h"

namespace panelsim {

class CanvasService : public Service {
 public:
  CanvasService(const PanelConfig& panel, const Dispatcher& dispatcher, Screen& screen,
                FrameWriter& frames, std::ostream& console)
      : panel_(panel), store_(panel), dispatcher_(dispatcher), screen_(screen), frames_(frames),
        console_(console) {}

  void register_commands(CommandTable& table) override;
  void on_run_end() override;
  void on_shutdown(std::ostream& report) override;

  // Canvases that runs left unfreed, as "canvas N (WxH) of MACRO".
  const std::vector<std::string>& leaked() const { return leaked_; }
  CanvasStore& store() { return store_; }

  int create_canvas(const Request& request);
  int free_canvas(const Request& request);
  int draw_line(const Request& request);
  int draw_polygon(const Request& request);
  int load_arc_pt(const Request& request);
  int render(const Request& request);
  int draw_pie(const Request& request);

 private:
  // Finds the canvas, or stores kBadCanvas and returns nullptr.
  Canvas* canvas_for(CanvasHandle handle, int32_t* err);
  void release_leftovers(std::ostream& out, const char* when);

  PanelConfig panel_;
  CanvasStore store_;
  const Dispatcher& dispatcher_;
  Screen& screen_;
  FrameWriter& frames_;
  std::ostream& console_;
  std::vector<std::string> leaked_;
};

}  // namespace panelsim

#endif
