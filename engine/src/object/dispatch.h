// The dispatcher: the root of the object tree and the last stop of every
// message; it keeps the main stacks in memory and reads and writes stack
// files.
#pragma once

#include <string>

#include "object.h"

class KSStack;

class KSDispatch : public KSObject {
public:
    KSDispatch();
    ~KSDispatch() override;
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass,
                        bool throughcard) override;
    bool getprop(uint32_t, uint32_t, KSExecContext&, KSString, bool) override { return false; }
    bool setprop(uint32_t, uint32_t, KSExecContext&, KSString, KSString, bool) override { return true; }
    std::string getlongid() override { return "dispatch"; }

    KSStack* getstacks() const { return stacks; }
    void appendstack(KSStack* s);
    void removestack(KSStack* s);
    // Loads a stack or script file by name (searching the usual folders):
    // 0 with the stack, or 2 (with the result set where there is a reason).
    int loadfile(KSString fname, KSStack*& out);
    // Reads an open file: a stack file, or a script when no stack exists yet.
    int readfile(KSString path, KSString fname, FILE* stream, KSStack*& out);
    // Looks the file up the way loadfile does; an empty string when absent.
    std::string findfile(KSString fname);

    std::string startdir;
    std::string appdir;

private:
    KSStack* stacks = nullptr;
};

extern KSDispatch* KSdispatcher;
extern void (*KSobjectdestroyhook)(KSObject*);
