#ifndef PANELSIM_SERVICES_REGISTRY_H
#define PANELSIM_SERVICES_REGISTRY_H

// The one place where the simulator's services are constructed.

#include <memory>
#include <string_view>
#include <vector>

#include "panelsim/core/service.h"

namespace panelsim {

// Every service of the simulator, in the order their commands are registered. The context
// outlives the services.
std::vector<std::unique_ptr<Service>> create_services(const ServiceContext& context);

// The top-level sections of the project file that these services read.
std::vector<std::string_view> service_sections();

}  // namespace panelsim

#endif
