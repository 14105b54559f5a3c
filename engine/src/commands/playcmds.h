// Playing sound and movies: play and prepare start, pause, step and stop
// audio clips, video clips and players. An audio clip plays through the one
// sound output; a video clip, a movie file or movie data plays in a player
// made for it, which goes when the movie stops. Failures of the media world
// are texts in the result ("no sound support"), failures to evaluate an
// operand execution errors.
#pragma once

#include <cstdint>

#include "script/keywords.h"
#include "script/statement.h"

class KSChunk;
class KSStack;

// play | prepare [step [forward] [back]] [pause] [resume] [stop]
//      [audioclip | videoclip] [background | card] [player] [id]
//      [url] clip [of stack] [looping] [at point] [options text]
//      [tempo n] [notes]
class KSPlayPrepareBase : public KSStatement {
public:
    ~KSPlayPrepareBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSPlayPrepareBase(bool prepareonly) : prepare(prepareonly) {}

private:
    KSExecStatus playaudio(KSStack* stack, KSString value);
    KSExecStatus playvideo(KSExecContext& ep, KSStack* stack, KSString value);
    // The action asked of a player that exists already.
    void actonplayer(class KSControl* player) const;

    KSExpression* clip = nullptr;
    KSExpression* tempo = nullptr;
    KSExpression* position = nullptr;  // the "at" point of a movie
    KSExpression* notes = nullptr;
    KSExpression* options = nullptr;
    KSChunk* stack = nullptr;
    bool audio = false;
    bool video = false;
    bool player = false;
    bool pause = false;
    bool stepforward = false;
    bool stepback = false;
    bool looping = false;
    bool stop = false;
    uint32_t searchtype = CT_CARD;        // a player among the card's or the background's controls
    uint32_t searchkind = CT_EXPRESSION;  // by name or number, or CT_ID
    bool prepare;
};

class KSPlay : public KSPlayPrepareBase {
public:
    KSPlay() : KSPlayPrepareBase(false) {}
};

class KSPrepare : public KSPlayPrepareBase {
public:
    KSPrepare() : KSPlayPrepareBase(true) {}
};

// The statement of this file by command id (play, prepare); null for any
// other id.
KSStatement* ksnewplaycommand(int32_t id);
