/* The interface between the engine and an external plug-in: the header a
 * plug-in includes. It holds no engine type and compiles as C or C++.
 *
 * A stack names its plug-ins in its "externals" property, one path a line.
 * A path names either
 *   - a shared object ("tools.so"), or
 *   - a bundle folder ("tools.bundle") holding the shared object named
 *     after the folder without its extension ("tools.bundle/tools.so"), and
 *     optionally an information file "wntinfo": one key a line; a line
 *     "wntdontunload" keeps the plug-in loaded for the rest of the process
 *     once it has been loaded.
 * Relative paths are taken from the engine's current folder. The shared
 * object is opened when the stack's window is made (also without a user
 * interface) and closed when the window goes, unless its bundle asks to
 * stay. It must export
 *
 *   void getXtable(KSExternalCallback callbacks[KSEXT_COUNT],
 *                  void (*enginefree)(void*),
 *                  const char** name, const KSExternalRow** table,
 *                  void (**externalfree)(void*));
 *
 * which stores the plug-in's name, its table of commands and functions and
 * the function the engine must release the plug-in's results with. The
 * callback table stays valid for the life of the process.
 *
 * Sizes: every pointer-sized field is the platform's pointer, so a row is
 * five pointers (40 bytes on a 64-bit build, not the 20 bytes of a 32-bit
 * one). A plug-in is compiled against this header for the engine's own
 * architecture. */
#ifndef WINTERMOOT_EXTERNALSAPI_H
#define WINTERMOOT_EXTERNALSAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KSExternalRow;

/* A command or function: args holds nargs NUL-terminated texts (owned by
 * the engine, valid during the call). The handler may store a
 * NUL-terminated result (released by the engine with the plug-in's free
 * function), set *pass to let the message go on along its path, and set
 * *error to make the call fail (the result then holds the error text). */
typedef void (*KSExternalHandler)(char* args[], int nargs, char** result, int* pass, int* error);

/* One row of a plug-in's table. The table ends with a row whose name is
 * empty (or null); a table without that row cannot be told apart from
 * memory that follows it, so a plug-in must end its table. */
typedef struct KSExternalRow {
    const char* name;    /* matched without regard to case */
    const char* type;    /* "C" a command, "F" a function */
    void* reserved1;     /* not read by the engine */
    KSExternalHandler handler;
    void* reserved2;     /* not read by the engine */
} KSExternalRow;

/* A text with its length, pointing into the engine's storage (not owned by
 * the plug-in) or into the plug-in's. */
typedef struct KSExternalString {
    const char* buffer;
    uint32_t length;
} KSExternalString;

/* The record of KSEXT_GETARRAY and KSEXT_SETARRAY. */
typedef struct KSExternalArray {
    int32_t count;             /* elements asked for or given */
    KSExternalString* values;  /* count values (may be null on get) */
    char** keys;               /* count keys (may be null on set) */
} KSExternalArray;

/* Each callback takes three pointer-sized arguments whose meaning depends
 * on the entry and an error out value; it answers a new text to be
 * released with the engine's free function, or null. */
typedef char* (*KSExternalCallback)(const void* a1, const void* a2, const void* a3, int* error);

/* The entries of the callback table, with their arguments:
 *   SETIDLE            a1 a function void (*)(void): called before each
 *                      "idle" of the default stack
 *   (1 is empty)
 *   SETIDLERATE        a1 the idle interval in milliseconds (an integer)
 *   SENDMESSAGE, SENDMESSAGEALT
 *                      a1 a line of script run on the current card of the
 *                      default stack; error 1 unless it ran normally
 *   EVALUATE           a1 an expression, evaluated in the calling handler;
 *                      answers its value; error 1 failed or no call, 2 any
 *                      other status
 *   GETGLOBAL          a1 a name; answers its value, error 1 when none
 *   SETGLOBAL          a1 a name, a2 a value; makes the global when missing
 *   GETFIELDBY...      a1 a field name or number (BYNAME), number or id,
 *                      a2 "true" the card layer, "false" the background's;
 *                      answers its text; error 1 when no such field
 *   SETFIELDBY...      as GETFIELDBY..., a3 the new text
 *   SHOWIMAGEBY...     a1, a2 as for fields: the image redraws
 *   GETVARIABLE        a1 a variable of the calling handler; its value
 *   SETVARIABLE        a1 a name, a2 a value
 *   GETVARIABLEEX      a1 a name, a2 an element key ("" the whole value),
 *                      a3 a KSExternalString* set to the value (valid until
 *                      the next callback)
 *   SETVARIABLEEX      a1 a name, a2 a key, a3 a const KSExternalString*
 *   GETARRAY           a1 a name, a3 a KSExternalArray*: a count of 0 is
 *                      answered with the number of elements; else up to
 *                      count keys (and values when values is not null),
 *                      valid until the next callback
 *   SETARRAY           a1 a name, a3 a const KSExternalArray*: the
 *                      variable becomes an array of count values, under
 *                      their keys or, without keys, under 1, 2, 3 ... */
enum {
    KSEXT_SETIDLE = 0,
    KSEXT_SETIDLERATE = 2,
    KSEXT_SENDMESSAGE = 3,
    KSEXT_SENDMESSAGEALT = 4,
    KSEXT_EVALUATE = 5,
    KSEXT_GETGLOBAL = 6,
    KSEXT_SETGLOBAL = 7,
    KSEXT_GETFIELDBYNAME = 8,
    KSEXT_GETFIELDBYNUMBER = 9,
    KSEXT_GETFIELDBYID = 10,
    KSEXT_SETFIELDBYNAME = 11,
    KSEXT_SETFIELDBYNUMBER = 12,
    KSEXT_SETFIELDBYID = 13,
    KSEXT_SHOWIMAGEBYNAME = 14,
    KSEXT_SHOWIMAGEBYNUMBER = 15,
    KSEXT_SHOWIMAGEBYID = 16,
    KSEXT_GETVARIABLE = 17,
    KSEXT_SETVARIABLE = 18,
    KSEXT_GETVARIABLEEX = 19,
    KSEXT_SETVARIABLEEX = 20,
    KSEXT_GETARRAY = 21,
    KSEXT_SETARRAY = 22,
    KSEXT_COUNT = 23
};

typedef void (*KSGetXtable)(KSExternalCallback* callbacks, void (*enginefree)(void*), const char** name,
                            const KSExternalRow** table, void (**externalfree)(void*));

#ifdef __cplusplus
}
#endif

#endif
