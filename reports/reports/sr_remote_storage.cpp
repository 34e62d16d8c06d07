/*
 * Moves the files of a report and its referenced objects between the local folder and the site's
 * copy, either over FTP or by passing the object between two file caches, one local and one on a
 * share. Both classes hand their operations to sr_apply_to_tree, whose callback calls the same
 * public method again, so references of references are reached too. The FTP class connects on
 * first use and keeps the session until disconnect or destruction. The share class has no
 * connection; its operations fail until set_config has given it a share that its remote cache
 * accepts.
 */
#include "reports/reports/sr_remote_storage.h"

#include <string>

#include "base/norva_log.h"
#include "port/core/last_error.h"

using namespace port::afx;

sr_ftp_storage_class::sr_ftp_storage_class(const char* local_directory, const char* host, const char* user_name,
                                           const char* password, const char* remote_directory, int32_t port)
    : local_directory_(local_directory ? local_directory : ""),
      host_(host ? host : ""),
      user_name_(user_name ? user_name : ""),
      password_(password ? password : ""),
      remote_directory_(remote_directory ? remote_directory : ""),
      port_(port) {}

sr_ftp_storage_class::~sr_ftp_storage_class() { disconnect(); }

// Null keeps the present settings. Host, user name, password and port are read when a connection
// is made, so one already open goes on with the old values until disconnect; the remote folder is
// read at each transfer.
void sr_ftp_storage_class::set_config(sr_config_class* config) {
    if (!config) return;
    // A site on another control port writes it after the host.
    std::string host = config->host.text();
    const size_t colon = host.rfind(':');
    // The colon must be followed by one to five digits: colon and digits together may be at most 6
    // characters, which also keeps std::stoi from overflowing. For "ftphost:2121" the size is 12
    // and the colon at 7, so 12 - 7 = 5 passes and "2121" is converted.
    if (colon != std::string::npos && colon + 1 < host.size() && host.size() - colon <= 6 &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        const int32_t port = std::stoi(host.substr(colon + 1));
        // A number out of range, as in "ftphost:70000", leaves the host text whole and port_
        // unchanged.
        if (port >= 1 && port <= 65535) {
            port_ = port;
            host.erase(colon);
        }
    }
    host_ = host.c_str();
    const char* base = config->base_path.text();
    // Without its leading "/" the folder is relative to the directory the server gives at login.
    // The pieces are joined as they are, so cache_path has to bring the closing "/": "/site/" and
    // "sr/" give "site/sr/", to which the transfers append the file name.
    norva_string_class directory = base[0] == '/' ? base + 1 : base;
    directory += config->cache_path;
    remote_directory_ = directory;
    user_name_ = config->username;
    password_ = config->password;
}

// A session alone proves that the FTP connection exists too, because it is kept only when
// create_ftp_connection succeeded, and disconnect drops both.
int sr_ftp_storage_class::connect() {
    static const char name[] = "sr_ftp_storage_class::connect";
    norva_log_debug() << name << ": connecting to host '" << host_.text() << "'." << norva_log_eol;
    if (session_) {
        norva_log_debug() << name << ": already connected." << norva_log_eol;
        return 0;
    }
    session_.reset(new CInternetSession(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (create_ftp_connection() == 0) return 0;
    norva_log_error() << name << ": could not get ftp connection." << norva_log_eol;
    // The session goes as well, otherwise the next call would take it for a finished connection
    // and not try again.
    session_->Close();
    session_.reset();
    return -1;
}

int sr_ftp_storage_class::create_ftp_connection() {
    static const char name[] = "sr_ftp_storage_class::create_ftp_connection";
    norva_log_debug() << name << ": getting ftp connection to host '" << host_.text() << "'." << norva_log_eol;
    if (!session_) {
        norva_log_error() << name << ": internet session is null and shouldn't be." << norva_log_eol;
        return -1;
    }
    if (connection_) return 0;
    CInternetException* error = nullptr;
    // FALSE turns passive mode off, so the server opens the data connections back to this machine.
    // A port taken from a configuration is within 1 to 65535 and so unchanged by the cast.
    connection_.reset(session_->GetFtpConnection(host_.c_str(), user_name_.c_str(), password_.c_str(),
                                                 static_cast<INTERNET_PORT>(port_), port::win::FALSE, &error));
    if (!connection_) {
        char message[1024];
        message[0] = '\0';
        if (error) error->GetErrorMessage(message, sizeof message);
        norva_log_error() << name << ": could not get ftp connection to server '" << host_.text() << "' on port "
                          << port_ << ", error is " << message << norva_log_eol;
        // An MFC exception object is released through its own Delete, not with the delete
        // operator.
        if (error) error->Delete();
        return -1;
    }
    return 0;
}

// The connection is closed before the session it was opened from. With nothing open this only logs
// and gives 0, so the destructor can call it in any state.
int sr_ftp_storage_class::disconnect() {
    static const char name[] = "sr_ftp_storage_class::disconnect";
    norva_log_debug() << name << ": disconnecting from host '" << host_.text() << "'." << norva_log_eol;
    if (connection_) delete_ftp_connection();
    if (session_) {
        session_->Close();
        session_.reset();
    }
    return 0;
}

void sr_ftp_storage_class::delete_ftp_connection() {
    static const char name[] = "sr_ftp_storage_class::delete_ftp_connection";
    norva_log_debug() << name << ": closing ftp connection to host '" << host_.text() << "'." << norva_log_eol;
    if (connection_) {
        connection_->Close();
        connection_.reset();
    }
}

int sr_ftp_storage_class::begin(const char* name, sr_object_class* object) {
    if (!object) return -1;
    // The name is checked before connecting, as it goes straight into the local and the remote
    // path. A name such as "0012ab3f.xml" passes; one with a path separator does not, so a
    // transfer stays within the two folders.
    if (!sr_valid_object_name(object->name.c_str())) {
        norva_log_error() << name << ": the object name '" << object->name.text()
                          << "' is not eight hexadecimal digits, a point and a format." << norva_log_eol;
        return -1;
    }
    if (!(session_ && connection_) && connect() != 0) {
        norva_log_error() << name << ": could not set up internet session." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Sends the object's own file, then its references in list order. After a failure the files
// already sent stay on the server.
int sr_ftp_storage_class::store(sr_object_class* object) {
    static const char name[] = "sr_ftp_storage_class::store";
    if (begin(name, object) != 0) return -1;
    auto own = [&] {
        if (do_private_store(local_directory_.c_str(), object->name.c_str(), remote_directory_.c_str(),
                             object->name.c_str()) != 0)
            return -1;
        if (object->referenced_objects.is_empty())
            norva_log_debug() << name << ": referenced object list is empty." << norva_log_eol;
        return 0;
    };
    return sr_apply_to_tree(
        name, object, own, ": could not store report.", [this](sr_object_class* r) { return store(r); },
        ": could not store referenced object.");
}

int sr_ftp_storage_class::retrieve(sr_object_class* object) {
    static const char name[] = "sr_ftp_storage_class::retrieve";
    if (begin(name, object) != 0) return -1;
    auto own = [&] {
        if (do_private_retrieve(local_directory_.c_str(), object->name.c_str(), remote_directory_.c_str(),
                                object->name.c_str()) != 0)
            return -1;
        // Reached only after the file has arrived in the local folder, which in_cache records. The
        // bytes are not loaded into content here; the report manager does that step through its
        // own cache afterwards.
        object->url = remote_directory_.text();
        object->url += object->name.text();
        object->in_cache = 1;
        return 0;
    };
    return sr_apply_to_tree(
        name, object, own, ": could not retrieve report.", [this](sr_object_class* r) { return retrieve(r); },
        ": could not retrieve referenced object.");
}

int sr_ftp_storage_class::remove(sr_object_class* object) {
    static const char name[] = "sr_ftp_storage_class::remove";
    if (begin(name, object) != 0) return -1;
    return sr_apply_to_tree(
        name, object,
        [&] { return do_private_remove(remote_directory_.c_str(), object->name.c_str()); },
        ": could not remove report.", [this](sr_object_class* r) { return remove(r); },
        ": could not delete referenced object.");
}

// Directory and name are joined with no separator added, so both directories must end in one.
int sr_ftp_storage_class::do_private_store(const char* local_directory, const char* local_name,
                                           const char* remote_directory, const char* remote_name) {
    static const char name[] = "sr_ftp_storage_class::do_private_store";
    if (!connection_) {
        norva_log_error() << name << ": ftp connection is null and shouldn't be." << norva_log_eol;
        return -1;
    }
    norva_string_class local = local_directory;
    local += local_name;
    norva_string_class remote = remote_directory;
    remote += remote_name;
    if (!connection_->PutFile(local.text(), remote.text(), FTP_TRANSFER_TYPE_BINARY, 1)) {
        norva_log_error() << name << ": could not put file from local '" << local << "' to remote '" << remote
                          << "', code is " << port::win::GetLastError() << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_ftp_storage_class::do_private_retrieve(const char* local_directory, const char* local_name,
                                              const char* remote_directory, const char* remote_name) {
    static const char name[] = "sr_ftp_storage_class::do_private_retrieve";
    if (!connection_) {
        norva_log_error() << name << ": ftp connection is null and shouldn't be." << norva_log_eol;
        return -1;
    }
    norva_string_class local = local_directory;
    local += local_name;
    norva_string_class remote = remote_directory;
    remote += remote_name;
    // FALSE is the fail-if-exists argument: a local file of the same name is overwritten, so a
    // repeated retrieve renews the local copy.
    if (!connection_->GetFile(remote.text(), local.text(), port::win::FALSE, FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY,
                              1)) {
        norva_log_error() << name << ": could not get file to local '" << local << "' from remote '" << remote
                          << "', code is " << port::win::GetLastError() << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_ftp_storage_class::do_private_remove(const char* remote_directory, const char* remote_name) {
    static const char name[] = "sr_ftp_storage_class::do_private_remove";
    if (!connection_) {
        norva_log_error() << name << ": ftp connection is null and shouldn't be." << norva_log_eol;
        return -1;
    }
    norva_string_class remote = remote_directory;
    remote += remote_name;
    if (!connection_->Remove(remote.text())) {
        norva_log_error() << name << ": could not remove file from remote location '" << remote << "', code is "
                          << port::win::GetLastError() << norva_log_eol;
        return -1;
    }
    return 0;
}

// Both caches start on the local folder. share_ready_ stays 0 until set_config has moved
// remote_cache to a share, which keeps the remote half from working on the local files in the
// meantime.
sr_unc_storage_class::sr_unc_storage_class(const char* local_location, norva_database_class* database)
    : local_cache(new sr_cache_storage_class(local_location, database)),
      remote_cache(new sr_cache_storage_class(local_location, database)) {}

void sr_unc_storage_class::set_config(sr_config_class* config) {
    static const char name[] = "sr_unc_storage_class::set_config";
    if (!config) return;
    // The literal is two backslashes. Host "srv", base_path "\site\" and cache_path "sr\" give
    // "\\srv\site\sr\"; no separator is added, so base_path has to begin with one.
    norva_string_class share = "\\\\";
    share += config->host;
    share += config->base_path;
    share += config->cache_path;
    remote_cache->set_cache_location(share.text());
    // Acceptance is judged by reading the location back: anything but the exact text just given
    // counts as refused. The flag is set anew each time, so a refused share also ends the use of
    // an earlier good one.
    share_ready_ = remote_cache->location() == share ? 1 : 0;
    if (!share_ready_)
        norva_log_error() << name << ": the share " << share << " cannot be used." << norva_log_eol;
}

int sr_unc_storage_class::ready(const char* name) {
    if (share_ready_) return 0;
    norva_log_error() << name << ": no usable share is configured." << norva_log_eol;
    return -1;
}

int sr_unc_storage_class::store(sr_object_class* object) {
    static const char name[] = "sr_unc_storage_class::store";
    if (ready(name) != 0) return -1;
    return sr_apply_to_tree(
        name, object, [&] { return do_private_store(object); }, ": could not store report.",
        [this](sr_object_class* r) { return store(r); }, ": could not store referenced object.");
}

int sr_unc_storage_class::retrieve(sr_object_class* object) {
    static const char name[] = "sr_unc_storage_class::retrieve";
    if (ready(name) != 0) return -1;
    return sr_apply_to_tree(
        name, object, [&] { return do_private_retrieve(object); }, ": could not retrieve report.",
        [this](sr_object_class* r) { return retrieve(r); }, ": could not retrieve referenced object.");
}

int sr_unc_storage_class::remove(sr_object_class* object) {
    static const char name[] = "sr_unc_storage_class::remove";
    if (ready(name) != 0) return -1;
    // The failure line is null because sr_in_order has already logged which of the two caches
    // failed.
    return sr_apply_to_tree(
        name, object, [&] { return do_private_remove(object); }, nullptr,
        [this](sr_object_class* r) { return remove(r); }, ": could not remove referenced object.");
}

namespace {

// Two cache operations in order, each failure logged with its line.
template <class First, class Second>
int sr_in_order(const char* name, First first, const char* first_failure, Second second, const char* second_failure) {
    // The second operation runs only after the first gave 0, and a failed second does not undo the
    // first.
    if (first() != 0) {
        norva_log_error() << name << first_failure << norva_log_eol;
        return -1;
    }
    if (second() != 0) {
        norva_log_error() << name << second_failure << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// The same object passes through both caches: the local one reads it, then the remote one writes
// it. If the local read fails, the share is left untouched.
int sr_unc_storage_class::do_private_store(sr_object_class* object) {
    return sr_in_order(
        "sr_unc_storage_class::do_private_store", [&] { return local_cache->retrieve(object); },
        ": could not retrieve from local storage.", [&] { return remote_cache->store(object); },
        ": could not store to remote storage.");
}

// The opposite direction: on success the local folder holds the file, where the report manager's
// own cache looks for it next.
int sr_unc_storage_class::do_private_retrieve(sr_object_class* object) {
    return sr_in_order(
        "sr_unc_storage_class::do_private_retrieve", [&] { return remote_cache->retrieve(object); },
        ": could not retrieve from remote storage.", [&] { return local_cache->store(object); },
        ": could not store to local storage.");
}

// The share goes first, so when its removal fails this method has not touched the local copy.
int sr_unc_storage_class::do_private_remove(sr_object_class* object) {
    return sr_in_order(
        "sr_unc_storage_class::do_private_remove", [&] { return remote_cache->remove(object); },
        ": could not remove remote object.", [&] { return local_cache->remove(object); },
        ": could not remove local object.");
}
