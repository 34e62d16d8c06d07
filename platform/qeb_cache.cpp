/*
 * Keeps, for this process, a list of cache names per domain that are currently marked valid, and
 * drops the list when the domain's counter in the database has changed. A caller asks whether its
 * cache is valid, reloads it if not, and then marks it valid. Local clearing affects only this
 * process, while global clearing also advances the counter, which other processes notice at their
 * next re-read. The shared table is reached under one lock, and names are compared without regard
 * to case.
 */
#include "platform/qeb_cache.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/norva_log.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_status.h"

// Serves both as the domain of the overloads that take none and as the name of its counter.
const char QEB_DATABASE_UPDATE_REF[] = "DATABASE_UPDATE_REF";

namespace {

// The comparison is strict: a counter read at 1000 is not read again at 1010 but is at 1011. A
// change made elsewhere can stay unnoticed here for about that long.
const int32_t REREAD_INTERVAL_S = 10;

struct qeb_domain_cache_entry {
    norva_string_class domain;
    int32_t last_value = 0;
    int32_t last_read_time = 0;
    std::vector<norva_string_class> valid_caches;
};

// Entries live until the process ends.
struct domain_table {
    norva_semaphore_class lock{1};
    // Held by pointer, so an entry keeps its address when the vector grows.
    std::vector<std::unique_ptr<qeb_domain_cache_entry>> entries;
};

domain_table& table() {
    static domain_table t;
    return t;
}

// The semaphore has a count of 1 and is not recursive, so a function holding this lock must not
// call another that takes it; it would wait for itself.
class domain_lock {
public:
    domain_lock() { table().lock.wait(); }
    ~domain_lock() { table().lock.signal(); }
    domain_lock(const domain_lock&) = delete;
    domain_lock& operator=(const domain_lock&) = delete;
};

// The caller must hold the domain lock, both for the search and for as long as it uses the entry.
qeb_domain_cache_entry* find_entry(const char* domain) {
    for (auto& e : table().entries)
        if (strcasecmp(e->domain.text(), domain) == 0) return e.get();
    return nullptr;
}

// Empties the entry's list (the domain lock held); the number removed.
int32_t clear_entry(qeb_domain_cache_entry* entry) {
    if (!entry) return 0;
    int32_t count = static_cast<int32_t>(entry->valid_caches.size());
    entry->valid_caches.clear();
    return count;
}

}  // namespace

int qeb_is_domain_cache_valid(norva_database_class* db, const char* domain, const char* cache_name) {
    static const char name[] = "qeb_is_domain_cache_valid";
    if (!domain) domain = "";
    if (!cache_name) cache_name = "";
    domain_lock hold;
    qeb_domain_cache_entry* entry = find_entry(domain);
    if (entry) {
        int32_t now = qeb_get_current_time();
        if (static_cast<int64_t>(now) - entry->last_read_time > REREAD_INTERVAL_S) {
            // Stamped before the read, so a counter that cannot be read is also retried only after
            // the interval, with the list kept as it is meanwhile.
            entry->last_read_time = now;
            qeb_counter_class counter(db);
            int32_t value = 0;
            if (counter.read_value(domain, &value) != QEB_OK) {
                norva_log_info() << name << ": failed to find database update counter values, assuming no updates "
                                 << "for domain " << domain << norva_log_eol;
            } else if (value != entry->last_value) {
                norva_log_debug() << name << ": database cache invalid, clearing cache for domain " << domain
                                  << norva_log_eol;
                // All caches of the domain go, not only the one asked about. This also happens to
                // a new entry, which starts with last_value 0: if its first check reads 57, the
                // list is cleared once and 57 becomes the value to compare with.
                int32_t count = clear_entry(entry);
                norva_log_debug() << name << ": " << count << " caches have been cleared for domain " << domain
                                  << norva_log_eol;
                entry->last_value = value;
            }
        }
        for (auto& c : entry->valid_caches)
            if (strcasecmp(c.text(), cache_name) == 0) return 1;
    }
    norva_log_debug() << name << ": cache \"" << cache_name << "\" for domain " << domain << " is NOT valid"
                      << norva_log_eol;
    return 0;
}

int qeb_is_domain_cache_valid(norva_database_class* db, const char* cache_name) {
    return qeb_is_domain_cache_valid(db, QEB_DATABASE_UPDATE_REF, cache_name);
}

// Does not read the counter; that is left to the next check. Marking a name twice, even in
// different case, keeps a single item.
int qeb_set_domain_cache_valid(const char* domain, const char* cache_name) {
    if (!domain) domain = "";
    if (!cache_name) cache_name = "";
    domain_lock hold;
    qeb_domain_cache_entry* entry = find_entry(domain);
    if (!entry) {
        std::unique_ptr<qeb_domain_cache_entry> fresh(new qeb_domain_cache_entry);
        fresh->domain = domain;
        fresh->valid_caches.emplace_back(cache_name);
        table().entries.push_back(std::move(fresh));
        return QEB_OK;
    }
    for (auto& c : entry->valid_caches)
        if (strcasecmp(c.text(), cache_name) == 0) return QEB_OK;
    entry->valid_caches.emplace_back(cache_name);
    return QEB_OK;
}

int qeb_set_domain_cache_valid(const char* cache_name) {
    return qeb_set_domain_cache_valid(QEB_DATABASE_UPDATE_REF, cache_name);
}

// Removes just this name and leaves the domain's other caches and last counter value alone. An
// unknown domain or name is no error.
int qeb_forget_domain_cache(const char* domain, const char* cache_name) {
    if (!domain) domain = "";
    if (!cache_name) cache_name = "";
    domain_lock hold;
    if (qeb_domain_cache_entry* entry = find_entry(domain)) {
        auto& caches = entry->valid_caches;
        caches.erase(std::remove_if(caches.begin(), caches.end(),
                                    [&](const norva_string_class& c) { return strcasecmp(c.text(), cache_name) == 0; }),
                     caches.end());
    }
    return QEB_OK;
}

int qeb_forget_domain_cache(const char* cache_name) {
    return qeb_forget_domain_cache(QEB_DATABASE_UPDATE_REF, cache_name);
}

int qeb_clear_domain_local_cache(const char* domain) {
    static const char name[] = "qeb_clear_domain_local_cache";
    if (!domain) domain = "";
    domain_lock hold;
    // For an unknown domain find_entry gives null, which clear_entry counts as 0 removed.
    int32_t count = clear_entry(find_entry(domain));
    norva_log_debug() << name << ": " << count << " caches have been cleared for domain " << domain << norva_log_eol;
    return QEB_OK;
}

int qeb_clear_domain_local_cache() { return qeb_clear_domain_local_cache(QEB_DATABASE_UPDATE_REF); }

int qeb_clear_global_domain_cache(norva_database_class* db, const char* domain) {
    static const char name[] = "qeb_clear_global_domain_cache";
    if (!domain) domain = "";
    // This process forgets first, so that a counter that cannot be moved
    // leaves no stale cache here.
    int cleared = qeb_clear_domain_local_cache(domain);
    qeb_counter_class counter(db);
    int32_t value = 0;
    // The new value is not stored in the entry, so this process too finds a difference at its next
    // re-read and clears whatever was marked valid in between.
    int rc = counter.get_next_value(domain, &value, 1, 1000);
    if (rc != QEB_OK) {
        norva_log_info() << name << ": failed to update value of counter for domain " << domain << ".\tcode is " << rc
                         << norva_log_eol;
        return rc;
    }
    // This is the status of the local clear, QEB_OK, and not a number of caches.
    return cleared;
}

int qeb_clear_global_domain_cache(norva_database_class* db) {
    return qeb_clear_global_domain_cache(db, QEB_DATABASE_UPDATE_REF);
}
