// The local report cache: one file per report object in a folder, named
// from the database counter "sr_" + format, and the copy of a picture that
// a report names by a "file" URL into it.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_file.h"
#include "base/norva_string.h"
#include "reports/reports/sr_records.h"

// One cache file, for one read, write or removal.
class sr_cache_file_class : public norva_file_class {
public:
    explicit sr_cache_file_class(const char* path) : path(path) {}
    ~sr_cache_file_class() override;
    using norva_file_class::read;
    using norva_file_class::write;

    // The file's bytes become the content's, exactly.
    int read(sr_content_class* content);
    // The content's bytes, all of them, replace the file's at once: a
    // write that fails leaves the file as it was.
    int write(const sr_content_class* content);
    // 0 also when the file is not there; -1 for other failures.
    int remove();

    norva_string_class path;
};

class sr_cache_storage_class : public sr_storage_class {
public:
    sr_cache_storage_class(const char* location, norva_database_class* database);

    // Moves the cache to path when it differs, creating the folder; kept
    // as it was when the folder cannot be made.
    void set_cache_location(const char* path);
    const norva_string_class& location() const { return location_; }
    // 0 when the folder is there or was made (0700).
    int create_directory(const char* path);

    int store(sr_object_class* object) override;
    int retrieve(sr_object_class* object) override;
    int remove(sr_object_class* object) override;

    // Copies the file a "file" URL names (under the root folder, no link)
    // into the cache under a new name, and reads it into the content.
    int copy_referenced_object_to_cache(sr_object_class* object);
    // Removes every file of the folder; failures are logged. Always 0.
    int clear_cache();

    // "%08x.<format>" from the counter "sr_" + format.
    int generate_file_name(norva_wide_string_class& name, const char* format);

private:
    int do_private_store(sr_object_class* object);
    int do_private_retrieve(sr_object_class* object);
    int do_private_remove(sr_object_class* object);
    // The object's file in the cache, once its name is checked.
    int file_path(const char* name, sr_object_class* object, norva_string_class& path);

    norva_string_class location_;
    norva_database_class* database_;
};
