#include "array.h"

void ksretainarray(KSArray* a) { a->refs++; }

void ksreleasearray(KSArray* a) {
    if (--a->refs == 0) delete a;
}
