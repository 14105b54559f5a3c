// A capture session: what the video bundle's commands do, each given the
// command's parameters and giving the text for the result (empty when it
// worked).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "display.h"
#include "grabber.h"
#include "moviefile.h"
#include "settings.h"

namespace videograb {

using Args = std::vector<std::string>;

class Session {
public:
    explicit Session(std::unique_ptr<FrameSource> source) : source(std::move(source)) {}
    ~Session() { close(); }

    void setengine(const Engine& e) { engine = e; }

    std::string initialize(const Args& args);   // stack, "qt", rectangle
    std::string setrect(const Args& args);      // rectangle
    std::string setsettings(const Args& args);  // variable name
    std::string getsettings(const Args& args);  // variable name
    std::string dialog(const Args& args);       // "source"
    std::string preview();
    std::string stoppreview();
    std::string record(const Args& args);  // movie file path
    std::string stoprecording();
    std::string idle();
    std::string close();

private:
    std::string reopen(const Settings& previous);
    std::string ask(const std::string& prompt, const std::vector<std::string>& choices);

    std::unique_ptr<FrameSource> source;
    Engine engine;
    Settings settings;
    bool initialized = false;
    bool previewing = false;
    std::string stack;
    Rect area;
    MovieWriter movie;
    std::chrono::steady_clock::time_point started;
    Picture picture;
    std::vector<uint8_t> jpeg;
};

}  // namespace videograb
