// The engine as the video bundle sees it: its callback table, and the
// frames shown in the video image of the application's stack.
#pragma once

#include <string>

#include "object/externalsapi.h"
#include "pixels.h"

namespace videograb {

class Engine {
public:
    Engine() = default;
    Engine(KSExternalCallback* table, void (*release)(void*)) : table(table), release(release) {}

    bool ready() const { return table && release; }
    // A line of script run on the current card of the default stack.
    bool send(const std::string& line);
    bool getglobal(const std::string& name, std::string& value);
    void setglobal(const std::string& name, const std::string& value);
    // Variables of the handler that called the bundle.
    bool getvariable(const std::string& name, std::string& value);
    bool setvariable(const std::string& name, const std::string& value);

private:
    bool answer(char* text, int error, std::string& value);

    KSExternalCallback* table = nullptr;
    void (*release)(void*) = nullptr;
};

std::string base64(const uint8_t* data, size_t size);

// Shows the picture in image "recorder" of the named stack, scaled to the
// image's size. The pixels travel through the global gWntVideoFrame (as
// base64, since the callbacks carry texts that end at a NUL) and the stack
// name through gWntVideoStack, so no name is ever pasted into script.
// Gives an error text, empty on success.
std::string showpicture(Engine& engine, const std::string& stack, const Picture& picture);

}  // namespace videograb
