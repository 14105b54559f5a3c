// Every connection between layers is set once the engine has started,
// except the few whose subsystem has not been built yet: those are named
// below with the subsystem that will fill them. A hook declared anywhere in
// the engine's headers must appear in the list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/messagecmds.h"
#include "object/buttonservices.h"
#include "object/scrollbarservices.h"
#include "object/cardlist.h"
#include "object/control.h"
#include "object/dates.h"
#include "object/dialogservices.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/epsservices.h"
#include "object/scanservices.h"
#include "object/fieldservices.h"
#include "object/imageplanes.h"
#include "object/imageservices.h"
#include "object/magnifyservices.h"
#include "object/mediaservices.h"
#include "object/font.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "object/printer.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/systemservices.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "platform/nativetheme.h"
#include "platform/platform.h"
#include "script/chunk.h"
#include "script/debug.h"
#include "script/factory.h"
#include "script/functioncall.h"
#include "script/operators.h"
#include "script/pathservices.h"
#include "script/property.h"
#include "script/textconvert.h"
#include "script/variable.h"
#include "standalone/hooks.h"
#include "../enginefixture.h"
#include "testpaths.h"

namespace {

// The hooks left empty on purpose, each with the subsystem that brings it.
const std::map<std::string, std::string> gaps = {
    {"KSmenuhooks.losefocus", "menus (menu stacks and button menus)"},
    {"KSmenuhooks.pickitem", "menus (menu stacks and button menus)"},
    {"KSmenuhooks.reportitem", "menus (menu stacks and button menus)"},
};

// One entry for each function pointer, whether it stands alone or is a member of a struct. The
// tests match entries by name.
struct Hook {
    // The variable's name, or struct and member joined by a dot, as in "KSmenuhooks.pickitem". The
    // keys of gaps are written the same way.
    std::string name;
    // Taken when all() runs; a hook installed afterwards does not change it.
    bool set;
};

// Takes the name from the argument's own spelling, so the text and the variable tested cannot
// differ. It expects a vector called hooks in scope.
#define SINGLE(hook) hooks.push_back({#hook, hook != nullptr})
// Joins three string literals into one name: KSdatehooks and formatdate become
// "KSdatehooks.formatdate". Entries go to members rather than hooks, so that they can be counted
// against the size of their struct first.
#define MEMBER(table, member) members.push_back({#table "." #member, table.member != nullptr})

// Adds only the listing to EngineTest, so the tests look at the hooks as that fixture leaves them.
class Hooks : public EngineTest {
protected:
    // Every hook and whether it is set now.
    std::vector<Hook> all() {
        // The result: lone pointers go in directly, struct members one struct at a time through
        // table.
        std::vector<Hook> hooks;
        // The lone function pointers. One that is declared in a header but not entered here fails
        // EveryHookDeclaredIsListed.
        SINGLE(KSnewcommandhook);
        SINGLE(KSnewfunctionhook);
        SINGLE(KSparseobjectrefhook);
        SINGLE(KSsendhook);
        SINGLE(KSabortkeyhook);
        SINGLE(KSiscolorhook);
        SINGLE(KSnewthemehook);
        // The theme's own entry points: loading the native theme at start-up sets them.
        SINGLE(KSthemeneedsquartz);
        SINGLE(KSthemedraw);
        SINGLE(KSthemegetproperty);
        SINGLE(KSisdatehook);
        SINGLE(KSfindprocesshook);
        SINGLE(KSfindobjecthook);
        SINGLE(KSgeturlhook);
        SINGLE(KSputurlhook);
        SINGLE(KStoolchangehook);
        SINGLE(KSwatchhook);
        SINGLE(KSscramblehook);
        SINGLE(KSsetobjectprophook);
        SINGLE(KSobjectdestroyhook);
        SINGLE(KSerrordialoghook);
        SINGLE(KSresetcursorhook);
        SINGLE(KSupdatestackshook);
        SINGLE(KSredrawselectionhook);
        SINGLE(KSreapchildrenhook);
        SINGLE(KSkillallhook);
        SINGLE(KSwaithook);
        SINGLE(KSnewscreenhook);
        // The header scan takes any function pointer whose name begins with KS, so those without
        // "hook" in their names belong in this list too.
        SINGLE(KSeffectclock);
        SINGLE(KSstackeffecthook);
        SINGLE(KSimportstackhook);
        SINGLE(KSsetimageplaneshook);
        SINGLE(KSfreeheldhook);

        std::vector<Hook> members;
        // The members listed for one struct must cover all of it.
        auto table = [&](const char* name, size_t size) {
            // Works for structs made up of function pointers alone: their number times the pointer
            // size must be the size of the struct. With 8-byte pointers the three members of
            // KSpropertyhooks make 24; a fourth added in the header makes the struct 32, and this
            // fails until it is listed. A data member would upset the sum as well.
            EXPECT_EQ(members.size() * sizeof(void (*)()), size) << name << " has members not listed here";
            // Reached even when the count is off, so the remaining checks still see the members
            // that are listed.
            hooks.insert(hooks.end(), members.begin(), members.end());
            // The next struct has to count from zero: with these three left in, the six of
            // KSexternalhooks would be counted as nine.
            members.clear();
        };
        // From here on each struct is a run of MEMBER lines closed by its table call. The call
        // must come before the next struct's first member, or the two are counted together;
        // entries with no call after them would not reach the result.
        MEMBER(KSpropertyhooks, getglobal);
        MEMBER(KSpropertyhooks, setglobal);
        MEMBER(KSpropertyhooks, function);
        // The size is that of the variable itself, so the type's name is not needed here.
        table("KSpropertyhooks", sizeof KSpropertyhooks);
        MEMBER(KSexternalhooks, load);
        MEMBER(KSexternalhooks, unload);
        MEMBER(KSexternalhooks, call);
        MEMBER(KSexternalhooks, list);
        MEMBER(KSexternalhooks, callback);
        MEMBER(KSexternalhooks, freetext);
        table("KSexternalhooks", sizeof KSexternalhooks);
        MEMBER(KSdatehooks, formatdate);
        MEMBER(KSdatehooks, systemformat);
        table("KSdatehooks", sizeof KSdatehooks);
        // Nine members, 72 bytes with 8-byte pointers. The order of the lines does not matter to
        // the check, only their number.
        MEMBER(KSchunkobjects, getobj);
        MEMBER(KSchunkobjects, gettext);
        MEMBER(KSchunkobjects, getpiece);
        MEMBER(KSchunkobjects, set);
        MEMBER(KSchunkobjects, del);
        MEMBER(KSchunkobjects, count);
        MEMBER(KSchunkobjects, getprop);
        MEMBER(KSchunkobjects, setprop);
        MEMBER(KSchunkobjects, changeprop);
        table("KSchunkobjects", sizeof KSchunkobjects);
        MEMBER(KSdebughooks, traceline);
        MEMBER(KSdebughooks, tracebreak);
        MEMBER(KSdebughooks, traceerror);
        MEMBER(KSdebughooks, done);
        MEMBER(KSdebughooks, variable);
        MEMBER(KSdebughooks, messagebox);
        table("KSdebughooks", sizeof KSdebughooks);
        // The one struct with expected gaps: losefocus, pickitem and reportitem must be null, the
        // other five set. Gaps are listed here like the rest, since the size check counts members
        // whether they are set or not.
        MEMBER(KSmenuhooks, setgrab);
        MEMBER(KSmenuhooks, cleargrab);
        MEMBER(KSmenuhooks, cascadebutton);
        MEMBER(KSmenuhooks, buttonmenu);
        MEMBER(KSmenuhooks, losefocus);
        MEMBER(KSmenuhooks, findmnemonic);
        MEMBER(KSmenuhooks, pickitem);
        MEMBER(KSmenuhooks, reportitem);
        table("KSmenuhooks", sizeof KSmenuhooks);
        // A member added to the struct in its header needs a line here and, unless it is entered
        // in gaps, a function installed at start-up.
        MEMBER(KSobjecthooks, closesockets);
        MEMBER(KSobjecthooks, dropundos);
        MEMBER(KSobjecthooks, dropplayers);
        MEMBER(KSobjecthooks, deselect);
        MEMBER(KSobjecthooks, forgetselected);
        MEMBER(KSobjecthooks, droptransfer);
        MEMBER(KSobjecthooks, takepattern);
        MEMBER(KSobjecthooks, releasepattern);
        MEMBER(KSobjecthooks, resizegroup);
        MEMBER(KSobjecthooks, doaccelerator);
        MEMBER(KSobjecthooks, loadfont);
        MEMBER(KSobjecthooks, showerror);
        table("KSobjecthooks", sizeof KSobjecthooks);
        MEMBER(KScontrolhooks, dropfromtransfer);
        MEMBER(KScontrolhooks, freeundostate);
        table("KScontrolhooks", sizeof KScontrolhooks);
        MEMBER(KStransferhooks, importtext);
        MEMBER(KStransferhooks, importforeign);
        MEMBER(KStransferhooks, exporttext);
        MEMBER(KStransferhooks, textbelongsto);
        MEMBER(KStransferhooks, pastetext);
        MEMBER(KStransferhooks, makeimage);
        MEMBER(KStransferhooks, imagefrombitmap);
        MEMBER(KStransferhooks, exportpng);
        MEMBER(KStransferhooks, pasteimage);
        table("KStransferhooks", sizeof KStransferhooks);
        MEMBER(KSparagraphhooks, load);
        MEMBER(KSparagraphhooks, save);
        MEMBER(KSparagraphhooks, savetext);
        MEMBER(KSparagraphhooks, copy);
        MEMBER(KSparagraphhooks, free);
        table("KSparagraphhooks", sizeof KSparagraphhooks);
        // The header scan goes by the type's name, not the variable's, so this struct is
        // recognised by a type ending in Hooks or Services.
        MEMBER(KSstackchildren, load);
        MEMBER(KSstackchildren, save);
        table("KSstackchildren", sizeof KSstackchildren);
        MEMBER(KSbuttonservices, gethilite);
        MEMBER(KSbuttonservices, sethilite);
        MEMBER(KSbuttonservices, getfamily);
        MEMBER(KSbuttonservices, getstyle);
        MEMBER(KSbuttonservices, setdefault);
        MEMBER(KSbuttonservices, setmenuflags);
        MEMBER(KSbuttonservices, activate);
        MEMBER(KSbuttonservices, popup);
        MEMBER(KSbuttonservices, getaccelkey);
        MEMBER(KSbuttonservices, getmenumode);
        MEMBER(KSbuttonservices, forgetmenu);
        MEMBER(KSbuttonservices, labeltext);
        MEMBER(KSbuttonservices, setlastpick);
        MEMBER(KSbuttonservices, selection);
        table("KSbuttonservices", sizeof KSbuttonservices);
        MEMBER(KSscrollbarservices, makeembedded);
        MEMBER(KSscrollbarservices, getthumb);
        MEMBER(KSscrollbarservices, setvalues);
        MEMBER(KSscrollbarservices, movethumb);
        MEMBER(KSscrollbarservices, setborderwidth);
        table("KSscrollbarservices", sizeof KSscrollbarservices);
        MEMBER(KSimageservices, importfile);
        MEMBER(KSimageservices, exportimage);
        MEMBER(KSimageservices, windowshape);
        MEMBER(KSimageservices, iconpixels);
        MEMBER(KSimageservices, grabscreen);
        MEMBER(KSimageservices, takepixels);
        MEMBER(KSimageservices, drawicon);
        MEMBER(KSimageservices, adduser);
        MEMBER(KSimageservices, removeuser);
        MEMBER(KSimageservices, readfile);
        MEMBER(KSimageservices, setcursor);
        MEMBER(KSimageservices, setpaintshape);
        MEMBER(KSimageservices, endselection);
        MEMBER(KSimageservices, editselection);
        MEMBER(KSimageservices, selectall);
        MEMBER(KSimageservices, flipselection);
        MEMBER(KSimageservices, rotateselection);
        MEMBER(KSimageservices, crop);
        table("KSimageservices", sizeof KSimageservices);
        MEMBER(KSmagnifyservices, endmag);
        MEMBER(KSmagnifyservices, mfocus);
        MEMBER(KSmagnifyservices, mdown);
        MEMBER(KSmagnifyservices, mup);
        MEMBER(KSmagnifyservices, doubledown);
        MEMBER(KSmagnifyservices, doubleup);
        MEMBER(KSmagnifyservices, draw);
        table("KSmagnifyservices", sizeof KSmagnifyservices);
        // A struct of one pointer goes through table too: its entry needs the struct's name before
        // the dot, which is what the header scan yields.
        MEMBER(KSepsservices, importfile);
        table("KSepsservices", sizeof KSepsservices);
        MEMBER(KSscanservices, fill);
        MEMBER(KSscanservices, stroke);
        table("KSscanservices", sizeof KSscanservices);
        MEMBER(KSmediaservices, openmovie);
        MEMBER(KSmediaservices, openurl);
        MEMBER(KSmediaservices, frameworkversion);
        MEMBER(KSmediaservices, soundencoders);
        MEMBER(KSmediaservices, canencode);
        MEMBER(KSmediaservices, newsoundwriter);
        MEMBER(KSmediaservices, effects);
        MEMBER(KSmediaservices, newtransition);
        MEMBER(KSmediaservices, newoutput);
        MEMBER(KSmediaservices, newinput);
        MEMBER(KSmediaservices, soundavailable);
        MEMBER(KSmediaservices, outputvolume);
        MEMBER(KSmediaservices, setoutputvolume);
        MEMBER(KSmediaservices, decode);
        MEMBER(KSmediaservices, mulawtolinear);
        MEMBER(KSmediaservices, lineartomulaw);
        MEMBER(KSmediaservices, extendedtouint);
        MEMBER(KSmediaservices, uinttoextended);
        table("KSmediaservices", sizeof KSmediaservices);
        MEMBER(KSclipservices, importclip);
        MEMBER(KSclipservices, copyclip);
        MEMBER(KSclipservices, soundavailable);
        MEMBER(KSclipservices, stopaudio);
        MEMBER(KSclipservices, tempaudioclip);
        MEMBER(KSclipservices, playaudio);
        MEMBER(KSclipservices, videoclip);
        MEMBER(KSclipservices, firstplayer);
        MEMBER(KSclipservices, findplayer);
        MEMBER(KSclipservices, playeraction);
        MEMBER(KSclipservices, newclipplayer);
        MEMBER(KSclipservices, playingmovies);
        MEMBER(KSclipservices, playingsound);
        table("KSclipservices", sizeof KSclipservices);
        // The longest of the structs, with 30 members, or 240 bytes with 8-byte pointers.
        MEMBER(KSfieldservices, find);
        MEMBER(KSfieldservices, clearfound);
        MEMBER(KSfieldservices, scrolltofound);
        MEMBER(KSfieldservices, found);
        MEMBER(KSfieldservices, sort);
        MEMBER(KSfieldservices, gettext);
        MEMBER(KSfieldservices, getlines);
        MEMBER(KSfieldservices, measuretext);
        MEMBER(KSfieldservices, settextindex);
        MEMBER(KSfieldservices, settext);
        MEMBER(KSfieldservices, initforbutton);
        MEMBER(KSfieldservices, seltext);
        MEMBER(KSfieldservices, unselectall);
        MEMBER(KSfieldservices, selectionfield);
        MEMBER(KSfieldservices, settextatts);
        MEMBER(KSfieldservices, gettextatts);
        MEMBER(KSfieldservices, copyselection);
        MEMBER(KSfieldservices, selection);
        MEMBER(KSfieldservices, located);
        MEMBER(KSfieldservices, clearclick);
        MEMBER(KSfieldservices, copychunk);
        MEMBER(KSfieldservices, compose);
        MEMBER(KSfieldservices, compositionpoint);
        MEMBER(KSfieldservices, acceptdrop);
        MEMBER(KSfieldservices, leavedrop);
        MEMBER(KSfieldservices, droptarget);
        MEMBER(KSfieldservices, isdragsource);
        MEMBER(KSfieldservices, deletedragged);
        MEMBER(KSfieldservices, droptext);
        MEMBER(KSfieldservices, enddrag);
        table("KSfieldservices", sizeof KSfieldservices);
        MEMBER(KSfontservices, load);
        MEMBER(KSfontservices, unicodewidth);
        MEMBER(KSfontservices, families);
        MEMBER(KSfontservices, sizes);
        MEMBER(KSfontservices, charset);
        table("KSfontservices", sizeof KSfontservices);
        MEMBER(KSsystemservices, getentries);
        MEMBER(KSsystemservices, getspecialfolder);
        MEMBER(KSsystemservices, resolvealias);
        MEMBER(KSsystemservices, listvolumes);
        MEMBER(KSsystemservices, listserialports);
        MEMBER(KSsystemservices, setupserial);
        MEMBER(KSsystemservices, getresources);
        MEMBER(KSsystemservices, getresource);
        MEMBER(KSsystemservices, setresource);
        MEMBER(KSsystemservices, deleteresource);
        MEMBER(KSsystemservices, copyresource);
        MEMBER(KSsystemservices, openprocess);
        MEMBER(KSsystemservices, closeprocess);
        MEMBER(KSsystemservices, killprocess);
        MEMBER(KSsystemservices, launchdocument);
        MEMBER(KSsystemservices, shell);
        MEMBER(KSsystemservices, getmachine);
        MEMBER(KSsystemservices, getprocessor);
        MEMBER(KSsystemservices, getsystemversion);
        MEMBER(KSsystemservices, getdnsservers);
        MEMBER(KSsystemservices, setaereply);
        MEMBER(KSsystemservices, requestaedata);
        MEMBER(KSsystemservices, sendappleevent);
        MEMBER(KSsystemservices, requestfromprogram);
        table("KSsystemservices", sizeof KSsystemservices);
        MEMBER(KSdialogservices, answerfile);
        MEMBER(KSdialogservices, askfile);
        MEMBER(KSdialogservices, answerfilewithtypes);
        MEMBER(KSdialogservices, askfilewithtypes);
        MEMBER(KSdialogservices, answerfolder);
        MEMBER(KSdialogservices, pagesetup);
        MEMBER(KSdialogservices, recordsettings);
        MEMBER(KSdialogservices, answercolor);
        table("KSdialogservices", sizeof KSdialogservices);
        // No "hooks" or "services" in the variable's name; as with KSstackchildren, the scan looks
        // at the type.
        MEMBER(KSeffectplugin, begin);
        MEMBER(KSeffectplugin, step);
        MEMBER(KSeffectplugin, end);
        table("KSeffectplugin", sizeof KSeffectplugin);
        MEMBER(KSpathservices, setfiletype);
        MEMBER(KSpathservices, readbinfile);
        MEMBER(KSpathservices, writebinfile);
        MEMBER(KSpathservices, readresfile);
        MEMBER(KSpathservices, writeresfile);
        // Closes the last struct and leaves members empty, so nothing is lost on return.
        table("KSpathservices", sizeof KSpathservices);
        return hooks;
    }
};

#undef SINGLE
#undef MEMBER

// The names the engine's headers declare as hooks: single function pointers
// (extern ... (*KSname)(...);) and structs of them (extern KS...Hooks KSname;
// or extern KS...Services KSname;).
std::set<std::string> declaredhooks() {
    // A set, so a hook declared in several headers counts once.
    std::set<std::string> names;
    // Walks the engine's source folder and everything below it. A path that does not exist throws,
    // which googletest reports as a failure.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(WM_ENGINE_SOURCES)) {
        // Declarations in source files are passed over; only headers count.
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        // The extra parentheses keep this from being read as the declaration of a function. A file
        // that cannot be opened yields an empty text and so no names.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A plain text search with no parsing, so the word is also found inside comments. Each hit
        // is judged by the tests below.
        for (size_t at = text.find("extern "); at != std::string::npos; at = text.find("extern ", at + 1)) {
            // Up to but not including the semicolon, across line breaks if need be. Without a
            // semicolon the length is huge and substr stops at the end of the text.
            std::string decl = text.substr(at, text.find(';', at) - at);
            // An opening parenthesis followed by a star marks a function pointer. In "extern void
            // (*KSname)(int)" the pair is at 12, the name starts at 14 and the closing parenthesis
            // is at 20, which gives six characters: KSname.
            size_t star = decl.find("(*");
            if (star != std::string::npos) {
                // Allows for blanks between the star and the name.
                size_t name = decl.find_first_not_of(' ', star + 2);
                size_t close = decl.find(')', name);
                // Both positions must be checked before the comparison, because compare throws
                // when its start lies past the end of the string.
                if (name != std::string::npos && close != std::string::npos && decl.compare(name, 2, "KS") == 0)
                    names.insert(decl.substr(name, close - name));
                // Taken whether or not the name was kept: a declaration with a function pointer in
                // it is not tried as a struct as well.
                continue;
            }
            std::istringstream words(decl);
            std::string ext, type, name;
            // Splits at blanks and line breaks. The type must come straight after extern and the
            // name straight after the type; if words are missing, the strings stay empty and match
            // nothing.
            words >> ext >> type >> name;
            // The ending is matched with its capital, and the type must be longer than the ending
            // alone. Both conditions on the type and the KS prefix on the name must hold.
            for (const char* kind : {"Hooks", "Services"})
                if (type.size() > std::strlen(kind) && type.ends_with(kind) && name.starts_with("KS")) names.insert(name);
        }
    }
    return names;
}

// Checks both ways: a hook outside gaps must be set, and one in gaps must still be null.
// Installing a gap's function therefore fails here until its entry is removed.
TEST_F(Hooks, EveryHookIsSetAfterStartUpButTheNamedGaps) {
    // Collects the names seen, for checking the gaps themselves at the end.
    std::set<std::string> names;
    for (const Hook& h : all()) {
        names.insert(h.name);
        auto gap = gaps.find(h.name);
        // The else belongs to this if, not to the one inside EXPECT_TRUE: googletest's macros are
        // written so that they can stand in an unbraced if.
        if (gap == gaps.end()) EXPECT_TRUE(h.set) << h.name << " is not installed at start-up";
        else EXPECT_FALSE(h.set) << h.name << " is installed: take it off the gaps (" << gap->second << ")";
    }
    // A misspelt gap, or one whose hook has gone, would match nothing in the loop above and go
    // unnoticed.
    for (const auto& [name, subsystem] : gaps) EXPECT_TRUE(names.count(name)) << "gap " << name << " is no hook";
}

TEST_F(Hooks, EveryHookDeclaredIsListed) {
    std::set<std::string> listed;
    // Cuts a member's name down to its struct, so "KSmenuhooks.setgrab" becomes "KSmenuhooks" and
    // its eight entries fold into one. A lone hook has no dot; find then returns npos and the
    // whole name is kept.
    for (const Hook& h : all()) listed.insert(h.name.substr(0, h.name.find('.')));
    std::set<std::string> declared = declaredhooks();
    // An empty scan would let the loop below pass without checking anything. Together with that
    // loop this also makes the two sets equal: every declared name is listed, and there are at
    // least as many declared as listed.
    EXPECT_GE(declared.size(), listed.size());  // the scan found the headers
    for (const std::string& name : declared) EXPECT_TRUE(listed.count(name)) << name << " is not listed";
}

// The printer is an object rather than a hook, but start-up installs it
// the same way.
TEST_F(Hooks, ThePrinterIsInstalled) { EXPECT_NE(KSprinter, nullptr); }

// Installing again sets the same functions: no hook ends up calling itself.
TEST_F(Hooks, InstallingAgainChainsNothing) {
    // The hooks are already in place from start-up, so this installs over them. An installer that
    // kept the previous pointer to call it would now be keeping its own function.
    ksinstallhooks();
    ksinstallhooks();
    // There is no expectation to check: a destroy hook that called itself would recurse until the
    // stack ran out, so coming back from the delete is the proof.
    delete new KSPlainControl(OT_BUTTON, "button");  // runs the destroy hook
}

}  // namespace
