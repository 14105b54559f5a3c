// What the machine is: its serial ports, model, processor, system version
// and name servers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

// The first line of a small file, without trailing blanks; empty when it
// cannot be read.
std::string firstline(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return std::string();
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// A 16550-style port slot (ttyS<n>) whose type attribute reads 0 has no
// hardware behind it: the kernel makes the slots whether or not ports
// exist, and opening one fails.
bool emptyportslot(const std::string& folder, const std::string& name) {
    if (name.compare(0, 4, "ttyS") != 0) return false;
    std::string type = firstline(folder + "/" + name + "/type");
    return type == "0";
}

}  // namespace

bool KSPlatform::listserialports(KSExecContext& ep) { return listserialportsin(ep, "/sys/class/tty"); }

bool KSPlatform::listserialportsin(KSExecContext& ep, const char* classfolder) {
    DIR* d = opendir(classfolder);
    if (!d) {
        int error = errno;
        ep.clear();
        if (KSresultvar) KSresultvar->copytext(KSString(("error " + std::to_string(error)).c_str()));
        return false;
    }
    std::vector<std::string> names;
    int folder = dirfd(d);
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Terminals without a device (virtual consoles, pseudo-terminals)
        // are no serial ports.
        struct stat st;
        if (fstatat(folder, (name + "/device").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (emptyportslot(classfolder, name)) continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        // The dial-in and call-out devices of other systems are one here.
        std::string path = "/dev/" + name;
        if (!out.empty()) out += '\n';
        out += path + "," + path + "," + path;
    }
    ep.copysvalue(KSString(out));
    return true;
}

void KSPlatform::getmachine(KSExecContext& ep) {
    std::string model = firstline("/sys/devices/virtual/dmi/id/product_name");
    ep.copysvalue(KSString(model.empty() ? std::string("unknown") : model));
}

void KSPlatform::getprocessor(KSExecContext& ep) {
    utsname u;
    if (uname(&u) != 0) {
        ep.clear();
        return;
    }
    std::string machine = u.machine;
    bool x86 = machine == "x86_64" || (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0);
    ep.copysvalue(KSString(x86 ? std::string("x86") : machine));
}

void KSPlatform::getsystemversion(KSExecContext& ep) {
    utsname u;
    if (uname(&u) != 0) {
        ep.clear();
        return;
    }
    // The release starts with major.minor.patch (and may carry more after
    // them); missing numbers count as 0.
    const char* p = u.release;
    std::string version;
    for (int i = 0; i < 3; i++) {
        std::string number;
        while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++;
        if (i) version += '.';
        version += number.empty() ? "0" : number;
        if (number.empty() || *p != '.') {
            for (int j = i + 1; j < 3; j++) version += ".0";
            break;
        }
        p++;
    }
    ep.copysvalue(KSString(version));
}

void KSPlatform::getdnsservers(KSExecContext& ep) { ep.copysvalue(KSString(nameserversfrom("/etc/resolv.conf"))); }

std::string KSPlatform::nameserversfrom(const char* resolvfile) {
    std::ifstream in(resolvfile);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first) || first != "nameserver" || !(words >> second)) continue;
        if (!out.empty()) out += '\n';
        out += second;
    }
    return out;
}
