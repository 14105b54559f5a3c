// Serial devices: the line settings of a device the open command opens as
// a driver. The device becomes a raw 8-bit line with the receiver on and
// the modem lines ignored, at 9600 baud, and then each item of the
// serialControlString ("baud=19200 parity=E data=8 stop=1") changes what it
// names.
#include <termios.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "object/globalproperties.h"
#include "os/serialrate.h"
#include "platform/platform.h"


namespace {

// The rates the baud item selects, with their speed constants; 0 where the
// kernel's rate interface sets the rate itself.
struct SerialSpeed {
    uint32_t rate;
    speed_t speed;
};

constexpr SerialSpeed kSpeeds[] = {
    {230400, B230400}, {115200, B115200}, {57600, B57600}, {38400, B38400}, {28800, 0}, {19200, B19200},
    {16600, 0},        {14400, 0},        {9600, B9600},   {7200, 0},       {4800, B4800}, {3600, B4800},
    {2400, B2400},     {1800, B1800},     {1200, B1200},   {600, B600},     {300, B300},
};

// The item names in the order a prefix selects them.
enum SerialItem { ITEM_BAUD, ITEM_PARITY, ITEM_DATA, ITEM_STOP, ITEM_NONE };
constexpr const char* kItemNames[] = {"baud", "parity", "data", "stop"};

SerialItem itemnamed(std::string_view name) {
    for (int i = 0; i < ITEM_NONE; i++) {
        std::string_view full = kItemNames[i];
        if (name.size() > full.size()) continue;
        bool prefix = true;
        for (size_t k = 0; k < name.size() && prefix; k++)
            prefix = std::tolower(static_cast<unsigned char>(name[k])) == full[k];
        if (prefix) return SerialItem(i);
    }
    return ITEM_NONE;
}

// The leading decimal digits of a value (0 when there are none), saturated
// so that a long run of digits cannot overflow.
uint32_t leadingnumber(std::string_view value) {
    uint64_t n = 0;
    for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + uint64_t(c - '0');
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return uint32_t(n);
}

}  // namespace

void KSPlatform::setserialsettings(std::string_view item, struct termios& t, uint32_t& rate) {
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view value = item.substr(equals + 1);
    switch (itemnamed(item.substr(0, equals))) {
    case ITEM_BAUD: {
        uint32_t asked = leadingnumber(value);
        // A value that is more than digits ("9600x") is no rate.
        bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
        speed_t speed = B0;
        rate = 0;
        for (const SerialSpeed& s : kSpeeds)
            if (digits && s.rate == asked) {
                // A rate without a constant stays speed 0 here; the
                // kernel's rate interface sets it once the device is set.
                if (s.speed == 0) rate = asked;
                else speed = s.speed;
                break;
            }
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return;
    }
    case ITEM_PARITY:
        switch (value.empty() ? '\0' : std::toupper(static_cast<unsigned char>(value[0]))) {
        case 'N': t.c_cflag &= ~tcflag_t(PARENB | PARODD); break;
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'E':
            t.c_cflag |= PARENB;
            t.c_cflag &= ~tcflag_t(PARODD);
            break;
        default: break;
        }
        return;
    case ITEM_DATA: {
        tcflag_t size;
        if (value == "6") size = CS6;
        else if (value == "7") size = CS7;
        else if (value == "8") size = CS8;
        else return;
        t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | size;
        return;
    }
    case ITEM_STOP: {
        // The integer part counts: 1.5 is one stop bit.
        uint32_t bits = leadingnumber(value);
        if (bits == 1) t.c_cflag &= ~tcflag_t(CSTOPB);
        else if (bits == 2) t.c_cflag |= CSTOPB;
        return;
    }
    default: return;
    }
}

uint32_t KSPlatform::serialattributes(std::string_view settings, struct termios& t) {
    // Raw bytes both ways: no echo back to the device, no line editing, no
    // translation of returns and line feeds, no signals from the line.
    cfmakeraw(&t);
    // Eight data bits with the receiver on and the modem lines ignored; the
    // stop bits stay as the device had them.
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE | PARENB | PARODD)) | CS8 | CREAD | CLOCAL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    uint32_t rate = 0;
    size_t start = 0;
    while (start <= settings.size()) {
        size_t end = settings.find(' ', start);
        if (end == std::string_view::npos) end = settings.size();
        std::string_view item = settings.substr(start, end - start);
        // Two blanks in a row make an empty item, which sets nothing.
        if (!item.empty()) setserialsettings(item, t, rate);
        start = end + 1;
    }
    return rate;
}

bool KSPlatform::setupserial(int fd) {
    struct termios t;
    // Not a terminal (the null device, a pipe): nothing to set.
    if (tcgetattr(fd, &t) != 0) return false;
    uint32_t rate = serialattributes(KSserialcontrol, t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    return rate == 0 || kssetserialrate(fd, rate);
}
