/*
 * Windows-style module calls are carried out on top of dlopen, dlsym and the dynamic loader's own
 * object list. Each module has one module_record, owned by the handle table, while the shared
 * module_state maps real paths and built-in names to handle ids under a single lock. LoadLibrary
 * and GetModuleHandle try the built-in modules first, then a library file or an already loaded
 * object. LoadLibrary calls are counted in the record, and FreeLibrary takes the record out of the
 * table when the count runs out. The library itself closes in the record's destructor, so a thread
 * still using the record keeps it loaded.
 */
#include "port/sys/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {
namespace {

using win::FARPROC;

// The modules port/ provides itself, present whether or not anything is
// registered in them yet.
const char* const k_builtin_modules[] = {"USER32"};

// A module as the handle table owns it. Whoever gets it through handle_get shares ownership, and
// dl is closed only when the last owner lets go.
struct module_record {
    std::string path;  // real path; a built-in module's name
    void* dl = nullptr;
    uint32_t id = 0;
    // Loads not yet matched by FreeLibrary. It is only counted for records that are not pinned,
    // and a record made by a look-up starts at 0 until LoadLibrary adds its own load.
    int loads = 0;
    // The program, libraries linked at build time and built-in modules are
    // never unloaded.
    bool pinned = false;
    bool builtin = false;
    std::map<std::string, FARPROC> exports;
    // Export names GetProcAddress reports as missing although they may be registered; filled by
    // fail_builtin_lookup_for_test.
    std::set<std::string> failing;
    ~module_record() {
        if (dl) dlclose(dl);
    }
};

// The maps hold handle ids, not records, so an entry does not keep a library loaded. Hold the lock
// for every access to the fields, and also for a built-in record's exports and failing sets.
struct module_state {
    std::mutex lock;
    // Keyed by real path, so two links to one file share one record.
    std::map<std::string, uint32_t> by_path;
    std::map<std::string, uint32_t> builtins;  // upper-case name
    // A multiset because two threads may be loading the same path at once, and each must take back
    // only its own entry.
    std::multiset<std::string> loading;        // paths inside LoadLibrary's dlopen
    // 0 until the first look-up of the program makes its record.
    uint32_t program = 0;
};

module_state& state() {
    // Allocated once and not deleted, so a call made from a static destructor at exit still finds
    // the maps and the lock.
    static module_state* s = new module_state;
    return *s;
}

// Changes ASCII letters only, so the keys of the built-in modules do not depend on the locale.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The length test comes first; without it the subtraction would wrap for a name shorter than the
// tail.
bool ends_with_nocase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// "User32.DLL" gives "User32"; a name without the suffix comes back unchanged.
std::string strip_dll(const char* name) {
    std::string s(name);
    if (ends_with_nocase(s, ".dll")) s.resize(s.size() - 4);
    return s;
}

// Resolves links and ".." so that one file has one spelling as a key. A path that cannot be
// resolved is returned as it came.
std::string real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return path;
    return buffer;
}

// Resolved once per process, on the first call, and kept.
std::string program_path() {
    static const std::string path = real_path("/proc/self/exe");
    return path;
}

// "/a/b" gives "/a", "/a" gives "/" and a name without a slash gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Either kind of slash counts, and so does a drive prefix alone: "C:x" has a folder although it
// has no slash.
bool has_folder(const std::string& name) {
    return name.find_first_of("/\\") != std::string::npos || (name.size() >= 2 && name[1] == ':');
}

// The file the name rule gives, or empty.
std::string find_module_file(const char* name) {
    std::string base = strip_dll(name);
    std::string folder = folder_of(program_path());
    // A name with a folder is mapped as a whole and split afterwards. "C:\x\y.dll" becomes base
    // "C:\x\y", then <root>/c/x/y, which is searched as folder <root>/c/x with base "y".
    if (has_folder(base)) {
        std::string mapped = port::map_path(base.c_str());
        size_t slash = mapped.rfind('/');
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : mapped.substr(0, slash));
        base = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
    }
    // Only an absolute folder is searched, which keeps the current folder out of the look-up.
    if (base.empty() || folder.empty() || folder[0] != '/') return std::string();
    const std::string found = find_module_in_folder(folder, base.c_str());
    return found.empty() ? found : real_path(found);
}

// What the loader's list says about a match: its real path, and whether it is the program itself.
struct loaded_object {
    std::string path;
    bool program = false;
};

// Input and result of one walk over the loaded objects. A non-null address selects the search by
// address; otherwise the file names in wanted are compared.
struct phdr_search {
    const void* address = nullptr;  // find the object holding it, or
    const char* name = nullptr;     // the object whose file matches a candidate
    std::string wanted[2];
    bool found = false;
    loaded_object object;
};

// Callback for dl_iterate_phdr: returning 1 ends the walk at the first match, 0 goes on to the
// next object. In the address search an object matches when one of its PT_LOAD segments covers the
// address.
int phdr_visit(dl_phdr_info* info, size_t, void* data) {
    phdr_search* search = static_cast<phdr_search*>(data);
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    if (search->address) {
        uintptr_t a = reinterpret_cast<uintptr_t>(search->address);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD) continue;
            uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            // The end is exclusive: a segment at start 0x1000 with size 0x500 holds 0x14ff but not
            // 0x1500.
            if (a >= start && a < start + ph.p_memsz) {
                search->found = true;
                // The loader lists the main program with an empty name, so its path has to come
                // from program_path.
                search->object.program = *path == '\0';
                search->object.path = *path ? real_path(path) : program_path();
                return 1;
            }
        }
        return 0;
    }
    // The program has no file name here, so a search by name cannot return it.
    if (!*path) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* file = slash ? slash + 1 : path;
    for (const std::string& w : search->wanted) {
        if (strcasecmp(file, w.c_str()) == 0) {
            search->found = true;
            search->object.path = real_path(path);
            return 1;
        }
    }
    return 0;
}

// The id of the record for a loaded object, made (not counted) when missing.
// The state lock is held.
uint32_t record_for_loaded(module_state& s, const loaded_object& object) {
    // The program is remembered by id rather than in by_path, so repeated look-ups return the same
    // handle.
    if (object.program && s.program) return s.program;
    auto it = s.by_path.find(object.path);
    if (it != s.by_path.end()) return it->second;
    auto record = std::make_shared<module_record>();
    record->path = object.path;
    // RTLD_NOLOAD takes a reference to a library that is already in memory and never loads one. It
    // gives null if the library was unloaded since the walk found it, and the caller then gets 0.
    record->dl = object.program ? dlopen(nullptr, RTLD_LAZY) : dlopen(object.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!record->dl) return 0;
    // An object found while LoadLibrary is still loading it (its start-up code
    // asking for its own handle) is that load's, and unloads with it.
    record->pinned = object.program || s.loading.count(object.path) == 0;
    uint32_t id = handle_insert(handle_kind::module, record);
    // Dropping the record here closes the reference just taken.
    if (!id) return 0;
    record->id = id;
    if (object.program)
        s.program = id;
    else
        s.by_path[object.path] = id;
    return id;
}

// The built-in module of this name, made when it is one port/ provides; the
// state lock is held.
uint32_t builtin_for(module_state& s, const std::string& name, bool create) {
    std::string key = upper(name);
    auto it = s.builtins.find(key);
    if (it != s.builtins.end()) return it->second;
    bool known = create;
    for (const char* b : k_builtin_modules) known = known || key == b;
    if (!known) return 0;
    auto record = std::make_shared<module_record>();
    record->path = key;
    record->pinned = true;
    record->builtin = true;
    uint32_t id = handle_insert(handle_kind::module, record);
    if (!id) return 0;
    record->id = id;
    s.builtins[key] = id;
    return id;
}

}  // namespace

namespace win {

// Checks for an existing record, loads without the lock, then checks again, because the start-up
// code or another thread may have made a record meanwhile. Whichever way it goes, a record that is
// not pinned gains exactly one load per successful call.
HMODULE LoadLibrary(const char* file_name) {
    static const char name[] = "port::LoadLibrary";
    if (!file_name || !*file_name) {
        log_line(log_level::error, name, "no module name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    module_state& s = state();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // Built-in modules win over a file of the same name and are not counted.
        if (uint32_t id = builtin_for(s, strip_dll(file_name), false)) return HMODULE(id);
    }
    std::string path = find_module_file(file_name);
    if (path.empty()) {
        log_line(log_level::debug, name, "module \"%s\" not found", file_name);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.by_path.find(path);
        if (it != s.by_path.end()) {
            auto record = handle_get<module_record>(it->second, handle_kind::module);
            if (record) {
                // Already loaded: only the count goes up, and a pinned record needs none since
                // FreeLibrary leaves it alone.
                if (!record->pinned) ++record->loads;
                return HMODULE(it->second);
            }
        }
        // Tells record_for_loaded that a record made for this path during the dlopen belongs to
        // this load and must not be pinned.
        s.loading.insert(path);
    }
    // Outside the lock: the library's start-up code may ask for its handle.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Read at once, since a later dl call on this thread would replace the message.
    const char* why = dl ? nullptr : dlerror();
    // Declared outside the locked block so that, if no handle can be made, the record closes the
    // library after the lock is released.
    std::shared_ptr<module_record> fresh;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // Erases one entry through an iterator; erasing by value would also remove the entry of
        // another thread loading the same path.
        s.loading.erase(s.loading.find(path));
        if (dl) {
            auto it = s.by_path.find(path);
            std::shared_ptr<module_record> record;
            if (it != s.by_path.end()) record = handle_get<module_record>(it->second, handle_kind::module);
            if (record) {
                // Made by the start-up code's own look-up; it already holds the library.
                id = record->id;
                if (!record->pinned) ++record->loads;
            } else {
                fresh = std::make_shared<module_record>();
                fresh->path = path;
                fresh->dl = dl;
                fresh->loads = 1;
                // The record now owns the reference, so the dlclose after the block must not see
                // it.
                dl = nullptr;
                id = handle_insert(handle_kind::module, fresh);
                if (id) {
                    fresh->id = id;
                    s.by_path[path] = id;
                }
            }
        }
    }
    if (dl) dlclose(dl);  // the extra reference of a record that already existed
    if (!id) {
        // A message from dlerror means that dlopen failed; without one the library did load but
        // the handle table gave no id.
        if (why) {
            log_line(log_level::error, name, "cannot load \"%s\": %s", path.c_str(), why);
            SetLastError(ERROR_MOD_NOT_FOUND);
        } else {
            log_line(log_level::error, name, "no handle for \"%s\"", path.c_str());
        }
        return nullptr;
    }
    return HMODULE(id);
}

// Export names are matched exactly, case included. The local shared pointer keeps the module
// loaded during the look-up, even if another thread frees it meanwhile.
FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
    static const char name[] = "port::GetProcAddress";
    if (!proc_name || !*proc_name) {
        log_line(log_level::error, name, "no export name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint32_t id = module.id();
    // A null module means the program, whose record is made on first use.
    if (!id) {
        std::lock_guard<std::mutex> hold(state().lock);
        id = record_for_loaded(state(), loaded_object{program_path(), true});
    }
    auto record = handle_get<module_record>(id, handle_kind::module);
    if (!record) {
        log_line(log_level::error, name, "handle %u is not a module", module.id());
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC found = nullptr;
    if (record->builtin) {
        // The export map may be changed by a registration on another thread, so it is read under
        // the state lock; the dlsym branch needs no map.
        std::lock_guard<std::mutex> hold(state().lock);
        auto it = record->exports.find(proc_name);
        if (it != record->exports.end() && record->failing.count(proc_name) == 0) found = it->second;
    } else {
        found = reinterpret_cast<FARPROC>(dlsym(record->dl, proc_name));
    }
    if (!found) {
        log_line(log_level::debug, name, "no export \"%s\" in %s", proc_name, record->path.c_str());
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return found;
}

// With two loads the first call counts down to 1 and returns; the second reaches 0 and removes the
// record.
BOOL FreeLibrary(HMODULE module) {
    static const char name[] = "port::FreeLibrary";
    module_state& s = state();
    std::shared_ptr<void> gone;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto record = handle_get<module_record>(module.id(), handle_kind::module);
        if (!record) {
            log_line(log_level::error, name, "handle %u is not a module", module.id());
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The pinned test comes first, so the count of a pinned record is never touched.
        if (record->pinned || --record->loads > 0) return TRUE;
        // Path entry and handle go under the same lock, so LoadLibrary cannot pick up the id of a
        // record that is being removed.
        s.by_path.erase(record->path);
        gone = handle_remove(record->id, handle_kind::module);
    }
    // The library unloads here, outside the lock, unless a look-up on another
    // thread still holds the record.
    gone.reset();
    return TRUE;
}

// Asks the loader's own list rather than by_path, which is how libraries linked at build time are
// found. A first look-up makes a record but adds no load.
HMODULE GetModuleHandle(const char* module_name) {
    static const char name[] = "port::GetModuleHandle";
    module_state& s = state();
    if (!module_name) {
        std::lock_guard<std::mutex> hold(s.lock);
        return HMODULE(record_for_loaded(s, loaded_object{program_path(), true}));
    }
    if (!*module_name) {
        log_line(log_level::error, name, "empty module name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string base = strip_dll(module_name);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (uint32_t id = builtin_for(s, base, false)) return HMODULE(id);
    }
    phdr_search search;
    if (has_folder(base)) {
        std::string path = find_module_file(module_name);
        if (!path.empty()) {
            const char* slash = std::strrchr(path.c_str(), '/');
            search.wanted[0] = search.wanted[1] = slash ? slash + 1 : path;
        }
    } else {
        // Either file name is accepted, and the first object in the loader's order that bears one
        // of them wins.
        search.wanted[0] = "lib" + base + ".so";
        search.wanted[1] = base + ".so";
    }
    // Empty when a name with a folder led to no file; the walk is then skipped and the call ends
    // as not found.
    if (!search.wanted[0].empty()) dl_iterate_phdr(phdr_visit, &search);
    uint32_t id = 0;
    if (search.found) {
        std::lock_guard<std::mutex> hold(s.lock);
        id = record_for_loaded(s, search.object);
    }
    if (!id) {
        log_line(log_level::debug, name, "module \"%s\" is not loaded", module_name);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return HMODULE(id);
}

// For a built-in module the text is its upper-case name, since it has no file.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
    static const char name[] = "port::GetModuleFileName";
    if (!buffer || size == 0) {
        log_line(log_level::error, name, "no buffer");
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    if (!module) {
        path = program_path();
    } else {
        auto record = handle_get<module_record>(module.id(), handle_kind::module);
        if (!record) {
            log_line(log_level::error, name, "handle %u is not a module", module.id());
            SetLastError(ERROR_INVALID_HANDLE);
            buffer[0] = '\0';
            return 0;
        }
        path = record->path;
    }
    // The terminator needs room too: a path of 10 characters with size 10 is cut to 9 and returns
    // 10, while size 11 holds it whole and also returns 10. A result equal to size therefore means
    // that the path was cut.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        log_line(log_level::error, name, "%zu characters do not fit in %u", path.size(), size);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE module_of(const void* address) {
    static const char name[] = "port::module_of";
    phdr_search search;
    search.address = address;
    // A null address must not reach the walk, because phdr_visit would take it for a search by
    // name.
    if (address) dl_iterate_phdr(phdr_visit, &search);
    uint32_t id = 0;
    if (search.found) {
        module_state& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        id = record_for_loaded(s, search.object);
    }
    if (!id) {
        log_line(log_level::error, name, "no module holds address %p", address);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return HMODULE(id);
}

}  // namespace win

// The module is created if it does not exist yet. Its name is used as given, without dropping a
// ".dll" suffix, so pass the bare name that the look-ups use.
void register_builtin_export(const char* module, const char* export_name, win::FARPROC function) {
    static const char name[] = "port::register_builtin_export";
    if (!module || !*module || !export_name || !*export_name) {
        log_line(log_level::error, name, "module or export name missing");
        return;
    }
    module_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto record = handle_get<module_record>(builtin_for(s, module, true), handle_kind::module);
    if (record) record->exports[export_name] = function;
}

void fail_builtin_lookup_for_test(const char* module, const char* name) {
    if (!module) return;
    module_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto record = handle_get<module_record>(builtin_for(s, module, true), handle_kind::module);
    if (!record) return;
    // At most one export per module fails at a time: a new name replaces the earlier one, and null
    // leaves none.
    record->failing.clear();
    if (name) record->failing.insert(name);
}

std::string find_module_in_folder(const std::string& folder, const char* name) {
    const std::string base = strip_dll(name);
    if (base.empty()) return std::string();
    const std::string candidates[] = {"lib" + base + ".so", base + ".so"};
    // One pass over the folder for each candidate, so lib<base>.so wins even when the directory
    // lists <base>.so first.
    for (const std::string& wanted : candidates) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return std::string();
        std::string found;
        while (dirent* e = readdir(dir)) {
            if (strcasecmp(e->d_name, wanted.c_str()) == 0) {
                // Keeps the spelling found on disk, which dlopen needs on a file system that minds
                // case.
                found = e->d_name;
                break;
            }
        }
        closedir(dir);
        if (!found.empty()) return folder + "/" + found;
    }
    return std::string();
}

}  // namespace port
