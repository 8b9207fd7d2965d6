// child_program.cpp - EXEC with wait: DOS names to sibling executables.
#include "pc/dos/child_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "pc/dos/spawn_process.h"

namespace pc {
namespace {

// Counted after the extension is removed: a base name of 64 characters passes, one of 65 is
// refused.
constexpr std::size_t longest_program_name = 64;

// `extension` must be given in upper case, since only the name's characters are folded. A name
// that is nothing but the extension doesn't match, so ".EXE" keeps its dot and is refused by the
// caller's character check.
bool ends_with_extension(std::string_view name, std::string_view extension) {
    if (name.size() <= extension.size()) return false;
    std::string_view tail = name.substr(name.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

// Errors without a case of their own, such as ENOEXEC, come out as bad_format.
std::uint16_t exec_error_for(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return exec_error::file_not_found;
        case EACCES:
        case EPERM: return exec_error::access_denied;
        case ENOMEM:
        case EAGAIN: return exec_error::not_enough_memory;
        default: return exec_error::bad_format;
    }
}

}  // namespace

std::string sibling_program_path(std::string_view dos_name, std::string_view own_executable) {
    std::string_view base = dos_name;
    // At most one extension goes: "LOOK.EXE.COM" becomes "LOOK.EXE", and its remaining dot is
    // refused below.
    if (ends_with_extension(base, ".EXE") || ends_with_extension(base, ".COM")) base.remove_suffix(4);
    if (base.empty() || base.size() > longest_program_name) return {};
    std::string program;
    for (char c : base) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_' && c != '-') return {};  // no paths, no dots, no blanks
        program += static_cast<char>(std::tolower(u));
    }
    std::size_t slash = own_executable.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Keeps the slash, so "/opt/bin/manual" and "look" give "/opt/bin/look".
    return std::string(own_executable.substr(0, slash + 1)) + program;
}

std::string own_executable_path() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    // readlink writes no terminating zero, so the returned length must bound the string.
    return std::string(buffer, static_cast<std::size_t>(length));
}

ChildResult run_program_at(const std::string& path, std::string_view argument0,
                           const std::vector<std::string>& arguments, TerminalHandoff& terminal) {
    ChildResult result;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        result.error = exec_error_for(errno);
        return result;
    }
    // The regular-file test is needed because a directory can pass X_OK too.
    if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        result.error = exec_error::access_denied;
        return result;
    }
    // `path` selects the file to run; argv[0] carries only the name the child sees.
    std::vector<std::string> argv{std::string(argument0)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    process::SpawnSetup setup;
    setup.parent_ignores_interrupts = true;
    terminal.lend_terminal();
    process::SpawnOutcome outcome = process::spawn_and_wait(path, argv, setup);
    // Comes before the outcome is examined, so a failed start also gets the terminal back.
    terminal.take_terminal_back();
    // After a failed start exit_status stays 0, so callers must check started() first.
    if (outcome.start_error != 0) result.error = exec_error_for(outcome.start_error);
    else result.exit_status = outcome.exit_status;
    return result;
}

ChildResult run_child_program(std::string_view dos_name, const std::vector<std::string>& arguments,
                              TerminalHandoff& terminal) {
    std::string path = sibling_program_path(dos_name, own_executable_path());
    // An empty path also results when the program's own location can't be read; both cases report
    // bad_format.
    if (path.empty()) return ChildResult{exec_error::bad_format, 0};
    return run_program_at(path, dos_name, arguments, terminal);
}

}  // namespace pc
