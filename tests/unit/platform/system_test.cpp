// The readers behind driverNames, drives and dnsServers, over fixture trees
// and files: the serial-port class folder, the mount table and the resolver
// file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder. The readers take their paths as arguments, so the
// tests can point them at this tree instead of the machine's real folders.
class SystemReaders : public EngineTest {
protected:
    void SetUp() override {
        // A local array and not a string literal, because mkdtemp overwrites the X's in place.
        char pattern[] = "/tmp/wmsystemXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name) << text;
    }
    // A tty class entry: a folder, with a device link when it has a device,
    // and a type attribute when one is given.
    void tty(const std::string& name, bool device, const char* type = nullptr) {
        fs::create_directories(dir + "/tty/" + name);
        // Nothing is created under devices, so the link dangles. ttyUSB0 must still be listed, so
        // a reader that followed the link to its target would fail here.
        if (device) fs::create_directory_symlink("../../devices/" + name, dir + "/tty/" + name + "/device");
        if (type) write("tty/" + name + "/type", type);
    }
    std::string result() {
        KSExecContext c;
        KSresultvar->eval(c);
        return c.getstring();
    }

    std::string dir;
};

// ttyS0 drops out for its type of 0, tty0 and ttyS3 for want of a device link. The rest come out
// in name order, although ttyUSB0 was created first, with no line feed after the last.
TEST_F(SystemReaders, SerialPortsAreTheTtysWithADeviceAndNoEmptySlots) {
    tty("ttyUSB0", true);
    tty("ttyS0", true, "0\n");
    tty("ttyS1", true, "4\n");
    tty("ttyS2", true);  // no type to read: listed
    tty("tty0", false);
    tty("ttyS3", false, "4\n");
    KSExecContext ep;
    ASSERT_TRUE(KSPlatform::listserialportsin(ep, (dir + "/tty").c_str()));
    EXPECT_EQ(ep.getstring(),
              "/dev/ttyS1,/dev/ttyS1,/dev/ttyS1\n/dev/ttyS2,/dev/ttyS2,/dev/ttyS2\n"
              "/dev/ttyUSB0,/dev/ttyUSB0,/dev/ttyUSB0");
}

TEST_F(SystemReaders, SerialPortsOfAnEmptyOrMissingFolder) {
    fs::create_directories(dir + "/tty");
    KSExecContext ep;
    // The old text shows that the call itself empties the context, even when it finds no ports.
    ep.copysvalue(KSString("old"));
    ASSERT_TRUE(KSPlatform::listserialportsin(ep, (dir + "/tty").c_str()));
    EXPECT_EQ(ep.getstring(), "");
    EXPECT_FALSE(KSPlatform::listserialportsin(ep, (dir + "/none").c_str()));
    EXPECT_EQ(ep.getstring(), "");
    EXPECT_EQ(result(), "error 2");
}

TEST_F(SystemReaders, VolumesAreRootThenTheMountPointsOfDevices) {
    write("mounts",
          "proc /proc proc rw 0 0\n"
          "/dev/sda1 / ext4 rw 0 0\n"
          "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
          "tmpfs /tmp tmpfs rw 0 0\n"
          "/dev/sda2 /home ext4 rw 0 0\n"
          "/dev/sda2 /home ext4 rw 0 0\n"
          "/dev/broken\n");
    // Root leads although the table opens with proc, and its own line adds no second entry. The
    // octal \040 turns back into a blank, the repeated /home is listed once, and the line without
    // a mount point is skipped.
    EXPECT_EQ(KSPlatform::volumesfrom((dir + "/mounts").c_str()), "/\n/media/usb stick\n/home");
    EXPECT_EQ(KSPlatform::volumesfrom((dir + "/none").c_str()), "/");
}

TEST_F(SystemReaders, NameServersAreTheSecondWordsOfNameserverLines) {
    write("resolv.conf",
          "# nameserver 9.9.9.9\n"
          "search example.org\n"
          "nameserver 10.0.0.1\n"
          "  nameserver\t10.0.0.2  # second\n"
          "nameserver\n"
          "nameservers 10.0.0.3\n"
          "nameserver ::1");
    // Leading blanks, a tab as separator, a trailing comment and a last line without a line feed
    // are all accepted. A bare nameserver gives no empty entry, and nameservers counts as a
    // different word.
    EXPECT_EQ(KSPlatform::nameserversfrom((dir + "/resolv.conf").c_str()), "10.0.0.1\n10.0.0.2\n::1");
    EXPECT_EQ(KSPlatform::nameserversfrom((dir + "/none").c_str()), "");
}

}  // namespace
