// The properties of a field that read and write its text as a whole: text,
// formattedText and the hilited lines of a list field.
#include "field.h"
#include "script/error.h"
#include "script/keywords.h"

bool KSField::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    switch (which) {
    case P_TEXT: ep.copysvalue(KSString(gettext(partid))); return true;
    case P_FORMATTED_TEXT: ep.copysvalue(KSString(getformattedtext())); return true;
    case P_HILITED_LINES: ep.copysvalue(KSString(gethilitedlines())); return true;
    default: return KSControl::getprop(partid, which, ep, key, effective);
    }
}

bool KSField::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                      bool effective) {
    switch (which) {
    case P_TEXT:
    case P_FORMATTED_TEXT:
        if (!ep.num2str()) return false;
        settext(partid, ep.gettext(), which == P_FORMATTED_TEXT, false);
        return true;
    case P_HILITED_LINES: return sethilitedlines(ep.gettext(), true);
    default: return KSControl::setprop(partid, which, ep, name, key, effective);
    }
}
