// chromium_session.cpp - starting Chromium on a DevTools pipe, the messages
// to and fro, and the screenshots' PNG decoded with libpng.
#include "chromium_session.h"

#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace web_test {

namespace {

using Clock = std::chrono::steady_clock;
// Limit for the answer to one command, counted from when the command has been written.
constexpr auto answer_limit = std::chrono::seconds(30);

std::vector<std::uint8_t> base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue;  // padding and line breaks
        // Each character adds six bits and a byte leaves as soon as eight are waiting. "QQ=="
        // gives 16 twice: 16 * 64 + 16 = 1040 with 12 bits, and 1040 >> 4 = 65, the byte "A". The
        // last 4 bits are filler and are dropped. Older bits may run off the top of the unsigned
        // value, as they have already been written out.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::optional<Picture> decode_png(const std::vector<std::uint8_t>& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // The format is set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer from it. The pixels then come out as three bytes
    // each, whatever the PNG holds.
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

}  // namespace

std::uint32_t Picture::at(int x, int y) const {
    // Outside the picture the answer has its top byte set, which no pixel's 0xRRGGBB value has, so
    // a test can tell the two apart.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    // The pixels lie row by row: in a picture 10 wide, at(1, 2) starts at byte (2 * 10 + 1) * 3 =
    // 63.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (static_cast<std::uint32_t>(rgb[i]) << 16) | (static_cast<std::uint32_t>(rgb[i + 1]) << 8) | rgb[i + 2];
}

ChromiumSession::ChromiumSession(const std::string& browser, const std::filesystem::path& profile_dir)
    : log_(profile_dir / "browser.log") {
    // The directory has to exist before the child opens its log in it.
    std::filesystem::create_directories(profile_dir);
    int commands[2], answers[2];
    // Close-on-exec keeps the original pipe ends out of the browser. The copies that dup2 makes on
    // 3 and 4 do not have the flag and so survive execv.
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> arguments{browser,
                                       "--headless",
                                       "--remote-debugging-pipe",
                                       "--user-data-dir=" + profile_dir.string(),
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-gpu",
                                       "--disable-extensions",
                                       "--disable-background-networking",
                                       "--disable-sync",
                                       "--hide-scrollbars",
                                       "--mute-audio",
                                       "--force-device-scale-factor=1",
                                       "about:blank"};
    // Chromium's sandbox refuses to run as root; it is only a test's page.
    if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
    // argv points into the strings of `arguments`, so that vector must not change from here on. It
    // is built before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string log = log_.string();

    pid_ = fork();
    if (pid_ == 0) {
        // Out of the way of 3 and 4 first, then onto them.
        const int in = fcntl(commands[0], F_DUPFD, 10);
        // The pipe ends may themselves have been given the numbers 3 or 4. Then the first dup2
        // could overwrite the end the second one needs, or a dup2 onto the same number would leave
        // close-on-exec set.
        const int out = fcntl(answers[1], F_DUPFD, 10);
        dup2(in, 3);
        dup2(out, 4);
        close(in);
        close(out);
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = open("/dev/null", O_RDONLY);
        // Standard input is empty, and both output streams go to the log that browser_output()
        // reads.
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves without running the exit handlers and stream
        // flushes that the child copied from the test process.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write end of the answers, read() would
    // never report end of file after the browser has died.
    close(commands[0]);
    close(answers[1]);
    to_browser_ = commands[1];
    from_browser_ = answers[0];
    if (pid_ < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // This holds for the whole process and is not set back by the destructor.
    signal(SIGPIPE, SIG_IGN);  // a browser that died answers writes with EPIPE

    // The first two calls go to the browser itself, as there is no tab session to name yet.
    // Attaching with "flatten" lets later messages carry a plain sessionId field, which call()
    // adds.
    auto target = call("Target.createTarget", {{"url", "about:blank"}}, false);
    if (!target) {
        failure_ = "it did not answer on its DevTools pipe: " + failure_ + "\n" + browser_output();
        return;
    }
    auto attached = call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, false);
    if (!attached) {
        failure_ = "cannot attach to its tab: " + failure_;
        return;
    }
    session_id_ = (*attached)["sessionId"].get<std::string>();
    // ok() is simply an empty failure_. Later successes do not clear it, so after a failed command
    // ok() stays false.
    failure_.clear();
}

ChromiumSession::~ChromiumSession() {
    // After a failed fork pid_ is -1, which waitpid would take as any child and kill as every
    // process it may signal.
    if (pid_ > 0) {
        if (to_browser_ >= 0) write_message({{"id", next_id_++}, {"method", "Browser.close"}});
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // waitpid returns 0 while the browser still runs, and its pid once it has ended and been
        // reaped. The answer to Browser.close is not read; the exit itself is what counts. After
        // five seconds the browser is killed and reaped, so no zombie process is left.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (to_browser_ >= 0) close(to_browser_);
    if (from_browser_ >= 0) close(from_browser_);
}

std::string ChromiumSession::browser_output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Only the last 2000 bytes are kept, which keeps the failure message short and holds what was
    // printed last.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

bool ChromiumSession::write_message(const nlohmann::json& message) {
    std::string bytes = message.dump();
    bytes.push_back('\0');
    std::size_t done = 0;
    // A pipe may accept only part of a long message, so writing goes on from the first byte not
    // yet taken.
    while (done < bytes.size()) {
        const ssize_t n = ::write(to_browser_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<nlohmann::json> ChromiumSession::read_message(Clock::time_point deadline) {
    for (;;) {
        // One read may bring several messages or only a piece of one, so pending_ is searched
        // before more is read. A message that has already arrived is thus returned even when the
        // deadline has passed.
        if (const std::size_t end = pending_.find('\0'); end != std::string::npos) {
            const std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            auto message = nlohmann::json::parse(text, nullptr, false);
            if (message.is_discarded()) continue;
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative time-out would make poll wait without end, so an expired deadline must leave
        // here.
        if (left <= 0) return std::nullopt;
        pollfd ready{from_browser_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::read(from_browser_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // the browser is gone
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Sends one command and waits for the answer with the same id. Whatever else is read meanwhile is
// dropped: events, and late answers to calls that timed out. This is why the callers ask for the
// page's state again and again instead of waiting for an event.
std::optional<nlohmann::json> ChromiumSession::call(const std::string& method, const nlohmann::json& params,
                                                    bool in_tab) {
    const int id = next_id_++;
    nlohmann::json message{{"id", id}, {"method", method}, {"params", params}};
    if (in_tab) message["sessionId"] = session_id_;
    if (!write_message(message)) {
        failure_ = method + ": the browser's pipe is closed";
        return std::nullopt;
    }
    const auto deadline = Clock::now() + answer_limit;
    while (auto answer = read_message(deadline)) {
        if (!answer->contains("id") || (*answer)["id"] != id) continue;  // an event, or another answer
        if (answer->contains("error")) {
            failure_ = method + ": " + (*answer)["error"].dump();
            return std::nullopt;
        }
        return (*answer)["result"];
    }
    failure_ = method + ": no answer within " + std::to_string(answer_limit.count()) + " s";
    return std::nullopt;
}

std::optional<nlohmann::json> ChromiumSession::command(const std::string& method, nlohmann::json params) {
    return call(method, params, true);
}

void ChromiumSession::set_viewport(int width, int height) {
    command("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

bool ChromiumSession::navigate(const std::string& url) {
    if (!command("Page.navigate", {{"url", url}})) return false;
    // The whole URL serves as the suffix, so it must be written as location.href will show it. A
    // redirect or a spelling the browser normalises runs into the time-out.
    return wait_for_location(url);
}

std::optional<nlohmann::json> ChromiumSession::evaluate(const std::string& expression) {
    auto result = command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    // A script that throws gives nothing, but leaves failure_ as it was.
    if (!result || result->contains("exceptionDetails")) return std::nullopt;
    const nlohmann::json& value = (*result)["result"];
    // A result without a "value", such as undefined, becomes a JSON null, which differs from the
    // empty optional of a failed call.
    return value.contains("value") ? value["value"] : nlohmann::json();
}

bool ChromiumSession::wait_for_location(const std::string& suffix, std::chrono::seconds limit) {
    // The limit is looked at between questions only, and a single question may itself wait up to
    // answer_limit.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // While a page is replaced, its script context goes away: ask again.
        auto state = evaluate("document.readyState + ' ' + location.href");
        if (state && state->is_string()) {
            const std::string text = state->get<std::string>();
            if (text.rfind("complete ", 0) == 0 && text.size() >= suffix.size() &&
                text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "the page did not come to " + suffix;
    return false;
}

std::optional<Picture> ChromiumSession::screenshot() {
    auto shot = command("Page.captureScreenshot", {{"format", "png"}});
    if (!shot) return std::nullopt;
    return decode_png(base64_decode((*shot)["data"].get<std::string>()));
}

void ChromiumSession::press(const std::string& key) {
    nlohmann::json event{{"key", key}};
    if (key.size() == 1) {
        event["text"] = key;
        // For a digit the character code is also the virtual key code: "9" is 57.
        event["windowsVirtualKeyCode"] = static_cast<int>(static_cast<unsigned char>(key[0]));
        event["type"] = "keyDown";
    } else {
        event["windowsVirtualKeyCode"] = key == "Escape" ? 27 : key == "Enter" ? 13 : 0;
        event["code"] = key;
        // A named key types no character, so it is sent as a raw key press without text.
        event["type"] = "rawKeyDown";
    }
    command("Input.dispatchKeyEvent", event);
    event["type"] = "keyUp";
    // Letting go of a key types nothing, so the text must not go along with the release.
    event.erase("text");
    command("Input.dispatchKeyEvent", event);
}

}  // namespace web_test
