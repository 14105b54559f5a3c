/*
 * Checks the value holder that script evaluation writes into, the error list that failures fill,
 * and a ring whose links live in the nodes themselves. The context tests chain edits on one
 * object, so a later expectation often rests on the text left by the call before it. Error tests
 * keep an ErrorLists object alive while they reach the list through the global KSeerror. Ring
 * nodes are locals of the test, and the head is a separate pointer that the calls move.
 */
#include <gtest/gtest.h>

#include "script/dllist.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "../errorlists.h"

namespace {

TEST(ExecContext, Defaults) {
    KSExecContext ep;
    EXPECT_EQ(ep.nfwidth, 8);
    EXPECT_EQ(ep.nftrailing, 6);
    EXPECT_EQ(ep.nfforced, 0);
    EXPECT_EQ(ep.centurycutoff, 35);
    EXPECT_EQ(ep.itemdelimiter, ',');
    EXPECT_EQ(ep.columndelimiter, '\t');
    EXPECT_EQ(ep.linedelimiter, '\n');
    EXPECT_EQ(ep.format(), VF_UNDEFINED);
    EXPECT_EQ(ep.gettext().str(), "");
}

TEST(ExecContext, ConcatUsesFixedSeparators) {
    KSExecContext ep;
    ep.itemdelimiter = ';';
    ep.clear();
    // The flag true marks the first piece, so no comma precedes a; later separators go in front of
    // their piece. The comma stays although itemdelimiter is now a semicolon.
    ep.concat(KSString("a"), EC_COMMA, true);
    ep.concat(KSString("b"), EC_COMMA, false);
    ep.concat(KSString("c"), EC_RETURN, false);
    ep.concat(KSString("d"), EC_SPACE, false);
    ep.concatint(4000000000u, EC_NONE, false);
    EXPECT_EQ(ep.gettext().str(), "a,b\nc d4000000000");
}

TEST(ExecContext, ConcatDoesNotDisturbSharedText) {
    KSExecContext ep;
    ep.copysvalue(KSString("abc"));
    KSValue kept = ep.value;
    ep.concat(KSString("def"), EC_NONE, false);
    EXPECT_EQ(kept.textview().str(), "abc");
    EXPECT_EQ(ep.gettext().str(), "abcdef");
}

TEST(ExecContext, ReplaceWithItsOwnSlice) {
    KSExecContext ep;
    ep.copysvalue(KSString("hello world"));
    KSString self = ep.gettext();
    // The new text is a slice of the very text being edited, so replace must not overwrite it
    // before it has been read.
    ep.replace(KSString(self.ptr + 6, 5), 0, 5);
    EXPECT_EQ(ep.gettext().str(), "world world");
}

TEST(ExecContext, TextEdits) {
    KSExecContext ep;
    ep.copysvalue(KSString("Hello"));
    ep.upper();
    EXPECT_EQ(ep.gettext().str(), "HELLO");
    ep.lower();
    EXPECT_EQ(ep.gettext().str(), "hello");
    ep.insertfill(2, '-', 3);
    EXPECT_EQ(ep.gettext().str(), "he---llo");
    ep.substring(2, 5);
    EXPECT_EQ(ep.gettext().str(), "---");
    EXPECT_EQ(ep.appendfill('x', 2), 3u);
    EXPECT_EQ(ep.gettext().str(), "---xx");
    // The explicit length of 8 carries the zero byte into the text. CR LF and a lone CR both
    // become one line feed, and the zero byte becomes a space; lftocr does not bring the pair
    // back.
    ep.copysvalue(KSString("a\r\nb\rc\0d", 8));
    ep.crtolf();
    EXPECT_EQ(ep.gettext().str(), "a\nb\nc d");
    ep.lftocr();
    EXPECT_EQ(ep.gettext().str(), "a\rb\rc d");
}

TEST(ExecContext, DelimitersMustBeOneCharacter) {
    ErrorLists lists;
    KSExecContext ep;
    ep.setstaticcstring("ab");
    EXPECT_FALSE(ep.setitemdel(3, 4));
    EXPECT_EQ(ep.itemdelimiter, ',');
    EXPECT_EQ(KSeerror->getsvalue().str(), "621,3,4,ab");
    ep.setstaticcstring(";");
    EXPECT_TRUE(ep.setitemdel(3, 4));
    EXPECT_EQ(ep.itemdelimiter, ';');
}

TEST(ExecContext, SetIntIgnoresNumberFormat) {
    KSExecContext ep;
    ep.setstaticcstring("0.00");
    ep.setnumberformat();
    ep.setint(3);
    EXPECT_EQ(ep.gettext().str(), "3");
    ep.setnumber(3);
    EXPECT_EQ(ep.gettext().str(), "3.00");
    ep.setnvalue(3, 8, 6, 0);
    EXPECT_EQ(ep.gettext().str(), "3");
}

TEST(ErrorList, TextAndLocation) {
    ErrorLists lists;
    KSError& e = *KSeerror;
    e.add(5, 0, 0, {});
    e.add(10, 7, 2, KSString("abc\ndef"));
    e.add(12, 9, 1, KSString(""));
    EXPECT_EQ(e.getsvalue().str(), "5,0,0\n10,7,2,abc\n12,9,1");
    uint32_t line, col;
    e.geterrorloc(line, col);
    EXPECT_EQ(line, 7u);
    EXPECT_EQ(col, 2u);

    e.clear();
    KSerrorlock++;
    e.add(1, 3, 3, {});
    KSerrorlock--;
    EXPECT_TRUE(e.isempty());
    e.geterrorloc(line, col);
    EXPECT_EQ(line, 0u);

    // A text copied with true stands as the whole error: add has no effect on it until clear.
    e.copy(KSString("x\0y", 3), true);
    e.add(1, 1, 1, {});
    EXPECT_EQ(e.getsvalue().length, 3u);
    e.clear();
    e.add(1, 1, 1, {});
    EXPECT_EQ(e.getsvalue().str(), "1,1,1");
}

struct Node : KSDLlist {
    int id;
    explicit Node(int i) : id(i) {}
};

std::string order(Node* head) {
    std::string s;
    if (!head) return s;
    Node* n = head;
    do {
        s += char('0' + n->id);
        n = n->nextof<Node>();
    } while (n != head);
    return s;
}

TEST(Rings, AppendInsertRemoveTotop) {
    Node a(1), b(2), c(3), d(4);
    Node* head = nullptr;
    EXPECT_EQ(a.appendto(head), nullptr);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.next(), &a);
    b.appendto(head);
    c.appendto(head);
    EXPECT_EQ(order(head), "123");
    EXPECT_EQ(head->prev(), &c);
    // In a ring the place before the head is also the place after the tail, so inserthead differs
    // from appendto by moving head to the new node.
    d.inserthead(head);
    EXPECT_EQ(order(head), "4123");
    c.totop(head);
    EXPECT_EQ(order(head), "3412");
    c.totop(head);
    EXPECT_EQ(order(head), "3412");
    c.remove(head);
    EXPECT_EQ(head, &d);
    EXPECT_EQ(c.next(), &c);
    b.remove(head);
    EXPECT_EQ(order(head), "41");
    d.remove(head);
    a.remove(head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(a.next(), &a);
}

TEST(Rings, SpliceJoinsRings) {
    Node a(1), b(2), c(3), d(4);
    Node* h1 = nullptr;
    Node* h2 = nullptr;
    a.appendto(h1);
    b.appendto(h1);
    c.appendto(h2);
    d.appendto(h2);
    // The ring of c goes in behind the tail of a's ring, giving 1234. Neither h1 nor h2 is passed,
    // so both keep pointing where they did.
    a.splice(&c);
    EXPECT_EQ(order(&a), "1234");
    Node e(5);
    e.insertto(&b);
    EXPECT_EQ(order(&a), "15234");
}

}  // namespace
