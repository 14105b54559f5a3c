// import and export: every form parses, and every check before a reader or
// writer runs gives its error; pictures are read and written through the
// image class, what would need another reader fails naming the word.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/selection.h"
#include "object/stack.h"
#include "../scriptfixture.h"

namespace {

// A stack with an open card holding a button B, a group G and an image I
// (20 by 10), and a folder with a file "in.gif" (one pixel) and a file "keep" that
// holds "kept".
class ImportExport : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("ie"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(400, 300);
        stack->openrect(1);
        KSdefaultstack = KSstaticstack = stack;
        make(OT_BUTTON, "button", "B");
        make(OT_GROUP, "group", "G");
        image = make(OT_IMAGE, "image", "I");
        image->setrect({0, 0, 20, 10});
        char pattern[] = "/tmp/wm-ie-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A GIF of one pixel: a picture must have a frame with data.
        static const char kOnePixelGif[] =
            "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
            ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
        write("in.gif", std::string(kOnePixelGif, sizeof kOnePixelGif - 1));
        write("keep", "kept");
        preamble = "put \"" + dir + "/\" into d";
    }
    void TearDown() override {
        KSnofiles = false;
        std::filesystem::remove_all(dir);
    }
    KSControl* make(uint32_t type, const char* word, const char* cname) {
        KSPlainControl t(type, word);
        KSControl* c = t.clone(card, ATTACH_NEW);
        c->setname(KSString(cname));
        return c;
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    // The file's bytes, or "<none>".
    std::string read(const std::string& name) {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        if (!f) return "<none>";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The script fails with the code among its errors, and with the token
    // in the error's line when one is given.
    void fails(const std::string& script, int code, const std::string& token = "") {
        EXPECT_EQ(run(script), ES_ERROR) << script;
        std::string errors = perror.getsvalue().str() + "\n" + eerror.getsvalue().str();
        EXPECT_TRUE(hascode(perror, code) || hascode(eerror, code)) << script << " wants " << code << ":\n" << errors;
        if (!token.empty()) {
            EXPECT_NE(errors.find("," + token), std::string::npos) << script << "\n" << errors;
        }
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSControl* image = nullptr;
    std::string dir;
};

TEST_F(ImportExport, ParseErrors) {
    const FailCase cases[] = {
        {"import", PE_IMPORT_NOTHING},
        {"import picture from file x", PE_IMPORT_KIND},
        {"import paint file x", PE_IMPORT_FROM},
        {"import paint from x", PE_IMPORT_FILE_KIND},
        {"import paint from file", PE_IMPORT_SOURCE},
        {"import paint from file x with", PE_IMPORT_WITH},
        {"import paint from file x with picture m", PE_IMPORT_WITH},
        {"import paint from file x with mask", PE_IMPORT_MASK},
        {"import paint from file x into", PE_CREATE_CONTAINER},
        {"import snapshot from rect", PE_IMPORT_SOURCE},
        {"import snapshot from of window", PE_IMPORT_SOURCE},
        {"import snapshot from of window 1 of", PE_IMPORT_SOURCE},
        {"import snapshot from of window 1 of screen 2", PE_IMPORT_SOURCE},
        {"export", PE_EXPORT_NOTHING},
        {"export image 1 x", PE_EXPORT_TO},
        {"export image 1 to file", PE_EXPORT_FILE},
        {"export image 1 to", PE_EXPORT_DEST},
        {"export image 1 to file x with", PE_EXPORT_WITH},
        {"export image 1 to file x with mask", PE_EXPORT_MASK},
        {"export image 1 to file x as", PE_EXPORT_OBJECT},
        {"export image 1 to file x as bitmap", PE_EXPORT_OBJECT},
        {"export snapshot from rect to file x", PE_EXPORT_OBJECT},
        {"export snapshot from of stack to file x", PE_IMPORT_SOURCE},
        {"export snapshot from of stack 1 of to file x", PE_EXPORT_OBJECT},
    };
    checkfails(cases);
}

TEST_F(ImportExport, FormsThatParse) {
    const char* forms[] = {
        "import snapshot",
        "import snapshot from rect \"0,0,10,10\"",
        "import snapshot from rect r of window 5 of display d",
        "import snapshot from of stack 1",
        "import snapshot from button 1",
        "import snapshot from rect 0,0,10,10 of button 1",
        "import paint from file x with mask m into group 1",
        "import gif from file x in card 1",
        "import audioclip from file x",
        "import stack from file x",
        "export image 1 file x",
        "export image 1 to file x with mask m as png",
        "export paint to v as gif",
        "export snapshot to file x",
        "export snapshot from rect r of stack 1 of display d to file x",
        "export snapshot from button 1 to v as jpeg",
    };
    for (const char* f : forms)
        EXPECT_EQ(compile(std::string("on test\n") + f + "\nend test\n"), PS_NORMAL)
            << f << "\n" << perror.getsvalue().str();
}

TEST_F(ImportExport, ImportChecks) {
    // File access is checked before anything is evaluated.
    KSnofiles = true;
    fails("import paint from file (\"a\" + 1)", EE_IMPORT_OPEN);
    fails("import stack from file d & \"in.gif\"", EE_IMPORT_OPEN);
    KSnofiles = false;
    // A stack that cannot be modified takes no new object; a stack file
    // makes a stack of its own.
    stack->setflag(true, F_CANT_MODIFY);
    fails("import paint from file d & \"in.gif\"", EE_IMPORT_CANT_MODIFY);
    fails("import snapshot", EE_IMPORT_CANT_MODIFY);
    fails("import stack from file d & \"missing\"", EE_IMPORT_OPEN);
    stack->setflag(false, F_CANT_MODIFY);

    fails("import paint from file (\"a\" + 1)", EE_IMPORT_OPERAND);
    fails("import paint from file d & \"missing\"", EE_IMPORT_OPEN, dir + "/missing");
    fails("import paint from file d", EE_IMPORT_OPEN);  // a folder
    fails("import paint from file d & \"in.gif\" into button 1", EE_CREATE_CONTAINER);
    fails("import paint from file d & \"in.gif\" into group 5", EE_CREATE_CONTAINER);
    fails("import paint from file d & \"in.gif\" with mask d & \"nomask\"", EE_IMPORT_OPEN, dir + "/nomask");
    fails("import snapshot from rect \"1,2,3\"", EE_IMPORT_OPERAND);
    fails("import snapshot from of window 1.5", EE_IMPORT_OPERAND);
    fails("import snapshot from of window \"w\"", EE_IMPORT_OPERAND);
    fails("import snapshot from button 9", EE_IMPORT_OPERAND);

    // Past the checks a picture is read into a new image, the format found
    // from the data whatever the kind word says; a file of no picture format
    // is refused naming the file.
    for (const char* s : {"import paint from file d & \"in.gif\" into group 1",
                          "import jpeg from file d & \"in.gif\" with mask d & \"keep\" in card 1"}) {
        EXPECT_EQ(run(std::string(s) + "\nput the short name of last image"), ES_NORMAL)
            << s << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(out, "in.gif\n") << s;
    }
    fails("import paint from file d & \"keep\"", EE_IMPORT_READ, dir + "/keep");
    // PostScript text and sound samples are taken as they come.
    for (const char* s : {"import eps from file d & \"in.gif\"", "import audioclip from file d & \"in.gif\""})
        EXPECT_EQ(run(s), ES_NORMAL) << s << "\n" << eerror.getsvalue().str();
    // A grab that takes nothing (no area chosen, a window that is not
    // there) still ends normally.
    for (const char* s : {"import snapshot",
                          "import snapshot from rect \"1,2,30,40\" of window 3",
                          "import snapshot from button 1"})
        EXPECT_EQ(run(s), ES_NORMAL) << s << "\n" << eerror.getsvalue().str();
    // The stack reader runs: a file that is no card stack is named.
    fails("import stack from file d & \"in.gif\"", EE_IMPORT_READ, dir + "/in.gif");
}

TEST_F(ImportExport, ExportChecks) {
    fails("export image 9 to file d & \"x\"", EE_EXPORT_OBJECT);
    fails("export button 1 to file d & \"x\"", EE_EXPORT_NOT_IMAGE);
    fails("export image 1 to file (\"a\" + 1)", EE_EXPORT_NAME);
    fails("export image 1 to file d & \"x\" with mask (\"a\" + 1)", EE_EXPORT_NAME);
    fails("export image 1 to file d", EE_EXPORT_OPEN, dir);
    fails("export image 1 to file d & \"no/such/folder\"", EE_EXPORT_OPEN);
    fails("export image 1 to file d & \"x\" with mask d", EE_EXPORT_OPEN);
    KSnofiles = true;
    fails("export image 1 to file d & \"x\"", EE_EXPORT_OPEN);
    KSnofiles = false;
    fails("export snapshot from rect \"1,2\" to v", EE_EXPORT_OBJECT);
    fails("export snapshot from of stack 0.5 to v", EE_EXPORT_OBJECT);
    // Nothing taken: nothing to export.
    fails("export snapshot to v", EE_EXPORT_OBJECT);

    // Without an object: the first selected one, else the card's last image
    // (here a control of the image type that is no picture: its writer
    // fails).
    fails("export paint to v", EE_EXPORT_WRITE);
    KSselected->add(card->getchild(CT_FIRST, KSString(), OT_BUTTON, 0));
    fails("export paint to v", EE_EXPORT_NOT_IMAGE);
    KSselected->clear(false);
    ASSERT_TRUE(image->del());
    ksholddeleted(image);
    fails("export paint to v", EE_EXPORT_OBJECT);
}

TEST_F(ImportExport, ExportLeavesFilesAloneUntilAWriterRuns) {
    // A check failing after the file opened: a file the check made goes, one
    // that was there stays as it was.
    fails("export image 1 to file d & \"new\" with mask d", EE_EXPORT_OPEN);
    EXPECT_EQ(read("new"), "<none>");
    fails("export image 1 to file d & \"keep\" with mask d", EE_EXPORT_OPEN);
    EXPECT_EQ(read("keep"), "kept");
    // A writer that fails (the control is no picture) leaves no file it
    // made, and a file that was there whole.
    fails("export image 1 to file d & \"new\" with mask d & \"newmask\"", EE_EXPORT_WRITE, dir + "/new");
    EXPECT_EQ(read("new"), "<none>");
    EXPECT_EQ(read("newmask"), "<none>");
    fails("export image 1 to file d & \"keep\" as png", EE_EXPORT_WRITE, dir + "/keep");
    EXPECT_EQ(read("keep"), "kept");
}

TEST_F(ImportExport, AnImageOfNoSizeExportsNothing) {
    for (KSRectangle r : {KSRectangle{0, 0, 0, 10}, KSRectangle{0, 0, 20, 0}}) {
        image->setrect(r);
        EXPECT_EQ(run("put \"x\" into v\nexport image 1 to v\nput \"[\" & v & \"]\""), ES_NORMAL)
            << eerror.getsvalue().str();
        EXPECT_EQ(out, "[]\n");
        EXPECT_EQ(run("export image 1 to file d & \"keep\" with mask d & \"mask\""), ES_NORMAL)
            << eerror.getsvalue().str();
        EXPECT_EQ(read("keep"), "");
        EXPECT_EQ(read("mask"), "");
        write("keep", "kept");
    }
}

}  // namespace
