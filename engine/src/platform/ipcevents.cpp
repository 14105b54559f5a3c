// Events between programs of one user over the socket folder: the engine
// listens, offers each event to the scripts as "appleEvent", answers the
// standard events itself, and sends events to other programs and waits
// for their replies.
//
// Events that arrive while no scripts may run are held until the wait
// dispatches again; replies to what the engine sent are taken at once, so
// that a sender waiting without dispatching sees them.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ipc.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/systemservices.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/result.h"
#include "script/utf8text.h"
#include "script/variable.h"

namespace {

constexpr uint32_t AEVT = kshostfourcc("aevt");
constexpr uint32_t ANSR = kshostfourcc("ansr");
constexpr uint32_t MISC = kshostfourcc("misc");
constexpr uint32_t DOSC = kshostfourcc("dosc");
constexpr uint32_t EVAL = kshostfourcc("eval");
constexpr uint32_t TSVC = kshostfourcc("tsvc");
constexpr uint32_t DIRECT = kshostfourcc("----");
constexpr uint32_t ERRS = kshostfourcc("errs");
constexpr uint32_t ERRN = kshostfourcc("errn");
constexpr uint32_t T_TEXT = kshostfourcc("TEXT");
constexpr uint32_t T_LONG = kshostfourcc("long");
constexpr uint32_t T_SHORT = kshostfourcc("shor");
constexpr uint32_t T_SINGLE = kshostfourcc("sing");
constexpr uint32_t T_DOUBLE = kshostfourcc("doub");
constexpr uint32_t T_MAGNITUDE = kshostfourcc("magn");
constexpr uint32_t T_NULL = kshostfourcc("null");
constexpr uint32_t T_BOOL = kshostfourcc("bool");
constexpr uint32_t T_TYPE = kshostfourcc("type");
constexpr uint32_t T_LIST = kshostfourcc("list");
constexpr uint32_t T_FILE = kshostfourcc("fss ");

// The error codes a sender sees.
enum : int32_t {
    AE_OK = 0,
    AE_USER_CANCELED = -128,
    AE_COERCION_FAIL = -1700,
    AE_DESC_NOT_FOUND = -1701,
    AE_CORRUPT_DATA = -1702,
    AE_NOT_HANDLED = -1708,
};

// The open mode that leaves the window mode to the stack's style.
constexpr uint32_t MODE_BY_STYLE = 16;
// The most connections the engine keeps; more are closed unread.
constexpr size_t MAX_CONNECTIONS = 64;
// The most events held for the next dispatch.
constexpr size_t MAX_HELD = 1024;
// How long a sender waits for a reply, in seconds, and each step of it.
constexpr double REPLY_TIMEOUT = 60.0;
constexpr double REPLY_STEP = 0.25;

// One socket link and what is known of it. Others name it by its serial, never by a pointer kept
// for later, because connections is a vector whose elements move when one is added or removed.
struct Connection {
    std::unique_ptr<KSHostIPCConnection> link;
    uint32_t serial = 0;
    bool outgoing = false;     // the engine opened it to send an event
    bool closeafter = false;   // closed once its bytes are written
};

// An event taken off its connection and waiting for ipcdispatch. The connection may be gone by
// then, and the serial then finds nothing and the reply is discarded.
struct Held {
    KSHostAEvent event;
    uint32_t serial;  // the connection the reply goes back on
};

// State shared by the functions below. listenerpid is the process that made the socket file, so
// that ipcclose in a forked child leaves the parent's file in place.
int listener = -1;
std::string socketpath;
std::string socketfolder;
pid_t listenerpid = 0;
std::vector<Connection> connections;
std::deque<Held> held;
uint32_t lastserial = 0;
int32_t lastreturnid = 0;

// The event being offered to the scripts, and the reply they set.
const KSHostAEvent* KScurrentaevent = nullptr;
// Optional, so that a script's empty reply still counts as a reply, unlike no reply at all.
std::optional<std::string> KSaereplydata;
uint32_t KSaereplykeyword = DIRECT;
// The answer or error the reply to the event the engine sent brought; the
// return id it waits for (0: none).
std::optional<std::string> KSaeanswer;
std::optional<std::string> KSaeerror;
int32_t KSawaitedreturnid = 0;

// Takes over the descriptor and returns the new connection's serial. Serials count up from 1.
// Adding may move the other connections, so a Connection pointer obtained earlier must not be used
// after this call.
uint32_t addconnection(int fd, bool outgoing) {
    Connection c;
    c.link = std::make_unique<KSHostIPCConnection>(fd);
    c.serial = ++lastserial;
    c.outgoing = outgoing;
    connections.push_back(std::move(c));
    return lastserial;
}

Connection* findconnection(uint32_t serial) {
    for (Connection& c : connections)
        if (c.serial == serial) return &c;
    return nullptr;
}

void dropconnection(uint32_t serial) {
    std::erase_if(connections, [serial](const Connection& c) { return c.serial == serial; });
}

// A code as it travels, padded with spaces when the text is shorter.
uint32_t codeoftext(std::string_view text) {
    // The first character lands in the top byte: "ab" becomes 0x61622020, with two spaces filling
    // the rest. Characters after the fourth are ignored.
    char c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < text.size(); i++) c[i] = text[i];
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

std::string textofcode(uint32_t code) { return ksutf8toengine(kshostfourcctext(code)); }

// Reads the first n bytes as a big-endian number: the bytes 01 02 give 258. The callers check the
// size first, and n may be at most 4, since a fifth byte would push the first one out.
uint32_t getbe(const std::string& d, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) v = v << 8 | uint8_t(d[i]);
    return v;
}

std::string format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// A descriptor as the engine's text; false (with the error code) when it
// cannot be had as text.
bool desctotext(const KSHostAEDesc& d, std::string& out, int32_t& error) {
    // The error is written only on the paths that return false, so callers set their own default
    // beforehand. Numbers must have exactly the size of their type; any other size is corrupt
    // data.
    const std::string& x = d.data;
    auto sized = [&](size_t n) {
        if (x.size() == n) return true;
        error = AE_CORRUPT_DATA;
        return false;
    };
    switch (d.type) {
    case T_TEXT:
        out = ksutf8toengine(x);
        return true;
    case T_FILE:
        out = KSOS::decodepath(x);
        return true;
    case T_LONG:
        if (!sized(4)) return false;
        out = std::to_string(int32_t(getbe(x, 4)));
        return true;
    case T_SHORT:
        if (!sized(2)) return false;
        out = std::to_string(int16_t(getbe(x, 2)));
        return true;
    // Unsigned, unlike T_LONG: four bytes of FF give 4294967295 here and -1 there.
    case T_MAGNITUDE:
        if (!sized(4)) return false;
        out = std::to_string(getbe(x, 4));
        return true;
    case T_SINGLE: {
        if (!sized(4)) return false;
        uint32_t bits = getbe(x, 4);
        float f;
        static_assert(sizeof f == 4);
        std::memcpy(&f, &bits, 4);
        // The width pads on the left to at least 12 characters, so 1.5 comes out with nine spaces
        // before it.
        out = format("%12.12g", f);
        return true;
    }
    case T_DOUBLE: {
        if (!sized(8)) return false;
        // The high half comes first in the data; the two halves are joined as an integer and then
        // copied bit for bit into the double.
        uint64_t bits = uint64_t(getbe(x.substr(0, 4), 4)) << 32 | getbe(x.substr(4), 4);
        double v;
        std::memcpy(&v, &bits, 8);
        out = format("%12.12g", v);
        return true;
    }
    case T_NULL:
        out.clear();
        return true;
    case T_BOOL:
        if (!sized(1)) return false;
        out = x[0] ? "true" : "false";
        return true;
    case T_TYPE:
        if (!sized(4)) return false;
        out = textofcode(getbe(x, 4));
        return true;
    case T_LIST:
        error = AE_COERCION_FAIL;
        return false;
    default:
        // A type not known here still succeeds, with a text that names it, so callers don't see an
        // error for it.
        out = "unknown type " + textofcode(d.type);
        return true;
    }
}

// The text of a parameter that must be text (the direct object of do
// script and evaluate).
int32_t paramtext(const KSHostAEvent& e, uint32_t keyword, std::string& out) {
    const KSHostAEDesc* d = e.find(keyword);
    if (!d) return AE_DESC_NOT_FOUND;
    // The preset covers a list, which is refused before desctotext gets to run; on other failures
    // desctotext puts its own code here.
    int32_t error = AE_COERCION_FAIL;
    if (d->type == T_LIST || !desctotext(*d, out, error)) return error;
    return AE_OK;
}

bool wantsreply(const KSHostAEvent& e) { return e.returnid != 0; }

void puterror(KSHostAEvent& reply, int32_t error) {
    reply.put(ERRN, T_SHORT, kshostaeshort(int16_t(error)));
}

KSCard* currentcard() { return KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr; }

// The handlers of the standard events, in order.
const struct {
    uint32_t eventclass;
    uint32_t eventid;
    int32_t (*handler)(const KSHostAEvent&, KSHostAEvent&);
} handlers[] = {
    {AEVT, kshostfourcc("rapp"), KSPlatform::aenoop},
    {AEVT, kshostfourcc("oapp"), KSPlatform::aenoop},
    {AEVT, kshostfourcc("odoc"), KSPlatform::aeopendocuments},
    {AEVT, kshostfourcc("pdoc"), KSPlatform::aeprintdocuments},
    {AEVT, kshostfourcc("quit"), KSPlatform::aequit},
    {AEVT, kshostfourcc("obit"), KSPlatform::aeprocessended},
    {AEVT, kshostfourcc("pref"), KSPlatform::aepreferences},
    {AEVT, ANSR, KSPlatform::aeanswer},
};

// Waits for the reply to the event with the return id; the answer, or
// empty with the failure in the result.
std::optional<std::string> awaitreply(int32_t returnid) {
    // The id must be set before the first wait, because ipcserve passes over a reply whose id is
    // not the awaited one. Clearing both slots keeps an earlier reply from being taken for this
    // one.
    KSawaitedreturnid = returnid;
    KSaeanswer.reset();
    KSaeerror.reset();
    double deadline = KSOS::time() + REPLY_TIMEOUT;
    std::optional<std::string> answer;
    for (;;) {
        // Waits without dispatching: events from other programs are only held meanwhile, while
        // ipcserve hands the awaited reply straight to aeanswer, which fills one of the two slots.
        // Without a screen the plain poll is used, and that cannot report an abort.
        bool abort = KSscreen ? KSscreen->wait(REPLY_STEP, false, true) : (KSPlatform::poll(REPLY_STEP), false);
        if (KSaeerror) {
            kssetresult(*KSaeerror);
            break;
        }
        if (KSaeanswer) {
            answer = std::move(KSaeanswer);
            break;
        }
        if (abort) {
            // The interrupt was for the wait: it ends here, as a pressed
            // abort key taken by the wait does, and the handler goes on.
            KSsignalabort = false;
            kssetresult("user interrupt");
            break;
        }
        // Tested after the slots, so a reply that came during the last step still counts. The wait
        // can therefore run past the deadline by about one step.
        if (KSOS::time() > deadline) {
            kssetresult("timeout");
            break;
        }
    }
    // With no id awaited, a reply that comes after a timeout or an interrupt is passed over by
    // ipcserve.
    KSawaitedreturnid = 0;
    KSaeanswer.reset();
    KSaeerror.reset();
    return answer;
}

// Sends the event on a new connection to the program; the return id (0
// without a reply), or -1 with the failure in the result.
int32_t sendto(KSString program, KSHostAEvent& event, bool reply) {
    int fd = KSPlatform::findprogram(program);
    if (fd < 0) {
        kssetresult("no such program");
        return -1;
    }
    // A return id of 0 tells the receiver that no reply is wanted. Ids that ask for one are
    // positive, which also keeps them apart from the -1 returned on failure.
    event.returnid = 0;
    if (reply) {
        if (++lastreturnid <= 0) lastreturnid = 1;
        event.returnid = lastreturnid;
    }
    uint32_t serial = addconnection(fd, true);
    Connection* c = findconnection(serial);
    if (!c->link->send(event)) {
        dropconnection(serial);
        kssetresult("error " + std::to_string(int(AE_CORRUPT_DATA)));
        return -1;
    }
    // Without a reply to wait for, the connection goes as soon as its bytes are out. If some are
    // still queued, ipcserve closes it after writing the rest. With a reply wanted it stays open,
    // since the answer comes back on the same connection.
    if (!reply) {
        if (c->link->haswrites()) c->closeafter = true;
        else dropconnection(serial);
    }
    return event.returnid;
}

}  // namespace

// ---- the listener --------------------------------------------------------------------

void KSPlatform::ipclisten() {
    // A second call while listening changes nothing. Failure is silent: the listener stays
    // negative and the engine runs on without receiving events.
    if (listener >= 0) return;
    std::string why;
    socketfolder = kshostipcfolder(why);
    if (socketfolder.empty()) return;
    kshostipcsweep(socketfolder);
    std::string program = KScmdname ? KScmdname : "";
    size_t slash = program.rfind('/');
    if (slash != std::string::npos) program.erase(0, slash + 1);
    std::string name;
    if (program.empty() || !KSOS::encodepath(program, name)) name = "wintermoot";
    // The process id keeps two running copies of one program apart: a program started as
    // /usr/bin/app with id 1234 listens on app.1234 in the folder.
    socketpath = socketfolder + "/" + name + "." + std::to_string(getpid());
    listener = kshostipclisten(socketpath);
    if (listener >= 0) listenerpid = getpid();
}

void KSPlatform::ipcclose() {
    // Replies still queued go out while the peers read them.
    for (Connection& c : connections) c.link->writesome();
    connections.clear();
    // Events not yet dispatched are dropped here without an answer to their senders.
    held.clear();
    if (listener >= 0) {
        close(listener);
        listener = -1;
        if (listenerpid == getpid()) unlink(socketpath.c_str());
    }
}

void KSPlatform::ipcwatch(std::vector<struct pollfd>& fds) {
    // Appends to the caller's list, which may hold other descriptors. Room to write is asked for
    // only while bytes are queued; an idle socket is nearly always writable, and poll would then
    // return at once each time.
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (const Connection& c : connections)
        fds.push_back({c.link->getfd(), short(POLLIN | (c.link->haswrites() ? POLLOUT : 0)), 0});
}

bool KSPlatform::ipcserve(const struct pollfd* fds, size_t count) {
    // Becomes true only when an event was held or the awaited reply was taken; accepting a
    // connection or writing bytes does not count.
    bool came = false;
    std::vector<uint32_t> closing;
    for (size_t i = 0; i < count; i++) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == listener) {
            int fd;
            while ((fd = kshostipcaccept(listener)) >= 0) {
                // Connections over the limit are accepted and closed rather than left waiting,
                // because a waiting one would make poll report the listener again and again. The
                // count includes connections the engine opened, though opening those is not
                // limited by it.
                if (connections.size() >= MAX_CONNECTIONS) close(fd);
                else addconnection(fd, false);
            }
            continue;
        }
        Connection* c = nullptr;
        for (Connection& x : connections)
            if (x.link->getfd() == fds[i].fd) c = &x;
        // Descriptors that belong to no connection are other parts of the caller's poll list and
        // are passed over.
        if (!c) continue;
        if ((fds[i].revents & POLLOUT) && !c->link->writesome()) {
            closing.push_back(c->serial);
            continue;
        }
        if (c->closeafter && !c->link->haswrites()) {
            closing.push_back(c->serial);
            continue;
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::vector<KSHostAEvent> events;
        // A peer may send and close at once, so the events read are handled even when the
        // connection has ended; only then is it marked for closing.
        bool alive = c->link->readsome(events);
        for (KSHostAEvent& e : events) {
            bool reply = e.eventclass == AEVT && e.eventid == ANSR;
            if (c->outgoing) {
                // Only the reply to what the engine sent, and only once.
                if (!reply || e.returnid == 0 || e.returnid != KSawaitedreturnid) continue;
                KSHostAEvent none;
                aeanswer(e, none);
                came = true;
                alive = false;
            } else if (!reply && held.size() < MAX_HELD) {
                // Incoming events are not run here, since scripts may not be allowed to run now;
                // ipcdispatch runs them. Once MAX_HELD are waiting, further ones are discarded.
                held.push_back({std::move(e), c->serial});
                came = true;
            }
        }
        if (!alive) closing.push_back(c->serial);
    }
    // Dropping waits until the loop is over, because erasing from the vector inside it would move
    // the element that c points to.
    for (uint32_t serial : closing) dropconnection(serial);
    return came;
}

bool KSPlatform::ipcheld() { return !held.empty(); }

bool KSPlatform::ipcdispatch() {
    bool any = false;
    while (!held.empty()) {
        // Taken off the queue before it is handled, so that a script which waits and dispatches
        // again does not meet the same event twice. The loop also serves events that arrive while
        // a handler runs.
        Held h = std::move(held.front());
        held.pop_front();
        KSHostAEvent reply;
        reply.eventclass = AEVT;
        reply.eventid = ANSR;
        reply.returnid = h.event.returnid;
        handleaevent(h.event, reply);
        any = true;
        if (!wantsreply(h.event)) continue;
        // Looked up only now, because the handler may have run scripts that added or dropped
        // connections.
        if (Connection* c = findconnection(h.serial))
            if (!c->link->send(reply)) dropconnection(h.serial);
    }
    return any;
}

void KSPlatform::handleaevent(const KSHostAEvent& event, KSHostAEvent& reply) {
    // The scripts come first. The table is consulted only when they leave the event unhandled, and
    // an event found in neither place is answered with -1708. An error number that a handler has
    // already put in the reply is kept.
    int32_t error = aeanyevent(event, reply);
    if (error == AE_NOT_HANDLED) {
        for (const auto& h : handlers)
            if (h.eventclass == event.eventclass && h.eventid == event.eventid) {
                error = h.handler(event, reply);
                break;
            }
    }
    if (error != AE_OK && wantsreply(event) && !reply.find(ERRN)) puterror(reply, error);
}

// ---- the handlers --------------------------------------------------------------------

int32_t KSPlatform::aeanyevent(const KSHostAEvent& event, KSHostAEvent& reply) {
    // Replies and events of the TSVC class are not shown to the scripts.
    if (event.eventclass == TSVC || (event.eventclass == AEVT && event.eventid == ANSR)) return AE_NOT_HANDLED;
    const KSHostAEvent* previous = KScurrentaevent;
    KScurrentaevent = &event;
    // Puts the outer event back on each way out, which matters when a handler waits and another
    // event is dispatched inside it. The current event is a plain pointer, valid only during this
    // call.
    struct Restore {
        const KSHostAEvent* previous;
        ~Restore() {
            KScurrentaevent = previous;
            KSaereplydata.reset();
            KSaereplykeyword = DIRECT;
        }
    } restore{previous};
    KSaereplydata.reset();
    KSaereplykeyword = DIRECT;
    KSExecStatus status = ES_NOT_HANDLED;
    std::string eventclass = textofcode(event.eventclass), eventid = textofcode(event.eventid);
    if (KSCard* card = currentcard())
        status = card->message_with("appleEvent", KSString(eventclass), KSString(eventid), KSString(""));
    if (status == ES_PASS || status == ES_NOT_HANDLED) {
        // Only do script and evaluate are answered below; for other events this return sends
        // handleaevent on to its table.
        if (event.eventclass != MISC || (event.eventid != DOSC && event.eventid != EVAL)) return AE_NOT_HANDLED;
        std::string text;
        if (int32_t error = paramtext(event, DIRECT, text)) return error;
        // The handler may have changed the card.
        KSCard* card = currentcard();
        if (!card) return AE_NOT_HANDLED;
        KSExecContext ctx;
        ctx.object = card;
        if (event.eventid == DOSC) {
            // The answer to do script is the result the script leaves. Clearing it first keeps an
            // older result from going back as the answer.
            if (KSresultvar) KSresultvar->clear();
            card->domess(KSString(text));
            if (KSresultvar) ctx.value = KSresultvar->value;
            if (ctx.value.format() == VF_UNDEFINED) ctx.value.setempty();
        } else {
            card->eval(KSString(text), ctx);
        }
        reply.put(DIRECT, T_TEXT, ksenginetoutf8(ctx.gettext().view()));
        return AE_OK;
    }
    if (status == ES_ERROR) {
        if (wantsreply(event)) puterror(reply, AE_CORRUPT_DATA);
        return AE_CORRUPT_DATA;
    }
    // A script that handled the event without setting a reply still succeeds. The sender gets a
    // reply with no direct object, which aeanswer reads as an empty answer.
    if (!KSaereplydata) return AE_OK;
    if (!wantsreply(event)) return AE_NOT_HANDLED;
    reply.put(KSaereplykeyword, T_TEXT, ksenginetoutf8(*KSaereplydata));
    return AE_OK;
}

int32_t KSPlatform::aenoop(const KSHostAEvent&, KSHostAEvent&) { return AE_NOT_HANDLED; }

int32_t KSPlatform::aeopendocuments(const KSHostAEvent& event, KSHostAEvent&) {
    const KSHostAEDesc* d = event.find(DIRECT);
    if (!d) return AE_DESC_NOT_FOUND;
    std::vector<KSHostAEDesc> items;
    // Only a list is accepted, even for one document. Items are opened in order, so a wrong type
    // ends the work but leaves the earlier stacks open, while a file that fails to load is passed
    // over and the event still succeeds.
    if (d->type != T_LIST || !kshostaelistdecode(d->data, items)) return AE_COERCION_FAIL;
    for (const KSHostAEDesc& item : items) {
        if (item.type != T_FILE && item.type != T_TEXT) return AE_COERCION_FAIL;
        std::string path = KSOS::decodepath(item.data);
        KSStack* s = nullptr;
        if (KSdispatcher && KSdispatcher->loadfile(KSString(path), s) == LOAD_DONE && s) s->openrect(MODE_BY_STYLE);
    }
    return AE_OK;
}

int32_t KSPlatform::aeprintdocuments(const KSHostAEvent& event, KSHostAEvent& reply) {
    if (wantsreply(event)) puterror(reply, AE_NOT_HANDLED);
    return AE_NOT_HANDLED;
}

int32_t KSPlatform::aequit(const KSHostAEvent& event, KSHostAEvent& reply) {
    // Quitting is refused unless the shutDownRequest message is passed on or finds no handler. A
    // script that handles it without passing, or fails, leaves the answer at -128 and the engine
    // running.
    int32_t answer = AE_USER_CANCELED;
    KSCard* card = currentcard();
    KSExecStatus status = card ? card->message("shutDownRequest") : ES_NOT_HANDLED;
    if (status == ES_PASS || status == ES_NOT_HANDLED) {
        // The card is fetched again because the request's handler may have gone to another one.
        if ((card = currentcard())) card->message("shutDown");
        KSquit = true;
        answer = AE_OK;
    }
    // The number is put in the reply even when it is 0; aeanswer treats 0 as no error, so a sender
    // sees an accepted quit as an empty answer.
    if (wantsreply(event)) puterror(reply, answer);
    return answer;
}

// Ended children are reaped on their signal; nothing waits for this event.
int32_t KSPlatform::aeprocessended(const KSHostAEvent&, KSHostAEvent&) { return AE_NOT_HANDLED; }

// No menu bar of the engine offers a preferences item to pick from outside.
int32_t KSPlatform::aepreferences(const KSHostAEvent&, KSHostAEvent&) { return AE_NOT_HANDLED; }

int32_t KSPlatform::aeanswer(const KSHostAEvent& event, KSHostAEvent&) {
    // Sorts a reply into KSaeerror or KSaeanswer, where awaitreply finds it. An error text wins
    // over an error number, and either wins over the direct object. A short of -1708 with no text
    // becomes "Got error -1708 when sending Apple event".
    std::string text;
    int32_t error = AE_OK;
    if (const KSHostAEDesc* s = event.find(ERRS)) {
        if (desctotext(*s, text, error)) {
            KSaeerror = text;
            return AE_OK;
        }
    }
    if (const KSHostAEDesc* n = event.find(ERRN)) {
        int32_t number = 0;
        if (n->type == T_SHORT && n->data.size() == 2) number = int16_t(getbe(n->data, 2));
        else if (n->type == T_LONG && n->data.size() == 4) number = int32_t(getbe(n->data, 4));
        if (number != 0) {
            KSaeerror = "Got error " + std::to_string(number) + " when sending Apple event";
            return AE_OK;
        }
    }
    error = paramtext(event, DIRECT, text);
    // No direct object means success with nothing to say, so the answer is set to an empty text;
    // left unset, awaitreply would go on waiting until the timeout.
    if (error == AE_DESC_NOT_FOUND) {
        KSaeanswer = std::string();
        return AE_OK;
    }
    if (error != AE_OK) {
        KSaeerror = "Got error " + std::to_string(error) + " when receiving Apple event";
        return error;
    }
    KSaeanswer = text;
    return AE_OK;
}

// ---- what the scripts use ------------------------------------------------------------

void KSPlatform::setaereply(KSString data, const KSString* keyword, bool error) {
    // Only stored here; aeanyevent puts it in the reply once the handler returns. A given keyword
    // decides where it goes whatever the error flag says. Without one, an error goes under ERRS,
    // which makes it an error at an engine that sent the event.
    KSaereplydata = data.str();
    if (keyword) KSaereplykeyword = codeoftext(keyword->view());
    else KSaereplykeyword = error ? ERRS : DIRECT;
}

void KSPlatform::requestaedata(KSString keyword, uint32_t kind, std::string& out) {
    const KSHostAEvent* e = KScurrentaevent;
    out.clear();
    if (!e) {
        // Nothing to read: "it" stays empty and the result says why.
        if (KSresultvar) KSresultvar->copytext(KSString("No current Apple event"));
        return;
    }
    // The default when nothing matches. Only a coercion failure ends as "unknown type" at the
    // bottom; a named parameter with a wrong size is reported as "not found".
    int32_t error = AE_DESC_NOT_FOUND;
    switch (kind) {
    case AE_ITEM_CLASS:
        out = textofcode(e->eventclass);
        return;
    case AE_ITEM_ID:
        out = textofcode(e->eventid);
        return;
    case AE_ITEM_RETURNID:
        out = std::to_string(e->returnid);
        return;
    case AE_ITEM_SENDER:
        // Every event here comes from a connected peer.
        return;
    case AE_ITEM_DATA:
        if (keyword.length == 0) {
            const KSHostAEDesc* d = e->find(DIRECT);
            if (d && d->type != T_LIST && desctotext(*d, out, error)) return;
            // A direct object that is a list must hold only files and comes out as one path per
            // line; one item of another type replaces the whole text with "file list error".
            std::vector<KSHostAEDesc> items;
            if (d && d->type == T_LIST && kshostaelistdecode(d->data, items)) {
                for (size_t i = 0; i < items.size(); i++) {
                    if (items[i].type != T_FILE) {
                        out = "file list error";
                        return;
                    }
                    if (i) out += '\n';
                    out += KSOS::decodepath(items[i].data);
                }
                return;
            }
            error = d ? AE_COERCION_FAIL : AE_DESC_NOT_FOUND;
            break;
        }
        if (keyword.length < 4) break;
        {
            // Only the last four characters count, so a longer keyword ending in "evid" asks for
            // the event id. These attribute codes are tried before the event's own parameters.
            uint32_t code = codeoftext(keyword.view().substr(keyword.length - 4));
            if (code == kshostfourcc("evcl")) {
                out = textofcode(e->eventclass);
                return;
            }
            if (code == kshostfourcc("evid")) {
                out = textofcode(e->eventid);
                return;
            }
            if (code == kshostfourcc("rtid")) {
                out = std::to_string(e->returnid);
                return;
            }
            if (code == kshostfourcc("from")) return;
            if (const KSHostAEDesc* d = e->find(code)) {
                if (desctotext(*d, out, error)) return;
            }
        }
        break;
    default:
        break;
    }
    out = error == AE_COERCION_FAIL ? "unknown type" : "not found";
}

int KSPlatform::findprogram(KSString name) {
    // The folder may not be known yet, because sending does not depend on ipclisten having run.
    if (socketfolder.empty()) {
        std::string why;
        socketfolder = kshostipcfolder(why);
        if (socketfolder.empty()) return -1;
    }
    std::string program;
    // A slash is refused because the name is looked up inside the socket folder and would
    // otherwise point to another place.
    if (name.length == 0 || name.view().find('/') != std::string_view::npos || !KSOS::encodepath(name.view(), program))
        return -1;
    return kshostipcconnect(socketfolder, program, getpid());
}

void KSPlatform::sendappleevent(KSString message, KSString program, const KSString* classid, bool reply) {
    KSHostAEvent event;
    // The first four characters are the class and the next four the id: "aevtodoc" gives aevt and
    // odoc. Without a code the message is sent as a script to do.
    std::string_view code = classid ? classid->view() : std::string_view("miscdosc");
    event.eventclass = codeoftext(code.substr(0, std::min<size_t>(4, code.size())));
    event.eventid = codeoftext(code.size() > 4 ? code.substr(4, 4) : std::string_view());
    std::string path;
    bool isfile = false;
    if ((event.eventid == kshostfourcc("odoc") || event.eventid == kshostfourcc("pdoc")) && message.length > 0 &&
        KSOS::encodepath(message.view(), path)) {
        // A message for odoc or pdoc travels as a file only if it names one that exists; otherwise
        // it is sent as text.
        isfile = access(path.c_str(), F_OK) == 0;
    }
    if (isfile) {
        char cwd[PATH_MAX];
        // The receiver may run in another folder, so a relative path is made absolute: "notes"
        // sent from /home/me becomes /home/me/notes. The list around it is what aeopendocuments
        // requires.
        if (path[0] != '/' && getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
        event.put(DIRECT, T_LIST, kshostaelistencode({{T_FILE, path}}));
    } else if (message.length > 0) {
        event.put(DIRECT, T_TEXT, ksenginetoutf8(message.view()));
    }
    int32_t returnid = sendto(program, event, reply);
    // sendto has already put the reason in the result, as awaitreply does when it returns no
    // answer.
    if (returnid < 0) return;
    if (!reply) {
        if (KSresultvar) KSresultvar->clear();
        return;
    }
    std::optional<std::string> answer = awaitreply(returnid);
    if (answer) kssetresult(*answer);
}

void KSPlatform::requestfromprogram(KSString expression, KSString program, std::string& out) {
    out.clear();
    KSHostAEvent event;
    event.eventclass = MISC;
    event.eventid = EVAL;
    event.put(DIRECT, T_TEXT, ksenginetoutf8(expression.view()));
    int32_t returnid = sendto(program, event, true);
    if (returnid < 0) return;
    std::optional<std::string> answer = awaitreply(returnid);
    if (!answer) return;
    // Cleared only on success. On failure out is empty and the result holds the reason, which is
    // how an empty answer is told from a failed request.
    if (KSresultvar) KSresultvar->clear();
    out = std::move(*answer);
}
