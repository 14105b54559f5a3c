/*
 * Turns a command id into a newly allocated statement object. Ids with a case of their own are
 * built on the spot; any other id is offered to one family function after another until one of
 * them returns a statement. The script side reaches this code only through KSnewcommandhook, so
 * ksregistercommands has to run before a script that uses these commands is parsed.
 */
#include "commands/commands.h"

#include <cstdint>

#include "commands/arithmeticcmds.h"
#include "commands/changepropcmds.h"
#include "commands/ciphercmds.h"
#include "commands/clonecmds.h"
#include "commands/convertcmd.h"
#include "commands/createcmd.h"
#include "commands/deletecmd.h"
#include "commands/dialogcmds.h"
#include "commands/editcmds.h"
#include "commands/eventcmds.h"
#include "commands/filecmds.h"
#include "commands/filtercmd.h"
#include "commands/findcmd.h"
#include "commands/groupcmds.h"
#include "commands/imagecmds.h"
#include "commands/importexport.h"
#include "commands/inputcmds.h"
#include "commands/launchcmd.h"
#include "commands/messagecmds.h"
#include "commands/movecmd.h"
#include "commands/printcmd.h"
#include "commands/playcmds.h"
#include "commands/putget.h"
#include "commands/replacecmd.h"
#include "commands/setcmd.h"
#include "commands/showhidecmds.h"
#include "commands/sortcmd.h"
#include "commands/stackcmds.h"
#include "commands/urlcmds.h"
#include "commands/usercmds.h"
#include "commands/visualcmd.h"
#include "script/factory.h"
#include "script/keywordids.h"

namespace {

KSStatement* newcommand(int32_t id) {
    switch (id) {
    case CMD_CREATE:
        return new KSCreate();
    case CMD_DEBUGDO:
        return new KSDebugdo();
    case CMD_DELETE:
        return new KSDelete();
    case CMD_DO:
        return new KSDo();
    case CMD_CONVERT:
        return new KSConvert();
    case CMD_FILTER:
        return new KSFilter();
    case CMD_FIND:
        return new KSFind();
    case CMD_GET:
        return new KSGet();
    case CMD_PUT:
        return new KSPut();
    case CMD_RETURN:
        return new KSReturn();
    case CMD_SET:
        return new KSSet();
    case CMD_SORT:
        return new KSSort();
    case CMD_REPLACE:
        return new KSReplace();
    default:
        // Each family function answers null for an id that is not its own, which lets the chain go
        // on. CMD_ANSWER, for example, has no case above and is passed along until
        // ksnewdialogcommand returns a KSAnswer. If two families claimed the same id, the earlier
        // line would win.
        if (KSStatement* s = ksnewarithmeticcommand(id)) return s;
        if (KSStatement* s = ksnewstackcommand(id)) return s;
        if (KSStatement* s = ksnewciphercommand(id)) return s;
        if (KSStatement* s = ksnewimportexportcommand(id)) return s;
        if (KSStatement* s = ksneweditcommand(id)) return s;
        if (KSStatement* s = ksnewmovecommand(id)) return s;
        if (KSStatement* s = ksnewfilecommand(id)) return s;
        if (KSStatement* s = ksnewusercommand(id)) return s;
        if (KSStatement* s = ksneweventcommand(id)) return s;
        if (KSStatement* s = ksnewshowhidecommand(id)) return s;
        if (KSStatement* s = ksnewvisualcommand(id)) return s;
        if (KSStatement* s = ksnewgroupcommand(id)) return s;
        if (KSStatement* s = ksnewchangepropcommand(id)) return s;
        if (KSStatement* s = ksnewimagecommand(id)) return s;
        if (KSStatement* s = ksnewclonecommand(id)) return s;
        if (KSStatement* s = ksnewinputcommand(id)) return s;
        if (KSStatement* s = ksnewprintcommand(id)) return s;
        if (KSStatement* s = ksnewdialogcommand(id)) return s;
        if (KSStatement* s = ksnewurlcommand(id)) return s;
        if (KSStatement* s = ksnewlaunchcommand(id)) return s;
        if (KSStatement* s = ksnewplaycommand(id)) return s;
        // The last family's answer is returned as it comes, so an id that no family knows gives
        // the caller of the hook null.
        return ksnewmessagecommand(id);
    }
}

}  // namespace

// A plain assignment: calling it again stores the same pointer and does no harm.
void ksregistercommands() { KSnewcommandhook = newcommand; }
