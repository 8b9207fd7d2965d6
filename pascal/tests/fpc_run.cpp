// fpc_run.cpp - starting fpc and the Pascal programs in their own folders and
// collecting what they print. Output goes through files rather than pipes, so
// a program that prints a lot cannot block.
#include "fpc_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pascal_tests {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

fs::path pascal_source_dir() { return fs::path(PASCAL_SOURCE_DIR); }

fs::path fresh_work_dir(const std::string& name) {
    fs::path dir = fs::path(PASCAL_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

RunResult run_program(const std::vector<std::string>& argv, const fs::path& dir) {
    // Each run writes its output beside the folder it runs in, so that a
    // program listing its own folder does not meet these files.
    const fs::path out_path = dir.string() + ".stdout";
    const fs::path err_path = dir.string() + ".stderr";
    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

RunResult compile_pascal(const fs::path& source, const fs::path& out_dir) {
    fs::create_directories(out_dir);
    std::vector<std::string> argv = {
        FPC_EXECUTABLE,
        "-Sew",                                  // warnings stop the compile
        "-vew",                                  // and only errors and warnings are shown
        "-Fu" + pascal_source_dir().string(),    // the unit's source
        "-FU" + out_dir.string(),                // its compiled form, per test
        "-FE" + out_dir.string(),                // the program
        "-Fl" + std::string(KF_LIBRARY_DIR),
        // fpc splits a -k option at blanks, and the build tree's path may hold
        // some: the library is found from where the program lies.
        "-k-rpath=$ORIGIN/" + fs::relative(KF_LIBRARY_DIR, fs::absolute(out_dir)).string(),
    };
    for (const std::string& option : split_words(FPC_LINK_OPTIONS)) argv.push_back(option);
    argv.push_back(source.string());
    return run_program(argv, out_dir);
}

}  // namespace pascal_tests
