/*
 * Converts between binary socket addresses, their printed text and host names by calling the
 * system's resolver and socket functions. The functions with a string out-parameter write it only
 * on success, so after false the caller's text is unchanged. Name lookups and socket queries both
 * make their text in printaddress, which takes either IP version, though the name lookup passes it
 * IPv4 alone. No state is kept between calls.
 */
#include "net/hostnames.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The printed form of an IPv4 or IPv6 socket address.
bool printaddress(const sockaddr_storage& a, std::string& out) {
    char text[INET6_ADDRSTRLEN];
    const void* bytes = nullptr;
    if (a.ss_family == AF_INET) bytes = &reinterpret_cast<const sockaddr_in&>(a).sin_addr;
    else if (a.ss_family == AF_INET6) bytes = &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
    // bytes is still null for any other family, such as a Unix-domain socket, which has no IP
    // address to print.
    if (!bytes || !inet_ntop(a.ss_family, bytes, text, sizeof text)) return false;
    out = text;
    return true;
}

bool hasnul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

std::string kshostname() {
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof name) != 0) return std::string();
    // A name cut to fit the buffer may come back without its terminator.
    name[HOST_NAME_MAX] = '\0';
    return name;
}

bool kshostaddresstoname(const std::string& address, std::string& name) {
    sockaddr_storage a;
    std::memset(&a, 0, sizeof a);
    socklen_t length;
    if (hasnul(address)) return false;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    // v4 and v6 overlay the same zeroed storage; the family and length set here must match the
    // form that parsed.
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        length = sizeof v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        length = sizeof v6;
    } else {
        return false;
    }
    char host[NI_MAXHOST];
    // Without NI_NAMEREQD an address that has no name would succeed and give back its own digits.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), length, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return false;
    name = host;
    return true;
}

bool kshostnametoaddress(const std::string& name, std::string& addresses) {
    if (name.empty() || hasnul(name)) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // One entry per address, not one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
    std::vector<std::string> seen;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The copy below reads a whole sockaddr_in, so shorter entries are skipped.
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_storage s;
        std::memset(&s, 0, sizeof s);
        std::memcpy(&s, a->ai_addr, sizeof(sockaddr_in));
        std::string text;
        if (!printaddress(s, text)) continue;
        bool known = false;
        for (const std::string& t : seen) known = known || t == text;
        if (!known) seen.push_back(text);
    }
    freeaddrinfo(found);
    if (seen.empty()) return false;
    addresses.clear();
    for (const std::string& t : seen) {
        // The newline goes between entries, so the last has none after it.
        if (!addresses.empty()) addresses += '\n';
        addresses += t;
    }
    return true;
}

bool kssocketaddress(int fd, bool peer, std::string& address) {
    if (fd < 0) return false;
    sockaddr_storage a;
    std::memset(&a, 0, sizeof a);
    socklen_t length = sizeof a;
    int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length)
                 : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return r == 0 && printaddress(a, address);
}
