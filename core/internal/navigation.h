// The navigation service "MAPTRIP" as the session start and end see it (core/system/navigation.cpp).
#pragma once

namespace tervalo::core {

// Adds the service record "MAPTRIP" with its operations to the service list.
void navigationAddService();
// Ends the stand-in of the navigation program when it runs.
void navigationStopService();

} // namespace tervalo::core
