// Functions over the screen, fonts, stacks and media, and the test whether
// an object exists.
#pragma once

#include <cstdint>

#include "function.h"

// The names of the built-in colour table, one a line.
class KSColorNames : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};

// The functions without parameters: screenDepth, screenColors, screenName,
// screenVendor, screenType, screenLoc, mainStacks, openStacks, stacks,
// qtVersion, qtEffects, recordCompressionTypes, recordLoudness, movie and
// sound.
class KSScreenState : public KSFunction {
public:
    explicit KSScreenState(int32_t id) : id(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
};

// The full rectangle of the first display, or with all set of every
// display, one a line.
class KSScreenRect : public KSFunction {
public:
    explicit KSScreenRect(bool all) : all(all) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    bool all;
};

// The installed font families, one a line; the optional parameter is
// evaluated and not used.
class KSFontNames : public KSFunction {
public:
    ~KSFontNames() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* any = nullptr;
};

// fontSizes and fontLanguage: one font name ("the f of x" or "f(x)").
class KSFontQuery : public KSFunction {
public:
    explicit KSFontQuery(bool language) : language(language) {}
    ~KSFontQuery() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* font = nullptr;
    bool language;
};

// The styles a font comes in at a size: always the same four.
class KSFontStyles : public KSFunction {
public:
    ~KSFontStyles() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* font = nullptr;
    KSExpression* size = nullptr;
};

// The long name of the front stack window, or of the n-th from the front.
class KSTopStack : public KSFunction {
public:
    ~KSTopStack() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* which = nullptr;
};

// "true" when the object can be found, else "false"; never an error.
class KSExists : public KSFunction {
public:
    ~KSExists() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewscreenfunction(int32_t id);
