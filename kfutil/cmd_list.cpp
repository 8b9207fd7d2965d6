// cmd_list.cpp - `kfutil list FILE [--key N]`: the live keyed records in the
// order of one key, read through the engine (kf_first, kf_next), each with
// its block position, its data length and its data as text or hex.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "kf.h"
#include "text_escape.h"
#include "tool_support.h"

namespace kfutil {

namespace {

struct ListOptions {
    std::string file;
    int key = 0;
    bool hex = false;
};

constexpr size_t largest_record = 32767;

int run_list(const ListOptions& options) {
    const std::string file = keyed_file_name(options.file);
    const int16_t handle = open_keyed_file(file, 0, static_cast<int16_t>(options.key));
    if (handle == 0) return fail(file, "cannot open: " + engine_error_text(kf_error));
    std::vector<uint8_t> buffer(largest_record);
    int status = 0;
    for (int16_t length = kf_first(handle, buffer.data()); ; length = kf_next(handle, buffer.data())) {
        if (length == 0) {
            if (kf_error != KF_E_END_OF_KEYS) status = fail(file, "cannot read on: " + engine_error_text(kf_error));
            break;
        }
        const auto data = std::span(buffer.data(), static_cast<size_t>(length));
        const bool text = !options.hex && kfcheck::is_printable_text(data);
        const std::string shown = text ? kfcheck::escaped_text(kfcheck::without_trailing_zeros(data))
                                       : kfcheck::hex_bytes(data);
        std::printf("%10lld %6d  %s\n", static_cast<long long>(handle_table[handle - 1]->record_position), length,
                    shown.c_str());
    }
    kf_close(handle);
    return status;
}

}  // namespace

Command add_list_command(CLI::App& program) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* app = program.add_subcommand("list", "List the live keyed records in key order");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--key,-k", options->key, "the key whose order to follow (0-based)")->check(CLI::NonNegativeNumber);
    app->add_flag("--hex", options->hex, "show every record in hex");
    return {app, [options] { return run_list(*options); }};
}

}  // namespace kfutil
