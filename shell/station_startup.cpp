#include "shell/station_startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "port/core/paths.h"
#include "port/core/registry.h"

namespace {
int g_lock_fd = -1;
}

int station_take_instance_lock() {
    if (g_lock_fd >= 0) return 0;
    std::string root = port_root_folder();
    norva_dir_class dir;
    if (dir.create(root.c_str(), 0700) != 0) return -1;
    std::string path = root + "/rq7410.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        norva_log_error() << "station_take_instance_lock" << ": cannot open " << path << norva_log_eol;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        norva_log_error() << "station_take_instance_lock" << ": another display is already running" << norva_log_eol;
        ::close(fd);
        return -1;
    }
    g_lock_fd = fd;
    return 0;
}

void station_release_instance_lock() {
    if (g_lock_fd >= 0) {
        ::close(g_lock_fd);
        g_lock_fd = -1;
    }
}

int station_read_connection_values(station_connection_values* values) {
    if (port_registry_read(STATION_REGISTRY_KEY, "db name", &values->name) != 0 || values->name.empty()) {
        norva_log_error() << "station_read_connection_values" << ": no \"db name\" under " << STATION_REGISTRY_KEY
                          << norva_log_eol;
        return -1;
    }
    port_registry_read(STATION_REGISTRY_KEY, "db user", &values->user);
    port_registry_read(STATION_REGISTRY_KEY, "db password", &values->password);
    return 0;
}

int station_open_trace_log(const char* path) {
    std::string mapped = port_map_path(path);
    std::string::size_type slash = mapped.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        norva_dir_class dir;
        if (dir.create(mapped.substr(0, slash).c_str(), 0755) != 0) return -1;
    }
    norva_log_set_file_name(path);
    return 0;
}

int station_connect_database(norva_database_class* database, const station_connection_values& values) {
    database->set_data_source(values.name.c_str());
    database->set_user(values.user.c_str());
    database->set_password(values.password.c_str());
    if (database->connect() != 0) {
        norva_log_error() << "station_connect_database" << ": cannot connect to data source " << values.name
                          << " as user " << values.user << norva_log_eol;
        return -1;
    }
    return 0;
}
