// The permissions of what the station makes. Its files and folders hold
// patient data, so they are its user's alone (files 0600, folders 0700),
// whatever the umask and whatever mode the calling code asks for. A site
// that shares them names a group in port.conf ("files.group = radiology",
// a name or a number): what the station makes then belongs to that group,
// which may read the files (0640) and list the folders (0750). Nobody else
// ever gets a bit.
#pragma once
#include <cstdint>
#include <string>

namespace port {

struct creation_modes {
    // The site's group, or -1: private.
    long group = -1;

    // Bits for a file asked with mode (the run-time form, whose write bit
    // gives the owner's write, or POSIX bits: 0644 works too): the owner
    // reads and writes when asked; a shared group reads when the mode
    // gives the group or others anything.
    unsigned file(int32_t asked) const;
    // Bits for a folder: the owner's three always; a shared group lists it
    // when the mode gives the group or others anything.
    unsigned folder(int32_t asked) const;
};

// The site's modes from port.conf, read on every call; a group this system
// does not know is logged and leaves files private.
creation_modes site_creation_modes();

// open(2) of a local path with POSIX flags: the descriptor, or -1 with
// errno. A file it creates gets modes.file(asked) and the group whatever
// the umask; a file that was there keeps its bits. A new file the group
// could not be given stays the owner's alone, its errno value in
// *unshared (0 otherwise); nothing is logged, so the trace log opens its
// file with it.
int open_local(const std::string& local, int flags, int32_t asked, const creation_modes& modes,
               int* unshared = nullptr);
// The same with the site's modes, read only when the flags create; a new
// file the group could not be given is logged.
int open_local(const std::string& local, int flags, int32_t asked);

// Gives a file this process has just made some other way (mkstemp) the
// bits and group open_local would: 0, or an errno value (logged; the file
// keeps only the owner's bits).
int own_new_file(int fd, int32_t asked, const creation_modes& modes);

// A new file beside target, to be written whole and renamed onto it: the
// name is target's with a random part before the suffix kept (".part" for
// "x.pdf" gives "x.pdf.Ab3dEf.part"), made by mkostemps, so that nothing
// already there (a link planted at a guessable name) is opened. It gets the
// site's bits for asked. The descriptor (close-on-exec), or -1 with errno
// (not logged); EINVAL for a target with a folder "." or "..". The name in
// *temp.
int make_local_temp_beside(const std::string& target, const char* suffix, int32_t asked, std::string* temp);

// Makes a folder and every missing ancestor, each new one with the site's
// folder bits for asked and its group: 0 when the folder is there
// afterwards, else an errno value (ENOTDIR: something else is there).
int make_local_folders(const std::string& local, int32_t asked);

}  // namespace port
