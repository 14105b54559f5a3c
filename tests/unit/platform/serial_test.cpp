// Serial lines: the attributes a settings text gives, and a device opened as
// a driver over a pseudo-terminal, read back from the kernel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "object/globalproperties.h"
#include "object/stream.h"
#include "os/serialrate.h"
#include "platform/platform.h"
#include "../enginefixture.h"
#include "../testtime.h"

namespace {

struct SerialCase {
    const char* settings;
    speed_t speed;     // both directions
    uint32_t rate;     // left for the kernel's rate interface
    tcflag_t parity;   // PARENB and PARODD
    tcflag_t size;     // CSIZE
    bool twostops;     // CSTOPB, from a device that had two
};

TEST(SerialSettings, ItemsChangeTheRawEightBitLine) {
    const tcflag_t none = 0, even = PARENB, odd = PARENB | PARODD;
    const SerialCase cases[] = {
        {"", B9600, 0, none, CS8, true},
        {"baud=9600 parity=N data=8 stop=1", B9600, 0, none, CS8, false},
        // The stop bits stay as the device had them.
        {"baud=19200 parity=E", B19200, 0, even, CS8, true},
        {"parity=odd data=7 stop=2", B9600, 0, odd, CS7, true},
        {"PARITY=e DATA=6", B9600, 0, even, CS6, true},
        // Names by prefix, ignoring case; an empty name is baud.
        {"B=4800 stop=1.5", B4800, 0, none, CS8, false},
        {"BAUD=115200", B115200, 0, none, CS8, true},
        {"ba=230400 p=o", B230400, 0, odd, CS8, true},
        {"=1200", B1200, 0, none, CS8, true},
        {"baud=3600", B4800, 0, none, CS8, true},
        // No constant: the kernel's rate interface sets these.
        {"baud=28800", B0, 28800, none, CS8, true},
        {"baud=16600", B0, 16600, none, CS8, true},
        {"baud=57600 baud=7200", B0, 7200, none, CS8, true},
        {"baud=14400 baud=300", B300, 0, none, CS8, true},
        // Rates not in the list, and values that are no rate: speed 0.
        {"baud=12345", B0, 0, none, CS8, true},
        {"baud=115200000", B0, 0, none, CS8, true},
        {"baud=fast", B0, 0, none, CS8, true},
        {"baud=9600x", B0, 0, none, CS8, true},
        {"baud=99999999999999999999999", B0, 0, none, CS8, true},
        // Nothing changes for an item without "=", a name that is a prefix
        // of none, or a value the item does not know.
        {"baud parity E speed=300 stopbits=2 datas=7", B9600, 0, none, CS8, true},
        {"parity=X data=5 stop=3 stop=", B9600, 0, none, CS8, true},
        // Two blanks make an empty item, which sets nothing.
        {"baud=2400  data=7", B2400, 0, none, CS7, true},
    };
    for (const SerialCase& c : cases) {
        SCOPED_TRACE(c.settings);
        struct termios t;
        std::memset(&t, 0, sizeof t);
        // A device in its cooked state: echo, line editing, two stop bits,
        // odd parity, seven bits, no receiver.
        t.c_iflag = ICRNL | IXON;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | HUPCL;
        uint32_t rate = KSPlatform::serialattributes(c.settings, t);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twostops);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

class SerialDevice : public EngineTest {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        saved = KSserialcontrol;
    }
    void TearDown() override {
        KSserialcontrol = saved;
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    char name[256] = "";
    std::string saved;
};

TEST_F(SerialDevice, OpensRawWithItsSettingsAndPassesBytesBothWays) {
    // The pseudo-terminal driver forces 8 bits without parity whatever it
    // is given, but keeps the odd-parity bit: even parity shows as that bit
    // cleared on a line that had it.
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_cflag |= PARODD;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    KSserialcontrol = "baud=19200 parity=E";
    KSStream* s = KSStream::opendevice(name, "r+b");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & PARODD, 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), tcflag_t(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    // Out to the other end as written, without a return added.
    ASSERT_EQ(s->write("ab\n", 1, 3), IO_NORMAL);
    ASSERT_EQ(s->flush(), IO_NORMAL);
    char got[8] = "";
    pollfd p = {master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, int(wmtest::deadline(30) * 1000)), 1);
    ASSERT_EQ(::read(master, got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "ab\n");
    // In from the other end byte by byte, nothing echoed back, no line
    // needed.
    ASSERT_EQ(::write(master, "xy", 2), 2);
    std::string in;
    wmtest::eventually([&] {
        char c;
        uint32_t n = 1;
        if (s->read(&c, 1, n) == IO_NORMAL && n == 1) in += c;
        return in.size() >= 2;
    });
    EXPECT_EQ(in, "xy");
    p = {master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    KSStream::close(s);
}

TEST_F(SerialDevice, RatesWithoutAConstantGoThroughTheKernelsRateInterface) {
    KSserialcontrol = "baud=28800 stop=2";
    KSStream* s = KSStream::opendevice(name, "r+b");
    ASSERT_NE(s, nullptr);
    uint32_t in = 0, out = 0;
    ASSERT_TRUE(ksgetserialrate(slave, in, out));
    EXPECT_EQ(in, 28800u);
    EXPECT_EQ(out, 28800u);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    KSStream::close(s);

    // A device that is no terminal opens as it is.
    KSStream* null = KSStream::opendevice("/dev/null", "r+b");
    EXPECT_NE(null, nullptr);
    KSStream::close(null);
}

}  // namespace
