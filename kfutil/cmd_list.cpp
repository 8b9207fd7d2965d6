// cmd_list.cpp - `kfutil list FILE [--key N] [--hex]`: the live records, the
// keyed ones in the order of one key, read through the engine (kf_first,
// kf_next), then the unkeyed ones (continuation records among them) in file
// order; each with its block position, its data length, its flags and its
// data, as text (printable ASCII as it is, a backslash doubled, any other
// byte \xNN; the zero bytes that fill a short keyed record left off) or in
// hex. A header names the file's keys and the columns.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "delivery_count.h"
#include "kfcopy/key_definitions.h"
#include "key_list.h"
#include "kf.h"
#include "text_escape.h"
#include "tool_support.h"

namespace kfutil {

namespace {

struct ListOptions {
    std::string file;
    int key = 0;
    bool hex = false;
    bool no_header = false;
};

constexpr size_t largest_record = 33000;

std::string flags_of(const kf_handle_record& file) {
    std::string flags;
    const auto add = [&flags](bool on, const char* word) {
        if (on) flags += (flags.empty() ? "" : ",") + std::string(word);
    };
    add(file.status & KF_STATUS_LOCKED, "locked");
    add(file.status & KF_STATUS_UNKEYED, "unkeyed");
    add(file.prev_link == 0 && file.next_link != 0, "chain");
    add(file.prev_link != 0, "cont");
    return flags;
}

void print_record(const kf_handle_record& file, std::span<const uint8_t> data, bool hex) {
    const std::string shown = hex ? kfcheck::hex_bytes(data) : kfcheck::escaped_text(kfcheck::without_trailing_zeros(data));
    std::printf("%10lld %7zu  %-13s %s\n", static_cast<long long>(file.record_position), data.size(),
                flags_of(file).c_str(), shown.c_str());
}

void print_header(const kf_handle_record& file, int order) {
    const std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(file);
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string text = key_list_text({keys[k]});
        std::printf("key %zu  %s%s\n", k, text.c_str(),
                    static_cast<int>(k) == order ? "  (the order of the keyed records)" : "");
    }
    std::printf("  position  length  flags         data\n");
}

int run_list(const ListOptions& options) {
    const OpenedFile opened = open_for_tool(options.file, 0, options.key);
    if (opened.handle == 0) return opened.status;
    const int16_t handle = opened.handle;
    const kf_handle_record& file = *handle_table[handle - 1];
    if (!options.no_header) print_header(file, options.key);
    DeliveryCount delivery(file.path);
    std::vector<uint8_t> buffer(largest_record);
    int status = status_ok;
    const auto data = [&buffer](int length) { return std::span<const uint8_t>(buffer.data(), static_cast<size_t>(length)); };
    for (int16_t length = kf_first(handle, buffer.data());; length = kf_next(handle, buffer.data())) {
        if (length == 0) {
            if (kf_error != KF_E_END_OF_KEYS) status = fail(opened.name, "cannot read on", engine_error_text(kf_error), status_cant_read);
            break;
        }
        print_record(file, data(length), options.hex);
        delivery.delivered(file.record_position);
    }
    for (int16_t length = kf_first_physical(handle, buffer.data()); status == status_ok;
         length = kf_next_physical(handle, buffer.data())) {
        if (length == 0) {
            if (kf_error != KF_E_END_OF_FILE) status = fail(opened.name, "cannot read on", engine_error_text(kf_error), status_cant_read);
            break;
        }
        if (length > 0 && (file.status & KF_STATUS_UNKEYED)) {
            print_record(file, data(length), options.hex);
            delivery.delivered(file.record_position);
        }
    }
    kf_close(handle);
    if (delivery.name_missing(opened.name, "listed", options.key) > 0 && status == status_ok) status = status_problems;
    return status;
}

}  // namespace

Command add_list_command(CLI::App& program) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* app = program.add_subcommand("list", "List the live records: keyed ones in key order, then unkeyed ones");
    app->add_option("FILE", options->file, "the keyed file")->required();
    app->add_option("--key,-k", options->key, "the key whose order to follow, numbered from 0 (default 0)");
    app->add_flag("--hex", options->hex, "show each record's data in hex");
    app->add_flag("--no-header", options->no_header, "leave out the lines that name the keys and the columns");
    return {app, [options] { return run_list(*options); }};
}

}  // namespace kfutil
