// The text forms of colours, points, rectangles and menu lines, from
// scripts and the menus of the screen on arbitrary text: a colour and the
// colours of a button, its loc and rect, the points of a graphic, the menu
// text of a button in each menu mode, a menu of the menu bar and the icon
// menu.
//
// What must hold: "is a color", "is a point" and "is a rect" say whether
// the property takes the text (an empty one aside); what a property reads
// back sets it to the same again (for point lists: the same runs of
// points); a point or rectangle within the card's range is kept as it is,
// and one past it stops at the edge rather than wrapping round to the
// other side; a menu of the bar and the icon menu hold one item a line,
// and a menu deleted frees every submenu id it took.
//
// The input: the kind of text (the first byte), a number for the kind (the
// menu mode of a button, the item its menuHistory is set to), then the
// text.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzscript.h"

namespace {

const char* const kScript = R"(
on fuzzProperty pProperty, pObject, pIs
  global gIn, gIs, gTaken, gRead, gAgain
  -- Each input starts from the same button: one made too tall by an
  -- earlier input cannot be centred near the edge.
  set the rect of button "target" to 100,100,140,120
  put empty into gIs
  if pIs is not empty then do "put gIn is a" && pIs && "into gIs"
  put false into gTaken
  try
    do "set the" && pProperty && "of" && pObject && "to gIn"
    put true into gTaken
  catch tError
  end try
  do "put the" && pProperty && "of" && pObject && "into gRead"
  try
    do "set the" && pProperty && "of" && pObject && "to gRead"
    do "put the" && pProperty && "of" && pObject && "into gAgain"
  catch tError
    put "refused" into gAgain
  end try
end fuzzProperty

on fuzzMenu pMode, pLine
  global gIn, gLabel, gPicked
  set the menuMode of button "menu" to pMode
  set the text of button "menu" to gIn
  put the label of button "menu" & the menuHistory of button "menu" into gLabel
  try
    set the menuHistory of button "menu" to pLine
  catch tError
  end try
  put the selectedText of button "menu" & the label of button "menu" into gPicked
  set the text of button "menu" to empty
end fuzzMenu

on fuzzIconMenu
  global gIn, gRead
  set the iconMenu to gIn
  put the iconMenu into gRead
end fuzzIconMenu
)";

// The objects the properties are set on, made once.
const char* const kObjects = R"(
on fuzzObjects
  create button "target"
  set the rect of button "target" to 100,100,140,120
  create button "menu"
  set the style of button "menu" to "menu"
  create graphic "target"
  set the style of graphic "target" to "polygon"
end fuzzObjects
)";

const char* const kModes[] = {"pulldown", "popup", "option", "cascade", "combobox", "tabbed"};

struct Kind {
    const char* property;
    const char* object;
    const char* is;   // the type "is a" tests, empty for none
    bool pointlist;   // a list of points, compared as the runs it draws
};
const Kind kProperties[] = {
    {"backColor", "button \"target\"", "color", false},
    {"hiliteColor", "button \"target\"", "color", false},
    {"colors", "button \"target\"", "", false},
    {"loc", "button \"target\"", "point", false},
    {"topLeft", "button \"target\"", "point", false},
    {"rect", "button \"target\"", "rect", false},
    {"points", "graphic \"target\"", "", true},
    {"relativePoints", "graphic \"target\"", "", true},
};
constexpr size_t kPropertyCount = sizeof kProperties / sizeof kProperties[0];

// The numbers of a plain "x,y" or "l,t,r,b" text: integers alone, between
// commas.
bool plaininteger(const std::string& field) {
    size_t digits = field.size() - (!field.empty() && field[0] == '-');
    return digits >= 1 && digits <= 9 &&
           field.find_first_not_of("0123456789", field.size() - digits) == std::string::npos;
}

bool plainnumbers(const std::string& s, size_t count, std::vector<long long>& out) {
    out.clear();
    size_t at = 0;
    for (size_t k = 0; k < count; k++) {
        size_t comma = k + 1 < count ? s.find(',', at) : s.size();
        if (comma == std::string::npos) return false;
        std::string field = s.substr(at, comma - at);
        if (!plaininteger(field)) return false;
        out.push_back(std::stoll(field));
        at = comma + 1;
    }
    return true;
}

// Point lists as the runs of points they draw: a separator (an empty line)
// only breaks the outline, so separators at either end and runs of them
// read back as what they draw.
std::string pointruns(const std::string& text) {
    std::string out;
    bool broken = false;
    for (size_t at = 0; at <= text.size();) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(at, lf - at);
        at = lf + 1;
        if (line.empty()) {
            broken = !out.empty();
            continue;
        }
        if (!out.empty()) out += broken ? "|" : " ";
        out += line;
        broken = false;
    }
    return out;
}

long long clamp16(long long v) { return std::clamp(v, -32768LL, 32767LL); }

// A coordinate set from `asked` reads back as `got`: the same within the
// card's range; past it, near the edge it was cut at (a wrapped one lands
// 65,536 away).
void checkcoordinate(long long asked, long long got, const std::string& in, const std::string& read) {
    if (asked >= -16384 && asked <= 16383 ? got != asked : std::llabs(got - clamp16(asked)) > 32768)
        ksfuzzfail("a coordinate did not keep its place", in, read);
}

void checkproperty(const Kind& kind, const std::string& in) {
    ksfuzzsend("fuzzProperty", KSString(kind.property), KSString(kind.object), KSString(kind.is));
    const std::string taken = ksfuzzget("gTaken"), read = ksfuzzget("gRead"), again = ksfuzzget("gAgain");
    // (An empty colour is none: the object takes its owner's.)
    if (*kind.is && !in.empty() && ksfuzzget("gIs") != taken)
        ksfuzzfail("\"is a\" and the property disagree", in, taken);
    if (kind.pointlist ? pointruns(again) != pointruns(read) : again != read)
        ksfuzzfail("a property does not take what it reads", read, again);
    std::vector<long long> asked, got;
    const std::string property = kind.property;
    if (taken == "true" && (property == "topLeft" || property == "loc") && plainnumbers(in, 2, asked) &&
        plainnumbers(read, 2, got)) {
        checkcoordinate(asked[0], got[0], in, read);
        checkcoordinate(asked[1], got[1], in, read);
    }
    if (taken == "true" && property == "rect" && plainnumbers(in, 4, asked) && plainnumbers(read, 4, got) &&
        asked[2] > asked[0] && asked[3] > asked[1] && asked[2] - asked[0] <= 1000 && asked[3] - asked[1] <= 1000) {
        checkcoordinate(asked[0], got[0], in, read);
        checkcoordinate(asked[1], got[1], in, read);
    }
}

// Lines of menu text: a line feed at the end ends the last line.
size_t linecount(const std::string& s) {
    if (s.empty()) return 0;
    return size_t(std::count(s.begin(), s.end(), '\n')) + (s.back() == '\n' ? 0 : 1);
}

// The items of a menu and of its submenus.
size_t itemcount(const KSScreenDC& dc, uint16_t id, int depth) {
    const KSMenu* m = dc.getmenu(id);
    if (!m || depth > MENU_MAX_LEVELS) return 0;
    size_t n = m->items.size();
    for (const KSMenuItem& item : m->items)
        if (item.submenu) n += itemcount(dc, item.submenu, depth + 1);
    return n;
}

size_t itemcount(const std::vector<KSIconMenuItem>& items) {
    size_t n = items.size();
    for (const KSIconMenuItem& item : items) n += itemcount(item.children);
    return n;
}

void checkmenubar(const std::string& in) {
    auto* dc = static_cast<KSScreenDC*>(KSscreen);
    constexpr uint16_t id = MENU_FIRST_BAR_ID;
    KSMenu& menu = dc->newmenu(id);
    bool built = dc->buildmenubar(id, menu, in.data(), uint32_t(in.size()), true, true, nullptr);
    if (built && itemcount(*dc, id, 0) != linecount(in)) ksfuzzfail("a menu of the bar lost or made items", in);
    dc->deletemenu(id);
    uint16_t first = dc->allocmenuid(true);
    dc->freemenuid(first);
    if (first != MENU_FIRST_SUBMENU_ID) ksfuzzfail("a deleted menu kept a submenu id", in);
}

void checkiconmenu() {
    ksfuzzsend("fuzzIconMenu");
    auto* dc = static_cast<KSScreenDC*>(KSscreen);
    const std::string read = ksfuzzget("gRead");
    // The menu is read up to the first NUL byte of the text.
    if (itemcount(dc->geticonmenu()) != linecount(read.substr(0, read.find('\0'))))
        ksfuzzfail("the icon menu lost or made items", read);
    // The paths of the first commands (the icon menu numbers them from 65536).
    std::string path;
    for (uint32_t command = 65536; command < 65536 + 8; command++)
        dc->findmenucommand(path, dc->geticonmenu(), command);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(std::string(kScript) + kObjects);
    ksfuzzsend("fuzzObjects");
    auto input = [](uint8_t kind, uint8_t number, const std::string& text) {
        return std::string{char(kind), char(number)} + text;
    };
    ksfuzzseeds("textforms", {input(0, 0, "light goldenrod yellow"), input(0, 0, "#FfA"),
                              input(2, 0, "red\n\n0,128,255\n#123456789abc\n17"), input(3, 0, "40000,-5"),
                              input(5, 0, "-20,10,30000,99999"), input(6, 0, "1,2\n3,4\n\n5,6\n\n\n7,8"),
                              input(8, 1, "&File\n\t(Open/O\n\t!cRecent\n\t\t!rOne\n-\n((Quit/Q\n\\/x//y"),
                              input(8, 2, "one\ntwo\nthree"), input(9, 0, "A\n\tB\n\t\tC\n\t\t\t\tD\nE"),
                              input(10, 0, "Open|open\n\t(Sub|s\n-\nQuit")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string in(reinterpret_cast<const char*>(data) + 2, size - 2);
    ksfuzzset("gIn", in);
    const size_t kind = data[0] % (kPropertyCount + 3);
    if (kind < kPropertyCount) {
        checkproperty(kProperties[kind], in);
    } else if (kind == kPropertyCount) {
        ksfuzzsend("fuzzMenu", KSString(kModes[data[1] % 6]), double(data[1] / 6));
    } else if (kind == kPropertyCount + 1) {
        checkmenubar(in);
    } else {
        checkiconmenu();
    }
    return 0;
}
