// What the play and prepare commands ask of the audio clip, the video clip
// and the player: the one clip playing now, the prepared players, and the
// players made for one movie.
#include <algorithm>
#include <string>
#include <vector>

#include "audioclip.h"
#include "player.h"
#include "registercontrols.h"
#include "videoclip.h"
#include "object/card.h"
#include "object/control.h"
#include "object/mediaservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/templates.h"
#include "script/keywords.h"

namespace {

constexpr const char* POLL_MESSAGE = "internal";

KSPlayer* asplayer(KSControl* c) { return dynamic_cast<KSPlayer*>(c); }

void stopaudio() {
    KSAudioClip* clip = KSplayingclip;
    if (!clip) return;
    clip->stop();
    KSplayingclip = nullptr;
    KSStack* caller = KSplaycaller;
    KSplaycaller = nullptr;
    // The clip may go while its stack hears of it: what the message needs
    // is taken first, and a clip made for this play leaves its stack now.
    const std::string name(clip->getname().view());
    if (clip->istemporary()) {
        if (KSStack* s = clip->getstack()) s->removeaclip(clip);
        clip->setparent(nullptr);
        ksholddeleted(clip);
    }
    KSCard* card = caller && KSstacks && KSstacks->contains(caller) ? caller->getcurcard() : nullptr;
    if (card) card->message_with("playStopped", KSString(name));
}

KSObject* tempaudioclip(KSStack* stack, KSString filename, std::string_view bytes) {
    if (!stack) return nullptr;
    auto* clip = KStemplateaudioclip ? new KSAudioClip(*static_cast<KSAudioClip*>(KStemplateaudioclip))
                                     : new KSAudioClip();
    if (!clip->import(filename, bytes)) {
        delete clip;
        return nullptr;
    }
    if (filename.length == 0) clip->setname(KSString());
    clip->settemporary();
    // In the stack while it plays, so that it goes with the stack.
    stack->appendaclip(clip);
    return clip;
}

void playaudio(KSObject* o, bool looping) {
    auto* clip = dynamic_cast<KSAudioClip*>(o);
    if (!clip) return;
    KSplayingclip = clip;
    clip->setlooping(looping);
    // The first poll starts the sound; each poll queues the next while the
    // clip plays, and finishes it once it has ended.
    clip->timer(POLL_MESSAGE, nullptr);
}

bool videoclip(KSObject* o, std::string_view& data, double& scale, bool& dontrefresh) {
    auto* clip = dynamic_cast<KSVideoClip*>(o);
    if (!clip) return false;
    data = clip->getdata();
    scale = clip->getscale();
    dontrefresh = clip->getflag(F_VC_DONT_REFRESH);
    return true;
}

KSControl* firstplayer() { return KSplayers.empty() ? nullptr : KSplayers.front(); }

KSControl* findplayer(KSString text, uint32_t kind) {
    uint32_t altid = 0;
    if (kind == CT_ID) {
        // An alternate id is a whole number of 16 bits.
        std::string_view v = text.view();
        if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return nullptr;
        altid = uint32_t(std::stoul(std::string(v)));
    }
    for (KSPlayer* p : KSplayers) {
        if (kind == CT_ID ? p->getaltid() == altid : p->getname().equalsnocase(text)) return p;
    }
    return nullptr;
}

bool playeraction(KSControl* c, KSPlayerAction action) {
    KSPlayer* p = asplayer(c);
    if (!p) return false;
    switch (action) {
    case PA_PREPARE: return p->prepare();
    case PA_START: return p->play();
    case PA_RESUME:
        if (p->play()) return true;
        p->stop();
        return false;
    case PA_PAUSE: return p->playpause(true);
    case PA_STEP_FORWARD: p->stepforward(); return true;
    case PA_STEP_BACK: p->stepback(); return true;
    case PA_STOP:
        if (p->istemporary()) return p->stop();
        return p->playpause(true);
    case PA_SHOW: p->setflag(true, F_VISIBLE); return true;
    case PA_DISPOSE:
        // Stopping a prepared player of the play command makes it go; one
        // that never prepared goes from here.
        if (!p->istemporary()) return false;
        if (!p->stop()) {
            p->setparent(nullptr);
            ksholddeleted(p);
        }
        return true;
    }
    return false;
}

// A card is being destroyed: the players made on it for one movie stop
// without a word and go, so that none is left pointing at it.
// (It runs in the object base's destructor: the object's own type is gone.)
void dropplayers(KSObject* o) {
    if (KSplayers.empty()) return;
    const std::vector<KSPlayer*> players = KSplayers;
    for (KSPlayer* p : players) {
        if (!p->istemporary() || p->getparent() != o) continue;
        p->setparent(nullptr);
        p->stop();
    }
}

KSControl* newclipplayer(KSCard* card, const KSClipPlayer& setup) {
    if (!card) return nullptr;
    KSPlayer* t = asplayer(KStemplateplayer);
    auto* p = t ? static_cast<KSPlayer*>(t->clone(nullptr, 0)) : new KSPlayer();
    p->setflag(false, F_SHOW_BORDER);
    p->setupclip(setup.name, setup.file, setup.deletefile);
    p->setflag(setup.visible, F_VISIBLE);
    p->setrect(KSRectangle{setup.x, setup.y, 1, 1});
    p->setscale(setup.scale);
    p->setflag(setup.dontrefresh, F_P_DONT_REFRESH);
    if (setup.looping) p->setflag(true, F_P_LOOPING);
    p->setparent(card);
    p->open();
    return p;
}

std::string playingmovies() {
    std::string out;
    for (KSPlayer* p : KSplayers) {
        if (!p->istemporary() || !p->isprepared() || p->ispaused()) continue;
        if (!out.empty()) out += '\n';
        out.append(p->getname().view());
    }
    return out;
}

bool playingsound(std::string& name) {
    KSAudioClip* clip = KSplayingclip;
    if (!clip) return false;
    // The poll finishes a clip whose sound has ended, so that "playStopped"
    // reaches scripts that wait on the sound.
    if (KSscreen) KSscreen->cancelmessage(clip, POLL_MESSAGE);
    clip->timer(POLL_MESSAGE, nullptr);
    if (!KSplayingclip) return false;
    name.assign(KSplayingclip->getname().view());
    return true;
}

} // namespace

void ksinstallplayservices() {
    KSclipservices.playingmovies = playingmovies;
    KSclipservices.playingsound = playingsound;
    KSclipservices.soundavailable = KSAudioClip::soundavailable;
    KSclipservices.stopaudio = stopaudio;
    KSclipservices.tempaudioclip = tempaudioclip;
    KSclipservices.playaudio = playaudio;
    KSclipservices.videoclip = videoclip;
    KSclipservices.firstplayer = firstplayer;
    KSclipservices.findplayer = findplayer;
    KSclipservices.playeraction = playeraction;
    KSclipservices.newclipplayer = newclipplayer;
    KSobjecthooks.dropplayers = dropplayers;
}
