// set [the] property [of object] to value
#pragma once

#include "script/statement.h"

class KSExpression;
class KSProperty;

class KSSet : public KSStatement {
  public:
    ~KSSet() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

  private:
    KSProperty* property = nullptr;
    KSExpression* value = nullptr;
};
