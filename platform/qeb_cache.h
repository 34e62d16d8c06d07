// Which named caches of the process are valid. Caches are grouped in
// domains; each domain has a change counter row in qeb_ref_count that every
// program of the site moves after changing a cached table. A process reads
// the counter at most once per 10 seconds per domain and forgets every
// cache of the domain when it has moved, so each owner re-reads at its next
// use.
//
// The freshen pattern every cache owner follows, under its own lock:
//   if (qeb_is_domain_cache_valid(db, "NAME")) return 0;
//   log the re-reading line; empty the list; read every row into it;
//   after the last row and a good close: qeb_set_domain_cache_valid("NAME").
// A failed read leaves the cache invalid, so the next use reads again.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

// The domain of every cache of the site services and archive records except
// the signal targets.
extern const char QEB_DATABASE_UPDATE_REF[];

// 1 when the cache is valid, 0 otherwise.
int qeb_is_domain_cache_valid(norva_database_class* db, const char* domain, const char* cache_name);
int qeb_is_domain_cache_valid(norva_database_class* db, const char* cache_name);
// 0.
int qeb_set_domain_cache_valid(const char* domain, const char* cache_name);
int qeb_set_domain_cache_valid(const char* cache_name);
// Forgets one cache of the domain in this process only, so that its owner
// reads it again at the next use: 0.
int qeb_forget_domain_cache(const char* domain, const char* cache_name);
int qeb_forget_domain_cache(const char* cache_name);
// Forgets the domain's caches in this process only: 0.
int qeb_clear_domain_local_cache(const char* domain);
int qeb_clear_domain_local_cache();
// Clears locally, then moves the domain's counter so every process re-reads:
// 0, or the counter's code (this process has forgotten its caches either way).
int qeb_clear_global_domain_cache(norva_database_class* db, const char* domain);
int qeb_clear_global_domain_cache(norva_database_class* db);
