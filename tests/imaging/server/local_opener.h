// A file opener over local folders: one folder per AE reference, counting the
// opens it serves, answering its own AE reference.
#pragma once
#include <atomic>
#include <map>
#include <string>

#include "imaging/server/norva_predict_file.h"

// Serves opens from plain folders looked up by AE reference, so that a test can play a remote
// station and count the opens made. A reference needs its folder added before an open names it; an
// unknown one gives -7 and leaves the caller's pointer null.
class local_opener_class : public norva_file_opener_class {
public:
    explicit local_opener_class(int32_t local_ae) : local_ae_(local_ae) {}

    void add_ae(int32_t ae_ref, const std::string& folder) { folders_[ae_ref] = folder; }

    int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file, int32_t, int32_t) override {
        // Counted before the lookup, so an open that fails adds to the count too.
        ++opens;
        *file = nullptr;
        auto it = folders_.find(ae_ref);
        if (it == folders_.end())
            return -7;
        norva_ref_ptr<norva_file_class> f(new norva_file_class());
        std::string full = it->second + "/" + path;
        int32_t rc = f->open(full.c_str(), port::crt_o_rdonly, 0);
        if (rc != 0)
            return rc;
        *file = f;
        return 0;
    }
    using norva_file_opener_class::open;
    int32_t drop_connections() override { return 0; }
    int32_t get_local_ae_ref(int32_t* ae_ref) override {
        *ae_ref = local_ae_;
        return 0;
    }

    std::atomic<int32_t> opens{0};

private:
    int32_t local_ae_;
    std::map<int32_t, std::string> folders_;
};
