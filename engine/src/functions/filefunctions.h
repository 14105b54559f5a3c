// Functions over the file system: the entries of the current folder, disk
// space, volumes and serial drivers, special folders, aliases, temporary
// names, the files the engine has open, resource forks, and the registry
// functions that other systems have and this one answers "not supported".
//
// Most of them refuse to run while file access is disabled, before any
// parameter is evaluated; the platform does the work and reports what went
// wrong as a text in the result, not as an error.
#pragma once

#include <cstdint>

#include "encodingfunctions.h"
#include "function.h"

// The functions without parameters: directories (folders), files,
// diskSpace, tempName and openFiles.
class KSFileState : public KSFunction {
public:
    explicit KSFileState(int32_t id) : id(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
};

// driverNames and drives: an optional parameter that is evaluated and not
// used ("the drives" reads none).
class KSDeviceList : public KSFunction {
public:
    explicit KSDeviceList(bool serial) : serial(serial) {}
    ~KSDeviceList() override { delete source; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
    bool serial;
};

// The end of a link's chain, or empty with "file not found" or "can't get
// alias" in the result.
class KSAliasReference : public KSOneTextFunction {
public:
    KSAliasReference() : KSOneTextFunction(PE_ALIAS_REFERENCE, EE_ALIAS_REFERENCE) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// longFilePath and shortFilePath: the path as given (this system has no
// short names).
class KSLongFilePath : public KSOneTextFunction {
public:
    KSLongFilePath() : KSOneTextFunction(PE_LONG_FILE_PATH, EE_LONG_FILE_PATH) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSShortFilePath : public KSOneTextFunction {
public:
    KSShortFilePath() : KSOneTextFunction(PE_SHORT_FILE_PATH, EE_SHORT_FILE_PATH) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// The path of a folder by name or four-character type.
class KSSpecialFolderPath : public KSOneTextFunction {
public:
    KSSpecialFolderPath() : KSOneTextFunction(PE_SPECIAL_FOLDER_PATH, EE_SPECIAL_FOLDER_PATH) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// copyResource, deleteResource, getResource, getResources and setResource:
// the parameters of the function's form, all evaluated in order.
class KSResourceFunction : public KSFunction {
public:
    explicit KSResourceFunction(int32_t id) : id(id) {}
    ~KSResourceFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
    KSExpression* params[6] = {};
};

// queryRegistry(key [, type variable]), setRegistry(key, value [, type]) and
// deleteRegistry(key): "not supported" in the result; the value is empty
// for a query and "false" for the others.
class KSRegistryFunction : public KSFunction {
public:
    explicit KSRegistryFunction(int32_t id) : id(id) {}
    ~KSRegistryFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    int32_t id;
    KSExpression* params[3] = {};
};

// The classes of this file by function id; null for any other id.
KSExpression* ksnewfilefunction(int32_t id);
