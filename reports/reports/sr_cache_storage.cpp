/*
 * Keeps report objects as files in one cache folder, named from a database counter and the
 * object's format. store, retrieve and remove walk an object together with the objects it
 * references, and for each one file_path checks the name and builds the path that a
 * sr_cache_file_class then writes, reads or unlinks. copy_referenced_object_to_cache brings a
 * local file named by a URL into the same folder and loads its bytes into the object. The folder
 * must have been accepted by set_cache_location first; until then location_ is empty and file_path
 * refuses.
 */
#include "reports/reports/sr_cache_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/norva_log.h"
#include "platform/qeb_counter.h"
#include "port/afx/inet.h"
#include "port/core/last_error.h"
#include "port/core/open_flags.h"
#include "port/core/paths.h"
#include "port/sys/copy_file.h"

namespace {

// Transfers go in pieces the file calls can count.
constexpr int64_t k_piece = 1 << 20;

// The real path of a file URL's object when it lies under the root folder
// and is no link; empty otherwise.
std::string checked_source(const char* object) {
    // lstat looks at the last path component itself, so a symbolic link fails the regular-file
    // test instead of being followed. Links in the folders above it are resolved by realpath
    // below.
    const std::string mapped = port::map_path(object);
    struct stat st;
    if (mapped.empty() || ::lstat(mapped.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    char* real = ::realpath(mapped.c_str(), nullptr);
    char* root = ::realpath(port::root_folder().c_str(), nullptr);
    std::string out;
    if (real && root) {
        // The root is compared with a slash added, so a sibling with the same beginning does not
        // pass: for root /data/c, the file /data/cache/x gives "/data/ca" against "/data/c/" and
        // is refused.
        const std::string r(root);
        if (std::string(real).compare(0, r.size() + 1, r + "/") == 0) out = real;
    }
    // realpath allocates its result when given no buffer, so both strings are freed here; free
    // accepts the null of a failed call.
    std::free(real);
    std::free(root);
    return out;
}

}  // namespace

sr_cache_file_class::~sr_cache_file_class() { close(); }

// Sizes the content to the whole file, then fills it piece by piece. Success means every byte
// arrived; after a short read the content is already resized but only partly filled, so the caller
// must not use it when -1 comes back.
int sr_cache_file_class::read(sr_content_class* content) {
    static const char name[] = "sr_cache_file_class::read";
    if (open(path.text(), port::crt_o_rdonly | port::crt_o_binary, 0600) != 0) {
        norva_log_error() << name << ": could not open '" << path << "', code is " << last_error() << norva_log_eol;
        return -1;
    }
    const int64_t size = get_size();
    if (content->resize(size) != 0) {
        close();
        norva_log_error() << name << ": could not read '" << path << "', code is " << size
                          << " (no memory for the content)" << norva_log_eol;
        return -1;
    }
    int64_t done = 0;
    while (done < size) {
        // The file call counts in 32 bits, so each request is capped. A file of 2,621,440 bytes is
        // read as 1,048,576, 1,048,576 and 524,288; an empty file skips the loop and succeeds.
        const int64_t want = size - done < k_piece ? size - done : k_piece;
        const int32_t n = norva_file_class::read(content->data() + done, static_cast<int32_t>(want));
        // Stops on an error or an early end of file; the comparison of done with size after the
        // close tells either from a complete read.
        if (n <= 0) break;
        done += n;
    }
    close();
    if (done != size) {
        norva_log_error() << name << ": could not read '" << path << "', code is " << done << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": read contents of file '" << path << "'." << norva_log_eol;
    return 0;
}

// A null content is written as an empty file. Readers of the target see either the old file or the
// complete new one, because the rename replaces it in one step within the same folder.
int sr_cache_file_class::write(const sr_content_class* content) {
    static const char name[] = "sr_cache_file_class::write";
    // A file beside the target, renamed onto it once whole.
    norva_string_class temporary = path;
    temporary += ".new";
    if (open(temporary.text(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary,
             0600) != 0) {
        norva_log_error() << name << ": could not open '" << path << "', code is " << last_error() << norva_log_eol;
        return -1;
    }
    const int64_t size = content ? content->size() : 0;
    int64_t done = 0;
    while (done < size) {
        const int64_t want = size - done < k_piece ? size - done : k_piece;
        const int32_t n = norva_file_class::write(content->data() + done, static_cast<int32_t>(want));
        if (n <= 0) break;
        done += n;
    }
    // The close result counts too, since a delayed write error may appear only here.
    const int closed = close();
    const std::string from = port::map_path(temporary.text());
    // The order matters: the rename is reached only when all bytes were written and the close
    // succeeded. Otherwise the target keeps its former contents and the temporary file is
    // unlinked.
    if (done != size || closed != 0 || ::rename(from.c_str(), port::map_path(path.text()).c_str()) != 0) {
        ::unlink(from.c_str());
        norva_log_error() << name << ": could not write '" << path << "', code is " << done << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": wrote contents to file '" << path << "'." << norva_log_eol;
    return 0;
}

int sr_cache_file_class::remove() {
    static const char name[] = "sr_cache_file_class::remove";
    const std::string local = port::map_path(path.text());
    if (!local.empty() && ::unlink(local.c_str()) == 0) return 0;
    // errno is saved before any logging can change it. A path that cannot be mapped never reached
    // unlink, so it gets EINVAL instead of a stale errno.
    const int e = local.empty() ? EINVAL : errno;
    // A file that is already gone counts as removed, so a removal can be repeated without an
    // error.
    if (e == ENOENT) {
        norva_log_debug() << name << ": " << path << " does not exist, not deleting." << norva_log_eol;
        return 0;
    }
    if (e == EACCES || e == EPERM || e == EROFS) {
        norva_log_error() << name << ": " << path << " is read-only, not deleting." << norva_log_eol;
        return -1;
    }
    norva_log_error() << name << ": could not delete " << path << ", errno is " << e << norva_log_eol;
    return -1;
}

sr_cache_storage_class::sr_cache_storage_class(const char* location, norva_database_class* database)
    : database_(database) {
    set_cache_location(location);
}

// A null path or the current one changes nothing, and a folder that cannot be made leaves the
// former location in place. File names are appended to the location as it stands, so it must end
// with a separator, as in "c:\sr\cache\".
void sr_cache_storage_class::set_cache_location(const char* path) {
    static const char name[] = "sr_cache_storage_class::set_cache_location";
    if (!path || location_ == path) return;
    if (create_directory(path) != 0) {
        norva_log_error() << name << ": could not create directory " << path << norva_log_eol;
        return;
    }
    location_ = path;
}

int sr_cache_storage_class::create_directory(const char* path) {
    static const char name[] = "sr_cache_storage_class::create_directory";
    if (!path || !*path || port::map_path(path).empty()) {
        norva_log_error() << name << ": could not create directory " << (path ? path : "") << norva_log_eol;
        return -1;
    }
    norva_dir_class dir;
    // Opening serves as the test for existence. A folder that is already there is accepted with
    // the permissions it has; the mode is set only on one made here.
    if (dir.open(path) == 0) {
        norva_log_debug() << name << ": directory " << path << " already exists." << norva_log_eol;
        return 0;
    }
    // Reports are for this station's user alone.
    if (dir.create(path, 0700) != 0 || ::chmod(port::map_path(path).c_str(), 0700) != 0) {
        norva_log_error() << name << ": could not create directory " << path << norva_log_eol;
        return -1;
    }
    norva_log_audit() << name << ": created directory " << path << norva_log_eol;
    return 0;
}

// Draws the next number of a counter kept per format and formats it as eight hexadecimal digits:
// value 42 for format "xml" comes from counter "sr_xml" and gives "0000002a.xml". out is assigned
// only on success.
int sr_cache_storage_class::generate_file_name(norva_wide_string_class& out, const char* format) {
    static const char name[] = "sr_cache_storage_class::generate_file_name";
    // Checked first because the format becomes part of both the counter's name and the file name.
    // Its limit of 16 characters also keeps the result, at most 26 bytes with the terminator,
    // within text.
    if (!sr_valid_format(format)) {
        norva_log_error() << name << ": the format '" << (format ? format : "")
                          << "' is not 1 to 16 letters or digits." << norva_log_eol;
        return -1;
    }
    norva_string_class counter = "sr_";
    counter += format;
    int32_t value = 0;
    qeb_counter_class counters(database_);
    // A fallback number would overwrite the file that already has it.
    if (!database_ || counters.get_next_value(counter.text(), &value, 1, 1) != 0) {
        norva_log_error() << name << ": could not get next file number from counter." << norva_log_eol;
        return -1;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%08x.%s", static_cast<unsigned>(value), format);
    out = text;
    return 0;
}

// Shared by store, retrieve and remove, so that no name reaches the file system unchecked. On
// success it also records the folder in object->path.
int sr_cache_storage_class::file_path(const char* name, sr_object_class* object, norva_string_class& path) {
    // Without its folder the cache would use names relative to wherever the
    // program runs.
    if (location_.length() == 0) {
        norva_log_error() << name << ": the cache has no folder." << norva_log_eol;
        return -1;
    }
    // An object's name may come from elsewhere than generate_file_name; the strict pattern leaves
    // no room for separators or "..", which would lead out of the folder.
    if (!sr_valid_object_name(object->name.c_str())) {
        norva_log_error() << name << ": the object name '" << object->name.text()
                          << "' is not eight hexadecimal digits, a point and a format." << norva_log_eol;
        return -1;
    }
    object->path = location_;
    path = location_;
    path += object->name.text();
    return 0;
}

int sr_cache_storage_class::do_private_store(sr_object_class* object) {
    static const char name[] = "sr_cache_storage_class::do_private_store";
    // Only an unnamed object draws a number. The name stays on the object, so storing it again
    // replaces the same file, and a retry after a failed write uses the same name.
    if (object->name.get_length() == 0) {
        norva_log_debug() << name << ": object->name is null, generating new one." << norva_log_eol;
        if (generate_file_name(object->name, object->format.c_str()) != 0) return -1;
    }
    norva_string_class path;
    if (file_path(name, object, path) != 0) return -1;
    sr_cache_file_class file(path.text());
    return file.write(object->content.get());
}

int sr_cache_storage_class::do_private_retrieve(sr_object_class* object) {
    static const char name[] = "sr_cache_storage_class::do_private_retrieve";
    norva_string_class path;
    if (file_path(name, object, path) != 0) return -1;
    // An existing content object is reused and its former bytes are replaced, which anyone else
    // holding it will see.
    if (!object->content) object->content = new sr_content_class;
    sr_cache_file_class file(path.text());
    return file.read(object->content.get());
}

int sr_cache_storage_class::do_private_remove(sr_object_class* object) {
    static const char name[] = "sr_cache_storage_class::do_private_remove";
    norva_string_class path;
    if (file_path(name, object, path) != 0) return -1;
    sr_cache_file_class file(path.text());
    return file.remove();
}

// The first lambda stores this object alone; the second calls store again for a referenced object,
// so that object's own references are covered as well. retrieve and remove are built the same way.
int sr_cache_storage_class::store(sr_object_class* object) {
    return sr_apply_to_tree(
        "sr_cache_storage_class::store", object, [&] { return do_private_store(object); }, ": could not handle_detail.",
        [this](sr_object_class* r) { return store(r); }, ": could not do main.");
}

int sr_cache_storage_class::retrieve(sr_object_class* object) {
    return sr_apply_to_tree(
        "sr_cache_storage_class::retrieve", object, [&] { return do_private_retrieve(object); },
        ": could not retreive object.", [this](sr_object_class* r) { return retrieve(r); },
        ": could not retrieve referenced object.");
}

int sr_cache_storage_class::remove(sr_object_class* object) {
    return sr_apply_to_tree(
        "sr_cache_storage_class::remove", object, [&] { return do_private_remove(object); },
        ": could not remove object.", [this](sr_object_class* r) { return remove(r); },
        ": could not remove referenced object.");
}

// Gives the object a new cache name, copies the file its URL names and loads the copy into
// content. url and in_cache change only after all of that has succeeded, whereas path and name are
// set early and stay set after a later failure; a retry then draws another number.
int sr_cache_storage_class::copy_referenced_object_to_cache(sr_object_class* object) {
    static const char name[] = "sr_cache_storage_class::copy_referenced_object_to_cache";
    using namespace port::afx;
    if (!object) return -1;
    if (object->in_cache == 1) {
        norva_log_debug() << name << ": object is already in cache." << norva_log_eol;
        return -1;
    }
    object->path = location_;
    if (create_directory(location_.text()) != 0)
        norva_log_error() << name << ": could not create directory " << location_ << norva_log_eol;
    const norva_string_class& url = object->url;
    const int32_t length = url.length();
    // The last three characters of the URL serve as the format, so "scan.JPG" gives "jpg"; a
    // shorter URL is taken whole. generate_file_name rejects the result if it is not all letters
    // and digits.
    std::string extension(url.text() + (length > 3 ? length - 3 : 0));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    norva_wide_string_class file_name;
    if (generate_file_name(file_name, extension.c_str()) != 0) return -1;
    object->name = file_name;
    DWORD service = 0;
    CString server, part;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(url.text(), service, server, part, port)) {
        norva_log_error() << name << ": could not parse url from " << url << norva_log_eol;
        return -1;
    }
    norva_string_class target = location_;
    target += file_name.text();
    // Only a file URL without a server is considered; anything else leaves source empty and fails
    // below, so nothing is fetched over the network.
    const std::string source = service == AFX_INET_SERVICE_FILE && server.IsEmpty() ? checked_source(part) : "";
    // An empty source skips the copy. TRUE makes CopyFile fail if the target exists, so a file
    // already in the cache is never overwritten.
    if (source.empty() || !port::win::CopyFile(source.c_str(), target.text(), port::win::TRUE)) {
        if (source.empty())
            norva_log_error() << name << ": '" << url
                              << "' names no local file under the root folder that is not a link." << norva_log_eol;
        norva_log_error() << name << ": could not copy file '" << url << "' to '" << target << "'."
                          << norva_log_eol;
        return -1;
    }
    // The picture's bytes travel with the report's store from here on.
    if (!object->content) object->content = new sr_content_class;
    sr_cache_file_class copied(target.text());
    if (copied.read(object->content.get()) != 0) {
        norva_log_error() << name << ": could not read the copy '" << target << "'." << norva_log_eol;
        return -1;
    }
    // url is a reference to this member, so the source address is gone from here on; messages that
    // need it must come earlier.
    object->url = target;
    object->in_cache = 1;
    return 0;
}

// Unlinks the folder's entries whatever their names, including temporary files left by an
// interrupted write, and keeps the folder itself. The result is 0 in every case; failures appear
// only in the log.
int sr_cache_storage_class::clear_cache() {
    static const char name[] = "sr_cache_storage_class::clear_cache";
    norva_dir_class dir;
    // An unset or missing folder means there is nothing to clear and is not an error.
    if (location_.length() == 0 || dir.open(location_.text()) != 0) {
        norva_log_debug() << name << ": could not open directory '" << location_ << "', not deleting cache files."
                          << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": successfully opened directory '" << location_ << "'." << norva_log_eol;
    norva_string_class entry;
    while (dir.next(entry) == 0) {
        if (entry == "." || entry == "..") continue;
        norva_string_class path = location_;
        path += entry;
        norva_log_debug() << name << ": removing file '" << path << "'." << norva_log_eol;
        sr_cache_file_class file(path.text());
        // One entry that cannot be removed, such as a subfolder, is logged and the loop goes on
        // with the rest.
        if (file.remove() != 0) norva_log_error() << name << ": could not remove '" << path << "'." << norva_log_eol;
    }
    return 0;
}
