// The connections between layers. A lower layer reaches a higher one only
// through a hook (a function pointer, or a struct of them) that it declares
// and leaves null; every hook is set here, in one call at start-up, and
// nowhere else. Installing again sets the same functions.
#pragma once

void ksinstallhooks();
