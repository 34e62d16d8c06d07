// Background readers that read whole files into memory, and the meeting point
// where the header reader picks a finished read up by file name and AE
// instead of reading the file again.
#pragma once
#include <cstdint>
#include <list>

#include "base/norva_critical.h"
#include "base/norva_file.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "imaging/server/norva_predict_file.h"

class is_read_job_class : public norva_trefable_class {
public:
    is_read_job_class(int32_t key, int32_t ae_ref, const char* file_name)
        : key(key), ae_ref(ae_ref), done_(0), file_name_(file_name) {}

    norva_string_class get_file_name() const { return file_name_; }
    void set_result(base_memory_class* memory) { result_ = memory; }
    norva_ref_ptr<base_memory_class> get_result() const { return result_; }
    // Re-signals, so every waiter passes.
    void wait_done() {
        done_.wait();
        done_.signal();
    }
    void signal_done() { done_.signal(); }

    const int32_t key;
    const int32_t ae_ref;

private:
    norva_semaphore_class done_;
    norva_string_class file_name_;
    norva_ref_ptr<base_memory_class> result_;
};

// A read-only file over the memory of a finished read.
class is_read_result_file_class : public norva_file_class {
public:
    explicit is_read_result_file_class(base_memory_class* memory) : memory_(memory), position_(0) {}

    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* data, int32_t n) override;
    int32_t close() override { return 0; }
    int32_t open(const char* path, int32_t flags, int32_t mode) override;
    int64_t get_size() override { return memory_ ? memory_->size() : 0; }
    int64_t lseek(int64_t offset, int32_t origin) override;

private:
    norva_ref_ptr<base_memory_class> memory_;
    int64_t position_;
};

class is_reader_control_class : public norva_trefable_class {
public:
    enum { MAX_READERS = 4 };

    is_reader_control_class();
    ~is_reader_control_class() override;

    // Clients may be null; n is clamped to 4. Nothing while slot 0 runs.
    void start_readers(int32_t n, norva_file_opener_class* const* clients);
    void stop_readers();
    // The reader's blocking take: a job, or *stop set.
    void reader_pop_job(norva_ref_ptr<is_read_job_class>* job, int32_t* stop);
    void reader_push_result(is_read_job_class* job);
    void get_read_result(int32_t key, const char* file_name, int32_t match_by_name, int32_t ae_ref,
                         norva_ref_ptr<norva_file_class>* file, int32_t cancel);
    void get_read_result_by_name(const char* file_name, int32_t ae_ref, norva_ref_ptr<norva_file_class>* file,
                                 int32_t cancel) {
        get_read_result(-17, file_name, 1, ae_ref, file, cancel);
    }

    int32_t number_of_readers();
    int32_t started(int32_t slot);

protected:
    typedef std::list<norva_ref_ptr<is_read_job_class>> job_list;

    norva_critical_section_class lock_;
    job_list pending_;
    job_list results_;
    job_list in_progress_;
    norva_semaphore_class job_count_;
    norva_semaphore_class stop_count_;
    int32_t started_[MAX_READERS];
    int32_t readers_;
};

class is_background_reader_class : public norva_thread_class {
public:
    is_background_reader_class(is_reader_control_class* control, norva_file_opener_class* client)
        : norva_thread_class(0), client_(client), control_(control) {}

    void main() override;
    // 0 with the whole file in *memory, or -1.
    int32_t read_file(int32_t ae_ref, const char* file_name, norva_ref_ptr<base_memory_class>* memory);

private:
    norva_ref_ptr<norva_file_opener_class> client_;
    norva_ref_ptr<is_reader_control_class> control_;
};
