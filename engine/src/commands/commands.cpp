#include "commands/commands.h"

#include <cstdint>

#include "commands/messagecmds.h"
#include "commands/putget.h"
#include "script/factory.h"

namespace {

// Command ids of the command keyword table.
enum : int32_t {
    CMD_DEBUGDO = 22,
    CMD_DO = 28,
    CMD_GET = 41,
    CMD_PUT = 78,
    CMD_RETURN = 91,
};

KSStatement* newcommand(int32_t id) {
    switch (id) {
    case CMD_DEBUGDO:
        return new KSDebugdo();
    case CMD_DO:
        return new KSDo();
    case CMD_GET:
        return new KSGet();
    case CMD_PUT:
        return new KSPut();
    case CMD_RETURN:
        return new KSReturn();
    default:
        return ksnewmessagecommand(id);
    }
}

}  // namespace

void ksregistercommands() { KSnewcommandhook = newcommand; }
