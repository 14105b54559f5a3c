// Port numbers of well-known services by name, for socket names that give
// a service in place of a port ("host:http").
#pragma once

#include <cstdint>

// The port of a service name (case matters); false for a name not known.
bool ksserviceport(const char* name, uint16_t& port);
