/*
 * Exercises KSVariable through the same door a script would use: a KSExecContext carries a value,
 * key or number format in, and store, eval and the other methods take it from there or leave their
 * result there. The small helpers wrap one such exchange each with a fresh context, so no format
 * or case setting leaks from one call to the next. The tests build arrays by storing keys or
 * splitting text, change them, and read them back through keys, element, extents or combined.
 * Several also check that a failed operation leaves its target as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "script/error.h"
#include "script/execcontext.h"
#include "script/variable.h"
#include "../errorlists.h"

namespace {

// With the key flag false the store replaces, or with append extends, the value of the variable as
// a whole; the empty key plays no part.
void put(KSVariable& v, const char* text, bool append = false) {
    KSExecContext ep;
    ep.copysvalue(KSString(text));
    v.store(ep, KSString(), false, false, append);
}

// The case setting belongs to the context, so it must be set before the store, which uses it to
// decide whether the key matches an existing element.
void putkey(KSVariable& v, const char* key, const char* text, bool casesensitive = false) {
    KSExecContext ep;
    ep.casesensitive = casesensitive;
    ep.copysvalue(KSString(text));
    v.store(ep, KSString(key), true, false, false);
}

// The element keeps a number rather than text, so its written form is settled later by whoever
// reads or combines it.
void putnumber(KSVariable& v, const char* key, double n) {
    KSExecContext ep;
    ep.setnumber(n);
    v.store(ep, KSString(key), true, false, false);
}

std::string get(KSVariable& v) {
    KSExecContext ep;
    v.eval(ep);
    return ep.getstring();
}

// The key travels in the context's value, and eval replaces it there with the element's value.
std::string element(KSVariable& v, const char* key) {
    KSExecContext ep;
    ep.setstaticcstring(key);
    v.eval(ep, true);
    return ep.getstring();
}

std::string keys(KSVariable& v) {
    KSExecContext ep;
    v.getkeys(ep);
    return ep.getstring();
}

std::string extents(KSVariable& v) {
    KSExecContext ep;
    v.getextents(ep);
    return ep.getstring();
}

// Combining turns the array into plain text in v itself, so look at keys or elements before
// calling this; afterwards there is no array left.
std::string combined(KSVariable& v, char ed = '&', char kd = '=') {
    KSExecContext ep;
    v.combine(ed, kd, ep);
    return get(v);
}

// A matrix "i,j" -> value from rows of numbers, indices from 1.
void matrix(KSVariable& v, std::vector<std::vector<double>> rows) {
    // Old elements would otherwise survive and change the extents when a variable is filled a
    // second time.
    v.clear();
    for (size_t i = 0; i < rows.size(); i++)
        for (size_t j = 0; j < rows[i].size(); j++)
            putnumber(v, (std::to_string(i + 1) + "," + std::to_string(j + 1)).c_str(), rows[i][j]);
}

TEST(Variable, TableDoublesOnTheTenthElementAndKeepsItsOrder) {
    KSVariable v;
    put(v, "a,b,c,d,e,f,g,h,i");
    // A key delimiter of 0 means the parts get the numbers 1, 2, 3 and so on as keys.
    v.split(',', 0);
    EXPECT_EQ(v.getarray()->nbuckets, 8u);
    put(v, "a,b,c,d,e,f,g,h,i,j");
    v.split(',', 0);
    EXPECT_EQ(v.getarray()->nbuckets, 16u);
    // Key 10 comes before 9: the listing follows the table, not the order of insertion or the
    // numeric order.
    EXPECT_EQ(keys(v), "1\n2\n3\n4\n5\n6\n7\n8\n10\n9");
    EXPECT_EQ(element(v, "10"), "j");

    // repeat for each: table order, or index order over a dense list
    KSExecContext ep;
    std::string plain, ordered;
    uint32_t index = 0;
    // A null element starts the walk, and each returned element is handed back to get the next;
    // index holds the position between calls, and ep receives the element's value.
    for (auto* e = v.nextforeach(index, nullptr, false, ep); e; e = v.nextforeach(index, e, false, ep))
        plain += ep.getstring();
    ASSERT_TRUE(v.isdense());
    // The walk above moved index on, so a new walk has to start from 0 again.
    index = 0;
    for (auto* e = v.nextforeach(index, nullptr, true, ep); e; e = v.nextforeach(index, e, true, ep))
        ordered += ep.getstring();
    EXPECT_EQ(plain, "abcdefghji");
    EXPECT_EQ(ordered, "abcdefghij");
}

TEST(Variable, SplitByKeyDelimiter) {
    struct Case {
        const char* text;
        const char* keys;     // in table order
        const char* combined; // combined again by & and =
    } cases[] = {
        {"x=1&y=2", "x\ny", "x=1&y=2"},
        {"x=1&y=2&", "x\ny", "x=1&y=2"},
        {"x=1&x=3", "x", "x=3"},          // a repeated key keeps the last value
        {"X=1&x=3", "x\nX", "X=1&x=3"},   // keys of a split respect case
        {"flag&y=a=b", "y\nflag", "flag=&y=a=b"},
    };
    // In the last case "flag" has no = and gets an empty value, while y splits at its first = and
    // keeps "a=b". Table order gives y before flag, but combining sorts by key, so "flag=" comes
    // first.
    for (const Case& c : cases) {
        KSVariable v;
        put(v, c.text);
        v.split('&', '=');
        EXPECT_EQ(keys(v), c.keys) << c.text;
        EXPECT_EQ(combined(v), c.combined) << c.text;
    }
    KSVariable v;
    // The empty part between two commas counts as element 2, but the delimiter at the end adds no
    // fourth element.
    put(v, "a,,b,");
    v.split(',', 0);
    EXPECT_EQ(keys(v), "1\n2\n3");
    EXPECT_EQ(element(v, "2"), "");
    EXPECT_EQ(element(v, "3"), "b");
}

TEST(Variable, CombineSortsByBytesAndFormatsNumbers) {
    KSVariable v;
    // Sorted as bytes, "10" precedes "9" because '1' is below '9', and capital B precedes small a,
    // which gives ten, nine, b, a and then the number.
    putkey(v, "9", "nine");
    putkey(v, "10", "ten");
    putkey(v, "B", "b");
    putkey(v, "a", "a");
    putnumber(v, "n", 2.5);
    KSExecContext ep;
    // setnumberformat takes the format from the context's current value, so the text has to be put
    // there first.
    ep.setstaticcstring("0.00");
    ep.setnumberformat();
    ep.value.clear();
    v.store(ep, KSString("skipped"), true, false, false);  // nothing stored: skipped
    // No key delimiter, so just the values are joined; 2.5 becomes "2.50" through the format this
    // same context holds.
    v.combine(',', 0, ep);
    EXPECT_EQ(get(v), "ten,nine,b,a,2.50");
    EXPECT_FALSE(v.isarray());
}

TEST(Variable, KeyCase) {
    for (bool cs : {false, true}) {
        KSVariable v;
        putkey(v, "A", "1", cs);
        putkey(v, "a", "2", cs);
        // Ignoring case, the second store overwrites the first and leaves one element holding "2";
        // respecting it, both stay and "A" still finds "1".
        EXPECT_EQ(v.getnelements(), cs ? 2u : 1u);
        KSExecContext ep;
        ep.casesensitive = cs;
        ep.setstaticcstring("A");
        v.eval(ep, true);
        EXPECT_EQ(ep.getstring(), cs ? "1" : "2");
    }
}

TEST(Variable, DeletingTheLastElementClearsTheVariable) {
    KSVariable v;
    putkey(v, "a", "1");
    putkey(v, "b", "2");
    KSExecContext ep;
    ep.setstaticcstring("A");
    // A new context ignores case, so "A" removes the element stored as "a".
    v.deleteelement(ep, true);
    EXPECT_EQ(keys(v), "b");
    ep.setstaticcstring("b");
    v.deleteelement(ep, true);
    // Losing its last element makes the variable undefined, not an array of no elements.
    EXPECT_FALSE(v.isarray());
    EXPECT_EQ(v.value.format(), VF_UNDEFINED);
}

TEST(Variable, EnvironmentVariables) {
    unsetenv("WMVARTEST");
    KSVariable env(KSString("$WMVARTEST"));
    KSExecContext ep;
    ep.setstaticcstring("0.0");
    ep.setnumberformat();
    ep.setnumber(1.25);
    // A name starting with $ ties the variable to the environment, which has no arrays: the key is
    // dropped and the formatted text becomes the whole value.
    env.store(ep, KSString("ignored"), true, false, false);
    ASSERT_NE(std::getenv("WMVARTEST"), nullptr);
    EXPECT_STREQ(std::getenv("WMVARTEST"), "1.2");  // the storing context's numberFormat
    EXPECT_FALSE(env.isarray());
    // Deleting the variable as a whole also takes the name out of the environment.
    env.deleteelement(ep, false);
    EXPECT_EQ(std::getenv("WMVARTEST"), nullptr);

    // A digit after the $ makes an ordinary variable: its value stays inside it and the
    // environment is not touched.
    unsetenv("1");
    KSVariable arg(KSString("$1"));
    put(arg, "x");
    EXPECT_EQ(std::getenv("1"), nullptr);
    EXPECT_EQ(get(arg), "x");
}

TEST(Variable, NumbersAndAppending) {
    KSVariable v;
    KSExecContext ep;
    ep.setnumber(2.5);
    v.store(ep, KSString(), false, false, false);
    EXPECT_EQ(v.value.format(), VF_NUMBER);
    // The format is set after the store and still shows in the result, since a number is kept as
    // it is and formatted when read.
    ep.setstaticcstring("0.00");
    ep.setnumberformat();
    v.eval(ep);
    EXPECT_EQ(ep.getstring(), "2.50");

    ep.setstaticcstring("x");
    v.store(ep, KSString(), false, false, true);  // a number gets its text first
    EXPECT_EQ(get(v), "2.50x");
    EXPECT_EQ(v.value.format(), VF_STRING);

    KSVariable w;
    ep.value = v.value;
    w.store(ep, KSString(), false, false, false);  // shares the text
    // The first append must part v from the text it shares with w, or w would grow too; the many
    // repeats also make the text outgrow its space again and again.
    for (int i = 0; i < 1000; i++) put(v, "y", true);
    EXPECT_EQ(get(w), "2.50x");
    EXPECT_EQ(get(v), "2.50x" + std::string(1000, 'y'));

    KSVariable empty;
    // Reading a variable that was never set succeeds and yields a value that also counts as the
    // number 0.
    EXPECT_EQ(empty.eval(ep), true);
    EXPECT_EQ(ep.value.format(), VF_BOTH);
    EXPECT_EQ(ep.value.number(), 0.0);
    // Even appending nothing defines the variable: it now holds an empty string.
    put(empty, "", true);
    EXPECT_EQ(empty.value.format(), VF_STRING);
}

TEST(Variable, SharedTablesAreCopiedBeforeAChange) {
    ErrorLists lists;
    KSVariable a, b;
    putkey(a, "k", "1");
    KSExecContext ep;
    a.eval(ep);
    b.store(ep, KSString(), false, false, false);
    // Storing an array passes on the table itself, which the equal pointers show; the next write
    // to a must then give it a table of its own.
    EXPECT_EQ(a.getarray(), b.getarray());
    putkey(a, "k", "2");
    EXPECT_EQ(element(a, "k"), "2");
    EXPECT_EQ(element(b, "k"), "1");
    a.eval(ep);
    // An array cannot become an element of another array: the store returns false and reports 620.
    EXPECT_FALSE(b.store(ep, KSString("x"), true, false, false));
    EXPECT_EQ(KSeerror->getsvalue().str(), "620,0,0");
}

TEST(Variable, IntersectAndUnion) {
    KSVariable a, b;
    putkey(a, "x", "a");
    putkey(a, "y", "a");
    putkey(b, "Y", "b");
    putkey(b, "z", "b");
    KSVariable i;
    i.copyarray(a.value);
    i.intersect(b.value);
    // Keys match without regard to case, so y and Y meet, and the key and value of the left
    // operand are kept.
    EXPECT_EQ(combined(i), "y=a");
    KSVariable u;
    u.copyarray(a.value);
    u.unionwith(b.value);
    EXPECT_EQ(combined(u), "x=a&y=a&z=b");
    EXPECT_EQ(keys(a), "x\ny");  // the operands are untouched

    KSVariable text;
    put(text, "t");
    // An operand that is no array shares no keys, so nothing remains of a.
    a.intersect(text.value);
    EXPECT_FALSE(a.isarray());
}

TEST(Variable, ExtentsAndTranspose) {
    KSVariable m;
    matrix(m, {{1, 2, 3}, {4, 5, 6}});
    // One line per dimension with its lowest and highest index: two rows, then three columns.
    EXPECT_EQ(extents(m), "1,2\n1,3");
    KSVariable t;
    ASSERT_TRUE(t.transpose(m.value));
    EXPECT_EQ(extents(t), "1,3\n1,2");
    EXPECT_EQ(element(t, "3,2"), "6");
    EXPECT_EQ(element(t, "1,2"), "4");
    // Source and target are the same value here, so the result must not overwrite elements still
    // to be read.
    ASSERT_TRUE(m.transpose(m.value));  // in place
    EXPECT_EQ(element(m, "3,1"), "3");

    KSVariable s;  // a key that is no index ends the matrix until it goes
    putkey(s, "1", "a");
    putkey(s, "x", "b");
    putkey(s, "3", "c");
    EXPECT_EQ(extents(s), "");
    KSExecContext ep;
    ep.setstaticcstring("x");
    s.deleteelement(ep, true);
    EXPECT_EQ(extents(s), "1,3");
    // Indices 1 and 3 span three places but fill two, so extents exist while the list is not
    // dense.
    EXPECT_FALSE(s.isdense());
    EXPECT_FALSE(t.transpose(s.value));
    EXPECT_EQ(element(t, "3,2"), "6");

    KSVariable wide;  // (2 x 32769) wraps to 2 in 16 bits: not dense
    putkey(wide, "0,0", "1");
    putkey(wide, "1,32768", "2");
    // The true product is 65538; cut to 16 bits it would equal the two stored elements and pass
    // for a full matrix.
    EXPECT_FALSE(wide.isdense());
    KSVariable padded;  // matrix keys are looked up as "%d": "01" is no index
    putkey(padded, "01", "x");
    EXPECT_EQ(extents(padded), "");
}

TEST(Variable, MatrixMultiply) {
    KSVariable a, b, r;
    matrix(a, {{1, 2}, {3, 4}});
    matrix(b, {{5, 6, 7}, {8, 9, 10}});
    ASSERT_TRUE(r.matrixmultiply(a.value, b.value));
    EXPECT_EQ(extents(r), "1,2\n1,3");
    // The left operand's 3 columns do not match the right one's 2 rows.
    EXPECT_FALSE(r.matrixmultiply(b.value, b.value));  // 2x3 by 2x3
    putkey(a, "2,2", "four");
    EXPECT_FALSE(r.matrixmultiply(a.value, b.value));
    // Still the first product, for example 1*5 + 2*8 = 21 at 1,1, so neither failed call touched
    // r.
    EXPECT_EQ(combined(r, ' ', ':'), "1,1:21 1,2:24 1,3:27 2,1:47 2,2:54 2,3:61");
}

TEST(Variable, Arithmetic) {
    ErrorLists lists;
    struct Case {
        uint32_t op;
        double y;
        const char* result;  // elements a=7, b=-7, combined
    } cases[] = {
        {KS_ARRAY_MULTIPLY, 2, "a=14&b=-14"}, {KS_ARRAY_DIVIDE, 2, "a=3.5&b=-3.5"},
        {KS_ARRAY_DIV, 2, "a=3&b=-3"},        {KS_ARRAY_MOD, 2, "a=1&b=-1"},
        {KS_ARRAY_ADD, 1, "a=8&b=-6"},        {KS_ARRAY_SUBTRACT, 1, "a=6&b=-8"},
    };
    // Element a is numeric text and b a real number, and both take part. Integer division cuts
    // towards zero, so -7 gives -3, and the remainder keeps the sign of the element, -1.
    for (const Case& c : cases) {
        KSVariable v;
        putkey(v, "a", "7");
        putnumber(v, "b", -7);
        KSExecContext ep;
        ep.setnumber(c.y);
        EXPECT_TRUE(v.arithmetic(ep, c.op));
        EXPECT_EQ(combined(v), c.result) << c.op;
    }

    KSVariable v, by;
    putkey(v, "a", "7");
    putkey(v, "b", "1e308");
    putkey(by, "A", "3");
    KSExecContext ep;
    ep.value = by.value;
    // An array operand works key by key: A matches a and gives 7*3 = 21, while b has no partner
    // and stays.
    EXPECT_TRUE(v.arithmetic(ep, KS_ARRAY_MULTIPLY));
    EXPECT_EQ(element(v, "a"), "21");

    struct Failure {
        const char* operand;  // a number, or key=value pairs of an array
        uint32_t op;
        const char* errors;
    } failures[] = {
        {"0", KS_ARRAY_DIVIDE, "153,0,0"},
        {"0", KS_ARRAY_MOD, "153,0,0"},
        {"10", KS_ARRAY_MULTIPLY, "303,0,0"},
        {"a=2&c=2", KS_ARRAY_ADD, ""},  // a key the array lacks
        {"a=2&b=x", KS_ARRAY_ADD, ""},  // no number
    };
    // Each operation applies to the whole array or not at all. Times 10, a alone could become 210,
    // but 1e308 overflows, so a must still read 21 afterwards.
    for (const Failure& f : failures) {
        lists.eerror.clear();
        KSExecContext fp;
        KSVariable operand;
        put(operand, f.operand);
        if (std::string(f.operand).find('=') != std::string::npos) operand.split('&', '=');
        operand.eval(fp);
        EXPECT_FALSE(v.arithmetic(fp, f.op)) << f.operand;
        EXPECT_EQ(KSeerror->getsvalue().str(), f.errors) << f.operand;
        EXPECT_EQ(element(v, "a"), "21") << f.operand;
        EXPECT_EQ(element(v, "b"), "1e308") << f.operand;
    }

    KSVariable hole;
    putkey(hole, "a", "");
    ep.setnumber(1);
    // An empty element does not count as 0; it makes the operation fail.
    EXPECT_FALSE(hole.arithmetic(ep, KS_ARRAY_ADD));
}

// Reverses the bytes of each range and XORs them with the key's first byte.
void testscrambler(char* bytes, uint32_t n, const char* key, bool unscramble) {
    for (uint32_t i = 0; i < n / 2; i++) std::swap(bytes[i], bytes[n - 1 - i]);
    // Every byte gets the same XOR, so a second run undoes both steps and one routine serves for
    // both directions.
    for (uint32_t i = 0; i < n; i++) bytes[i] = char(bytes[i] ^ key[0]);
    (void)unscramble;
}

TEST(Variable, ArrayRecords) {
    KSVariable v;
    put(v, "1,22");
    v.split(',', 0);
    KSExecContext ep;
    ep.setstaticcstring("0.0000");
    ep.setnumberformat();
    ep.setnumber(0.5);
    v.store(ep, KSString("n"), true, false, false);
    std::string out;
    // The record is a 4-byte count, high byte first, then per element a key length that includes
    // the NUL, the key, a 2-byte value length and the value. The number is written as "0.5",
    // whatever the context's format.
    v.savearray(out, nullptr);
    EXPECT_EQ(out, std::string("\0\0\0\3"
                               "\2" "1\0" "\0\1" "1"
                               "\2" "2\0" "\0\2" "22"
                               "\2" "n\0" "\0\3" "0.5",
                               25));
    // Saving writes a number as text but must not turn the element itself into text.
    EXPECT_EQ(v.getarray()->findorcreate("n", false)->value.format(), VF_NUMBER);

    KSVariable back;
    const char* p = out.data();
    size_t left = out.size();
    // loadarray returns 0 on success and moves p and left past what it consumed.
    ASSERT_EQ(back.loadarray(p, left, nullptr, nullptr), 0u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(keys(back), "1\n2\nn");
    EXPECT_EQ(element(back, "n"), "0.5");
    EXPECT_EQ(extents(back), "");  // arrays read note no matrix

    // Damaged records leave the variable as it was.
    std::string corrupt[] = {
        std::string("\0\0\0\1" "\0" "\0\0\0", 8),             // key length 0
        std::string("\0\0\0\1" "\2" "ab" "\0\0", 9),           // no NUL
        std::string("\0\0\0\x40" "\2" "a\0" "\0\0", 9),        // more elements than bytes
        std::string("\x3F\xFF\xFF\xFF" "\2" "a\0" "\0\0", 9),  // a huge count
        std::string("\0\0\0\1" "\2" "a\0" "\xFF\xFF" "x", 10), // value beyond the data
        std::string("\0\0\0\2" "\2" "a\0" "\0\1" "x" "\2" "b", 12),  // ends inside
        std::string("\0\0", 2),
    };
    for (const std::string& c : corrupt) {
        KSVariable kept;
        put(kept, "kept");
        p = c.data();
        left = c.size();
        EXPECT_NE(kept.loadarray(p, left, nullptr, nullptr), 0u);
        EXPECT_EQ(get(kept), "kept");
    }

    // Long keys are cut to 254 bytes; long values switch to 4-byte lengths;
    // a key sets bit 31 and scrambles keys (not their NUL) and values.
    KSVariable big;
    putkey(big, std::string(300, 'k').c_str(), std::string(70000, 'v').c_str());
    // Saving and loading both go through this hook, so it stays set until the record has been read
    // back.
    KSscramblehook = testscrambler;
    out.clear();
    big.savearray(out, "K");
    // The top byte 0xC0 joins bit 31 for the key with bit 30 for the 4-byte lengths, needed as
    // 70000 exceeds 65535. 0xFF is 254 key bytes plus the NUL, the most one length byte can hold.
    EXPECT_EQ(out.substr(0, 5), std::string("\xC0\0\0\1\xFF", 5));
    EXPECT_EQ(out[5], 'k' ^ 'K');
    EXPECT_EQ(out[5 + 254], '\0');
    p = out.data();
    left = out.size();
    ASSERT_EQ(back.loadarray(p, left, "K", nullptr), 0u);
    KSscramblehook = nullptr;
    // The three elements back held before are gone: a load replaces the array instead of adding to
    // it.
    EXPECT_EQ(keys(back), std::string(254, 'k'));
    EXPECT_EQ(element(back, std::string(254, 'k').c_str()), std::string(70000, 'v'));
}

// A record read back saves to the same bytes: elements that share a chain
// of the table keep the order they were read in (a hundred keys in 128
// chains share some).
TEST(Variable, ArrayRecordReadBackSavesTheSameBytes) {
    KSVariable v;
    for (int i = 0; i < 100; i++) putkey(v, ("key" + std::to_string(i)).c_str(), "x");
    std::string first;
    v.savearray(first, nullptr);
    std::string once, twice;
    // The first round reads the original record and the second reads what the first round saved,
    // so the comparison is between two records that both come from a loaded table.
    for (std::string* out : {&once, &twice}) {
        KSVariable back;
        const std::string& in = out == &once ? first : once;
        const char* p = in.data();
        size_t left = in.size();
        ASSERT_EQ(back.loadarray(p, left, nullptr, nullptr), 0u);
        back.savearray(*out, nullptr);
    }
    EXPECT_EQ(twice, once);
}

}  // namespace
