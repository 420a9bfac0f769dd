/*
 * Appends metrics in the Prometheus text format to a string that the caller owns. Family writes
 * the help and type lines and keeps the name, which Head repeats in front of each later sample, so
 * it has to be called before the samples of its family. Label pairs are escaped and joined without
 * braces; Head adds the braces when there are any labels.
 */
#include "metrics/Exposition.h"

#include <charconv>

#include "platform/Utf8.h"

namespace identsrv {

namespace {

void AppendNumber(std::string& out, uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AppendEscaped(std::string& out, std::string_view value) {
    while (!value.empty()) {
        const TUtf8Char c = FirstUtf8Char(value);
        if (!c.Valid)
            out += "\xEF\xBF\xBD";
        else if (c.Code == '\\')
            out += "\\\\";
        else if (c.Code == '"')
            out += "\\\"";
        else if (c.Code == '\n')
            out += "\\n";
        else
            out.append(value.substr(0, c.Length));
        // An invalid sequence is skipped by its Length too, so the loop ends only if that is at
        // least 1 for any non-empty text.
        value.remove_prefix(c.Length);
    }
}

}  // namespace

void AppendLabels(std::string& out, std::initializer_list<TLabel> labels) {
    bool first = true;
    for (const TLabel& label : labels) {
        if (!first) out += ',';
        first = false;
        out.append(label.Name);
        out += "=\"";
        AppendEscaped(out, label.Value);
        out += '"';
    }
}

void TExpositionWriter::Family(std::string_view name, std::string_view type,
                               std::string_view help) {
    FName = name;
    FOut.append("# HELP ").append(name).append(" ").append(help).append("\n");
    FOut.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void TExpositionWriter::Head(std::string_view labels) {
    FOut.append(FName);
    if (!labels.empty()) FOut.append("{").append(labels).append("}");
    FOut += ' ';
}

void TExpositionWriter::Sample(std::string_view labels, uint64_t value) {
    Head(labels);
    AppendNumber(FOut, value);
    FOut += '\n';
}

void TExpositionWriter::SampleMs(std::string_view labels, int64_t ms) {
    Head(labels);
    // Times before the epoch are written as 0.000. Three digits always follow the point: 1234567
    // gives 1234.567 and 5 gives 0.005.
    const uint64_t positive = ms > 0 ? static_cast<uint64_t>(ms) : 0;
    AppendNumber(FOut, positive / 1000);
    const uint64_t fraction = positive % 1000;
    FOut += '.';
    FOut += static_cast<char>('0' + fraction / 100);
    FOut += static_cast<char>('0' + fraction / 10 % 10);
    FOut += static_cast<char>('0' + fraction % 10);
    FOut += '\n';
}

void TExpositionWriter::Sample(std::initializer_list<TLabel> labels, uint64_t value) {
    FLabels.clear();
    AppendLabels(FLabels, labels);
    Sample(FLabels, value);
}

}  // namespace identsrv
