// Property expressions: "the" forms that name a property. A property is
// global (the itemDelimiter), of an object (the long name of this stack, the
// textFont of field 1), a custom property of an object (the cColour of
// button 2, the cData[k] of me), a count (the number of lines of x) or one of
// the few functions written as a property (the long date, the system time).
//
// Reads and writes of global properties and of the functions written as
// properties go through KSpropertyhooks; objects are reached through the
// chunk after "of" (KSChunk::getprop, KSChunk::setprop). The object model
// installs both.
#pragma once

#include <cstdint>

#include "expression.h"

class KSChunk;
class KSObject;
class KSVarref;
class KSProperty;

// Property numbers: the ids of the property keywords (the names of the
// ones the engine's code refers to). 1 to 8 are modifiers.
enum KSPropertyNumber : uint32_t {
    P_SHORT = 1,
    P_ABBREVIATED = 2,
    P_LONG = 3,
    P_INTERNET = 4,
    P_EFFECTIVE = 5,
    P_ENGLISH = 6,
    P_SYSTEM = 7,
    P_WORKING = 8,
    P_DRAG_DATA = 96,
    P_CLIPBOARD_DATA = 97,
    P_PEN_WIDTH = 123,
    P_PEN_HEIGHT = 124,
    P_NAME = 171, // 172 to 174: short, abbreviated and long name
    P_ID = 175, // 176 to 178: short, abbreviated and long id
    P_ALT_ID = 179,
    P_NUMBER = 180,
    P_SHOW_BORDER = 181,
    P_BOTTOM = 182,
    P_BOTTOM_LEFT = 183,
    P_BOTTOM_RIGHT = 184,
    P_FIRST_PIXEL = 185, // to 192, one per colour role
    P_FIRST_COLOR = 193, // to 200
    P_COLORS = 201,
    P_FIRST_PATTERN = 202, // to 209
    P_PATTERNS = 210,
    P_HEIGHT = 211,
    P_LEFT = 212,
    P_LOCATION = 213,
    P_LOCK_LOC = 214,
    P_DISABLED = 215,
    P_ENABLED = 216,
    P_OPAQUE = 217,
    P_RECT = 218,
    P_RIGHT = 219,
    P_SHADOW = 220,
    P_SHADOW_OFFSET = 221,
    P_THREE_D = 222,
    P_TOP = 223,
    P_TOP_LEFT = 224,
    P_TOP_RIGHT = 225,
    P_INVISIBLE = 226,
    P_VISIBLE = 227,
    P_WIDTH = 228,
    P_BORDER_WIDTH = 229,
    P_SELECTED = 230,
    P_BRUSH_COLOR = 232,
    P_BRUSH_PATTERN = 233,
    P_FILL_BACK = 234,
    P_FILLED = 237,
    P_LINE_SIZE = 240,
    P_PEN_COLOR = 243,
    P_PEN_PATTERN = 244,
    P_PEN_BACK = 245,
    P_INK = 246,
    P_TEXT_ALIGN = 251,
    P_TEXT_FONT = 252,
    P_TEXT_HEIGHT = 253,
    P_TEXT_SIZE = 254,
    P_TEXT_STYLE = 255,
    P_CANT_DELETE = 262,
    P_CANT_SELECT = 263,
    P_SCRIPT = 266,
    P_BACKGROUND_IDS = 281,
    P_BACKGROUND_NAMES = 282,
    P_CARD_NAMES = 284,
    P_OWNER = 304, // 305 to 307: short, abbreviated and long owner
    P_CUSTOM = 308, // a custom property named by a word
    P_CUSTOM_VAR = 309, // a custom property named by a variable's value
    P_CUSTOM_KEYS = 310,
    P_CUSTOM_PROPERTIES = 311,
    P_CUSTOM_PROPERTY_SET = 312,
    P_CUSTOM_PROPERTY_SETS = 313,
    P_PROPERTIES = 314,
    P_TOOLTIP = 315,
    P_TAB_GROUP_BEHAVIOR = 329,
    P_RADIO_BEHAVIOR = 330,
    P_HILITED_BUTTON = 331,
    P_HILITED_BUTTON_ID = 332,
    P_HILITED_BUTTON_NAME = 333,
    P_SHOW_PICT = 334,
    P_BACK_SIZE = 335,
    P_BACKGROUND_BEHAVIOR = 336,
    P_BOUNDING_RECT = 337,
    P_MARK = 338,
    P_GROUP_IDS = 340,
    P_GROUP_NAMES = 341,
    P_LAYER = 386,
    P_STYLE = 387,
    P_TRAVERSAL_ON = 388,
    P_SHOW_FOCUS_BORDER = 389,
    P_AUTO_ARM = 390,
    P_AUTO_HILITE = 391,
    P_ARM_BORDER = 392,
    P_ARM_FILL = 393,
    P_HILITE_BORDER = 394,
    P_HILITE_FILL = 395,
    P_ARMED = 396,
    P_HILITE = 397,
    P_ARMED_ICON = 398,
    P_DISABLED_ICON = 399,
    P_HILITE_ICON = 400,
    P_ICON = 401,
    P_VISITED_ICON = 402,
    P_SHARED_HILITE = 403,
    P_SHOW_HILITE = 404,
    P_SHOW_ICON = 405,
    P_SHOW_NAME = 406,
    P_MENU_MOUSE_BUTTON = 407,
    P_MENU_HISTORY = 408,
    P_MENU_LINES = 409,
    P_MENU_MODE = 410,
    P_MENU_NAME = 411,
    P_ACCEL_TEXT = 412,
    P_ACCEL_KEY = 413,
    P_ACCEL_MODS = 414,
    P_MNEMONIC = 415,
    P_MARGINS = 416,
    P_LEFT_MARGIN = 417,
    P_RIGHT_MARGIN = 418,
    P_TOP_MARGIN = 419,
    P_BOTTOM_MARGIN = 420,
    P_DEFAULT = 421,
    P_LABEL = 422,
    P_LABEL_WIDTH = 423,
    P_FAMILY = 424,
    P_VISITED = 425,
    P_BLEND_LEVEL = 445,
    P_DONT_SEARCH = 471,
    P_FORMATTED_LEFT = 479,
    P_FORMATTED_TOP = 480,
    P_FORMATTED_WIDTH = 481,
    P_FORMATTED_HEIGHT = 482,
    P_FORMATTED_RECT = 483,
    P_HSCROLL = 484,
    P_VSCROLL = 485,
    P_HSCROLLBAR = 486,
    P_VSCROLLBAR = 487,
    P_SCROLLBAR_WIDTH = 488,
    P_TEXT = 490,
};

// Which kind of target a property number takes.
enum KSPropertyClass : uint8_t {
    PC_OBJECT = 0, // of an object
    PC_GLOBAL = 1, // global only
    PC_EITHER = 2, // global, or of an object when "of" follows
};
KSPropertyClass kspropertyclass(uint32_t which);

// The object model's side of property access. Each answers ES_NORMAL, or
// ES_ERROR after adding an execution error. While a hook is null the
// property fails with error 456 (read) or 449 (write).
struct KSPropertyHooks {
    // A global property into the context.
    KSExecStatus (*getglobal)(KSProperty& p, KSExecContext& ep) = nullptr;
    // Writes the context's value to a global property.
    KSExecStatus (*setglobal)(KSProperty& p, KSExecContext& ep) = nullptr;
    // A function written as a property (the long date, the seconds).
    KSExecStatus (*function)(KSProperty& p, KSExecContext& ep) = nullptr;
};
extern KSPropertyHooks KSpropertyhooks;

class KSProperty : public KSExpression {
  public:
    KSProperty() = default;
    ~KSProperty() override;

    // the: the word "the" was read just before.
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
    // Writes the context's value to the property.
    KSExecStatus set(KSExecContext& ep);

    // The object that a chunk text in the context names, or null (parse
    // errors are locked; resolution errors are cleared).
    static KSObject* resolvechunk(KSExecContext& ep);

    uint32_t getwhich() const { return which; }
    int32_t getfunction() const { return function; }
    bool iseffective() const { return effective; }
    KSObject* getparseobject() const { return parseobject; }
    // The key in brackets after dragData or clipboardData (null without one).
    KSExpression* getcustomkey() const { return customkey; }
    KSChunk* gettarget() const { return target; }

  private:
    KSReaderStatus parsemodifier(KSScriptReader& sp);
    KSReaderStatus parsetarget(KSScriptReader& sp, bool the);
    KSReaderStatus parsecount(KSScriptReader& sp);
    // A key expression in square brackets; PS_NO_MATCH without a "[".
    KSReaderStatus parsekey(KSScriptReader& sp, uint16_t parsecode, uint16_t bracketcode);
    // The name and key of a custom property into name and key (error 422
    // when the key expression fails).
    bool customnameandkey(KSExecContext& ep, KSValue& name, KSValue& key);
    bool isglobalread() const;

    int32_t counttype = 0;      // "the number of": the chunk type counted
    int32_t countothertype = 0; // 44 or 43 for "card buttons", "background fields"
    uint32_t which = 0;
    KSChunk* target = nullptr; // owned: the object after "of"
    int32_t function = 0;
    KSObject* parseobject = nullptr;
    KSVarref* customvar = nullptr; // owned
    bool effective = false;
    KSValue customname;                // for P_CUSTOM, the name as written
    KSExpression* customkey = nullptr; // owned
};
