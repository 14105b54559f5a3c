// Chunk expressions: a piece of text (char 2 to 4 of word 3 of line 2 of x),
// an object (button 3 of card 2 of stack x), or a piece of an object's text.
// A chunk is a value (its eval gives the text of the chunk, a slice of the
// container's text, never a copy) and a place to write to (put, delete).
//
// The text levels (line, item, word, token, character) are worked out here on
// the container's text. Everything that needs an object (resolving object
// parts, reading or writing a field's or a button's text, counting controls)
// goes through KSchunkobjects, which the object model fills in.
#pragma once

#include <cstdint>

#include "expression.h"

class KSObject;
class KSVarref;
class KSChunk;

// One part of a chunk.
struct KSChunkRef {
    int32_t kind = 0;       // an ordinal (CT_RECENT..CT_ANY), CT_ID, CT_EXPRESSION or CT_RANGE
    int32_t type = 0;       // the level: a KSChunkType
    int32_t othertype = 0;  // CT_CARD or CT_BACKGROUND for "card field 1" and the like
    KSExpression* start = nullptr;  // owned: position, number, name or id; a range's first
    KSExpression* end = nullptr;    // owned: a range's last
    KSChunkRef* next = nullptr;     // the next entry of the stack or group list

    KSChunkRef() = default;
    KSChunkRef(const KSChunkRef&) = delete;
    KSChunkRef& operator=(const KSChunkRef&) = delete;
    ~KSChunkRef() {
        delete start;
        delete end;
    }
};

// What a chunk stands for besides its parts.
enum KSChunkDest : int32_t {
    CD_PLAIN = 0,
    CD_PENDING = 1,     // a destination that has seen nothing beyond its parts yet
    CD_VARIABLE = 2,    // destvar
    CD_EXPRESSION = 3,  // source
    CD_ME = 4,
    CD_MENUOBJECT = 5,
    CD_TARGET = 6,
    CD_TEMPLATE_BUTTON = 7,  // 7 to 18: the template objects, in function id order
    CD_TEMPLATE_STACK = 18,
    CD_SELECTEDOBJECT = 19,
    CD_TOPSTACK = 21,
    CD_CLICKSTACK = 22,
    CD_MOUSESTACK = 23,
    CD_FUNCTION = 24,  // a chunk function; `function` holds its id
};

// The object side of chunks, installed by the object model. While a hook is
// null, a chunk that needs an object fails: eval, count and delete with
// EE_CHUNK_NO_OBJECT, put with EE_CHUNK_PUT_OBJECT.
struct KSChunkObjectHooks {
    // Resolves the object parts (with recurse set by every caller but the
    // resolution itself). False when no object: an error has been added,
    // except for a chunk without object parts.
    bool (*getobj)(KSChunk& chunk, KSExecContext& ep, KSObject*& object, uint32_t& partid,
                   bool recurse) = nullptr;
    // Puts the text of the object the chunk names into the context: the
    // container of the text parts (a field's text, a button's text property).
    // With a url part the context already holds the url's contents: when
    // they name no object (no stack file) and the chunk has no object parts,
    // the hook leaves them as the container.
    KSExecStatus (*gettext)(KSChunk& chunk, KSExecContext& ep) = nullptr;
    // The text the text parts of a chunk mark in an object's text, into
    // the context (a field hands over only the lines the parts reach).
    // Null: the object's whole text is read by gettext and marked here.
    KSExecStatus (*getpiece)(KSChunk& chunk, KSExecContext& ep) = nullptr;
    // Put into, before or after a chunk of an object, or into the object.
    KSExecStatus (*set)(KSChunk& chunk, KSExecContext& ep, uint32_t prep) = nullptr;
    // Deletes the object, or a chunk of its text.
    KSExecStatus (*del)(KSChunk& chunk, KSExecContext& ep) = nullptr;
    // "the number of buttons of card 2": the controls of that type.
    KSExecStatus (*count)(KSChunk& chunk, uint32_t type, uint32_t othertype, KSExecContext& ep) = nullptr;
    // Reads a property of the object the chunk names (for a custom property
    // the context holds its name), or writes the context's value to it.
    KSExecStatus (*getprop)(KSChunk& chunk, uint32_t which, KSExecContext& ep, KSString key,
                            bool effective) = nullptr;
    KSExecStatus (*setprop)(KSChunk& chunk, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                            bool effective) = nullptr;
    // Sets disabled (P_DISABLED) or hilite (any other number) of the object
    // to the value, or marks the menu lines of a piece of a button's text.
    KSExecStatus (*changeprop)(KSChunk& chunk, KSExecContext& ep, uint32_t which, bool value) = nullptr;
};
extern KSChunkObjectHooks KSchunkobjects;

// A container that reaches its own lines without handing over its whole
// text (a field's paragraphs): marking asks it for the lines the line part
// names, and for the whole text only when they do not all exist.
class KSLineSource {
public:
    virtual ~KSLineSource() = default;
    // The number of lines, counted as countunits counts them.
    virtual int64_t countlines(KSExecContext& ep) = 0;
    // The text of lines [first, first + count) (count > 0) into the
    // context, with the index over the whole text where it starts and
    // whether a line delimiter follows it. False, with the context as it
    // was, when the lines do not all exist or the delimiter is not the
    // source's own.
    virtual bool getlines(KSExecContext& ep, int64_t first, int64_t count, uint32_t& start, bool& more) = 0;
    // The whole text into the context.
    virtual void gettext(KSExecContext& ep) = 0;
    // The length of the whole text.
    virtual uint64_t textlength() = 0;
};

// The text parts of a chunk whose positions need nothing run (see
// KSChunk::fixedparts), in the order they narrow the text: line, item, word,
// character. A position is a whole number as the chunk would use it.
struct KSFixedParts {
    struct Part {
        uint32_t level = 0;  // a KSChunkType text level
        int32_t kind = 0;    // an ordinal, CT_EXPRESSION or CT_RANGE
        int64_t first = 0;   // the position, or a range's first
        int64_t last = 0;    // a range's last
    };
    Part parts[4];
    uint32_t count = 0;
};

class KSChunk : public KSExpression {
public:
    explicit KSChunk(bool dest);
    ~KSChunk() override;

    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

    // The number of units of `type` in the text this chunk evaluates to (a
    // text level), or of objects of that type in the object it names; the
    // count is left as a number. "the number of lines of x" is parsed by the
    // property expression, which calls this on the chunk after "of".
    KSExecStatus count(uint32_t type, uint32_t othertype, KSExecContext& ep);
    // Finds the text parts in the context's text: [start, end). With force,
    // missing lines and items are made by inserting delimiters into the
    // context's value; with whole, a line, item or word range takes one
    // adjoining delimiter or its blanks along (for delete).
    bool mark(KSExecContext& ep, uint32_t& start, uint32_t& end, bool force, bool whole);
    // The same for a container that is a line source: the context is filled
    // by the source, with the lines the line part names when it has them
    // (base is where they start in the whole text), else with the whole
    // text (base 0). start and end are indices over the whole text.
    bool mark(KSExecContext& ep, uint32_t& start, uint32_t& end, bool force, bool whole, KSLineSource& source,
              uint32_t& base);
    // Zero-based first unit and unit count of one part within text (the
    // range the larger parts left), for the level's counting rule.
    bool getextents(KSChunkRef* part, int64_t& first, int64_t& count, KSExecContext& ep, KSString text,
                    uint32_t level);
    // The same with the number of units, asked for only when needed, from a
    // function.
    template <class Units>
    bool getextents(KSChunkRef* part, int64_t& first, int64_t& count, KSExecContext& ep, Units units);
    // Replaces the context's value (the container text) by the chunk's text.
    KSExecStatus evaltext(KSExecContext& ep);
    // Puts the context's value into, before or after the chunk (a
    // KSPreposition code).
    KSExecStatus set(KSExecContext& ep, uint32_t prep);
    // The variable a destination names as a whole (no chunk, no key), or
    // null: put into such a variable can store without the general path.
    KSVariable* plainvariable() const;
    // The reference plainvariable resolves, known once the chunk is read.
    KSVarref* plainvarref() const;
    // Deletes the chunk of a variable's text, or the object.
    KSExecStatus del(KSExecContext& ep);
    bool getobj(KSExecContext& ep, KSObject*& object, uint32_t& partid, bool recurse);
    // Property access through the object the chunk names (see the hooks).
    KSExecStatus getprop(uint32_t which, KSExecContext& ep, KSString key, bool effective);
    KSExecStatus setprop(uint32_t which, KSExecContext& ep, KSString name, KSString key, bool effective);
    // enable, disable, hilite and unhilite (see the hook).
    KSExecStatus changeprop(KSExecContext& ep, uint32_t which, bool value);
    // Moves the other chunk's text parts here, replacing ours of the same
    // level. The parts taken come from a value that named an object and hold
    // for that one resolution: restoreparts drops them again and puts back
    // the parts of our own they replaced.
    void takeparts(KSChunk& other);
    void restoreparts();

    bool hastextparts() const { return line || item || word || token || character; }
    bool hasobjectparts() const { return stack || background || card || group || object; }
    // Whether this chunk is text parts (lines, items, words, characters; no
    // tokens) of variable v alone, with positions that need nothing run:
    // numbers, variables holding numbers, the ordinals but "any". Then the
    // parts with their positions, for pickpiece. A sort takes its keys so.
    bool fixedparts(KSVariable* v, KSExecContext& ep, KSFixedParts& out);
    // The piece of text those parts pick: what evaluating the chunk gives
    // while v holds text.
    static KSString pickpiece(KSExecContext& ep, KSString text, const KSFixedParts& parts);
    // The number of units of a level in a text, by the counting rules of
    // extents (an empty text has one line and one item).
    static int64_t countunits(KSExecContext& ep, KSString text, uint32_t level);

    KSChunkRef* url = nullptr;
    KSChunkRef* stack = nullptr;  // list, the outermost first
    KSChunkRef* background = nullptr;
    KSChunkRef* card = nullptr;
    KSChunkRef* group = nullptr;  // list, the outermost first
    KSChunkRef* object = nullptr;
    KSChunkRef* line = nullptr;  // hides KSExpression::line, the chunk's position
    KSChunkRef* token = nullptr;
    KSChunkRef* item = nullptr;
    KSChunkRef* word = nullptr;
    KSChunkRef* character = nullptr;
    KSExpression* source = nullptr;
    KSVarref* destvar = nullptr;
    KSObject* me = nullptr;
    int32_t desttype = CD_PLAIN;
    int32_t function = 0;
    bool marked = false;
    KSChunk* next = nullptr;  // not owned: lists of targets of commands

private:
    KSChunk* displaced = nullptr;  // owned: our own parts that taken parts replaced
    uint8_t taken = 0;             // the levels holding taken parts
    KSReaderStatus parsecontainer(KSScriptReader& sp, bool items);
    bool storepart(KSChunkRef* part);
    bool markdelimited(KSExecContext& ep, KSChunkRef* part, uint32_t level, char delimiter, uint64_t& start,
                       uint64_t& end, bool force, bool whole, const int64_t* extents = nullptr,
                       KSLineSource* outer = nullptr);
    // The parts below lines, within [start, end) of the context's text (a
    // piece of outer's text when given).
    bool markbelowlines(KSExecContext& ep, uint64_t& start, uint64_t& end, bool force, bool whole,
                        KSLineSource* outer);
    bool markwords(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end, bool whole);
    bool marktokens(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end);
    bool markchars(KSExecContext& ep, KSChunkRef* part, uint64_t& start, uint64_t& end);
    bool position(KSExpression* e, KSExecContext& ep, uint16_t code, int64_t& out);
    void seturlresult(const char* result);
    // The container of the text parts as the context's value.
    KSExecStatus evalcontainer(KSExecContext& ep);
};
