#include "services_registry.h"

// Service headers are included here, one line each.

namespace panelsim {

std::vector<std::unique_ptr<Service>> create_services(const ServiceContext& context) {
  (void)context;
  std::vector<std::unique_ptr<Service>> services;
  // Add each service with one line, e.g.
  //   services.push_back(std::make_unique<DatabaseService>(context));
  return services;
}

}  // namespace panelsim
