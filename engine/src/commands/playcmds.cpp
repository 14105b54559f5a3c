/*
 * Runs play and prepare, which share one class and differ in the prepare flag. The parser gathers
 * flag words and then the optional operands; exec turns the flags into one of two paths, sound
 * through playaudio or movies and players through playvideo. A movie that already has a player
 * gets a single action from actonplayer, otherwise a new player is set up from a clip, a file or
 * raw data. The media work goes through the function pointers of KSclipservices, which may be null
 * and are tested before each call. Most media failures only leave a text in the result, which exec
 * clears first.
 */
#include "os/paths.h"
#include "commands/playcmds.h"

#include <string>
#include <string_view>

#include "object/card.h"
#include "object/control.h"
#include "object/mediaservices.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/stack.h"
#include "object/systemservices.h"
#include "object/templates.h"
#include "os/tempfiles.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/parser.h"
#include "script/pathservices.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"
#include "script/variable.h"

namespace {

// The words of the play table (KT_PLAY).
enum : uint32_t {
    PW_AUDIOCLIP = 1,
    PW_BACK = 2,
    PW_FORWARD = 3,
    PW_LOOPING = 4,
    PW_OPTIONS = 5,
    PW_PAUSE = 6,
    PW_PLAYER = 7,
    PW_RESUME = 8,
    PW_STEP = 9,
    PW_STOP = 10,
    PW_TEMPO = 11,
    PW_VIDEOCLIP = 12,
};

// A value at least this long is movie data, never the name of a movie file.
constexpr size_t MOVIE_PATH_LIMIT = 1024;

// Does nothing while there is no result variable, so callers need no test of their own.
void setresult(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}

// The id of the next token in the play table, or 0 (the token stays).
uint32_t playword(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_PLAY, te) == PS_NORMAL) return te->which;
    sp.setposition(pos);
    return 0;
}

// "background" or "card" (their chunk codes), or 0 (the token stays).
uint32_t scopeword(KSScriptReader& sp) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_FACTOR, te) == PS_NORMAL &&
        te->type == TT_CHUNK && (te->which == CT_BACKGROUND || te->which == CT_CARD))
        return te->which;
    sp.setposition(pos);
    return 0;
}

// An optional expression tried with the error lists locked: null, with the
// tokens given back, when none parses.
KSExpression* tryexpression(KSScriptReader& sp) {
    KSExpression* e = nullptr;
    KSReaderPosition pos = sp.getposition();
    // The lock is a count, so this may nest inside another locked parse; both outcomes must reach
    // the decrement below, or later errors would stay hidden.
    KSerrorlock++;
    if (ksparseexpression(sp, false, true, e) != PS_NORMAL) {
        delete e;
        e = nullptr;
        sp.setposition(pos);
    }
    KSerrorlock--;
    return e;
}

// A value that is no file may carry a URL scheme before the data itself.
std::string_view stripscheme(std::string_view v) {
    // Only a prefix at the very start counts and one at most is taken off: "binfile:abc" gives
    // "abc". The returned view points into the caller's text, which must outlive it.
    for (std::string_view scheme : {"file:", "binfile:", "resfile:"})
        if (v.substr(0, scheme.size()) == scheme) return v.substr(scheme.size());
    return v;
}

bool isfile(KSString value) {
    return value.length > 0 && KSOS::exists(value.view(), false);
}

// The clip of a type in the stack by id, name or number, else by name or
// number in its family and the open stacks.
KSObject* findclip(KSStack* stack, uint32_t kind, KSString value, uint32_t type) {
    if (KSObject* o = stack->getclipbyordinal(kind, value, type)) return o;
    return stack->getobjname(type, value);
}

// False when no player service is installed or when the service itself reports false. Only the
// start of a newly made player looks at the answer.
bool act(KSControl* player, KSPlayerAction action) {
    return KSclipservices.playeraction && KSclipservices.playeraction(player, action);
}

}  // namespace

KSPlayPrepareBase::~KSPlayPrepareBase() {
    delete clip;
    delete tempo;
    delete position;
    delete notes;
    delete options;
    delete stack;
}

KSReaderStatus KSPlayPrepareBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    // The words that say what to play and how, before the clip.
    for (;;) {
        if (uint32_t scope = scopeword(sp)) {
            searchtype = scope;
            continue;
        }
        if (sp.skipword("id")) {
            searchkind = CT_ID;
            continue;
        }
        // Kept because playword consumes the word it recognises. A word that is no flag must be
        // given back, so that looping, for instance, can still be read after the clip.
        const KSReaderPosition before = sp.getposition();
        const uint32_t word = playword(sp);
        if (word == PW_STEP) {
            video = true;
            if (playword(sp) == PW_BACK) {
                stepback = true;
            } else {
                // "step" alone or "step forward"; anything else goes back.
                KSReaderPosition pos = sp.getposition();
                if (playword(sp) != PW_FORWARD) sp.setposition(pos);
                stepforward = true;
            }
            continue;
        }
        bool known = true;
        switch (word) {
        case PW_PAUSE: pause = true; break;
        case PW_RESUME: pause = false; break;
        case PW_STOP: stop = true; break;
        case PW_AUDIOCLIP: audio = true; break;
        case PW_VIDEOCLIP: video = true; break;
        case PW_PLAYER: player = true; break;
        default: known = false; break;
        }
        if (!known) {
            // A word of the table that is no flag word (looping, tempo ...)
            // begins the clip.
            sp.setposition(before);
            break;
        }
    }
    // Stopping sound needs no operand, so nothing more is read; exec silences the output and
    // returns because clip is null.
    if (stop && !video && !player && !pause) {
        audio = true;
        return PS_NORMAL;
    }
    // With no kind word the statement means a sound. A step has already set video, so it never
    // ends up here as sound.
    if (!audio && !video && !player && !pause) audio = true;
    sp.skipword("url");
    clip = tryexpression(sp);
    // Only a step or a stop may go without a clip; exec then applies it to the first player.
    if (!clip && !stepforward && !stepback && !stop) return ksparseerror(sp, PE_PLAY_CLIP);
    if (sp.skiptoken(KT_FACTOR, TT_OF, PT_OF) == PS_NORMAL) {
        stack = new KSChunk(false);
        if (stack->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PLAY_STACK);
    }
    if (sp.skiptoken(KT_PLAY, TT_UNDEFINED, PW_LOOPING) == PS_NORMAL) looping = true;
    // Where a movie shows and its options; a sound takes neither, but a
    // point that does not parse is an error whatever is played.
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AT) == PS_NORMAL &&
        ksparseexpression(sp, false, true, position) != PS_NORMAL)
        return ksparseerror(sp, PE_PLAY_AT);
    if (sp.skiptoken(KT_PLAY, TT_UNDEFINED, PW_OPTIONS) == PS_NORMAL &&
        ksparseexpression(sp, false, true, options) != PS_NORMAL)
        return ksparseerror(sp, PE_PLAY_OPTIONS);
    // The same four-flag test picks the sound path in exec. Naming a video clip, a player or a
    // pause beside audioclip makes it a movie statement, which reads no tempo or notes.
    if (audio && !video && !player && !pause) {
        if (sp.skiptoken(KT_PLAY, TT_UNDEFINED, PW_TEMPO) == PS_NORMAL &&
            ksparseexpression(sp, false, true, tempo) != PS_NORMAL)
            return ksparseerror(sp, PE_PLAY_TEMPO);
        notes = tryexpression(sp);
    }
    return PS_NORMAL;
}

// Exactly one action is sent, the first that matches: a step wins over pause, pause over stop, and
// all of these over prepare. With no flag set an existing player is resumed, not started afresh.
void KSPlayPrepareBase::actonplayer(KSControl* p) const {
    if (stepforward) act(p, PA_STEP_FORWARD);
    else if (stepback) act(p, PA_STEP_BACK);
    else if (pause) act(p, PA_PAUSE);
    else if (stop) act(p, PA_STOP);
    else if (prepare) act(p, PA_PREPARE);
    else act(p, PA_RESUME);
}

KSExecStatus KSPlayPrepareBase::exec(KSExecContext& ep) {
    setresult("");
    // Comes before the clip is looked at, so the current sound falls silent even when the new clip
    // then cannot be evaluated or found.
    if (audio && KSclipservices.stopaudio) KSclipservices.stopaudio();
    if (!clip) {
        if (audio && !video && !player && !pause) return ES_NORMAL;
        KSControl* p = KSclipservices.firstplayer ? KSclipservices.firstplayer() : nullptr;
        if (p) actonplayer(p);
        return ES_NORMAL;
    }
    // May be null; that is tested together with the clip's evaluation below, and gives the same
    // error.
    KSStack* target = KSdefaultstack;
    if (stack) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        if (!stack->getobj(ep, o, partid, true) || !o || !o->getstack()) {
            KSeerror->addpos(EE_PLAY_CLIP, line, column);
            return ES_ERROR;
        }
        target = o->getstack();
    }
    // Must stay in scope for the whole call: playvideo holds a view of this text until the
    // temporary file is written.
    KSExecContext value(ep);
    if (clip->eval(value) != ES_NORMAL || !target) {
        KSeerror->addpos(EE_PLAY_CLIP, line, column);
        return ES_ERROR;
    }
    if (audio && !video && !player && !pause) return playaudio(target, value.gettext());
    return playvideo(ep, target, value.gettext());
}

// Looks for the sound in three places, in this order: a clip object, a file of that name, the
// value's own bytes. The last two are wrapped in a clip made by tempaudioclip, so that playback
// deals with clip objects alone.
KSExecStatus KSPlayPrepareBase::playaudio(KSStack* target, KSString value) {
    if (!KSclipservices.soundavailable || !KSclipservices.soundavailable()) {
        setresult("no sound support");
        return ES_NORMAL;
    }
    KSObject* c = findclip(target, searchkind, value, OT_AUDIO_CLIP);
    if (!c) {
        // A sound file, or the sound's bytes themselves.
        KSExecContext bytes;
        KSString name;
        if (isfile(value)) {
            // Null or empty text means the file was read; a missing reader counts as a failure.
            const char* failure = KSpathservices.readbinfile ? KSpathservices.readbinfile(bytes, value.view(), true)
                                                              : "can't open file";
            if (failure && *failure) {
                setresult("error reading audioClip");
                return ES_ERROR;
            }
            name = value;
        } else {
            std::string_view data = stripscheme(value.view());
            if (data.empty()) {
                setresult("no data in audioClip");
                return ES_NORMAL;
            }
            bytes.copysvalue(KSString(data));
        }
        c = KSclipservices.tempaudioclip ? KSclipservices.tempaudioclip(target, name, bytes.gettext().view())
                                         : nullptr;
        if (!c) {
            setresult("error reading audioClip");
            return ES_ERROR;
        }
    }
    if (KSclipservices.playaudio) KSclipservices.playaudio(c, looping);
    return ES_NORMAL;
}

KSExecStatus KSPlayPrepareBase::playvideo(KSExecContext& ep, KSStack* target, KSString value) {
    KSOpenTables::cleanprocesses();
    KSControl* p = nullptr;
    KSCard* card = target->getcurcard();
    if (player) {
        KSObject* o = card ? card->getchild(searchkind, value, OT_PLAYER, searchtype) : nullptr;
        p = o && o->gettype() == OT_PLAYER ? static_cast<KSControl*>(o) : nullptr;
    } else {
        p = KSclipservices.findplayer ? KSclipservices.findplayer(value, searchkind) : nullptr;
        // Play brings a player found for a clip into view before acting on it; prepare leaves its
        // visibility alone.
        if (p && !prepare) act(p, PA_SHOW);
    }
    if (p) {
        actonplayer(p);
        return ES_NORMAL;
    }
    // These act on something already playing and must not create a player, so the search ends here
    // with a text in the result.
    if (pause || stepforward || stepback || stop) {
        setresult("videoClip is not playing");
        return ES_NORMAL;
    }

    // What the new player shows: a video clip's movie, a movie file, or
    // movie data.
    KSClipPlayer setup;
    std::string_view data;
    // True means the movie is in data and must be written out first; false means setup.file
    // already names a file on disk.
    bool temporary = true;
    std::string name;
    KSObject* vc = findclip(target, searchkind, value, OT_VIDEO_CLIP);
    if (vc && KSclipservices.videoclip && KSclipservices.videoclip(vc, data, setup.scale, setup.dontrefresh)) {
        name.assign(vc->getname().view());
    } else {
        // The template supplies the scale and the refresh setting for a movie that is no clip
        // object; its own movie data is dropped just below.
        if (KStemplatevideoclip && KSclipservices.videoclip)
            KSclipservices.videoclip(KStemplatevideoclip, data, setup.scale, setup.dontrefresh);
        data = std::string_view();
        // The length is tested first, so a value of 1024 bytes or more is taken as data without
        // asking the file system.
        if (value.length < MOVIE_PATH_LIMIT && isfile(value)) {
            temporary = false;
            setup.file.assign(value.view());
            name.assign(value.view());
        } else {
            data = stripscheme(value.view());
        }
    }
    if (temporary && data.empty()) {
        setresult("no data in videoClip");
        return ES_NORMAL;
    }
    // A new player needs a card to live on; without one the statement ends quietly, though empty
    // data has been reported by then.
    if (!card) return ES_NORMAL;

    // Where it shows, and the options, before anything is made.
    if (position) {
        KSExecContext at(ep);
        int32_t x = 0, y = 0;
        if (position->eval(at) != ES_NORMAL) {
            KSeerror->addpos(EE_PLAY_AT, line, column);
            return ES_ERROR;
        }
        if (!ksstringtopoint(at.gettext(), x, y)) {
            KSeerror->add(EE_PLAY_AT, line, column, at.gettext());
            return ES_ERROR;
        }
        // Limited before the cast so that a far point stays on its own side: 40000 becomes 32767,
        // where a bare cast would give a negative number.
        setup.x = int16_t(x < INT16_MIN ? INT16_MIN : x > INT16_MAX ? INT16_MAX : x);
        setup.y = int16_t(y < INT16_MIN ? INT16_MIN : y > INT16_MAX ? INT16_MAX : y);
    } else {
        // The middle of the card in its own coordinates, so the card's x and y are left out: 640
        // by 480 gives 320,240.
        const KSRectangle& r = card->getrect();
        setup.x = int16_t(r.width / 2);
        setup.y = int16_t(r.height / 2);
    }
    if (options) {
        // The media layer takes no options; they must still evaluate.
        KSExecContext o(ep);
        if (options->eval(o) != ES_NORMAL) {
            KSeerror->addpos(EE_PLAY_OPTIONS, line, column);
            return ES_ERROR;
        }
    }

    if (temporary) {
        // The movie goes to a file only this user can read, removed with
        // the player.
        const KSTempFileStatus st = KSOS::writetempfile(data, setup.file);
        if (st != TF_WRITTEN) {
            setresult(st == TF_NOT_MADE ? "error opening temp file" : "error writing videoClip");
            return ES_NORMAL;
        }
        // Set only for a file written here; a movie file named by the script never gets this mark
        // from this method.
        setup.deletefile = true;
    }
    setup.name = KSString(name);
    setup.visible = !prepare;
    setup.looping = looping;
    p = KSclipservices.newclipplayer ? KSclipservices.newclipplayer(card, setup) : nullptr;
    if (!p) {
        // With no player to remove it later, the temporary file has to go now. The script's own
        // movie file is left alone.
        if (temporary) KSOS::unlink(setup.file);
        return ES_NORMAL;
    }
    // A player that cannot prepare or start is disposed of at once, so none is left on the card;
    // the statement still ends normally.
    if (!act(p, prepare ? PA_PREPARE : PA_START)) act(p, PA_DISPOSE);
    return ES_NORMAL;
}

KSStatement* ksnewplaycommand(int32_t id) {
    switch (id) {
    case CMD_PLAY:
        return new KSPlay();
    case CMD_PREPARE:
        return new KSPrepare();
    default:
        return nullptr;
    }
}
