// Events from other programs on arbitrary bytes: a peer's stream of frames
// read through a connection in pieces, each event decoded, its list
// parameters split into items. An event that decodes must encode to the
// frame it came from; nothing may be read outside the bytes received.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a stream of
// a few good frames there ("do script", a quit, a list parameter).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/ipc.h"

namespace {

void writeseeds(const char* dir) {
    KSHostAEvent doscript;
    doscript.eventclass = kshostfourcc("misc");
    doscript.eventid = kshostfourcc("dosc");
    doscript.returnid = 7;
    doscript.put(kshostfourcc("----"), kshostfourcc("TEXT"), "put 1 + 1");
    KSHostAEvent quit;
    quit.eventclass = kshostfourcc("aevt");
    quit.eventid = kshostfourcc("quit");
    KSHostAEvent listed;
    listed.eventclass = kshostfourcc("test");
    listed.eventid = kshostfourcc("list");
    std::vector<KSHostAEDesc> items = {{kshostfourcc("TEXT"), "one"}, {kshostfourcc("long"), kshostaelong(-3)}};
    listed.put(kshostfourcc("----"), kshostfourcc("list"), kshostaelistencode(items));
    std::string stream = kshostaeencode(doscript) + kshostaeencode(quit) + kshostaeencode(listed);
    std::string path = std::string(dir) + "/seed0.frames";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frames one by one, as the decoder sees them.
    size_t at = 0;
    while (size - at >= 4) {
        uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                          uint32_t(data[at + 3]);
        if (length > size - at - 4) break;
        KSHostAEvent e;
        if (kshostaedecode(reinterpret_cast<const char*>(data) + at + 4, length, e)) {
            if (kshostaeencode(e) != std::string(reinterpret_cast<const char*>(data) + at, length + 4)) std::abort();
            for (const KSHostAEParam& p : e.params) {
                std::vector<KSHostAEDesc> items;
                if (kshostaelistdecode(p.desc.data, items) && kshostaelistencode(items) != p.desc.data) std::abort();
            }
        }
        at += 4 + size_t(length);
    }

    // The same bytes through a connection, arriving in pieces.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    KSHostIPCConnection link(pair[0]);
    std::vector<KSHostAEvent> events;
    bool open = true;
    size_t sent = 0;
    while (open && sent < size) {
        size_t piece = std::min<size_t>(size - sent, 997);
        ssize_t n = write(pair[1], data + sent, piece);
        if (n <= 0) break;
        sent += size_t(n);
        open = link.readsome(events);
    }
    close(pair[1]);
    while (open) open = link.readsome(events);
    for (const KSHostAEvent& e : events)
        if (kshostaeencode(e).size() > size) std::abort();
    return 0;
}
