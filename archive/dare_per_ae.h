// The pattern every per-AE setting follows (dial-up, compression,
// simplification, batch transmission): one process-wide cache of the table,
// keyed by ae_ref and re-read when the "DATABASE_UPDATE_REF" domain moves;
// a getter that answers from the cache or, for an AE without a row, saves
// the defaults once; a setter that asks the getter whether the row exists
// and then updates or inserts it.
//
// R is the cached record: reference-counted, copyable, its default
// constructor holding the defaults, its first column the ae_ref key.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "archive/dare_columns.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/norva_refable.h"
#include "base/norva_thread.h"
#include "platform/qeb_status.h"

// The names a member's log lines begin with, and the word for its records.
struct dare_per_ae_names {
    const char* freshen;  // "freshen_compressions"
    const char* getter;   // "dare_compression_class::get_compression_parameters"
    const char* setter;   // "dare_compression_class::set_compression_parameters"
    const char* what;     // "compression"
};

template <class R>
class dare_per_ae_settings {
public:
    dare_per_ae_settings(const char* table, const char* cache_name, dare_column_list<R> columns,
                         const dare_per_ae_names& names)
        : table_(table), cache_name_(cache_name), columns_(std::move(columns)), names_(names) {}
    dare_per_ae_settings(const dare_per_ae_settings&) = delete;
    dare_per_ae_settings& operator=(const dare_per_ae_settings&) = delete;

    // The loader, under the class lock: 0, or 22004 with the cache empty and
    // not valid.
    int freshen(norva_database_class* db) {
        norva_lock_guard hold(lock_);
        return freshen_locked(db);
    }

    // out starts as the defaults for the ae_ref and ends as the row when
    // there is one. 0 with the row or after saving the defaults; 20003 when
    // this ae_ref is the last one found missing (nothing saved); the
    // loader's or the setter's code.
    int get(norva_database_class* db, int32_t ae_ref, R& out) {
        out = R();
        out.*key() = ae_ref;
        {
            norva_lock_guard hold(lock_);
            int rc = freshen_locked(db);
            if (rc != DARE_OK) return rc;
            auto found = index_.find(ae_ref);
            if (found != index_.end()) {
                out = *records_[found->second];
                return DARE_OK;
            }
            if (ae_ref == last_missing_) return QEB_NOT_FOUND;
            last_missing_ = ae_ref;
        }
        norva_log_debug() << names_.getter << ": failed to find parameters for ae_ref " << ae_ref
                          << ", saving defaults in the database" << norva_log_eol;
        return set(db, out);
    }

    // Writes the row of values' ae_ref: 0 or 22004.
    int set(norva_database_class* db, const R& values) {
        R existing;
        bool exists = get(db, values.*key(), existing) == DARE_OK;
        if (dare_write_row(db, table_, columns_, values, !exists) != DARE_OK) return DARE_DATABASE_FAILURE;
        norva_log_info() << names_.setter << ": ae_ref " << values.*key() << " has been configured" << norva_log_eol;
        dare_announce_table_change(db);
        return DARE_OK;
    }

private:
    int32_t R::*key() const { return columns_[0].number; }

    int freshen_locked(norva_database_class* db) {
        return dare_freshen_list(
            db, {names_.freshen, cache_name_, names_.what, names_.what}, table_, columns_, records_, [](R&) {},
            [this](bool complete) {
                // A table read afresh may hold what the last save missed, or
                // have lost it: the missing AE is tried again.
                last_missing_ = 0;
                index_.clear();
                // Only the first row of an ae_ref is ever handed out.
                for (size_t i = 0; complete && i < records_.size(); ++i) index_.emplace((*records_[i]).*key(), i);
            });
    }

    const char* table_;
    const char* cache_name_;
    dare_column_list<R> columns_;
    dare_per_ae_names names_;
    norva_semaphore_class lock_{1};
    std::vector<norva_ref_ptr<R>> records_;
    std::unordered_map<int32_t, size_t> index_;
    int32_t last_missing_ = 0;
};
