#include "hooks.h"

#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/dialogcmds.h"
#include "commands/messagecmds.h"
#include "controls/magnifier.h"
#include "controls/registercontrols.h"
#include "field/field.h"
#include "field/textformats.h"
#include "functions/function.h"
#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "graphics/painttools.h"
#include "graphics/scan.h"
#include "net/externals.h"
#include "graphics/imageedit.h"
#include "graphics/patterncache.h"
#include "object/chunkobjects.h"
#include "object/colornames.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/dates.h"
#include "object/debugger.h"
#include "object/dialogservices.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/scanservices.h"
#include "object/scrambler.h"
#include "object/screen.h"
#include "object/imageplanes.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/systemservices.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/media.h"
#include "platform/nativetheme.h"
#include "platform/printer.h"
#include "platform/platform.h"
#include "platform/visualeffect.h"
#include "script/factory.h"
#include "script/functioncall.h"
#include "script/operators.h"
#include "script/pathservices.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "stack/cardstackimport.h"
#include "stack/openstacks.h"
#include "stack/stackeffect.h"
#include "standalone/engine.h"

namespace {

// "there is a process": the process table's names end at their first NUL,
// so a name holding one names none of them.
bool findprocess(KSString name) {
    if (name.length && std::memchr(name.ptr, 0, name.length)) return false;
    uint32_t index;
    return KSOpenTables::findprocess(std::string(name.view()).c_str(), index);
}

// The rasteriser's spans handed on to a sink of the object layer.
struct SinkFiller : KSSpanFiller {
    KSSpanSink* sink;
    explicit SinkFiller(KSSpanSink& s) : KSSpanFiller{begin, advance, span, end}, sink(&s) {}
    static void begin(KSSpanFiller* self, int32_t y) {
        KSSpanSink* s = static_cast<SinkFiller*>(self)->sink;
        s->begin(s->context, y);
    }
    static void advance(KSSpanFiller* self, int32_t dy) {
        KSSpanSink* s = static_cast<SinkFiller*>(self)->sink;
        s->advance(s->context, dy);
    }
    static void span(KSSpanFiller* self, int32_t x0, int32_t x1, uint8_t coverage) {
        KSSpanSink* s = static_cast<SinkFiller*>(self)->sink;
        s->span(s->context, x0, x1, coverage);
    }
    static void end(KSSpanFiller*) {}
};

}  // namespace

void ksinstallhooks() {
    // The interpreter builds commands and functions, and asks the object
    // model for objects, properties, colours, processes and the screen.
    ksregistercommands();
    KSnewfunctionhook = ksnewfunction;
    KSparseobjectrefhook = ksparseobjectref;
    KSiscolorhook = ksiscolor;
    KSisdatehook = ksisdate;
    KSnewthemehook = []() -> KSTheme* { return new KSNativeTheme; };
    KSfindprocesshook = findprocess;
    KSabortkeyhook = [] { return KSscreen != nullptr && KSscreen->abortkey(); };
    KSsendhook = kssendfromobject;
    KSsetobjectprophook = kssetobjectprop;
    KSscramblehook = [](char* bytes, uint32_t n, const char* key, bool unscramble) {
        if (unscramble) ksunscramblebytes(bytes, n, key);
        else ksscramblebytes(bytes, n, key);
    };
    KSgeturlhook = ksgeturlfromscripts;
    KSputurlhook = ksputurltoscripts;
    KStoolchangehook = kstoolchanged;
    ksinstallobjectreferences();
    ksinstallglobalproperties();
    ksinstalldebugger();
    // The import and export commands read and write pictures through the
    // image class.
    ksinstallimageservices();
    // The magnifier paints and shows the magnified image through the image
    // class.
    ksinstallmagnifyservices();
    ksinstallimageediting();
    ksinstallpatterncache();

    // The object model reaches the control classes, the engine's lists and
    // tables, and the stacks' windows.
    ksregisterobjectclasses();
    ksregisterbuttonclass();
    ksregisterscrollbarclass();
    ksregistergraphicclass();
    ksregisterepsclass();
    // Vector movies render their frames with the span rasteriser.
    KSscanservices.fill = [](const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                             KSSpanSink& sink, const KSRectangle& clip, bool evenodd) {
        SinkFiller f(sink);
        ksscanfill(commands, ncommands, points, npoints, f, clip, evenodd);
    };
    KSscanservices.stroke = [](const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                               KSSpanSink& sink, const KSRectangle& clip, uint32_t width256) {
        SinkFiller f(sink);
        ksscanstroke(commands, ncommands, points, npoints, f, clip, width256);
    };
    ksregistercolorpaletteclass();
    ksinstallmediaservices();
    ksregisterplayerclass();
    ksregisterclipclasses();
    ksinstallplayservices();
    ksregisterimageclass();
    ksregistermagnifierclass();
    ksregisterfieldclass();
    ksinstallfieldservices();
    ksinstallfindservices();
    ksinstallcompositionservices();
    ksinstallfielddrag();
    ksinstallselectionhooks();
    ksinstallundohooks();
    ksinstalltransferhooks();
    KStransferhooks.makeimage = ksimagefromdata;
    KStransferhooks.imagefrombitmap = ksimagefrombitmap;
    KStransferhooks.exportpng = ksimagetopng;
    ksinstallstyledtexthooks();
    KSobjecthooks.closesockets = KSOpenTables::closesocketsfor;
    KSobjecthooks.doaccelerator = ksdoaccelerator;
    KSmenuhooks.setgrab = [](KSObject* target) {
        if (KSdispatcher) KSdispatcher->setgrab(target);
    };
    KSmenuhooks.cleargrab = [](KSObject*) {
        if (KSdispatcher) KSdispatcher->cleargrab();
    };
    KSmenuhooks.findmnemonic = [](KSStack* menu, char c) -> KSObject* {
        return menu ? menu->findmnemonic(uint8_t(c)) : nullptr;
    };
    KSerrordialoghook = ksposterrordialog;
    // An error no script took shows in the answer dialog, with one "OK".
    KSobjecthooks.showerror = [](KSObject* object, KSString text) {
        if (!ksdialogcanshow()) return;
        KSExecContext ep;
        ep.object = object;
        KSExecContext reply;
        ksrundialog(ep, ksdialogrequest("answer", DK_ERROR, {std::string(), text.str(), "OK"}), "Answer Dialog", false,
                    reply);
    };
    KSresetcursorhook = [](KSStack* stack, bool force) {
        if (stack) stack->resetcursor(force);
    };
    KSupdatestackshook = ksupdatestacks;
    // Effects that are none of the engine's own are offered to the
    // visual-effect plug-in.
    KSeffectplugin.begin = [](const KSEffect& effect, KSDrawable* window, KSDrawable* start, KSDrawable* end,
                              const KSRectangle& area) {
        std::vector<KSEffectArgument> arguments;
        for (const auto& [name, value] : effect.parameters) arguments.push_back({name.c_str(), value.c_str()});
        return ksvisualeffectbegin(effect.name.c_str(), window, start, end, area, arguments.data(),
                                   uint32_t(arguments.size()));
    };
    KSeffectplugin.step = ksvisualeffectstep;
    KSeffectplugin.end = ksvisualeffectend;
    // Stacks play their effects with the transitions of the stack layer.
    KSstackeffecthook = ksplaystackeffects;
    // The screen the stack-file reader makes: the screen device over the
    // back-end the command line chose.
    KSnewscreenhook = KSengine::newscreen;
    // Files of the old card-stack format are converted as they are read.
    ksinstallcardstackimport();
    KSsetimageplaneshook = kssetimageplanes;
    // Deleted objects the running handler call made go between its statements.
    KSfreeheldhook = ksfreeheldobjects;

    // Print jobs go through the platform's printer.
    KSprinter = &ksplatformprinter();

    // Fonts come from the system; objects ask the dispatcher's font list.
    ksinstallfonts();
    KSobjecthooks.loadfont = [](const char* name, uint16_t size, uint16_t style) -> KSFont* {
        return KSdispatcher ? KSdispatcher->getfontstruct(KSString(name), size, style) : nullptr;
    };

    // The date routines fill the user's patterns and names through the
    // platform.
    KSdatehooks.formatdate = KSPlatform::formatdate;
    KSdatehooks.systemformat = KSPlatform::getsystemdateformat;

    // File types, whole files and resource forks go through the platform.
    KSPathServices& paths = KSpathservices;
    paths.setfiletype = KSPlatform::setfiletype;
    paths.readbinfile = KSPlatform::readbinfile;
    paths.writebinfile = KSPlatform::writebinfile;
    paths.readresfile = KSPlatform::readresfile;
    paths.writeresfile = KSPlatform::writeresfile;

    // The file, folder and system functions reach the platform.
    KSSystemServices& system = KSsystemservices;
    system.getentries = KSPlatform::getentries;
    system.getspecialfolder = KSPlatform::getspecialfolder;
    system.resolvealias = KSPlatform::resolvealias;
    system.listvolumes = KSPlatform::listvolumes;
    system.listserialports = KSPlatform::listserialports;
    system.setupserial = KSPlatform::setupserial;
    system.getresources = KSPlatform::getresources;
    system.getresource = KSPlatform::getresource;
    system.setresource = KSPlatform::setresource;
    system.deleteresource = KSPlatform::deleteresource;
    system.copyresource = KSPlatform::copyresource;
    system.openprocess = KSPlatform::openprocess;
    system.closeprocess = KSPlatform::closeprocess;
    system.killprocess = KSPlatform::killprocess;
    system.launchdocument = KSPlatform::launchdocument;
    system.shell = KSPlatform::shell;
    system.getmachine = KSPlatform::getmachine;
    system.getprocessor = KSPlatform::getprocessor;
    system.getsystemversion = KSPlatform::getsystemversion;
    system.getdnsservers = KSPlatform::getdnsservers;
    system.setaereply = KSPlatform::setaereply;
    system.requestaedata = KSPlatform::requestaedata;
    system.sendappleevent = KSPlatform::sendappleevent;
    system.requestfromprogram = KSPlatform::requestfromprogram;

    // The answer and ask commands show the system's dialogs.
    KSDialogServices& dialogs = KSdialogservices;
    dialogs.answerfile = ksanswerfile;
    dialogs.askfile = ksaskfile;
    dialogs.answerfilewithtypes = ksanswerfilewithtypes;
    dialogs.askfilewithtypes = ksaskfilewithtypes;
    dialogs.answerfolder = ksanswerfolder;
    dialogs.pagesetup = kspagesetup;
    dialogs.recordsettings = ksrecordsettings;
    dialogs.answercolor = ksanswercolor;

    // Signal handling reaps through the process table, and a fatal signal
    // kills the children.
    KSreapchildrenhook = KSOpenTables::reapchildren;
    KSkillallhook = KSOpenTables::killall;
    // The engine thread's waits serve the sockets, the display and the
    // events between programs.
    KSwaithook = KSPlatform::poll;

    // Stacks load their external plug-ins, and code-resource externals
    // call back through the plug-ins' callback table.
    ksinstallexternals();
}
