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

// The requests a code resource makes through the entry point of its block
// (KSXCmdBlock::request), with their arguments. "Pascal" is a text with a
// length byte first; a handle is a KSHandle. Arguments are inargs[0..],
// the answer outargs[0].
enum KSXRequest : int16_t {
    XREQ_SEND_MESSAGE = 1,           // pascal line of script, run on the current card
    XREQ_EVALUATE = 2,               // pascal expression; a handle with its value
    XREQ_TEXT_LENGTH = 3,            // C text; its length
    XREQ_TEXT_FIND = 4,              // pascal pattern, C text; where it occurs, any case, or 0
    XREQ_SEND_MESSAGE_ALT = 5,       // as XREQ_SEND_MESSAGE
    XREQ_ZERO_BYTES = 6,             // address, count: clears the bytes
    XREQ_PASCAL_TO_HANDLE = 7,       // pascal text; a new handle holding it
    XREQ_C_TO_PASCAL = 8,            // C text, pascal buffer
    XREQ_TEXT_TO_UNSIGNED = 9,       // pascal text; its unsigned number
    XREQ_TEXT_TO_SIGNED = 10,        // pascal text; its signed number
    XREQ_TEXT_TO_BOOLEAN = 11,       // pascal "true" or "false"; 1 or 0, failure otherwise
    XREQ_TEXT_TO_REAL = 12,          // pascal text, double*: stores its number
    XREQ_UNSIGNED_TO_TEXT = 13,      // number, pascal buffer
    XREQ_SIGNED_TO_TEXT = 14,        // number, pascal buffer
    XREQ_HEX_TO_TEXT = 15,           // number, pascal buffer: capital hex digits
    XREQ_BOOLEAN_TO_TEXT = 16,       // flag, pascal buffer: "true" or "false"
    XREQ_REAL_TO_TEXT = 17,          // const double*, pascal buffer
    XREQ_GET_GLOBAL = 18,            // pascal name; a handle with its value
    XREQ_SET_GLOBAL = 19,            // pascal name, handle value
    XREQ_GET_FIELD_BY_NAME = 20,     // card layer flag, pascal name; a handle with the text
    XREQ_GET_FIELD_BY_NUMBER = 21,   // card layer flag, number
    XREQ_GET_FIELD_BY_ID = 22,       // card layer flag, id
    XREQ_SET_FIELD_BY_NAME = 23,     // card layer flag, pascal name, handle text
    XREQ_SET_FIELD_BY_NUMBER = 24,   // card layer flag, number, handle text
    XREQ_SET_FIELD_BY_ID = 25,       // card layer flag, id, handle text
    XREQ_TEXT_EQUAL = 26,            // pascal, pascal; 1 when equal in any case
    XREQ_LINE_TO_PASCAL = 27,        // C text, pascal buffer: its first line
    XREQ_SKIP_LINE = 28,             // const char**: moved to the end of its line
    XREQ_SKIP_LINE_ALT = 39,         // as XREQ_SKIP_LINE
    XREQ_SHOW_IMAGE_BY_NAME = 256,   // card layer flag, pascal name: the image redraws
    XREQ_SHOW_IMAGE_BY_NUMBER = 257, // card layer flag, number
    XREQ_SHOW_IMAGE_BY_ID = 258,     // card layer flag, id
    XREQ_STATUS = 259,               // a handle with "ready"
    XREQ_GET_VARIABLE = 260,         // pascal name of the calling handler's variable; a handle
    XREQ_SET_VARIABLE = 261,         // pascal name, handle value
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
