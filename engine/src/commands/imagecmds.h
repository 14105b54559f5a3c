// flip, rotate and crop edit an image's pixels through its paint selection;
// grab lets a control follow the pointer while the button is down.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;

// flip [image] horizontal|vertical (also left, right, up, down)
class KSFlip : public KSStatement {
public:
    ~KSFlip() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t direction = 0;     // 1 horizontal, 2 vertical
    KSChunk* image = nullptr;   // owned, or none: the image being edited
};

// rotate [image] [by] angle
class KSRotate : public KSStatement {
public:
    ~KSRotate() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* angle = nullptr;  // owned
    KSChunk* image = nullptr;       // owned, or none
};

// crop [image] [to] left,top,right,bottom
class KSCrop : public KSStatement {
public:
    ~KSCrop() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* rectangle = nullptr;  // owned
    KSChunk* image = nullptr;           // owned, or none
};

// grab control
class KSGrab : public KSStatement {
public:
    ~KSGrab() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* targets = nullptr;  // owned; only the first counts
};

// The turn rotate makes for an angle in degrees: the nearest whole number
// (halves away from zero) brought into 0 to 359.
uint16_t ksrotateangle(double degrees);

// The statements of this file by command id; null for any other id.
KSStatement* ksnewimagecommand(int32_t id);
