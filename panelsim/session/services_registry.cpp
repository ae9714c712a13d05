/*
 * Builds the session's services into one owning list and names the project sections they read. The
 * simulator takes the list over and walks it in order to register commands, after each run that
 * returned, and at shutdown, so a service's place here sets its turn in all three. The services
 * are built on references to the context and the session's parts, which therefore have to exist
 * first.
 */
#include "panelsim/session/services_registry.h"

// Service headers are included here, one line each.
#include "panelsim/services/chaining.h"
#include "panelsim/data/variables.h"
#include "panelsim/graphics/canvas_service.h"
#include "panelsim/graphics/panel_info.h"
#include "panelsim/io/buzzer.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/data/database.h"
#include "panelsim/services/debug_output.h"
#include "panelsim/services/delay.h"
#include "panelsim/io/ports.h"
#include "panelsim/data/retentive_store.h"
#include "panelsim/services/service_keys.h"
#include "panelsim/io/sockets.h"
#include "panelsim/data/text_encoding.h"

namespace panelsim {

Services create_services(const ServiceContext& context, const SessionParts& parts) {
  Services services;
  auto& all = services.all;
  // Add each service with one line.
  all.push_back(std::make_unique<VariableService>(parts.macros, parts.modbus));
  all.push_back(std::make_unique<ChainingService>(parts.macros, parts.dispatcher, parts.trace));
  all.push_back(std::make_unique<PanelInfoService>(parts.panel));
  auto canvas = std::make_unique<CanvasService>(parts.panel, parts.dispatcher, parts.screen,
                                                parts.frames, parts.console);
  // Taken before the move below empties `canvas`. The service stays at its heap address when the
  // list grows or is moved into the simulator, so the pointer holds as long as the list keeps that
  // element.
  services.canvas = canvas.get();
  all.push_back(std::move(canvas));
  all.push_back(std::make_unique<RetentiveStore>(context));
  all.push_back(std::make_unique<DatabaseService>(context));
  all.push_back(std::make_unique<TextEncodingService>(context));
  all.push_back(std::make_unique<SocketService>(context));
  all.push_back(std::make_unique<PortService>(context));
  all.push_back(std::make_unique<DelayService>(context));
  all.push_back(std::make_unique<DebugOutputService>(context));
  all.push_back(std::make_unique<CanBusService>(context));
  all.push_back(std::make_unique<BuzzerService>(context));
  return services;
}

// The simulator adds these names to the core sections before it checks the project's table. They
// are views that copy no text.
std::vector<std::string_view> service_sections() {
  std::vector<std::string_view> names;
  for (const KeySection& section : kServiceSections) names.push_back(section.name);
  return names;
}

}  // namespace panelsim
