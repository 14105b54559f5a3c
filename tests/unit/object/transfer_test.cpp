/*
 * Sends data through the engine's clipboard and drag lists and checks what comes out at the other
 * end. Text, styled text and files go in with store and out with fetched, both of which turn a
 * format name into a kind and carry the value in a throwaway execution context. Controls and cards
 * go in by copy or cut and come out by paste, which hands back the new object through a reference.
 * The tests work on the fixture's card with B1, B2 and B3 and on globals such as KSclipboard and
 * KSselected, so what one step leaves there is the next step's input.
 */
#include <string>

#include "editingfixture.h"
#include "object/screen.h"

namespace {

using Transfer = Editing;

// A screen whose platform clipboard offers HTML and files.
class OfferingScreen : public KSScreenBase {
public:
    // The kind is tested too, so the drag list finds nothing on offer from this same screen.
    bool hastransfertype(uint32_t kind, uint32_t type) override {
        return kind == TRANSFER_CLIPBOARD && (type == TK_HTML || type == TK_FILES);
    }
    // HTML gets a fixed answer; a request for files, though announced above, falls through to the
    // base class with no window and zero kinds.
    bool fetchtransferdata(KSValue& out, KSWindow, uint32_t, uint32_t type) override {
        if (type != TK_HTML) return KSScreenBase::fetchtransferdata(out, nullptr, 0, 0);
        out.settext(KSString("<p>hi</p>"));
        return true;
    }
    // Adds up the kinds instead of counting calls, so the sum also shows which source was
    // released.
    void releasetransfer(uint32_t kind) override { released += kind; }
    uint32_t released = 0;
};

std::string fetched(KSTransferList* list, const char* format) {
    KSExecContext ep;
    list->fetch(KSTransferList::formatkind(KSString(format)), ep);
    return ep.gettext().str();
}

void store(KSTransferList* list, const char* format, const std::string& value) {
    KSExecContext ep;
    ep.copysvalue(KSString(value));
    list->store(KSTransferList::formatkind(KSString(format)), ep);
}

std::string formatnames(KSTransferList* list) {
    KSExecContext ep;
    list->getformatname(ep);
    return ep.gettext().str();
}

// Case is ignored ("TEXT" and "text" are both 4) but the whole word must match: "tex" and "texts"
// give 0, the value for no known format.
TEST_F(Transfer, FormatNamesAndKinds) {
    struct Case {
        const char* name;
        uint32_t kind;
    };
    const Case cases[] = {{"TEXT", 4},   {"text", 4},    {"styled", 0},  {"image", 2}, {"Files", 8},
                          {"objects", 3}, {"html", 1},   {"rtf", 5},     {"unicode", 6}, {"", 0},
                          {"texts", 0},   {"tex", 0}};
    for (const Case& c : cases) EXPECT_EQ(KSTransferList::formatkind(KSString(c.name)), c.kind) << c.name;
}

// The rows run in order on one clipboard with no clearing between them. The last row depends on
// that: its unknown format must wipe the styled text left by the RTF row, so both the text and the
// format name read back empty.
TEST_F(Transfer, StoredDataReadsBackInItsFormat) {
    struct Case {
        const char* format;
        std::string value;
        const char* readas;
        std::string want;
        const char* name;
    };
    const Case cases[] = {
        {"files", "/tmp/a\n/tmp/b c", "files", "/tmp/a\n/tmp/b c", "files"},
        {"files", "/tmp/a", "text", "", "files"},
        {"text", "plain words", "text", "plain words", "text"},
        {"text", "plain words", "files", "", "text"},
        // Styled text is held as paragraphs and read in any text format.
        {"html", "<b>x</b>", "html", "<p><b>x</b></p>", "text"},
        {"html", "<b>x</b>", "text", "x", "text"},
        {"rtf", "{\\rtf1 {\\i y}}", "html", "<p><i>y</i></p>", "text"},
        {"styled", "no such format", "text", "", ""},
    };
    for (const Case& c : cases) {
        store(KSclipboard, c.format, c.value);
        EXPECT_EQ(fetched(KSclipboard, c.readas), c.want) << c.format << " as " << c.readas;
        EXPECT_EQ(formatnames(KSclipboard), c.name) << c.format;
    }
    // An empty name has kind 0 like an unknown one, so this store also leaves nothing behind.
    store(KSclipboard, "", "anything");
    EXPECT_TRUE(KSclipboard->isempty());
}

// The screen is a local object, so KSscreen has to be put back before the test returns. The checks
// in between are EXPECTs for that reason: a failed ASSERT would return early and leave the global
// pointing at a dead object.
TEST_F(Transfer, EmptyListNamesWhatThePlatformOffers) {
    OfferingScreen screen;
    KSScreenBase* old = KSscreen;
    KSscreen = &screen;
    EXPECT_EQ(formatnames(KSclipboard), "html\nfiles");
    EXPECT_EQ(formatnames(KSdragboard), "");
    EXPECT_EQ(fetched(KSclipboard, "html"), "<p>hi</p>");
    // The engine's own data comes first.
    store(KSclipboard, "html", "<i>mine</i>");
    EXPECT_EQ(fetched(KSclipboard, "html"), "<p><i>mine</i></p>");
    KSclipboard->clear();
    // Two releases of the clipboard kind make this sum; one for the drag kind would change it.
    EXPECT_EQ(screen.released, uint32_t(TRANSFER_CLIPBOARD * 2));
    KSscreen = old;
}

TEST_F(Transfer, CopyAndPasteKeepsTheControl) {
    b1->setscript(KSString("on mouseUp\n  beep\nend mouseUp\n"));
    b1->setrect(KSRectangle{10, 20, 30, 40});
    b1->setflag(true, F_LOCK_LOCATION);
    b1->copy();
    EXPECT_EQ(KSclipboard->gettype(), uint32_t(TK_OBJECTS));
    KSObject* pasted = nullptr;
    // A fatal check, because the lines below dereference the pointer that paste fills in.
    ASSERT_TRUE(KSclipboard->paste(pasted));
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, b1);
    EXPECT_EQ(pasted->getname().str(), "B1");
    EXPECT_EQ(pasted->getscript(), b1->getscript());
    EXPECT_EQ(pasted->getrect(), b1->getrect());
    EXPECT_TRUE(pasted->getflag(F_LOCK_LOCATION));
    EXPECT_NE(pasted->getid(), b1->getid());
    // The copy goes to the end of the card's order and keeps the name, so B1 appears twice and the
    // ids tell the two apart.
    EXPECT_EQ(names(card), "B1 B2 B3 B1");
    // The clip stays for another paste.
    ASSERT_TRUE(KSclipboard->paste(pasted));
    EXPECT_EQ(names(card), "B1 B2 B3 B1 B1");
}

TEST_F(Transfer, CutAndPasteBringsTheIdBack) {
    // Read before the cut, after which the test no longer touches b2.
    uint32_t id = b2->getid();
    KSselected->add(b2);
    ASSERT_TRUE(KSselected->cut());
    EXPECT_EQ(names(card), "B1 B3");
    KSObject* pasted = nullptr;
    ASSERT_TRUE(KSclipboard->paste(pasted));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->getid(), id);
    ASSERT_TRUE(KSclipboard->paste(pasted));
    // The first pasted control already holds the old id, so a second one from the same clip needs
    // a new id.
    EXPECT_NE(pasted->getid(), id);
    EXPECT_EQ(names(card), "B1 B3 B2 B2");
}

TEST_F(Transfer, PastingSelectsUnderThePointerTool) {
    KScurtool = TOOL_POINTER;
    KSselected->add(b1);
    KSselected->add(b2);
    ASSERT_TRUE(KSselected->copy());
    KSObject* pasted = nullptr;
    ASSERT_TRUE(KSclipboard->paste(pasted));
    EXPECT_EQ(names(card), "B1 B2 B3 B1 B2");
    EXPECT_EQ(KSselected->getfirst()->getname().str(), "B1");
    EXPECT_NE(KSselected->getfirst(), b1);
    // With two controls in the clip, paste hands back the last one made. The new selection is the
    // copy of B1, then the copy of B2, so the second entry is that same object. getnext goes on
    // from the getfirst call before it.
    EXPECT_EQ(KSselected->getnext(), pasted);
    EXPECT_FALSE(KSselected->islocked());
}

TEST_F(Transfer, PasteRefusedWhereTheStackCannotChange) {
    b1->copy();
    // Set after the copy, so it is the paste into this stack that gets refused, not the filling of
    // the clipboard.
    one->setflag(true, F_CANT_MODIFY);
    KSObject* pasted = nullptr;
    EXPECT_FALSE(KSclipboard->paste(pasted));
    EXPECT_EQ(pasted, nullptr);
    EXPECT_TRUE(KSeerror->isempty()) << "a refusal leaves no error for a later report: "
                                     << KSeerror->getsvalue().str();
    // The refusal must leave the selection unlocked, just as a successful paste does.
    EXPECT_FALSE(KSselected->islocked());
    EXPECT_EQ(names(card), "B1 B2 B3");
}

// The handler runs when the copy of B1 is created and replaces the clip with B3. The paste must
// then stop, since the entry for B2 it was about to read is gone, yet it answers true because one
// control was made.
TEST_F(Transfer, HandlersRefillingTheClipboardEndThePaste) {
    KSselected->add(b1);
    KSselected->add(b2);
    ASSERT_TRUE(KSselected->copy());
    card->setscript(KSString("on newButton\n  copy button \"B3\"\nend newButton\n"));
    KSObject* pasted = nullptr;
    EXPECT_TRUE(KSclipboard->paste(pasted));
    EXPECT_EQ(names(card), "B1 B2 B3 B1");
    // Without the handler the next paste runs to its end and shows that the clip now holds B3.
    card->setscript(KSString(""));
    EXPECT_TRUE(KSclipboard->paste(pasted));
    EXPECT_EQ(names(card), "B1 B2 B3 B1 B3");
}

TEST_F(Transfer, PasteIntoAnotherStack) {
    x->copy();
    KSObject* pasted = nullptr;
    ASSERT_TRUE(KSclipboard->paste(pasted));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->getstack(), one);
    EXPECT_EQ(names(card), "B1 B2 B3 X");
}

// The clip was cut from a stack that is then deleted; keeping it would leave the clipboard
// referring to a stack that no longer exists.
TEST_F(Transfer, ClipOfADestroyedStackIsDropped) {
    KSStack* s = newstack("three");
    KSControl* c = make(s->getcurcard(), "C");
    KSselected->add(c);
    ASSERT_TRUE(KSselected->cut());
    EXPECT_FALSE(KSclipboard->isempty());
    KSdispatcher->removestack(s);
    delete s;
    EXPECT_TRUE(KSclipboard->isempty());
}

TEST_F(Transfer, CardsCutCopyAndPaste) {
    KSCard* second = one->newcard();
    second->resize(400, 300);
    make(second, "S");
    second->copy();
    EXPECT_EQ(KSclipboard->gettype(), uint32_t(TK_OBJECTS));
    KSObject* pasted = nullptr;
    ASSERT_TRUE(KSclipboard->paste(pasted));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->gettype(), uint32_t(OT_CARD));
    // A card is pasted into the stack itself, so its parent is the stack and not the current card.
    EXPECT_EQ(pasted->getparent(), one);
}

} // namespace
