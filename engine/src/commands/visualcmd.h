// The visual command: "visual [effect] name [words] [with [sound s] [and]
// [param [id] value {and param [id] value}]]". It shows nothing itself: it
// evaluates its operands and appends one record to the effect queue, which
// the next card change, hide, show or unlock of the screen plays. hide, show
// and unlock parse and run one for their "with visual" clause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/keywordids.h"
#include "script/statement.h"

struct KSEffect;

class KSVisual : public KSStatement {
public:
    ~KSVisual() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

    // What the effect words set: the effect (0 when the name is no effect
    // word), the direction (0 for none), the speed and the end image.
    struct Codes {
        uint32_t effect = 0;
        uint32_t direction = 0;
        uint32_t speed = VE_NORMAL;
        uint32_t image = VE_CARD;
    };
    const Codes& getcodes() const { return codes; }

private:
    struct Parameter {
        std::string name;
        bool byid = false;
        KSExpression* value = nullptr;  // owned
    };
    // The name's first token and the effect words after it, into codes.
    // With name null the first token is only stepped over; otherwise the
    // name expression is parsed from it. withfollows: "with" ended the
    // words. Errors: 448 for no name or a word that is no effect word, 444
    // for a second direction.
    static KSReaderStatus readwords(KSScriptReader& sp, Codes& codes, KSExpression** name, bool& withfollows);
    // The parameters after "with" (and after the sound's "and").
    KSReaderStatus parseparameters(KSScriptReader& sp);

    KSExpression* name = nullptr;   // owned
    KSExpression* sound = nullptr;  // owned, or none
    std::vector<Parameter> parameters;
    Codes codes;
};

// The statement of this file by command id (visual 125); null for any other.
KSStatement* ksnewvisualcommand(int32_t id);
