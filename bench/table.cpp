// table.cpp - the results table.
#include "table.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

// 1234567 -> "1,234,567"
std::string grouped(double value) {
    // llround has no meaningful result for NaN or infinity, so these print as the same dash that
    // marks a row that did not run.
    if (!std::isfinite(value)) return "-";
    const std::string digits = std::to_string(static_cast<long long>(std::llround(value)));
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three characters is left: with 7 digits, before
        // index 1 (6 left) and index 4 (3 left). The test for a minus sign keeps -123456 from
        // becoming "-,123,456".
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

// Takes its own copy because sorting reorders it; callers keep their order. An even count gives
// the mean of the middle two, so {1, 2, 4, 10} gives 3, and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Looks up with find, so an id the engine has no row for gives a default Measurement and does not
// throw.
Measurement get(const EngineColumn& c, const std::string& id) {
    const auto it = c.result.rows.find(id);
    return it == c.result.rows.end() ? Measurement{} : it->second;
}

// One engine's row over the repeats: the median rate, every wrong answer.
Measurement combined(const std::vector<std::vector<EngineColumn>>& runs, size_t column, const std::string& id) {
    Measurement m;
    std::vector<double> rates;
    for (const auto& run : runs) {
        const Measurement one = get(run[column], id);
        // A repeat that did not run is left out, so it cannot pull the median down as a zero rate.
        if (!one.ran) continue;
        m.ran = true;
        m.wrong += one.wrong;
        rates.push_back(one.ops_per_second);
    }
    m.ops_per_second = median(rates);
    return m;
}

// The median of ours/peer taken within each run, with its range.
std::string ratio(const std::vector<std::vector<EngineColumn>>& runs, size_t column, const std::string& id) {
    // With ours at 200 and 300 and the peer at 100 in both runs, the ratios are 2 and 3 and the
    // text is "2.50 (2.00-3.00)".
    std::vector<double> ratios;
    for (const auto& run : runs) {
        const Measurement ours = get(run[0], id), peer = get(run[column], id);
        // A rate of wrong answers is no rate to compare with.
        if (ours.ran && peer.ran && ours.wrong == 0 && peer.wrong == 0 && peer.ops_per_second > 0)
            ratios.push_back(ours.ops_per_second / peer.ops_per_second);
    }
    if (ratios.empty()) return "-";
    char text[48];
    // low and high are iterators into ratios; they still point at the extremes when printed below
    // because median sorts a copy.
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    if (ratios.size() == 1) {
        std::snprintf(text, sizeof text, "%.2f", ratios.front());
    } else {
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(ratios), *low, *high);
    }
    return text;
}

std::string cell(const Measurement& m) {
    if (!m.ran) return "-";
    // A single wrong answer in any repeat replaces the rate with the count of wrong answers.
    if (m.wrong > 0) return "WRONG " + grouped(static_cast<double>(m.wrong));
    return grouped(m.ops_per_second);
}

}  // namespace

void print_table(std::FILE* out, const std::string& title, const std::vector<std::vector<EngineColumn>>& runs) {
    // front() on an empty vector is undefined, so this check must come first.
    if (runs.empty()) return;
    const std::vector<EngineColumn>& columns = runs.front();
    std::fprintf(out, "\n%s\n", title.c_str());
    std::fprintf(out, "%-32s %-16s %-7s %-7s", "row (operations per second)", "durability", "unit", "atomic");
    for (const EngineColumn& c : columns) std::fprintf(out, " %12s", c.name.c_str());
    for (size_t i = 1; i < columns.size(); ++i) std::fprintf(out, " %22s", ("ours/" + columns[i].name).c_str());
    std::fprintf(out, "\n");
    for (const RowInfo& row : all_rows()) {
        // A row that no engine ran in any repeat is dropped from the table.
        bool any = false;
        for (size_t i = 0; i < columns.size(); ++i) any = any || combined(runs, i, row.id).ran;
        if (!any) continue;
        std::fprintf(out, "%-32s %-16s %-7s %-7s", row.label.c_str(), row.durability.c_str(), row.unit.c_str(),
                     row.durability == "read" ? "-" : "peers");
        for (size_t i = 0; i < columns.size(); ++i) std::fprintf(out, " %12s", cell(combined(runs, i, row.id)).c_str());
        for (size_t i = 1; i < columns.size(); ++i) std::fprintf(out, " %22s", ratio(runs, i, row.id).c_str());
        std::fprintf(out, "\n");
    }
    // The label's 65 characters span the four left columns with their spaces (32+1+16+1+7+1+7),
    // which keeps the sizes under the engine names. The sizes come from the first repeat alone.
    auto sizes = [&](const char* label, int64_t StoreResult::*field) {
        std::fprintf(out, "%-65s", label);
        for (const EngineColumn& c : columns) std::fprintf(out, " %12s", grouped(static_cast<double>(c.result.*field)).c_str());
        std::fprintf(out, "\n");
    };
    sizes("file size right after the bulk add (bytes)", &StoreResult::add_file_size);
    sizes("file size after the rows above (bytes)", &StoreResult::file_size);
    bool durable = false;
    for (const EngineColumn& c : columns) durable = durable || c.result.durable_file_size > 0;
    if (durable) sizes("file size after the durable adds (bytes)", &StoreResult::durable_file_size);
    bool cold = false;
    for (const EngineColumn& c : columns) cold = cold || c.result.resident_after_eviction >= 0;
    if (cold) {
        std::fprintf(out, "%-65s", "cold row: pages still cached after eviction (worst repeat)");
        for (size_t i = 0; i < columns.size(); ++i) {
            double worst = 0;
            // The value is a fraction, so 0.25 prints as 25.0%; the maximum is taken so that one
            // badly evicted repeat is not hidden by the others.
            for (const auto& run : runs) worst = std::max(worst, run[i].result.resident_after_eviction);
            char text[16];
            std::snprintf(text, sizeof text, "%.1f%%", 100 * worst);
            std::fprintf(out, " %12s", text);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "atomic: whether a write row's unit (its batch, or one durable add) is all-or-nothing after a crash\n");
    for (const EngineColumn& c : columns) std::fprintf(out, "  %s: %s\n", c.name.c_str(), c.classes.c_str());
}

}  // namespace bench
