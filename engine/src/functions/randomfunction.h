// random(n): a whole number from 1 to n drawn from the engine's generator.
#pragma once

#include "function.h"

class KSRandom : public KSFunction {
  public:
    ~KSRandom() override { delete limit; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

  private:
    KSExpression* limit = nullptr;
};
