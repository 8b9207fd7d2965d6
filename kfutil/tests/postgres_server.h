// postgres_server.h - a PostgreSQL server of a test's own: a new cluster in
// a temporary folder, listening on a Unix socket in it and on no TCP port,
// run as an ordinary user (the server refuses root), and stopped with its
// folder removed by a watcher process when the test program ends, however
// it ends.
#ifndef ORVANEL_KFUTIL_TESTS_POSTGRES_SERVER_H
#define ORVANEL_KFUTIL_TESTS_POSTGRES_SERVER_H

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pg_test {

class Server {
public:
    // Starts the server; why_not() says why none runs.
    Server() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
            if (fs::exists(entry.path() / "bin/initdb")) bin_ = (entry.path() / "bin").string();
        }
        if (bin_.empty()) {
            why_not_ = "no PostgreSQL server (Debian's postgresql package) in /usr/lib/postgresql";
            return;
        }
        char pattern[] = "/tmp/kfpg-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            why_not_ = "cannot make a temporary folder";
            return;
        }
        dir_ = pattern;
        std::string as_user;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                why_not_ = "running as root, and there is no user nobody to run the server";
                return;
            }
            as_user = "runuser -u nobody -- ";
        }
        watch(as_user);
        const std::string data = dir_ + "/data";
        const std::string init = as_user + bin_ + "/initdb -D " + data +
                                 " -U postgres -A trust -E UTF8 --locale=C --no-sync >" + dir_ + "/initdb.log 2>&1";
        const std::string start = as_user + bin_ + "/pg_ctl -D " + data + " -w -l " + dir_ +
                                  "/server.log -o \"-k " + dir_ +
                                  " -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1";
        if (std::system(init.c_str()) != 0) {
            why_not_ = "initdb failed: see " + dir_ + "/initdb.log";
        } else if (std::system(start.c_str()) != 0) {
            why_not_ = "the server did not start";
        }
    }

    ~Server() {
        if (watcher_ <= 0) return;
        close(alive_);  // the watcher stops the server and removes the folder
        waitpid(watcher_, nullptr, 0);
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& why_not() const { return why_not_; }
    std::string conninfo() const { return "host=" + dir_ + " dbname=postgres user=postgres"; }
    // psql on the server, quiet, stopping at the first error.
    std::string psql() const { return "psql -X -q -v ON_ERROR_STOP=1 \"" + conninfo() + "\""; }

private:
    // A child that waits for this process to close its end of a pipe (at
    // exit, or when killed), then stops the server and removes the folder.
    void watch(const std::string& as_user) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
        const std::string stop = as_user + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1";
        const std::string remove = "rm -rf " + dir_;
        watcher_ = fork();
        if (watcher_ == 0) {
            close(pipe_ends[1]);
            for (char c;;) {
                const ssize_t n = read(pipe_ends[0], &c, 1);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            if (std::system(stop.c_str()) == -1 || std::system(remove.c_str()) == -1) _exit(1);
            _exit(0);
        }
        close(pipe_ends[0]);
        alive_ = pipe_ends[1];
    }

    std::string bin_, dir_, why_not_;
    pid_t watcher_ = -1;
    int alive_ = -1;
};

}  // namespace pg_test

#endif
