// The open parameter list of the built-in functions that take any number of
// parameters (binaryEncode, binaryDecode, matchText, matchChunk).
#pragma once

#include "script/execcontext.h"

class KSScriptReader;
class KSParameter;

// Reads "(" and expressions separated by "," up to ")" into a chain of
// parameters; "()" gives no chain, and a "," right before ")" passes one more,
// empty, parameter. On failure the reader's error is added (124 no "(", 122 a
// parameter does not parse, 125 the text ends, 126 no "," between two
// parameters) and false is returned. The caller owns the chain either way.
bool ksparseparamchain(KSScriptReader& sp, KSParameter*& head);

// Evaluates one parameter of such a list into the context. A failure adds no
// error of its own: the function reports it with its own number.
KSExecStatus ksevalparam(KSParameter* p, KSExecContext& ep);
