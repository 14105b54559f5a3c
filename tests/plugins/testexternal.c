/* An external plug-in for the script tests, built twice: as "testext.so"
 * (WM_VARIANT "a") and inside the bundle folder "testextb.bundle"
 * (WM_VARIANT "b", which asks to stay loaded). Both offer the same
 * commands and functions, so a stack that loads both shows which one
 * wins; "extLoadsa" and "extLoadsb" tell them apart. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "object/externalsapi.h"

#ifndef WM_VARIANT
#define WM_VARIANT "a"
#endif

static KSExternalCallback *engine;
static void (*enginefree)(void *);

static char *copy(const char *s) {
    char *t = malloc(strlen(s) + 1);
    strcpy(t, s);
    return t;
}

static void myfree(void *p) { free(p); }

/* Answers the callback's text and releases it. */
static void answer(char *text, char **result) {
    *result = copy(text ? text : "(none)");
    if (text) enginefree(text);
}

/* extWhich: the variant, then the parameters joined with commas. */
static void which(char *args[], int nargs, char **result, int *pass, int *error) {
    char buf[1024];
    (void)pass;
    (void)error;
    snprintf(buf, sizeof buf, "%s", WM_VARIANT);
    for (int i = 0; i < nargs; i++) {
        strncat(buf, ",", sizeof buf - strlen(buf) - 1);
        strncat(buf, args[i], sizeof buf - strlen(buf) - 1);
    }
    *result = copy(buf);
}

/* extEval expression: its value, or "error N". */
static void eval(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    char *v = engine[KSEXT_EVALUATE](nargs > 0 ? args[0] : "", 0, 0, &err);
    (void)pass;
    (void)error;
    if (err) {
        char buf[32];
        snprintf(buf, sizeof buf, "error %d", err);
        if (v) enginefree(v);
        *result = copy(buf);
        return;
    }
    answer(v, result);
}

/* extSetGlobal name, value; then answers the global read back. */
static void setglobal(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    (void)pass;
    if (nargs < 2) {
        *error = 1;
        *result = copy("two parameters");
        return;
    }
    engine[KSEXT_SETGLOBAL](args[0], args[1], 0, &err);
    answer(engine[KSEXT_GETGLOBAL](args[0], 0, 0, &err), result);
}

/* extGetGlobal name: its value, or "error 1". */
static void getglobal(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    char *v = engine[KSEXT_GETGLOBAL](nargs > 0 ? args[0] : "", 0, 0, &err);
    (void)pass;
    (void)error;
    if (err) *result = copy("error 1");
    else answer(v, result);
}

/* extSend line: runs it; answers "ok" or "failed". */
static void sendmessage(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    (void)pass;
    (void)error;
    engine[KSEXT_SENDMESSAGE](nargs > 0 ? args[0] : "", 0, 0, &err);
    *result = copy(err ? "failed" : "ok");
}

/* extField name, layer, [text]: sets the field's text when given, then
 * answers it (or "no field"). */
static void field(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    (void)pass;
    (void)error;
    if (nargs > 2) engine[KSEXT_SETFIELDBYNAME](args[0], args[1], args[2], &err);
    char *v = engine[KSEXT_GETFIELDBYNAME](nargs > 0 ? args[0] : "", nargs > 1 ? args[1] : "", 0, &err);
    if (err) *result = copy("no field");
    else answer(v, result);
}

/* extVar name, [key], [value]: stores the value when given (into the
 * element of key when not empty), then answers the value read back with
 * the counted form. */
static void variable(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    KSExternalString s = {0, 0};
    (void)pass;
    (void)error;
    const char *key = nargs > 1 ? args[1] : "";
    if (nargs > 2) {
        KSExternalString v = {args[2], (uint32_t)strlen(args[2])};
        engine[KSEXT_SETVARIABLEEX](args[0], key, &v, &err);
    }
    engine[KSEXT_GETVARIABLEEX](nargs > 0 ? args[0] : "", key, &s, &err);
    if (err) {
        *result = copy("no variable");
        return;
    }
    *result = malloc(s.length + 1);
    memcpy(*result, s.buffer, s.length);
    (*result)[s.length] = 0;
}

/* extArray name, v1, v2 ...: the variable becomes an array of the values
 * (keys 1, 2 ...); answers the count the engine reports and the keys and
 * values read back, sorted by the engine's order. */
static void array(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    (void)pass;
    (void)error;
    KSExternalString values[16];
    int n = nargs - 1 < 16 ? nargs - 1 : 16;
    for (int i = 0; i < n; i++) {
        values[i].buffer = args[i + 1];
        values[i].length = (uint32_t)strlen(args[i + 1]);
    }
    KSExternalArray set = {n, values, 0};
    engine[KSEXT_SETARRAY](args[0], 0, &set, &err);
    KSExternalArray get = {0, 0, 0};
    engine[KSEXT_GETARRAY](args[0], 0, &get, &err);
    char buf[1024];
    snprintf(buf, sizeof buf, "%d", get.count);
    char *keys[16];
    KSExternalString back[16];
    get.count = get.count < 16 ? get.count : 16;
    get.keys = keys;
    get.values = back;
    engine[KSEXT_GETARRAY](args[0], 0, &get, &err);
    for (int i = 0; i < get.count; i++) {
        size_t used = strlen(buf);
        snprintf(buf + used, sizeof buf - used, " %s=%.*s", keys[i], (int)back[i].length, back[i].buffer);
    }
    *result = copy(err ? "error" : buf);
}

/* extFail: fails with a message. extPass: lets the message go on.
 * extQuiet: answers nothing. */
static void fail(char *args[], int nargs, char **result, int *pass, int *error) {
    (void)args;
    (void)nargs;
    (void)pass;
    *result = copy("it went wrong");
    *error = 1;
}

static void passon(char *args[], int nargs, char **result, int *pass, int *error) {
    (void)args;
    (void)nargs;
    (void)result;
    (void)error;
    *pass = 1;
}

static void quiet(char *args[], int nargs, char **result, int *pass, int *error) {
    (void)args;
    (void)nargs;
    (void)result;
    (void)pass;
    (void)error;
}

/* extAbort: the C library's abort, as a failed check of the heap ends a
 * program. extFault: a write to the first page, which nothing maps (not
 * through a null pointer, which the sanitizers would report first). */
static void abortnow(char *args[], int nargs, char **result, int *pass, int *error) {
    (void)args;
    (void)nargs;
    (void)result;
    (void)pass;
    (void)error;
    abort();
}

static void fault(char *args[], int nargs, char **result, int *pass, int *error) {
    volatile int *volatile nowhere = (volatile int *)(uintptr_t)64;
    (void)args;
    (void)nargs;
    (void)result;
    (void)pass;
    (void)error;
    *nowhere = 1;
}

/* extOverflow: a recursion that runs off the end of the machine stack, a
 * fault whose handler has no stack left to run on but its own. Each call
 * goes through a pointer the compiler cannot see through, so that no
 * optimisation makes a loop of it. */
static int deeper(int depth);
static int (*volatile recurse)(int) = deeper;
static int deeper(int depth) {
    volatile char frame[1024];
    frame[0] = (char)depth;
    return recurse(depth + 1) + frame[0];
}

static void overflow(char *args[], int nargs, char **result, int *pass, int *error) {
    (void)args;
    (void)nargs;
    (void)result;
    (void)pass;
    (void)error;
    recurse(0);
}

/* extLoads: how often getXtable ran since the library was loaded (a
 * library that is unloaded and loaded again starts from 0). */
static int loads;
static void loadcount(char *args[], int nargs, char **result, int *pass, int *error) {
    char buf[32];
    (void)args;
    (void)nargs;
    (void)pass;
    (void)error;
    snprintf(buf, sizeof buf, "%d", loads);
    *result = copy(buf);
}

/* extIdle: the default stack's idle callback adds 1 to the global gTicks,
 * every 50 milliseconds. */
static void tick(void) {
    int err = 0;
    char buf[32];
    char *v = engine[KSEXT_GETGLOBAL]("gTicks", 0, 0, &err);
    snprintf(buf, sizeof buf, "%d", (v ? atoi(v) : 0) + 1);
    if (v) enginefree(v);
    engine[KSEXT_SETGLOBAL]("gTicks", buf, 0, &err);
}

static void idle(char *args[], int nargs, char **result, int *pass, int *error) {
    int err = 0;
    (void)args;
    (void)nargs;
    (void)result;
    (void)pass;
    (void)error;
    engine[KSEXT_SETIDLE]((const void *)tick, 0, 0, &err);
    engine[KSEXT_SETIDLERATE]((const void *)(intptr_t)50, 0, 0, &err);
}

static KSExternalRow table[] = {
    {"extIdle", "C", 0, idle, 0},
    {"extLoads" WM_VARIANT, "F", 0, loadcount, 0},
    {"extWhich", "C", 0, which, 0},
    {"extWhich", "F", 0, which, 0},
    {"extEval", "F", 0, eval, 0},
    {"extSetGlobal", "C", 0, setglobal, 0},
    {"extGetGlobal", "F", 0, getglobal, 0},
    {"extSend", "C", 0, sendmessage, 0},
    {"extField", "F", 0, field, 0},
    {"extVar", "F", 0, variable, 0},
    {"extArray", "F", 0, array, 0},
    {"extFail", "C", 0, fail, 0},
    {"extPass", "C", 0, passon, 0},
    {"extQuiet", "C", 0, quiet, 0},
    {"extAbort", "C", 0, abortnow, 0},
    {"extFault", "C", 0, fault, 0},
    {"extOverflow", "C", 0, overflow, 0},
    {"extCommandOnly", "C", 0, which, 0},
    {"extShadowed", "C", 0, which, 0},
    {"extNoHandler", "C", 0, 0, 0},
    {"", 0, 0, 0, 0},
};

void getXtable(KSExternalCallback *callbacks, void (*efree)(void *), const char **name,
               const KSExternalRow **rows, void (**xfree)(void *)) {
    loads++;
    engine = callbacks;
    enginefree = efree;
    *name = "testext" WM_VARIANT;
    *rows = table;
    *xfree = myfree;
}
