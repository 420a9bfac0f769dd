// Reading a page in the Prometheus text exposition format as a scraper does, strictly: each rule
// of the format that a line breaks is a fault, and the samples come back by series.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Utf8.h"

namespace identsrv::test {

// Result of one ParseExposition call. A fault doesn't stop the parse, so samples and types can be
// filled in even when faults isn't empty; check faults before relying on the values.
struct Exposition {
    // Series ("name{a=\"1\",b=\"2\"}", labels sorted by name, values unescaped) and their values.
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;  // family name: its type
    std::vector<std::string> faults;           // empty for a well-formed page

    // The key must match the stored spelling exactly, braces included: a sample without labels is
    // found as "up{}", not "up". A missing series gives -1, just like a sample whose value is -1;
    // Has tells the two apart.
    double Value(const std::string& series) const {
        const auto found = samples.find(series);
        return found == samples.end() ? -1 : found->second;
    }
    bool Has(const std::string& series) const { return samples.contains(series); }
};

// Letters, digits, '_' and ':' are allowed, but not a digit first, and not an empty name. The
// casts matter because the cctype functions are undefined for negative char values, which bytes
// above 127 can be.
inline bool IsMetricName(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
    });
}

// Stricter than a metric name: no colon, and no leading "__", which Prometheus reserves for
// internal labels.
inline bool IsLabelName(std::string_view name) {
    return IsMetricName(name) && name.find(':') == std::string_view::npos &&
           !name.starts_with("__");
}

// The family a sample belongs to: its name, or a histogram's or summary's base name.
inline std::string FamilyOf(const std::string& name,
                            const std::map<std::string, std::string>& types) {
    // The full name goes first, so that a metric declared as "jobs_count" in its own right isn't
    // folded into a family "jobs".
    if (types.contains(name)) return name;
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        if (name.ends_with(suffix)) {
            const std::string base = name.substr(0, name.size() - std::string_view(suffix).size());
            // The suffix is cut only when the base has a TYPE already, so the result depends on
            // what was read before: "x_sum" belongs to "x" after "# TYPE x histogram", but is its
            // own family without it.
            if (types.contains(base)) return base;
        }
    }
    return name;
}

inline Exposition ParseExposition(std::string_view page) {
    Exposition result;
    const auto fault = [&](size_t line, const std::string& what) {
        result.faults.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (!page.empty() && page.back() != '\n') fault(0, "the page does not end with a line feed");
    if (!IsValidUtf8(page)) fault(0, "the page is not UTF-8");
    std::set<std::string> helped;
    std::set<std::string> finished;  // families whose samples have ended
    std::string current;             // the family of the samples just read
    size_t number = 0;
    while (!page.empty()) {
        ++number;
        const size_t end = page.find('\n');
        const std::string_view line = page.substr(0, end);
        // Without a final line feed the rest of the page is the last line, and all of it must be
        // removed for the loop to end.
        page.remove_prefix(end == std::string_view::npos ? page.size() : end + 1);
        if (line.empty()) continue;
        if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
            // Both prefixes are seven characters long.
            const std::string_view rest = line.substr(7);
            const size_t blank = rest.find(' ');
            const std::string name(rest.substr(0, blank));
            if (!IsMetricName(name)) fault(number, "bad metric name " + name);
            if (line[2] == 'H') {
                if (!helped.insert(name).second) fault(number, "a second HELP for " + name);
                continue;
            }
            const std::string type(blank == std::string_view::npos ? "" : rest.substr(blank + 1));
            static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary",
                                                         "untyped"};
            if (!kTypes.contains(type)) fault(number, "bad type " + type);
            if (result.types.contains(name)) fault(number, "a second TYPE for " + name);
            // The family being read enters finished only when another one follows, so current has
            // to be checked as well.
            if (finished.contains(name) || current == name)
                fault(number, "TYPE after the samples of " + name);
            result.types[name] = type;
            continue;
        }
        if (line.starts_with('#')) continue;
        // name{labels} value
        size_t at = 0;
        while (at < line.size() && line[at] != '{' && line[at] != ' ') ++at;
        const std::string name(line.substr(0, at));
        if (!IsMetricName(name)) fault(number, "bad metric name " + name);
        std::vector<std::pair<std::string, std::string>> labels;
        if (at < line.size() && line[at] == '{') {
            ++at;
            while (at < line.size() && line[at] != '}') {
                const size_t equals = line.find('=', at);
                if (equals == std::string_view::npos || equals + 1 >= line.size() ||
                    line[equals + 1] != '"') {
                    fault(number, "a label without a quoted value");
                    // The position stays on the bad label, so the checks below usually report a
                    // second fault for the same line, as with x{a=1} 2.
                    break;
                }
                const std::string label(line.substr(at, equals - at));
                if (!IsLabelName(label)) fault(number, "bad label name " + label);
                std::string value;
                at = equals + 2;
                bool closed = false;
                while (at < line.size()) {
                    const char c = line[at++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c != '\\') {
                        value += c;
                        continue;
                    }
                    // A backslash at the very end of the line becomes '\0' here and so counts as a
                    // bad escape, without reading past the line.
                    const char escaped = at < line.size() ? line[at++] : '\0';
                    if (escaped == '\\' || escaped == '"')
                        value += escaped;
                    else if (escaped == 'n')
                        value += '\n';
                    else
                        fault(number, "bad escape in a label value");
                }
                if (!closed) fault(number, "an unterminated label value");
                labels.emplace_back(label, value);
                // A comma after the last label is accepted: the loop then meets '}' and ends.
                if (at < line.size() && line[at] == ',') ++at;
            }
            if (at >= line.size()) {
                fault(number, "labels not closed");
                continue;
            }
            ++at;
        }
        if (at >= line.size() || line[at] != ' ') {
            fault(number, "no blank before the value");
            continue;
        }
        // The value is everything up to the line's end, so a timestamp is refused: in "x 5 1000"
        // strtod stops after the 5.
        const std::string value(line.substr(at + 1));
        char* parsed = nullptr;
        const double numeric = std::strtod(value.c_str(), &parsed);
        // An empty value needs its own test, since strtod then stops at the start, which is also
        // the end.
        if (value.empty() || parsed != value.c_str() + value.size())
            fault(number, "bad value " + value);
        // Sorting makes the key independent of the order on the page, x{b="2",a="1"} becoming
        // x{a="1",b="2"}, and puts equal label names side by side for the check below.
        std::sort(labels.begin(), labels.end());
        std::string series = name + "{";
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0 && labels[i].first == labels[i - 1].first)
                fault(number, "label " + labels[i].first + " twice");
            series += (i ? "," : "") + labels[i].first + "=\"" + labels[i].second + "\"";
        }
        series += "}";
        // emplace keeps the first sample's value when a series comes twice.
        if (!result.samples.emplace(series, numeric).second)
            fault(number, "a second sample of " + series);
        const std::string family = FamilyOf(name, result.types);
        // A family's samples must stand together: for a, b, a the change to b puts a into
        // finished, and the third sample is then a fault.
        if (family != current) {
            if (finished.contains(family)) fault(number, "the samples of " + family + " are split");
            if (!current.empty()) finished.insert(current);
            current = family;
        }
    }
    return result;
}

}  // namespace identsrv::test
