// Writing the Prometheus text exposition format: metric families with their help and type
// lines, samples with escaped label values, counters and gauges as integers or seconds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace identsrv {

struct TLabel {
    std::string_view Name;
    std::string_view Value;
};

// Appends `name="value"` pairs, separated by commas, to out: the value's backslashes, double
// quotes and line feeds escaped, and any byte that is not well-formed UTF-8 replaced with U+FFFD,
// so that no text of a site can break the page.
void AppendLabels(std::string& out, std::initializer_list<TLabel> labels);

class TExpositionWriter {
  public:
    explicit TExpositionWriter(std::string& out) : FOut(out) {}

    // Starts a family: its help and type lines. type is "counter" or "gauge".
    void Family(std::string_view name, std::string_view type, std::string_view help);
    // A sample of the family begun last, with labels already written by AppendLabels (empty:
    // none).
    void Sample(std::string_view labels, uint64_t value);
    // A time as seconds since the epoch, given in milliseconds.
    void SampleMs(std::string_view labels, int64_t ms);
    void Sample(std::initializer_list<TLabel> labels, uint64_t value);

  private:
    void Head(std::string_view labels);

    std::string& FOut;
    std::string FName;
    std::string FLabels;
};

}  // namespace identsrv
