#ifndef PANELSIM_SERVICES_REGISTRY_H
#define PANELSIM_SERVICES_REGISTRY_H

// The one place where the simulator's services are constructed.

#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/plugins/macro_directory.h"
#include "panelsim/project/project_file.h"
#include "panelsim/dispatch/service.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/graphics/canvas_service.h"
#include "panelsim/graphics/frame_writer.h"
#include "panelsim/graphics/screen.h"
#include "panelsim/modbus/modbus_areas.h"

namespace panelsim {

// The parts of the session that the variable, chaining, panel and canvas services work on,
// beyond the ServiceContext of every service. They outlive the services.
struct SessionParts {
  const MacroDirectory& macros;
  Dispatcher& dispatcher;
  const PanelConfig& panel;
  Screen& screen;
  FrameWriter& frames;
  std::ostream& console;
  Trace& trace;
  ModbusAreas& modbus;  // the areas that live on the project's Modbus devices
};

struct Services {
  std::vector<std::unique_ptr<Service>> all;  // in the order their commands are registered
  CanvasService* canvas = nullptr;            // one of `all`, for the session's summary
};

// Every service of the simulator. The context and the parts outlive the services.
Services create_services(const ServiceContext& context, const SessionParts& parts);

// The top-level sections of the project file that these services read.
std::vector<std::string_view> service_sections();

}  // namespace panelsim

#endif
