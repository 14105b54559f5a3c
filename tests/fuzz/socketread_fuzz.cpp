// Socket read buffering on arbitrary input: a script's reads (counts, lines,
// until a text, until the end of the data, whatever is buffered) queued on
// one end of a connected pair while the other end sends the data in pieces
// and may close. The largest read is lowered so that reads past it are
// reached too. Nothing may be lost or delivered twice: the buffer always
// holds the data just after what reads took, a read until a text ends just
// after the text, and a count read takes its count; the buffer never grows
// past the largest read.
//
// The input is a list of steps, each a first byte and what it needs:
//   0 n text   queue a read until the n (1-4) bytes of text
//   1 n        queue a read of n lines
//   2 n        queue a read of n bytes
//   3          queue a read until the end of the data
//   4          queue a read of whatever is buffered
//   5 n bytes  the peer sends n bytes
//   6          the peer closes
//   7          a read event
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few step
// lists there.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "net/socket.h"
#include "script/execcontext.h"

namespace {

constexpr size_t LARGEST_READ = 4096;

void writeseeds(const char* dir) {
    // Lines; a text cut between two pieces, then a count and the close; the
    // end of the data.
    static const char one[] = "\x01\x01" "\x05\x06" "one\ntw" "\x07" "\x05\x03" "o\nx" "\x07";
    static const char two[] = "\x00\x03" "MARK" "\x05\x05" "abcMA" "\x07" "\x05\x04" "RKyz" "\x07" "\x02\x02"
                              "\x07\x06\x07";
    static const char three[] = "\x03" "\x05\x03" "abc" "\x07\x06\x07\x04\x07";
    const std::string seeds[] = {std::string(one, sizeof one - 1), std::string(two, sizeof two - 1),
                                 std::string(three, sizeof three - 1)};
    int i = 0;
    for (const std::string& s : seeds) {
        std::string path = std::string(dir) + "/seed" + std::to_string(i++) + ".steps";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
    }
}

struct Request {
    int kind;
    std::string until;
    uint32_t count;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    KSSocket::readlimit = LARGEST_READ;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
    auto* s = new KSNetSocket("fuzz", nullptr, nullptr, false, fds[0], false, false, false);
    s->connected = true;
    int peer = fds[1];
    // The socket's own end, kept open to ask how much it left unread.
    int watch = dup(fds[0]);
    std::string sent;
    size_t delivered = 0;
    std::deque<Request> queued;
    size_t at = 0;
    auto byte = [&]() -> int { return at < size ? data[at++] : -1; };
    const std::string message = "m";
    while (at < size && s->fd >= 0) {
        int step = byte() % 8;
        if (step <= 4) {
            Request r{step, "", 0};
            KSExecContext ctx;
            if (step == 0) {
                int n = byte();
                if (n < 0) break;
                for (int i = 0; i < n % 4 + 1 && at < size; i++) r.until += char(byte());
                if (r.until.empty()) break;
                // The end-of-file character alone reads until the end.
                if (r.until == "\x04") r.kind = 3;
            } else if (step == 1) {
                r.until = "\n";
                r.count = uint32_t(std::max(byte(), 0) % 4);
            } else if (step == 2) {
                r.count = uint32_t(std::max(byte(), 0));
            } else if (step == 3) {
                r.until = "\x04";
            }
            bool hasuntil = r.kind != 2;
            KSNetSocket::readfromsocket(s, ctx, r.count, hasuntil ? &r.until : nullptr, &message);
            queued.push_back(r);
            continue;
        }
        if (step == 5) {
            int n = byte();
            if (n < 0) break;
            std::string piece;
            for (int i = 0; i < n && at < size; i++) piece += char(byte());
            ssize_t w = ::write(peer, piece.data(), piece.size());
            if (w > 0) sent.append(piece, 0, size_t(w));
            continue;
        }
        if (step == 6) {
            if (peer >= 0) ::close(peer);
            peer = -1;
            continue;
        }
        const size_t before = s->reads.size();
        s->readsocket();
        if (s->fd < 0 && s->haserror) {
            // Only a read past the largest one fails here: all it gathered goes.
            if (s->error != "text too long" || !s->input.empty() || !s->reads.empty()) std::abort();
            break;
        }
        // What the socket took from the pair so far.
        int unread = 0;
        if (ioctl(watch, FIONREAD, &unread) != 0 || unread < 0) std::abort();
        const size_t pulled = sent.size() - size_t(unread);
        if (s->input.size() > LARGEST_READ || s->input.size() > pulled) std::abort();
        // The completed reads, in order, each took its part of what was sent.
        size_t running = delivered;
        for (size_t done = before - s->reads.size(); done > 0; done--) {
            const Request r = queued.front();
            queued.pop_front();
            if (running > pulled) std::abort();
            const size_t avail = pulled - running;
            const std::string stream = sent.substr(running, avail);
            size_t length = avail;
            bool whole = true;  // the read took all there was
            if (r.kind == 2 && r.count > 0 && r.count <= avail) {
                length = r.count;
                whole = false;
            } else if (r.kind == 0 || r.kind == 1) {
                size_t want = r.kind == 1 ? std::max<uint32_t>(r.count, 1) : 1;
                size_t found = 0;
                for (size_t p = stream.find(r.until); p != std::string::npos && found < want;
                     p = stream.find(r.until, p + r.until.size()))
                    if (++found == want) {
                        length = p + r.until.size();
                        whole = false;
                    }
            }
            // Reads that end before their text or count only do so at the end
            // of the data.
            if (whole && (r.kind == 0 || r.kind == 1 || r.kind == 2) && s->fd >= 0 &&
                !(r.kind == 2 && r.count == 0 && avail > 0))
                std::abort();
            running += length;
        }
        delivered = running;
        // What the socket holds is what was sent right after the reads' parts.
        if (delivered + s->input.size() != pulled ||
            sent.compare(delivered, s->input.size(), s->input.data(), s->input.size()) != 0)
            std::abort();
    }
    delete s;
    if (peer >= 0) ::close(peer);
    if (watch >= 0) ::close(watch);
    return 0;
}
