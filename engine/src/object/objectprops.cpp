// The object base's property operations: the name and id forms, the owner,
// and custom properties with their property sets and the getprop and setprop
// handlers that scripts write for them.
#include <cstring>
#include <string>

#include "chunkobjects.h"
#include "dispatch.h"
#include "globalproperties.h"
#include "object.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/property.h"
#include "script/statement.h"
#include "script/variable.h"
#include "stack/stack.h"

namespace {

constexpr uint16_t EE_NOPROPERTY = 348;  // a property the object does not have
constexpr uint16_t EE_NOTSETTABLE = 361; // a property the object cannot set

// The object model's hooks, installed with the object base.
[[maybe_unused]] const bool hooksinstalled =
    (ksinstallobjectreferences(), ksinstallglobalproperties(), true);

std::string quoted(const char* type, KSString name) {
    std::string s = type;
    s += " \"";
    s.append(name.ptr ? name.ptr : "", name.length);
    s += '"';
    return s;
}

// The owner whose name follows "of" in long forms: none for a main stack.
KSObject* ownerof(const KSObject* o) {
    KSObject* p = o->getparent();
    return p && p != KSdispatcher ? p : nullptr;
}

// A custom property name that is a property keyword names that property.
uint32_t propertyword(KSString name) {
    if (name.length == 0 || name.length > 64) return 0;
    char lower[65];
    for (uint32_t i = 0; i < name.length; i++)
        lower[i] = char(kstolower((unsigned char)name.ptr[i]));
    lower[name.length] = '\0';
    const KSToken* t = kslookuptoken(KT_FACTOR, lower);
    return t && t->type == TT_PROPERTY ? t->which : 0;
}

// "name[key]" into its two parts; false for a plain name.
bool splitkey(KSString text, KSString& name, KSString& key) {
    if (text.length < 3 || text.ptr[text.length - 1] != ']') return false;
    const char* open = static_cast<const char*>(std::memchr(text.ptr, '[', text.length));
    if (!open || open == text.ptr) return false;
    name = KSString(text.ptr, uint32_t(open - text.ptr));
    key = KSString(open + 1, uint32_t(text.ptr + text.length - 1 - open - 1));
    return true;
}

} // namespace

KSObject* KSObject::getchild(uint32_t, KSString, uint32_t, uint32_t) {
    return nullptr;
}

bool KSObject::count(uint32_t, uint32_t, KSObject*, uint32_t& n) {
    n = 0;
    return false;
}

// ---- names ----------------------------------------------------------------------

bool KSObject::names(uint32_t which, KSExecContext& ep) {
    const char* type = gettypestring();
    KSObject* owner = ownerof(this);
    auto put = [&ep](const std::string& s) { ep.copysvalue(KSString(s)); };
    if (gettype() == OT_STACK && !owner && (which == P_NAME + P_LONG || which == P_ID + P_LONG)) {
        // A main stack goes by its file, or by its name before it has one.
        auto* s = static_cast<KSStack*>(this);
        if (!s->getfilename().empty())
            put(quoted(type, KSString(s->getfilename())));
        else if (hasaname)
            put(quoted(type, getname()));
        else
            ep.clear();
        return true;
    }
    switch (which) {
    case P_NAME:
    case P_NAME + P_ABBREVIATED:
        if (!hasaname) return names(P_ID + P_ABBREVIATED, ep);
        put(quoted(type, getname()));
        return true;
    case P_NAME + P_SHORT:
        if (!hasaname) return names(P_ID + P_ABBREVIATED, ep);
        ep.copysvalue(getname());
        return true;
    case P_NAME + P_LONG: {
        if (!hasaname) return names(P_ID + P_LONG, ep);
        std::string s = quoted(type, getname());
        if (owner) {
            KSExecContext oc(ep);
            owner->names(P_NAME + P_LONG, oc);
            s += " of ";
            s += oc.gettext().view();
        }
        put(s);
        return true;
    }
    case P_ID:
    case P_ID + P_SHORT:
        ep.setuint(id);
        return true;
    case P_ID + P_ABBREVIATED:
        put(std::string(type) + " id " + std::to_string(id));
        return true;
    case P_ID + P_LONG: {
        if (!parent) {
            // Only the template objects have no owner at all.
            std::string s = std::string("the template") + type;
            s[12] = char(s[12] >= 'a' && s[12] <= 'z' ? s[12] - 32 : s[12]);
            put(s);
            return true;
        }
        std::string s = std::string(type) + " id " + std::to_string(id);
        if (owner) {
            KSExecContext oc(ep);
            owner->names(P_ID + P_LONG, oc);
            s += " of ";
            s += oc.gettext().view();
        }
        put(s);
        return true;
    }
    default:
        return false;
    }
}

// ---- the base's property operations -------------------------------------------

bool KSObject::getprop(uint32_t, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (which >= P_NAME && which <= P_ID + P_LONG) return names(which, ep);
    if (which >= P_OWNER && which <= P_OWNER + P_LONG) {
        KSObject* owner = ownerof(this);
        if (!owner)
            ep.clear();
        else
            owner->names(which - P_OWNER + P_NAME, ep);
        return true;
    }
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTY_SETS)
        return getcustomprop(which, ep, key, effective);
    KSeerror->addpos(EE_NOPROPERTY, 0, 0);
    return false;
}

bool KSObject::setprop(uint32_t, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                       bool effective) {
    if (which >= P_CUSTOM && which <= P_CUSTOM_PROPERTY_SETS)
        return setcustomprop(which, ep, name, key, effective);
    KSeerror->addpos(EE_NOTSETTABLE, 0, 0);
    return false;
}

// ---- property sets ---------------------------------------------------------------

KSVariable* KSObject::findpropset(KSString name) const {
    for (KSVariable* v = propsets; v; v = v->next)
        if (v->name.length == name.length && (name.length == 0 || v->name.equalsnocase(name)))
            return v;
    return nullptr;
}

KSVariable* KSObject::makepropset(KSString name) {
    if (KSVariable* v = findpropset(name)) return v;
    auto* v = new KSVariable();
    v->setownedname(name);
    if (name.length == 0) {
        v->next = propsets;
        propsets = v;
        return v;
    }
    if (!propsets) makepropset(KSString()); // the unnamed set stays the current one
    v->next = propsets->next;
    propsets->next = v;
    return v;
}

KSExecStatus KSObject::sendpropmessage(uint8_t kind, KSString message, KSParameter* params,
                                       KSExecContext& ep) {
    KSStack* olddefault = KSdefaultstack;
    KSObject* oldtarget = KStargetobject;
    KSdefaultstack = getstack();
    KStargetobject = this;
    bool pushed = KSndebugcontexts < 100;
    if (pushed) KSdebugcontexts[KSndebugcontexts++] = &ep;
    KSExecStatus stat = kssendinserted(kind, message, params);
    if (stat == ES_NOT_HANDLED || stat == ES_PASS) {
        uint32_t t = gettype();
        bool throughcard =
            t == OT_CARD || (t != OT_GROUP && parent && parent->gettype() == OT_CARD);
        stat = handle(kind, message, params, true, throughcard);
    }
    if (pushed) KSndebugcontexts--;
    KSdefaultstack = olddefault;
    KStargetobject = oldtarget;
    return stat;
}

bool KSObject::getcustomprop(uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    switch (which) {
    case P_CUSTOM_KEYS: {
        KSVariable* set = key.length ? findpropset(key) : propsets;
        if (set)
            set->getkeys(ep);
        else
            ep.clear();
        return true;
    }
    case P_CUSTOM_PROPERTIES: {
        KSVariable* set = key.length ? findpropset(key) : propsets;
        if (set && set->isarray())
            ep.value = set->value;
        else
            ep.clear();
        return true;
    }
    case P_CUSTOM_PROPERTY_SET:
        if (propsets)
            ep.copysvalue(propsets->name);
        else
            ep.clear();
        return true;
    case P_CUSTOM_PROPERTY_SETS: {
        ep.clear();
        bool first = true;
        for (KSVariable* v = propsets; v; v = v->next) {
            if (v->name.length == 0) continue;
            ep.concat(v->name, EC_RETURN, first);
            first = false;
        }
        return true;
    }
    default:
        break;
    }

    // 308 and 309: the name is the context's text.
    KSValue namevalue = ep.value;
    KSExecContext nc(ep);
    nc.value = namevalue;
    KSString name = nc.gettext();
    if (which == P_CUSTOM_VAR) {
        if (uint32_t p = propertyword(name)) return getprop(0, p, ep, KSString(), effective);
        KSString n, k;
        if (key.length == 0 && splitkey(name, n, k)) {
            name = n;
            key = k;
        }
    }

    bool named = propsets && propsets->name.length != 0 && key.length == 0;
    KSString message = named ? propsets->name : name;
    bool own = ep.object == this && ep.handler &&
               (ep.handler->getkind() == HT_GETPROP || ep.handler->getkind() == HT_SETPROP) &&
               ep.handler->getname().equalsnocase(message);
    if (!KSlockmessages && !own) {
        KSParameter param(named ? name : key);
        KSExecStatus stat = sendpropmessage(HT_GETPROP, message, &param, ep);
        if (stat == ES_ERROR) return false;
        if (stat != ES_PASS && stat != ES_NOT_HANDLED) {
            ep.value = KSresultvar->value;
            if (ep.value.format() == VF_UNDEFINED) ep.value.setempty();
            return true;
        }
    }

    KSVariable* set = key.length ? findpropset(name) : propsets;
    KSArrayElement* e = set ? set->findelement(key.length ? key : name, false, false) : nullptr;
    if (e && e->value.format() != VF_UNDEFINED)
        ep.value = e->value;
    else
        ep.clear();
    return true;
}

bool KSObject::setcustomprop(uint32_t which, KSExecContext& ep, KSString name, KSString key,
                             bool effective) {
    KSString setname = key.length ? key : name;
    switch (which) {
    case P_CUSTOM_KEYS: {
        KSVariable* set = makepropset(setname);
        KSString text = ep.gettext();
        if (text.length == 0) {
            set->clear();
            return true;
        }
        KSVariable rebuilt;
        rebuilt.makearray(8);
        const char* p = text.ptr;
        const char* end = text.ptr + text.length;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            KSString line(p, uint32_t((nl ? nl : end) - p));
            KSArrayElement* old = set->findelement(line, false, false);
            KSArrayElement* made = rebuilt.findelement(line, false, true);
            if (old)
                made->value = old->value;
            else
                made->value.setempty();
            p = nl ? nl + 1 : end;
        }
        set->value = rebuilt.value;
        return true;
    }
    case P_CUSTOM_PROPERTIES: {
        if (ep.value.isarray()) {
            makepropset(setname)->value = ep.value;
        } else if (KSVariable* set = setname.length ? findpropset(setname) : propsets) {
            set->clear();
        }
        return true;
    }
    case P_CUSTOM_PROPERTY_SET: {
        KSString n = ep.gettext();
        if (propsets && propsets->name.length == n.length &&
            (n.length == 0 || propsets->name.equalsnocase(n)))
            return true;
        KSVariable* set = findpropset(n);
        if (set) {
            KSVariable** link = &propsets;
            while (*link != set)
                link = &(*link)->next;
            *link = set->next;
        } else {
            set = new KSVariable();
            set->setownedname(n);
        }
        set->next = propsets;
        propsets = set;
        return true;
    }
    case P_CUSTOM_PROPERTY_SETS: {
        KSString text = ep.gettext();
        KSVariable* unnamed = findpropset(KSString());
        if (!unnamed) {
            unnamed = new KSVariable();
            unnamed->setownedname(KSString());
        } else {
            KSVariable** link = &propsets;
            while (*link != unnamed)
                link = &(*link)->next;
            *link = unnamed->next;
        }
        KSVariable* old = propsets;
        propsets = unnamed;
        unnamed->next = nullptr;
        KSVariable* last = unnamed;
        const char* p = text.ptr;
        const char* end = text.ptr + text.length;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            KSString line(p, uint32_t((nl ? nl : end) - p));
            p = nl ? nl + 1 : end;
            if (line.length == 0 || findpropset(line)) continue;
            KSVariable* set = nullptr;
            for (KSVariable** link = &old; *link; link = &(*link)->next)
                if ((*link)->name.length == line.length && (*link)->name.equalsnocase(line)) {
                    set = *link;
                    *link = set->next;
                    break;
                }
            if (!set) {
                set = new KSVariable();
                set->setownedname(line);
            }
            set->next = nullptr;
            last->next = set;
            last = set;
        }
        while (old) {
            KSVariable* n = old->next;
            delete old;
            old = n;
        }
        return true;
    }
    default:
        break;
    }

    if (which == P_CUSTOM_VAR) {
        if (uint32_t p = propertyword(name))
            return setprop(0, p, ep, KSString(), KSString(), effective);
        KSString n, k;
        if (key.length == 0 && splitkey(name, n, k)) {
            name = n;
            key = k;
        }
    }

    bool named = propsets && propsets->name.length != 0 && key.length == 0;
    KSString message = named ? propsets->name : name;
    bool own = ep.object == this && ep.handler &&
               (ep.handler->getkind() == HT_GETPROP || ep.handler->getkind() == HT_SETPROP) &&
               ep.handler->getname().equalsnocase(message);
    if (!KSlockmessages && !own) {
        KSParameter first(named ? name : key);
        KSParameter value(ep.value);
        first.next = &value;
        KSExecStatus stat = sendpropmessage(HT_SETPROP, message, &first, ep);
        first.next = nullptr;
        if (stat == ES_ERROR) return false;
        if (stat != ES_PASS && stat != ES_NOT_HANDLED) return true;
    }

    KSVariable* set = key.length ? makepropset(name)
                      : propsets ? propsets
                                 : makepropset(KSString());
    KSExecContext vc(ep);
    return set->store(vc, key.length ? key : name, true, false, false);
}
