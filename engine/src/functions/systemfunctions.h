// Functions over the running engine and its host: what kind of application
// and system this is, memory, child processes and sockets, host names and
// addresses, name servers, cipher names, the shell, and the URL cache and
// status that a script library keeps. Lists are one item a line.
#pragma once

#include <cstdint>

#include "encodingfunctions.h"
#include "function.h"

// The functions without parameters: alternateLanguages, cachedURLs,
// cipherNames, dnsServers, environment, heapSpace, hostName, machine,
// openProcesses, openProcessIDs, openSockets, platform, processID,
// processor, sysError and systemVersion.
class KSSystemState : public KSFunction {
public:
    explicit KSSystemState(int32_t id) : id(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
};

// "true" unless the byte count is more than the memory available.
class KSHasMemory : public KSOneTextFunction {
public:
    KSHasMemory() : KSOneTextFunction(PE_HAS_MEMORY, EE_HAS_MEMORY) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// hostAddress and peerAddress: an end of the named socket, or "not an open
// socket".
class KSHostAddress : public KSOneTextFunction {
public:
    KSHostAddress() : KSOneTextFunction(PE_HOST_ADDRESS, EE_HOST_ADDRESS) {}
    KSExecStatus eval(KSExecContext& ep) override;

protected:
    KSHostAddress(uint16_t parseerror, uint16_t evalerror, bool peer)
        : KSOneTextFunction(parseerror, evalerror), peer(peer) {}

private:
    bool peer = false;
};

class KSPeerAddress : public KSHostAddress {
public:
    KSPeerAddress() : KSHostAddress(PE_PEER_ADDRESS, EE_PEER_ADDRESS, true) {}
};

// The name of an address, and the addresses of a name; empty with "invalid
// host address" in the result when there is none.
class KSHostAddressToName : public KSOneTextFunction {
public:
    KSHostAddressToName() : KSOneTextFunction(PE_HOST_ADDRESS_TO_NAME, EE_HOST_ADDRESS_TO_NAME) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSHostNameToAddress : public KSOneTextFunction {
public:
    KSHostNameToAddress() : KSOneTextFunction(PE_HOST_NAME_TO_ADDRESS, EE_HOST_NAME_TO_ADDRESS) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// The command itself: there is no media control interface here. "the
// mciSendString" reads no parameter and is empty.
class KSMciSendString : public KSOneTextFunction {
public:
    KSMciSendString() : KSOneTextFunction(PE_MCI_SEND_STRING, EE_MCI_SEND_STRING) {}
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
};

// The output of a shell command, its exit status in the result.
class KSShell : public KSOneTextFunction {
public:
    KSShell() : KSOneTextFunction(PE_SHELL, EE_SHELL) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// What the scripts answer to "getURLStatus" with the URL.
class KSUrlStatus : public KSOneTextFunction {
public:
    KSUrlStatus() : KSOneTextFunction(PE_URL_STATUS, EE_URL_STATUS) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// The classes of this file by function id; null for any other id.
KSExpression* ksnewsystemfunction(int32_t id);
