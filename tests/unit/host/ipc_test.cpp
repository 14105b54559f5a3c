// The frames of events between programs, read from bytes a peer chose, and
// the socket folder's rules.
#include "host/ipc.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Four bytes, most significant first, made by hand so that a case can state a length its data does
// not have.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

}  // namespace

TEST(HostIPC, EventsGoThroughAFrameUnchanged) {
    KSHostAEvent e;
    e.eventclass = kshostfourcc("misc");
    e.eventid = kshostfourcc("eval");
    e.returnid = -5;
    e.put(kshostfourcc("----"), kshostfourcc("TEXT"), "6*7");
    e.put(kshostfourcc("list"), kshostfourcc("list"), kshostaelistencode({{kshostfourcc("fss "), "/tmp/a b"}}));
    // The explicit 3 keeps the zero byte, at which a plain literal would end. Two parameters
    // remain after this third put.
    e.put(kshostfourcc("----"), kshostfourcc("TEXT"), std::string("a\0b", 3));  // replaces the first
    std::string frame = kshostaeencode(e);
    // The length in front does not count its own four bytes, and the decoder below is given only
    // what follows them.
    ASSERT_EQ(frame.substr(0, 4), be32(uint32_t(frame.size() - 4)));
    KSHostAEvent back;
    ASSERT_TRUE(kshostaedecode(frame.data() + 4, frame.size() - 4, back));
    EXPECT_EQ(kshostfourcctext(back.eventclass), "misc");
    EXPECT_EQ(kshostfourcctext(back.eventid), "eval");
    EXPECT_EQ(back.returnid, -5);
    ASSERT_EQ(back.params.size(), 2u);
    ASSERT_NE(back.find(kshostfourcc("----")), nullptr);
    EXPECT_EQ(back.find(kshostfourcc("----"))->data, std::string("a\0b", 3));
    std::vector<KSHostAEDesc> items;
    ASSERT_TRUE(kshostaelistdecode(back.find(kshostfourcc("list"))->data, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, "/tmp/a b");
    EXPECT_EQ(back.find(kshostfourcc("none")), nullptr);
}

TEST(HostIPC, RecordsThatOverrunTheirFrameAreRefused) {
    // Twelve bytes fill the fixed part: class, id and a return id whose value does not matter
    // here. In the last case the data starts at byte 24 of 27; 24 + 0xFFFFFFFF wraps to 23 in 32
    // bits, so a bounds check made with such a sum would let it through.
    std::string head = "miscevalxxxx";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"shorter than class, id and return id", "miscev"},
        {"a parameter head cut short", head + "----TEXT"},
        {"data longer than the frame", head + "----TEXT" + be32(4) + "abc"},
        {"a length near 4 GB", head + "----TEXT" + be32(0xFFFFFFFF) + "abc"},
    };
    for (const auto& c : cases) {
        KSHostAEvent e;
        EXPECT_FALSE(kshostaedecode(c.body.data(), c.body.size(), e)) << c.what;
    }
    std::vector<KSHostAEDesc> items;
    EXPECT_FALSE(kshostaelistdecode("fss " + be32(9) + "abc", items)) << "a list item past its end";
    EXPECT_FALSE(kshostaelistdecode("fss", items)) << "a list item head cut short";
    // No bytes at all are an empty list, not a failure.
    EXPECT_TRUE(kshostaelistdecode("", items));
    EXPECT_TRUE(items.empty());
}

TEST(HostIPC, AConnectionClosesOnAnOversizedOrMalformedFrame) {
    // The half frame is the length's four bytes and five of the body. The oversized length is
    // refused with no body sent, so the reader must not wait for one. The body of 3 is complete,
    // but short of the twelve fixed bytes.
    const struct {
        const char* what;
        std::string bytes;
        bool alive;
        size_t events;
    } cases[] = {
        {"two frames in one write", kshostaeencode({}) + kshostaeencode({}), true, 2},
        {"half a frame waits", kshostaeencode({}).substr(0, 9), true, 0},
        {"a length above the limit", be32(KSHOST_IPC_MAXFRAME + 1), false, 0},
        {"a body too short", be32(3) + "abc", false, 0},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        KSHostIPCConnection link(fds[0]);
        std::vector<KSHostAEvent> events;
        // A pipe with its writer open reads as "nothing more yet" only when
        // non-blocking.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        EXPECT_EQ(link.readsome(events), c.alive) << c.what;
        EXPECT_EQ(events.size(), c.events) << c.what;
        // Closed only after the read: without a writer the pipe would report its end, and the rows
        // that stay alive would look like a peer that left.
        close(fds[1]);
    }
}

TEST(HostIPC, TheSocketFolderMustBeTheUsersOwnAndClosed) {
    // An array, since mkdtemp writes the name it chose over the X's.
    char base[] = "/tmp/ipcfolderXXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string dir = base;
    std::string why;
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", dir.c_str(), 1), 0);
    std::string folder = kshostipcfolder(why);
    EXPECT_EQ(folder, dir + "/wintermoot") << why;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(kshostipcfolder(why).empty());
    EXPECT_EQ(why, "socket folder is open to others");
    rmdir(folder.c_str());
    // The link leads to a folder of the user's own with mode 0700, so following it would find
    // nothing to refuse; the link itself has to be examined.
    ASSERT_EQ(symlink(dir.c_str(), folder.c_str()), 0);
    EXPECT_TRUE(kshostipcfolder(why).empty()) << "a link is no folder of the user's";
    unlink(folder.c_str());
    rmdir(dir.c_str());
    unsetenv("XDG_RUNTIME_DIR");
}
