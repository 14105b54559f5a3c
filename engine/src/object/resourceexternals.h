// Code-resource externals: external commands and functions written for the
// old external-command interface. The engine fills one parameter block
// with the call's parameters as memory handles and calls the code's entry
// point with it; the code calls back through the entry point in the block,
// choosing the service by a request number.
//
// The XCMD and XFCN resources of old stacks hold code for the 68k or the
// PowerPC processor, which cannot run on this platform: the loader
// (KSStack::loadresourceexternals, when the stack's window is made) lists
// them from the stack file's resource fork and refuses their code, so a
// call of one fails with EE_EXTERNAL_CODE instead of passing on as an
// unknown message. The block, the call and the callbacks serve entries with
// native entry points, which KSStack::addresourceexternal adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/kstring.h"

// A memory handle: a pointer to the pointer of a block whose size the
// engine keeps. Texts travel in handles with their NUL.
using KSHandle = char**;
KSHandle ksnewhandle(uint32_t size);
void ksdisposehandle(KSHandle h);
uint32_t kshandlesize(KSHandle h);
// A new handle holding the text and a NUL (an empty one for none).
KSHandle ksstringtohandle(KSString text);

struct KSXCmdBlock;
using KSXCmdEntry = void (*)(KSXCmdBlock*);

// The parameter block, in the machine's own sizes and byte order.
struct KSXCmdBlock {
    int16_t paramcount;
    KSHandle params[16];
    KSHandle returnvalue;
    uint8_t passflag;
    KSXCmdEntry entrypoint;  // the engine's request dispatcher
    int16_t request;
    int16_t result;
    intptr_t inargs[8];
    intptr_t outargs[4];
};

enum : int16_t { XRESULT_SUCCESS = 0, XRESULT_FAILURE = 1, XRESULT_NOT_SERVED = 2 };
// Parameters beyond these are not passed.
constexpr int16_t kXCmdParams = 16;

// One external of a stack's tables.
struct KSResourceExternal {
    std::string name;
    std::string resource;  // the code resource's bytes
    bool loaded = false;
    KSXCmdEntry entry = nullptr;  // none until the code is prepared
    bool foreign = false;         // code for another processor: refused
};

struct KSResourceExternals {
    std::vector<KSResourceExternal> commands;
    std::vector<KSResourceExternal> functions;
    int16_t resfile = -1;  // the stack's resource file; -1: none
};

// The request dispatcher put into the block: reads the request and its
// arguments from the block, writes the result code (0, 1 on failure, 2 for
// a request it does not serve) and the first output argument.
void ksexternalcallback(KSXCmdBlock* block);
