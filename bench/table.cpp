// table.cpp - the results table.
#include "table.h"

#include <cmath>

namespace bench {

namespace {

// 1234567 -> "1,234,567"
std::string grouped(double value) {
    if (!std::isfinite(value)) return "-";
    const std::string digits = std::to_string(static_cast<long long>(std::llround(value)));
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string ratio(const Measurement& ours, const Measurement& peer) {
    if (!ours.ran || !peer.ran || peer.ops_per_second <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", ours.ops_per_second / peer.ops_per_second);
    return text;
}

std::string cell(const Measurement& m) {
    if (!m.ran) return "-";
    if (m.wrong > 0) return "WRONG " + grouped(static_cast<double>(m.wrong));
    return grouped(m.ops_per_second);
}

}  // namespace

void print_table(std::FILE* out, const std::string& title, const std::vector<EngineColumn>& columns) {
    std::fprintf(out, "\n%s\n", title.c_str());
    std::fprintf(out, "%-32s %-16s %-7s", "row (operations per second)", "durability", "unit");
    for (const EngineColumn& c : columns) std::fprintf(out, " %12s", c.name.c_str());
    for (size_t i = 1; i < columns.size(); ++i) std::fprintf(out, " %10s", ("ours/" + columns[i].name).c_str());
    std::fprintf(out, "\n");
    for (const RowInfo& row : all_rows()) {
        bool any = false;
        for (const EngineColumn& c : columns) any = any || c.result.rows.count(row.id) > 0;
        if (!any) continue;
        std::fprintf(out, "%-32s %-16s %-7s", row.label.c_str(), row.durability.c_str(), row.unit.c_str());
        auto get = [&](const EngineColumn& c) {
            const auto it = c.result.rows.find(row.id);
            return it == c.result.rows.end() ? Measurement{} : it->second;
        };
        for (const EngineColumn& c : columns) std::fprintf(out, " %12s", cell(get(c)).c_str());
        for (size_t i = 1; i < columns.size(); ++i) {
            std::fprintf(out, " %10s", ratio(get(columns[0]), get(columns[i])).c_str());
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "%-57s", "file size after the rows above (bytes)");
    for (const EngineColumn& c : columns) std::fprintf(out, " %12s", grouped(static_cast<double>(c.result.file_size)).c_str());
    std::fprintf(out, "\n");
    bool durable = false;
    for (const EngineColumn& c : columns) durable = durable || c.result.durable_file_size > 0;
    if (durable) {
        std::fprintf(out, "%-57s", "file size after the durable adds (bytes)");
        for (const EngineColumn& c : columns) {
            std::fprintf(out, " %12s", grouped(static_cast<double>(c.result.durable_file_size)).c_str());
        }
        std::fprintf(out, "\n");
    }
}

}  // namespace bench
