/*
 * Sets or reads a terminal's rate through the kernel's settings record; setting reads the record
 * first, so its other fields go back unchanged.
 */
#include "serialrate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool kssetserialrate(int fd, uint32_t rate) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    // The rate itself in both directions instead of a speed constant.
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the rates from c_ispeed and c_ospeed.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool ksgetserialrate(int fd, uint32_t& input, uint32_t& output) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    input = t.c_ispeed;
    output = t.c_ospeed;
    return true;
}
