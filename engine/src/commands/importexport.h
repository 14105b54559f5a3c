// import and export: files (or parts of the screen) to new objects, and
// images (or snapshots) to files or containers in an image encoding.
//
// The commands parse every form and make every check that comes before a
// reader or writer runs: file access, a stack that cannot be modified, the
// objects named, the kind of object, the files opened. Pictures are read
// into new images and images written out through the image services. The
// sound, movie, EPS and stack readers and the screen grab are not part of
// the engine yet: a command that gets that far fails as an unbuilt command
// does, naming its word. Exporting an image of no width or height needs no
// writer: it writes nothing.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;

// import snapshot [from [rect r] [of (stack | window) w [of display d] | [of] object]]
// import kind from file name [with kind mask] [(in | preposition) destination]
class KSImport : public KSStatement {
public:
    ~KSImport() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t kind = 0;
    KSExpression* fname = nullptr;  // the file name, or the snapshot's rectangle
    KSExpression* mname = nullptr;  // the mask file name, or the snapshot's window
    KSExpression* dname = nullptr;  // the snapshot's display
    KSChunk* container = nullptr;   // the destination, or the object of the snapshot
};

// export (kind | object) [to] (file name | destination) [with kind mask] [as kind];
// "export snapshot" may name its source as import does, before "to".
class KSExport : public KSStatement {
public:
    ~KSExport() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t format = 0;  // the kind after "as"; 0 without one
    uint32_t kind = 0;
    KSExpression* rect = nullptr;
    KSExpression* window = nullptr;
    KSExpression* display = nullptr;
    KSExpression* fname = nullptr;
    KSExpression* mname = nullptr;
    KSChunk* object = nullptr;
    KSChunk* dest = nullptr;
};

// The commands of this family by id; null for any other id.
KSStatement* ksnewimportexportcommand(int32_t id);
