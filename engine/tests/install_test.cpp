/*
 * install_test.cpp - the installed library as a program written with it
 * meets it: the build's library component installed into two different
 * prefixes, and in each a small C program compiled with nothing but what
 * `pkg-config kf` (and `pkg-config kfconsole`) say, then run, and the
 * library's manual pages (section 3) beside it. Each install
 * must lead to its own tree, whatever prefix the build was configured with.
 * Runs cmake, pkg-config and the C compiler; skipped without pkg-config.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string shell_quoted(const std::string &s) { return "'" + s + "'"; }
std::string shell_quoted(const fs::path &p) { return shell_quoted(p.string()); }

// A program of the engine alone: a file created, a record added and found
// again through the installed libkf.
const char engine_program[] = R"(#include <stdio.h>
#include <kf.h>
int main(void) {
    const int16_t keys[] = {ALPHABETIC, 4, 0, -1};
    char buffer[16] = {0};
    if (!kf_create("people", 0, 1, keys)) return 1;
    int16_t f = kf_open("people", 1, 0);
    if (!f || !kf_add(f, "ADAM", 4) || kf_find(f, buffer, "ADAM") != 4) return 2;
    kf_close(f);
    printf("%s %s\n", buffer, kf_strerror(KF_E_NOT_FOUND));
    return 0;
}
)";

// A program of the console library: without a terminal the console will
// not open, and says so with the console's code.
const char console_program[] = R"(#include <stdio.h>
#include <kf_console.h>
int main(void) {
    int16_t opened = kf_console_open();
    printf("%d %s\n", opened, kf_strerror(kf_error));
    return 0;
}
)";

class InstalledLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        run("pkg-config --version", &status);
        if (status != 0) GTEST_SKIP() << "pkg-config is not installed";
        char pattern[] = "/tmp/kf_install_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }

    // Installs the library component into prefix; "" or cmake's complaint.
    std::string install(const fs::path &prefix) {
        int status = 0;
        std::string out = run(std::string(CMAKE_COMMAND) + " --install " + shell_quoted(std::string(BUILD_DIR)) +
                                  " --component library --prefix " + shell_quoted(prefix),
                              &status);
        return status == 0 ? "" : out;
    }

    // pkg-config for package in the install at prefix alone.
    std::string pkg_config(const fs::path &prefix, const std::string &args, int *status) {
        std::string env = "PKG_CONFIG_PATH=" + shell_quoted(prefix / INSTALL_LIBDIR / "pkgconfig") + " PKG_CONFIG_LIBDIR=/nonexistent ";
        std::string out = run(env + "pkg-config " + args, status);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // Compiles source against package of the install at prefix and runs it
    // in a folder of its own; its output, or what went wrong.
    std::string build_and_run(const fs::path &prefix, const std::string &package, const char *source) {
        int status = 0;
        std::string flags = pkg_config(prefix, "--cflags --libs " + package, &status);
        if (status != 0) return "pkg-config: " + flags;
        std::string libdir = pkg_config(prefix, "--variable=libdir " + package, &status);
        fs::path work = prefix / ("run_" + package);
        fs::create_directories(work);
        std::ofstream(work / "program.c") << source;
        std::string compile = std::string(C_COMPILER) + " " + SANITIZE_FLAGS + " -o " + shell_quoted(work / "program") + " " +
                              shell_quoted(work / "program.c") + " " + flags + " -Wl,-rpath," + shell_quoted(libdir);
        std::string out = run(compile, &status);
        if (status != 0) return "compile: " + compile + "\n" + out;
        out = run("cd " + shell_quoted(work) + " && ./program </dev/null", &status);
        if (status != 0) return "run (status " + std::to_string(status) + "): " + out;
        return out;
    }

    fs::path root_;
};

TEST_F(InstalledLibrary, EachPrefixLeadsToItsOwnTree) {
    for (const fs::path &prefix : {root_ / "one", root_ / "deeper" / "two"}) {
        SCOPED_TRACE(prefix.string());
        ASSERT_EQ(install(prefix), "");
        for (const char *package : {"kf", "kfconsole"}) {
            int status = 0;
            std::string named = pkg_config(prefix, std::string("--variable=prefix ") + package, &status);
            ASSERT_EQ(status, 0) << named;
            EXPECT_EQ(fs::canonical(named), fs::canonical(prefix)) << package;
            std::string libs = pkg_config(prefix, std::string("--libs ") + package, &status);
            EXPECT_NE(libs.find(fs::canonical(prefix).string()), std::string::npos)
                << package << ": " << libs;
        }
        // The library's manual pages come with it.
        for (const char *page : {"kf.3", "kf_open.3", "kf_find.3", "kf_console_open.3"})
            EXPECT_TRUE(fs::exists(prefix / "share" / "man" / "man3" / page)) << page;
        EXPECT_EQ(build_and_run(prefix, "kf", engine_program), "ADAM KF_E_NOT_FOUND: key not found\n");
        EXPECT_EQ(build_and_run(prefix, "kfconsole", console_program),
                  std::string("0 ") + "KF_E_NO_CONSOLE: no console: no terminal to take, or the console is not open\n");
    }
}

}  // namespace
