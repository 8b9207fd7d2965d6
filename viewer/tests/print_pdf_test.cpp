// Printing for real: a private CUPS server of the test's own (its own
// configuration, spool and socket; the system's server is left alone) with
// the PDF printer of cups-pdf. manual prints a screen with <P>, and the
// whole of a short manual with action 999, through `lp`; each job becomes a
// PDF whose pages are counted and read back with pdfinfo and pdftotext.
// Skipped, saying why, where CUPS, cups-pdf or poppler-utils are missing.
#include "pc/dos/printer.h"
#include "pc/testing/child_process.h"
#include "pc/testing/waiting.h"
#include "viewer/tests/viewer_harness.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace viewer_test {
namespace {

namespace fs = std::filesystem;
using pc::testing::output_of;

constexpr const char* cups_pdf_backend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* cups_pdf_driver = "lsb/usr/cups-pdf/CUPS-PDF_opt.ppd";

// Where `program` is: on the PATH, or in the system folders that a user's
// PATH often leaves out (cupsd and lpadmin live in /usr/sbin); empty when
// it is nowhere.
std::string system_program(const std::string& program) {
    std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    folders += ":/usr/local/sbin:/usr/sbin:/sbin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::string path = folder + "/" + program;
        if (access(path.c_str(), X_OK) == 0 && !fs::is_directory(path)) return path;
    }
    return "";
}

// cups-pdf puts a job into the PDF folder of its owner's home.
fs::path pdf_folder() {
    const passwd* me = getpwuid(getuid());
    return fs::path(me != nullptr ? me->pw_dir : "/root") / "PDF";
}

class PrivateCups {
public:
    explicit PrivateCups(const fs::path& root) : root_(root) {
        for (const char* dir : {"etc/ppd", "spool/tmp", "cache", "state", "log", "run"}) fs::create_directories(root / dir);
        // The filters run as the spooler's own user: they must reach the
        // spool and its temporary files.
        for (fs::path p = root / "spool" / "tmp"; p != root.parent_path(); p = p.parent_path())
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root / "spool" / "tmp", fs::perms::all | fs::perms::sticky_bit);
        fs::permissions(root.parent_path(), fs::perms::others_read | fs::perms::others_exec |
                                                fs::perms::group_read | fs::perms::group_exec,
                        fs::perm_options::add);
        write(root / "etc/cupsd.conf",
              "Listen " + socket() + "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string r = root.string();
        write(root / "etc/cups-files.conf",
              "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nCacheDir " + r + "/cache\nStateDir " + r +
                  "/state\nTempDir " + r + "/spool/tmp\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                  "/log/access_log\nPageLog " + r + "/log/page_log\nServerBin /usr/lib/cups\n"
                  "DataDir /usr/share/cups\nSystemGroup root\n");
        const std::string conf = (root / "etc/cupsd.conf").string();
        const std::string files = (root / "etc/cups-files.conf").string();
        const std::string cupsd = system_program("cupsd");
        const char* argv[] = {cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        if (posix_spawn(&pid_, cupsd.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        pc::testing::wait_until([&] { return pid_ <= 0 || fs::exists(socket()); }, std::chrono::seconds(60));
    }
    ~PrivateCups() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && fs::exists(socket()); }
    std::string socket() const { return (root_ / "run" / "cups.sock").string(); }
    std::string error_log() const {
        std::ifstream in(root_ / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    fs::path root_;
    pid_t pid_ = -1;
};

class PrintToPdf : public ViewerTest {
protected:
    void SetUp() override {
        for (const char* program : {"cupsd", "lpadmin", "lp", "pdfinfo", "pdftotext"})
            if (system_program(program).empty()) GTEST_SKIP() << program << " is not installed (cups, poppler-utils)";
        if (!fs::exists(cups_pdf_backend)) GTEST_SKIP() << "the cups-pdf backend is not installed (printer-driver-cups-pdf)";
        // The backend is root's alone (mode 0700): a spooler of another
        // user's cannot run it, and refuses the printer.
        if (access(cups_pdf_backend, X_OK) != 0) GTEST_SKIP() << "the cups-pdf backend runs only for root";
        cups_ = std::make_unique<PrivateCups>(scratch_.path() / "cups");
        ASSERT_TRUE(cups_->running()) << "cupsd did not start: " << cups_->error_log();
        printer_ = "ORVANEL_VIEWER_" + std::to_string(getpid());
        const std::string add = system_program("lpadmin") + " -h " + cups_->socket() + " -p " + printer_ + " -E -v cups-pdf:/ -m " +
                                cups_pdf_driver + " -o pdftops-renderer-default=pdftocairo 2>/dev/null";
        ASSERT_EQ(std::system(add.c_str()), 0) << cups_->error_log();
    }
    void TearDown() override {
        for (const fs::path& pdf : made_) fs::remove(pdf);
        cups_.reset();
    }

    // Print jobs of the machine go to `lp` with this title; cups-pdf names the
    // PDF starting with it.
    void print_through_lp(const std::string& title) {
        const std::string command = "lp -h " + cups_->socket() + " -d " + printer_ + " -t " + title;
        hm().machine().set_printer(pc::PrinterDestination{pc::PrinterDestination::Kind::command, command});
    }

    // Waits for cups-pdf to finish the PDF whose name starts with `title`
    // (on a loaded machine the filters take their time).
    fs::path arrived(const std::string& title) {
        fs::path found;
        pc::testing::wait_until(
            [&] {
                std::error_code ignored;
                for (const auto& entry : fs::directory_iterator(pdf_folder(), ignored)) {
                    const fs::path pdf = entry.path();
                    if (pdf.filename().string().rfind(title, 0) != 0 || pdf.extension() != ".pdf") continue;
                    if (output_of("pdfinfo '" + pdf.string() + "' 2>/dev/null").find("Pages:") == std::string::npos) continue;
                    found = pdf;
                    return true;
                }
                return false;
            },
            std::chrono::seconds(120));
        if (!found.empty()) made_.push_back(found);
        return found;
    }
    static int pages(const fs::path& pdf) {
        const std::string info = output_of("pdfinfo '" + pdf.string() + "'");
        const std::size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }
    static std::string page_text(const fs::path& pdf, int page) {
        const std::string n = std::to_string(page);
        return output_of("pdftotext -layout -f " + n + " -l " + n + " '" + pdf.string() + "' -");
    }

    std::unique_ptr<PrivateCups> cups_;
    std::string printer_;
    std::vector<fs::path> made_;
};

TEST_F(PrintToPdf, AScreenAndTheWholeManualBecomeSheets) {
    write_page_file("manualp", {{0, {999}, {" The menu\r\n 0  Print everything\r", " Menu, screen two\r"}},
                                {1, {}, {" Alpha one\r", " Alpha two\r", " Alpha three\r"}},
                                {2, {}, {" Beta one\r", " Beta two\r", " Beta three\r", " Beta four\r"}}});
    const std::string stem = "viewer-test-" + std::to_string(getpid());
    script()
        .bios_words({key_page_down})
        .then([&] { print_through_lp(stem + "-screen"); })
        .bios_words({key_p, key_page_up})
        .then([&] { print_through_lp(stem + "-manual"); })
        .bios_words({key_digit('0')});
    ASSERT_TRUE(run_manual().script_used_up());

    const fs::path screen_pdf = arrived(stem + "-screen");
    ASSERT_FALSE(screen_pdf.empty()) << cups_->error_log();
    EXPECT_EQ(pages(screen_pdf), 1);
    EXPECT_NE(page_text(screen_pdf, 1).find("Menu, screen two"), std::string::npos) << page_text(screen_pdf, 1);

    // The menu; Alpha's three screens on one sheet; Beta's first three, then
    // its fourth on a sheet of its own.
    const fs::path manual_pdf = arrived(stem + "-manual");
    ASSERT_FALSE(manual_pdf.empty()) << cups_->error_log();
    ASSERT_EQ(pages(manual_pdf), 4);
    EXPECT_NE(page_text(manual_pdf, 1).find("Menu, screen two"), std::string::npos);
    const std::string alpha = page_text(manual_pdf, 2);
    for (const char* line : {"Alpha one", "Alpha two", "Alpha three"}) EXPECT_NE(alpha.find(line), std::string::npos) << alpha;
    const std::string beta = page_text(manual_pdf, 3);
    for (const char* line : {"Beta one", "Beta two", "Beta three"}) EXPECT_NE(beta.find(line), std::string::npos) << beta;
    EXPECT_EQ(beta.find("Beta four"), std::string::npos);
    EXPECT_NE(page_text(manual_pdf, 4).find("Beta four"), std::string::npos);
}

}  // namespace
}  // namespace viewer_test
