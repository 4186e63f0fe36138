/*
 * inspector_fuzz.cpp --
 *
 *	libFuzzer target for the two archive tools that read outside bytes:
 *	archive_info and archive_encipher, over an arbitrary file. The first
 *	byte chooses how the file is made: the bytes as they are, or the
 *	bytes followed by a trailer of the inline or the directory layout
 *	whose directory offset the next two bytes give (so that the record
 *	walk is reached). Besides not crashing, each run checks what the
 *	commands promise:
 *	- archive_info completes with 0 or 1;
 *	- archive_encipher either fails and leaves the file byte for byte
 *	  as it was, or succeeds with the file's size unchanged; a second
 *	  run after a success then changes nothing but the label.
 */

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "constants.h"
#include "tests/fuzz/fuzz_util.h"
#include "tools/tools.h"

namespace {

Tcl_Interp *interp;
Tcl_Obj *path;

void
Fail(const char *what)
{
    std::fprintf(stderr, "inspector_fuzz: %s (%s)\n", what,
	    Tcl_GetStringResult(interp));
    std::abort();
}

void
WriteFile(const std::string &bytes)
{
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, path, "w", 0644);
    if (chan == nullptr) {
	Fail("cannot write the scratch file");
    }
    Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    Tcl_Write(chan, bytes.data(), (int) bytes.size());
    Tcl_Close(nullptr, chan);
}

std::string
ReadFile()
{
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, path, "r", 0);
    if (chan == nullptr) {
	Fail("cannot read the scratch file");
    }
    Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    std::string bytes;
    char buf[65536];
    int n;
    while ((n = Tcl_Read(chan, buf, sizeof(buf))) > 0) {
	bytes.append(buf, (std::size_t) n);
    }
    Tcl_Close(nullptr, chan);
    return bytes;
}

int
Run(const char *command, const char *a, const char *b)
{
    Tcl_Obj *objv[4];
    objv[0] = Tcl_NewStringObj(command, -1);
    objv[1] = path;
    objv[2] = Tcl_NewStringObj(a, -1);
    objv[3] = Tcl_NewStringObj(b, -1);
    for (Tcl_Obj *o : objv) {
	Tcl_IncrRefCount(o);
    }
    int objc = b != nullptr ? 4 : 3;
    int code = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objv) {
	Tcl_DecrRefCount(o);
    }
    return code;
}

/* The input as a file: raw, or followed by a synthesised trailer. */
std::string
MakeFile(const uint8_t *data, std::size_t size)
{
    if (size < 3 || data[0] % 3 == 0) {
	return std::string((const char *) data, size);
    }
    std::string file((const char *) data + 3, size - 3);
    char trailer[ARCHIVE_TRAILER_SIZE] = {};
    std::memcpy(trailer, ARCHIVE_MAGIC, ARCHIVE_MAGIC_LEN);
    std::memcpy(trailer + 4, data[0] % 3 == 1 ? ARCHIVE_VERSION_INLINE
	    : ARCHIVE_VERSION_DIRECTORY, 2);
    unsigned offset = ((unsigned) data[1] << 8 | data[2]) % (file.size() + 1);
    std::snprintf(trailer + 6, 76, "%u", offset);
    file.append(trailer, sizeof(trailer));
    return file;
}

}

extern "C" int
LLVMFuzzerInitialize(int *, char ***argv)
{
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    ArchiveToolsPkgInit(interp);
    path = Tcl_NewStringObj(FuzzScratchPath(interp, "inspector-fuzz").c_str(),
	    -1);
    Tcl_IncrRefCount(path);
    std::atexit([] { Tcl_FSDeleteFile(path); });
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::string file = MakeFile(data, size);
    WriteFile(file);

    Tcl_UnsetVar(interp, "info", TCL_GLOBAL_ONLY);
    if (Run(CMD_ARCHIVE_INFO, "info", nullptr) != TCL_OK) {
	Fail("archive_info failed on a readable file");
    }
    std::string result = Tcl_GetStringResult(interp);
    if (result != "0" && result != "1") {
	Fail("archive_info gave neither 0 nor 1");
    }

    if (Run(CMD_ARCHIVE_ENCIPHER, "key", "label") != TCL_OK) {
	if (ReadFile() != file) {
	    Fail("a refused archive was changed");
	}
	return 0;
    }
    std::string once = ReadFile();
    if (once.size() != file.size()) {
	Fail("encipherment changed the file's size");
    }
    if (Run(CMD_ARCHIVE_ENCIPHER, "other", "second") != TCL_OK) {
	Fail("a second encipherment failed");
    }
    std::string twice = ReadFile();
    std::size_t label = once.size() - ARCHIVE_TRAILER_SIZE + 82;
    once.replace(label, 64, std::string("second").append(58, '\0'));
    if (twice != once) {
	Fail("a second encipherment changed more than the label");
    }
    return 0;
}
