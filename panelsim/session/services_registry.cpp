#include "panelsim/session/services_registry.h"

// Service headers are included here, one line each.
#include "panelsim/services/buzzer.h"
#include "panelsim/services/can_bus.h"
#include "panelsim/services/database.h"
#include "panelsim/services/debug_output.h"
#include "panelsim/services/delay.h"
#include "panelsim/services/ports.h"
#include "panelsim/services/sockets.h"
#include "panelsim/services/retentive_store.h"
#include "panelsim/services/text_encoding.h"

namespace panelsim {

std::vector<std::unique_ptr<Service>> create_services(const ServiceContext& context) {
  (void)context;
  std::vector<std::unique_ptr<Service>> services;
  // Add each service with one line, e.g.
  //   services.push_back(std::make_unique<DatabaseService>(context));
  services.push_back(std::make_unique<RetentiveStore>(context));
  services.push_back(std::make_unique<DatabaseService>(context));
  services.push_back(std::make_unique<TextEncodingService>(context));
  services.push_back(std::make_unique<SocketService>(context));
  services.push_back(std::make_unique<PortService>(context));
  services.push_back(std::make_unique<DelayService>(context));
  services.push_back(std::make_unique<DebugOutputService>(context));
  services.push_back(std::make_unique<CanBusService>(context));
  services.push_back(std::make_unique<BuzzerService>(context));
  return services;
}

std::vector<std::string_view> service_sections() {
  return {"retentive", "database", "sockets", "ports"};
}

}  // namespace panelsim
