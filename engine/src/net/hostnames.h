// Host names and addresses: this host's name, the name of an address, the
// addresses of a name, and the two ends of a connected socket. Addresses
// are in their printed form (dotted for IPv4). The lookups ask the system's
// resolver and may wait for it.
#pragma once

#include <string>

// This host's name.
std::string kshostname();
// The host name of an address (one that has a name: a bare address is no
// answer); false when the text is no address or the address has no name.
bool kshostaddresstoname(const std::string& address, std::string& name);
// The IPv4 addresses of a name, each once, one a line in the resolver's
// order; false when the name cannot be resolved.
bool kshostnametoaddress(const std::string& name, std::string& addresses);
// The local address of a socket descriptor, or its peer's; false when the
// descriptor has none.
bool kssocketaddress(int fd, bool peer, std::string& address);
