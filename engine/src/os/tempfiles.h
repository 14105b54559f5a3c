// Temporary files: the temporary folder, names in it nobody guesses, and
// files made there under such a name in one step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What writing a temporary file came to.
enum KSTempFileStatus : uint8_t {
    TF_WRITTEN,
    TF_NOT_MADE,     // no file could be made
    TF_NOT_WRITTEN,  // writing failed; the file is removed again
};

namespace KSOS {

// $TMPDIR when it is an absolute path, else /tmp (in the file system's
// characters).
std::string temporaryfolder();
// A path in the temporary folder that names nothing yet, in the engine's
// characters; empty when none could be made.
void tmpnam(std::string& out);
// Writes the bytes to a new file of the temporary folder that only the
// user may read and write, its name chosen and the file made in one step
// (so nobody can put anything at that name first); its path, in the
// engine's characters, in out.
KSTempFileStatus writetempfile(std::string_view bytes, std::string& out);

}  // namespace KSOS
