// What the shell's tests share: the station program run as a process of
// its own (its output in a file, its trace log under its root folder), and
// a fixture with a fresh schema, a root folder whose registry names the
// run's database, and the station registered with its configuration.
#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/station_startup.h"
#include "display/controller/image_controller.h"
#include "platform/qeb_cache.h"
#include "platform/qsl_signals.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/user_profile.h"
#include "study/study_seams.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"
#include "tests/support/state_guard.h"
#include "tools/wizards/wizard_display.h"

namespace shell_test {

class station_process {
public:
    // The program with its arguments, its root folder and the environment's
    // changes ("NAME=value", or "NAME" to unset); without a display of its
    // own choosing it runs headless.
    station_process(const std::string& program, const std::string& root, const std::string& output,
                    std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        // What this process has buffered is written once, not by the child too.
        std::fflush(nullptr);
        const std::string signal_port = std::to_string(rq_free_port());
        pid_ = fork();
        if (pid_ != 0) return;
        setenv("RQ7410_ROOT", root.c_str(), 1);
        unsetenv("DISPLAY");
        setenv("PORT_DISPLAY", "headless", 1);
        for (const std::string& e : env) {
            const std::string::size_type eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!freopen(output.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(98);
        // Signals come to a port of the test's own.
        if (!std::getenv("PORT_SIGNAL_PORT")) setenv("PORT_SIGNAL_PORT", signal_port.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(99);
    }
    ~station_process() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    station_process(const station_process&) = delete;
    station_process& operator=(const station_process&) = delete;

    // Waits until the file holds the text: false when the process ended or
    // the cap passed first.
    bool wait_for(const std::string& file, const std::string& text, std::chrono::seconds cap = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + cap;
        while (std::chrono::steady_clock::now() < end) {
            if (rq_read_file(file).find(text) != std::string::npos) return true;
            if (ended()) return rq_read_file(file).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void signal(int number) { kill(pid_, number); }
    // The exit status; 128 + the signal for a process a signal ended; -1
    // (the process killed) when the cap passed.
    int wait_exit(std::chrono::seconds cap = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + cap;
        while (!ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return status_;
    }

private:
    bool ended() {
        if (status_ >= 0) return true;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }
    pid_t pid_ = -1;
    int status_ = -1;
};

// A fresh schema, a root folder whose registry names the run's database
// (with a password of the test's own where the driver ignores it), and the
// station registered as this host's DISPLAY service with its configuration
// row.
class station_db_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        password_ = std::string(GetParam()) == "sqlite" ? "zq-secret-7410" : source_.password;
        write_registry(root_.path(), source_.dsn, source_.user, password_);
        // The tables are new: what this process cached of the last ones goes.
        qeb_clear_domain_local_cache();
        qsl_database_handle_class handle(&db_, 0);
        int32_t service_ref = 0;
        ASSERT_EQ(qsl_add_local_signal_service(&handle, &ae_ref_, &service_ref, nullptr, 0, nullptr, 0, nullptr,
                                               "DISPLAY", 3250, -1),
                  0);
        configure(2, 1);
    }
    static void write_registry(const std::string& root, const std::string& name, const std::string& user,
                               const std::string& password) {
        port::set_root_folder(root);
        if (!name.empty()) port::registry_store_write(STATION_REGISTRY_KEY, "db name", name.c_str());
        port::registry_store_write(STATION_REGISTRY_KEY, "db user", user.c_str());
        port::registry_store_write(STATION_REGISTRY_KEY, "db password", password.c_str());
        port::set_root_folder("");
    }
    // The station's monitors across and down.
    void configure(int across, int down) {
        ASSERT_EQ(run_sql("delete from norva_ae_config where ae_ref = " + std::to_string(ae_ref_)), 0);
        ASSERT_EQ(run_sql("insert into norva_ae_config (ae_ref, font_name, font_size, num_x_monitors, num_y_monitors, "
                          "display_starting_monitor_x, language_of_choice) values (" +
                          std::to_string(ae_ref_) + ", 'MS Sans Serif', 8, " + std::to_string(across) + ", " +
                          std::to_string(down) + ", 1, 'English')"),
                  0);
    }
    std::string trace_log() const { return root_.path() + "/c/zelto/logs/zelto.log"; }

    rq_temp_dir root_;
    std::string password_;
    int32_t ae_ref_ = 0;
};

// The application inside the test program on the test kit's display of
// two screens, with the run's components, its root folder and a signal
// port of its own; what a run leaves in the program's globals goes after
// each test.
class application_fixture : public station_db_test {
protected:
    void SetUp() override {
        station_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        signal_port_ = rq_free_port();
        setenv("PORT_SIGNAL_PORT", std::to_string(signal_port_).c_str(), 1);
        port::test::display_options o;
        o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
        display_ = std::make_unique<port::test::display>(o);
        port::components::register_components();
        port::set_root_folder(root_.path());
    }
    void TearDown() override {
        port::set_root_folder("");
        current_user_name() = "";
        get_window_positions().clear();
        reset_wizard_display_hooks();
        get_controller_companions() = controller_companions();
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        study_get_services() = study_services();
        get_display_station().set_screens({{0, 0, 1280, 1024}});
        display_.reset();
        station_db_test::TearDown();
    }
    // The application's own trace log holds the text.
    bool logged(const std::string& text) const { return rq_read_file(trace_log()).find(text) != std::string::npos; }
    // Runs fn once from the main loop.
    static void soon(port::win::TIMERPROC fn) { port::win::SetTimer(port::win::HWND(), 0, 10, fn); }

    rq_state_guard signal_port_guard_{"PORT_SIGNAL_PORT"};
    int signal_port_ = 0;
    std::unique_ptr<port::test::display> display_;
};

}  // namespace shell_test
