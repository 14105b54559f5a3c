// The dispatcher: the root of the object tree and the last stop of every
// message; it keeps the main stacks in memory and reads and writes stack
// files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "font.h"
#include "object.h"

class KSControl;
class KSStack;
class KSStream;

// What reading or writing a stack file came to.
enum KSLoadStatus : uint32_t {
    LOAD_DONE = 0,
    LOAD_FAILED = 2,  // with the reason in the result where there is one
};

class KSDispatch : public KSObject {
public:
    KSDispatch();
    ~KSDispatch() override;
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;
    bool plainhandle() const override { return false; }
    bool getprop(uint32_t, uint32_t, KSExecContext&, KSString, bool) override { return false; }
    bool setprop(uint32_t, uint32_t, KSExecContext&, KSString, KSString, bool) override { return true; }
    std::string getlongid() override { return "dispatch"; }

    KSStack* getstacks() const { return stacks; }
    void appendstack(KSStack* s);
    void removestack(KSStack* s);
    // The first main stack.
    KSStack* gethome() const { return stacks; }

    // ---- stack files ----
    // Writes the stack (its main stack's file, with every substack) to the
    // named file, or to the stack's own file when the name is empty. The old
    // file is kept as "name~" while the new one is written and put back when
    // writing fails. LOAD_FAILED with the reason in the result.
    KSLoadStatus savestack(KSStack* stack, KSString fname);
    // Checks a stack file's header and gives its version text ("2.7"):
    // LOAD_DONE for a stack file (or data too short to tell, which fails the
    // next read), LOAD_FAILED otherwise.
    KSLoadStatus readheader(KSStream& stream, std::string& version);
    // Reads a stack file from an open stream; path (empty for data held in
    // memory) becomes the stack's file name. Before any stack exists, a file
    // that is no stack file is a script. LOAD_DONE with the stack (or with
    // the stack already in memory under that name), or LOAD_FAILED with the
    // reason in the result.
    KSLoadStatus readfile(KSString path, KSString fname, KSStream& stream, KSStack*& out);
    // Reads the stack files appended to the engine's executable, from where
    // the stream stands to its end: the application's stack file, then the
    // library stack files stamped after it, if any, each up to its end
    // byte. Each becomes a main stack with path as its file name, the
    // application's first. Nothing but whole stack files of this engine's
    // format is taken: when any is not, none is kept. LOAD_DONE with the
    // application's stack and the library stacks in file order.
    KSLoadStatus readstandalone(KSString path, KSStream& stream, KSStack*& out, std::vector<KSStack*>& libraries);
    // Finds the file for a name along the search path and reads it.
    KSLoadStatus loadfile(KSString fname, KSStack*& out);
    // The stack of that name (or file path): in memory, through a stackFiles
    // table, or loaded now; null when there is none.
    KSStack* findstackfile(KSString fname);
    // Opens folder "/" component for one folder list in an environment
    // variable (KSPATH, PATH); true with the stream and the path.
    bool loadfromenv(const char* variable, const std::string& component, std::string& path,
                     KSStream*& stream);

    // ---- the pointer grab ----
    // While an object holds the grab, pointer and key events go to it.
    void setgrab(KSObject* o);
    void cleargrab() { grabber = nullptr; }
    void releasegrab();
    KSObject* getgrabber() const { return grabber; }

    // ---- the window-event router ----
    // The stack (main stack or substack) that owns a window.
    KSStack* findstackd(KSWindow w);
    // Each finds its target (the grabber where it takes one, else the
    // window's stack) and hands it the event; an event without a target is
    // dropped (false).
    void wenter(KSWindow w);
    bool wmfocus(KSWindow w, int16_t x, int16_t y);
    bool wmdown(KSWindow w, uint16_t which);
    bool wmup(KSWindow w, uint16_t which);
    bool wdoubledown(KSWindow w, uint16_t which);
    bool wdoubleup(KSWindow w, uint16_t which);
    void wmunfocus(KSWindow w);
    void wkfocus(KSWindow w);
    void wkunfocus(KSWindow w);
    bool wkup(KSWindow w, KSString key, uint32_t keycode);
    // True when the key was used.
    bool wkdown(KSWindow w, KSString key, uint32_t keycode);

    // ---- fonts ----
    // The record of a font name, size and style word; the font list is made
    // on the first request and its records live as long as the dispatcher.
    KSFontStruct* getfontstruct(KSString name, uint16_t size, uint16_t style);
    KSFontList& getfontlist();

    // ---- images fetched by URL ----
    // The image a name holding ':' stands for when no stack has an image
    // of that name: the cached one of that name (compared without regard
    // to case), else the URL's data read into a new cached image. Every
    // lookup drops the cached images it passes that nothing has open. Null
    // for a name without ':' and for a fetch that failed (its failure is
    // then in the result).
    KSControl* getcachedimage(KSString name);
    // The cached image with that id (cached images take ids of their own,
    // far above those stacks hand out), or null.
    KSControl* findcachedimage(uint32_t oid) const;

    std::string startdir;
    std::string appdir;

private:
    KSObject* grabtarget(KSWindow w);
    // One stack file appended to the executable, its header first; null
    // when it is not whole.
    KSStack* readappended(KSString path, KSStream& s);
    // After the header: the charset byte (which sets KStranslatechars), one
    // byte and a string with a two-byte length, all skipped.
    KSIOStatus readprologue(KSStream& s);
    // The main stack's tagged record, its substacks and the end byte 0.
    KSIOStatus readrecords(KSStream& s, const std::string& version, KSStack& stack);

    std::unique_ptr<KSFontList> fonts;

    KSStack* stacks = nullptr;
    KSObject* grabber = nullptr;
    std::vector<KSControl*> imagecache;  // in the order they were fetched
    uint32_t nextcacheid = 0xC0000000u;
};

extern KSDispatch* KSdispatcher;

// The format stack files are written in (2700; 2400 for the older format).
extern uint32_t KSstackfileversion;

// The stack of a name or path, as the stack finder answers (a script's
// `stack "x"` reference): null when there is none.
KSStack* ksfindstack(KSString nameorpath);
extern void (*KSobjectdestroyhook)(KSObject*);

// The importer of old-format card stacks, which the reader hands a file
// whose header is not the engine's (the stack importer installs it):
// LOAD_DONE with the new stack. path names the file.
extern KSLoadStatus (*KSimportstackhook)(KSString path, KSStream& stream, KSStack*& out);
