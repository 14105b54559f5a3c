// The grammar of play and prepare, and what they do with sound present or
// not, with players that exist or not, and with movie data that needs a
// temporary file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/audioclip.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"
#include "testpaths.h"

namespace {

class PlayCommands : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("media"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        oldsound = KSsoundstate;
    }
    void TearDown() override { KSsoundstate = oldsound; }

    // Runs the lines and prints the result after them.
    std::string resultof(const std::string& lines) {
        EXPECT_EQ(run(lines + "\nput the result"), ES_NORMAL) << lines << "\n" << eerror.getsvalue().str();
        return out;
    }

    KSStack* stack = nullptr;
    int8_t oldsound = -1;
};

TEST_F(PlayCommands, FormsThatParse) {
    const char* forms[] = {
        "play stop",
        "prepare stop",
        "play step",
        "play step forward",
        "play step back",
        "play stop videoclip",
        "play audioclip \"x\" looping",
        "play ac \"x\" of stack \"media\"",
        "play \"x\" tempo 120 \"c d e\"",
        "play \"x\" \"c4 e g\"",
        "play url \"binfile:x\"",
        "play videoclip id 3 of stack \"media\" looping at 10,10 options \"o\"",
        "play vc \"x\" at \"1,2\"",
        "prepare videoclip \"x\"",
        "prepare bg player id 2",
        "play card player \"p\"",
        "play pause player 1",
        "play resume videoclip \"x\"",
        "play step back videoclip \"x\"",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(PlayCommands, ParseErrors) {
    const FailCase fails[] = {
        {"play", PE_PLAY_CLIP},
        {"prepare", PE_PLAY_CLIP},
        {"play pause", PE_PLAY_CLIP},
        {"play videoclip", PE_PLAY_CLIP},
        {"play \"x\" at", PE_PLAY_AT},
        {"play videoclip \"x\" at", PE_PLAY_AT},
        {"play videoclip \"x\" options", PE_PLAY_OPTIONS},
        {"play \"x\" tempo", PE_PLAY_TEMPO},
        {"play \"x\" of", PE_PLAY_STACK},
        {"prepare videoclip \"x\" of", PE_PLAY_STACK},
    };
    checkfails(fails);
}

TEST_F(PlayCommands, ExecErrors) {
    const FailCase fails[] = {
        {"play \"x\" of stack \"no such stack\"", EE_PLAY_CLIP},
        {"play nosuchfunction()", EE_PLAY_CLIP},
        {"play videoclip \"data\" at \"x\"", EE_PLAY_AT},
        {"play videoclip \"data\" at nosuchfunction()", EE_PLAY_AT},
        {"play videoclip \"data\" options nosuchfunction()", EE_PLAY_OPTIONS},
    };
    checkfails(fails);
}

TEST_F(PlayCommands, ResultTexts) {
    KSsoundstate = 0;
    EXPECT_EQ(resultof("play \"nothing\""), "no sound support\n");
    KSsoundstate = 1;
    const ScriptCase cases[] = {
        {"play \"\"", "no data in audioClip\n"},
        {"play \"binfile:\"", "no data in audioClip\n"},
        {"play videoclip \"\"", "no data in videoClip\n"},
        {"play videoclip \"resfile:\"", "no data in videoClip\n"},
        // Nothing plays: pausing, stepping or stopping a movie says so.
        {"play pause videoclip \"x\"", "videoClip is not playing\n"},
        {"play stop videoclip \"x\"", "videoClip is not playing\n"},
        {"play step videoclip \"x\"", "videoClip is not playing\n"},
        {"play pause player \"x\"", "videoClip is not playing\n"},
        // The forms without a clip act on what plays, and nothing does.
        {"play stop", ""},
        {"play step back", ""},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(resultof(c.script), c.output) << c.script;
}

// Sound data that is no file becomes a clip for this one play, which stops
// when another play starts and leaves its stack then.
TEST_F(PlayCommands, SoundDataPlaysAsAClipOfItsOwn) {
    KSsoundstate = 1;
    EXPECT_EQ(resultof("play \"raw sound bytes\" looping"), "");
    ASSERT_NE(KSplayingclip, nullptr);
    EXPECT_TRUE(KSplayingclip->istemporary());
    EXPECT_EQ(KSplayingclip->getsamples(), "raw sound bytes");
    EXPECT_EQ(KSplayingclip->getstack(), stack);
    EXPECT_EQ(resultof("play stop"), "");
    EXPECT_EQ(KSplayingclip, nullptr);
    EXPECT_EQ(resultof("put the number of audioclips of stack \"media\""), "0\n");
}

TEST_F(PlayCommands, AClipOfTheStackIsFoundByNameNumberOrId) {
    KSsoundstate = 1;
    auto* clip = new KSAudioClip();
    // A second of silence: it still plays when a later line looks.
    ASSERT_TRUE(clip->import(KSString("beep.raw"), std::string(11000, '\0')));
    stack->appendaclip(clip);
    const std::string id = std::to_string(clip->getid());
    for (const std::string& form :
         {std::string("play audioclip \"beep.raw\""), std::string("play ac 1"), "play audioclip id " + id}) {
        EXPECT_EQ(resultof(form), "") << form;
        EXPECT_EQ(KSplayingclip, clip) << form;
        EXPECT_FALSE(clip->istemporary());
        run("play stop");
        EXPECT_EQ(KSplayingclip, nullptr);
    }
    // A clip of the stack is no clip for one play: it stays after stopping.
    EXPECT_EQ(resultof("put the number of audioclips"), "1\n");
}

// Movie data goes to a temporary file only the user can read, and the file
// goes with the player: here the data is no movie, so the player cannot
// open it and goes at once.
TEST_F(PlayCommands, MovieDataFileIsPrivateAndGoesWithItsPlayer) {
    char folder[] = "/tmp/playcmdsXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* old = std::getenv("TMPDIR");
    const std::string oldtmp = old ? old : "";
    setenv("TMPDIR", folder, 1);
    auto entries = [&] {
        int n = 0;
        if (DIR* d = opendir(folder)) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') n++;
            closedir(d);
        }
        return n;
    };
    for (const char* form : {"play videoclip \"no movie at all\"", "prepare videoclip \"no movie at all\""}) {
        EXPECT_EQ(resultof(form), "could not open movie file\n") << form;
        EXPECT_EQ(entries(), 0) << form;
    }
    // A movie that opens: its file stays while the player is prepared.
    std::string movie;
    if (FILE* f = std::fopen(WM_FIXTURES "/media/tone.wav", "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) movie.append(buffer, n);
        std::fclose(f);
    }
    ASSERT_FALSE(movie.empty());
    setglobal("gmovie", movie);
    EXPECT_EQ(resultof("global gmovie\nprepare videoclip gmovie"), "");
    ASSERT_EQ(entries(), 1);
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            struct stat st;
            ASSERT_EQ(stat((std::string(folder) + "/" + e->d_name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        closedir(d);
    }
    // Stopping the movie without naming it stops the newest prepared
    // player; one made by play goes, and its file with it.
    EXPECT_EQ(resultof("play stop videoclip"), "");
    EXPECT_EQ(entries(), 0);
    if (old) setenv("TMPDIR", oldtmp.c_str(), 1);
    else unsetenv("TMPDIR");
    rmdir(folder);
}

}  // namespace
