/*
 * Talks to the host engine through a table of callbacks and uses them to put a video frame on
 * screen. The Engine methods share one shape: they do nothing unless both the table and the
 * release function are set, pass their arguments as C strings, and give any returned text back
 * through release. showpicture builds on them: it stores the stack name in a global, has a script
 * measure the image, scales the frame if the sizes differ, then has a second script decode the
 * pixels.
 */
#include "display.h"

#include <cstdlib>

namespace videograb {

// Copies the text before releasing it, since the pointer is not to be used afterwards. A null text
// becomes an empty value, and value is overwritten even when error is not 0.
bool Engine::answer(char* text, int error, std::string& value) {
    value = text ? text : "";
    if (text) release(text);
    return error == 0;
}

bool Engine::send(const std::string& line) {
    int error = 0;
    if (!ready()) return false;
    char* text = table[KSEXT_SENDMESSAGE](line.c_str(), nullptr, nullptr, &error);
    if (text) release(text);
    return error == 0;
}

bool Engine::getglobal(const std::string& name, std::string& value) {
    int error = 0;
    if (!ready()) return false;
    return answer(table[KSEXT_GETGLOBAL](name.c_str(), nullptr, nullptr, &error), error, value);
}

void Engine::setglobal(const std::string& name, const std::string& value) {
    int error = 0;
    if (!ready()) return;
    char* text = table[KSEXT_SETGLOBAL](name.c_str(), value.c_str(), nullptr, &error);
    if (text) release(text);
}

bool Engine::getvariable(const std::string& name, std::string& value) {
    int error = 0;
    if (!ready()) return false;
    return answer(table[KSEXT_GETVARIABLE](name.c_str(), nullptr, nullptr, &error), error, value);
}

bool Engine::setvariable(const std::string& name, const std::string& value) {
    int error = 0;
    if (!ready()) return false;
    char* text = table[KSEXT_SETVARIABLE](name.c_str(), value.c_str(), nullptr, &error);
    if (text) release(text);
    return error == 0;
}

std::string base64(const uint8_t* data, size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four digits: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits and '=' fills the group,
    // so the single byte 0x4D gives "TQ==".
    if (i < size) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

bool wholenumber(const std::string& s, uint32_t& out) {
    // Five digits at most keep v within 99999, so the sum below cannot overflow.
    if (s.empty() || s.size() > 5) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::string showpicture(Engine& engine, const std::string& stack, const Picture& picture) {
    engine.setglobal("gWntVideoStack", stack);
    std::string size;
    if (!engine.send("global gWntVideoStack, gWntVideoSize\n"
                     "put the width of image \"recorder\" of stack gWntVideoStack & \",\" & "
                     "the height of image \"recorder\" of stack gWntVideoStack into gWntVideoSize") ||
        !engine.getglobal("gWntVideoSize", size))
        return "no image \"recorder\" in stack \"" + stack + "\"";
    // The script answers in the form "320,240", which gives w = 320 and h = 240.
    size_t comma = size.find(',');
    uint32_t w = 0, h = 0;
    if (comma == std::string::npos || !wholenumber(size.substr(0, comma), w) ||
        !wholenumber(size.substr(comma + 1), h))
        return "no image \"recorder\" in stack \"" + stack + "\"";
    // An image without area has nothing to show; this counts as success.
    if (w == 0 || h == 0) return {};
    Picture scaled;
    const Picture* shown = &picture;
    if (w != picture.width || h != picture.height) {
        scalepicture(picture, w, h, scaled);
        shown = &scaled;
    }
    engine.setglobal("gWntVideoFrame", base64(shown->pixels.data(), shown->pixels.size()));
    bool ok = engine.send("global gWntVideoStack, gWntVideoFrame\n"
                          "set the imageData of image \"recorder\" of stack gWntVideoStack to "
                          "base64Decode(gWntVideoFrame)");
    // Empties the global whether or not the script worked, so the large base64 text does not stay
    // behind in the engine.
    engine.setglobal("gWntVideoFrame", "");
    return ok ? std::string() : "cannot show the video frame";
}

}  // namespace videograb
