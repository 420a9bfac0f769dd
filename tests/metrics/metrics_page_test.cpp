// The metrics page: well-formed under the exposition format's rules whatever the objects are
// called, the server's series always, each object's series when asked, with their counts.
#include <gtest/gtest.h>

#include <string>

#include "metrics/Exposition.h"
#include "metrics/MetricsPage.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/Exposition.h"

namespace identsrv {
namespace {

// Checks the metrics text mostly by parsing it back with the tests' own checker and looking series
// up by name and labels. The first two tests cover label escaping and the checker itself, since an
// empty list of faults proves something only if broken pages do produce faults. The fixture's page
// is handed just a gauges callback and a start time; it finds the objects that Object creates by
// itself. Gauges and objects are therefore set up first and the page built or written afterwards.
TEST(Exposition, LabelValuesAreEscapedAndKeptUtf8) {
    // value goes in, written is the text on the page, and readBack is what parsing gives. The last
    // differs from value only for bytes that are not valid UTF-8: a stray \xFF or a sequence cut
    // short after \xD0 becomes U+FFFD (EF BF BD), and the original byte is lost.
    const struct {
        std::string value;
        std::string written;
        std::string readBack;  // what a scraper takes the value for
    } cases[] = {
        {"0000012345", "0000012345", "0000012345"},
        {"a\"b", "a\\\"b", "a\"b"},
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"two\nlines", "two\\nlines", "two\nlines"},
        {"Котельная", "Котельная", "Котельная"},
        {"bad\xFFutf", "bad\xEF\xBF\xBDutf", "bad\xEF\xBF\xBDutf"},
        {"cut\xD0", "cut\xEF\xBF\xBD", "cut\xEF\xBF\xBD"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        // AppendLabels writes the pairs and the commas between them but no braces, so the test
        // adds those before parsing.
        AppendLabels(out, {{"id", c.value}, {"port", "1"}});
        EXPECT_EQ(out, "id=\"" + c.written + "\",port=\"1\"") << c.value;
        const test::Exposition page = test::ParseExposition("m{" + out + "} 1\n");
        EXPECT_TRUE(page.faults.empty()) << c.value;
        EXPECT_TRUE(page.Has("m{id=\"" + c.readBack + "\",port=\"1\"}")) << c.value;
    }
}

// Each page breaks a rule of the format; if the checker let one through, the empty fault lists
// expected by the other tests would mean little.
TEST(Exposition, TheCheckerCatchesBrokenPages) {
    const char* broken[] = {
        "m 1",                                        // no line feed at the end
        "# TYPE m counter\n# TYPE m counter\nm 1\n",  // two types
        "m 1\n# TYPE m counter\n",                    // type after the samples
        "a 1\nb 1\na{x=\"1\"} 1\n",                   // a family split
        "m{x=\"1\"} 1\nm{x=\"1\"} 2\n",               // a series twice
        "m{x=\"a\\tb\"} 1\n",                         // a bad escape
        "1m 1\n",                                     // a bad name
        "m{__x=\"1\"} 1\n",                           // a reserved label name
        "m one\n",                                    // not a number
    };
    for (const char* page : broken)
        EXPECT_FALSE(test::ParseExposition(page).faults.empty()) << page;
}

class MetricsPageTest : public test::RegistryTest {
  protected:
    // The result may be dropped: the object stays known to the page, as the sites_known check
    // below shows for one that nobody holds.
    std::shared_ptr<TTreeNodeData> Object(const std::string& id, uint16_t port) {
        const auto object = TTreeNodeData::Create();
        object->ID().SetID(id);
        object->SetPort(port);
        return object;
    }

    // The page's callback returns a copy of this at the time it is called, so values set after the
    // page was constructed still show up.
    TServerGauges gauges;
    // The start time is in milliseconds and the page gives seconds: 1'700'000'000'123 is expected
    // back as 1'700'000'000.123.
    TMetricsPage page{[this] { return gauges; }, 1'700'000'000'123};
};

TEST_F(MetricsPageTest, ServerSeriesAreWellFormedAndCarryTheGauges) {
    gauges.Running = true;
    // Indexed by connection type from zero: index 2 holds the 3 external connections and index 3
    // the 1 manager connection checked below.
    gauges.Connections = {0, 2, 3, 1};
    gauges.MessengerQueued = 7;
    gauges.LogBoxBacklog = 11;
    Object("0000000001", 6001);
    const test::Exposition page = test::ParseExposition(this->page.Build(false));
    ASSERT_TRUE(page.faults.empty()) << page.faults.front();
    EXPECT_EQ(page.Value("identsrv_server_running{}"), 1);
    EXPECT_EQ(page.Value("identsrv_sites_known{}"), 1);
    EXPECT_EQ(page.Value("identsrv_sites_online{}"), 0);
    EXPECT_EQ(page.Value("identsrv_connections{type=\"external\"}"), 3);
    EXPECT_EQ(page.Value("identsrv_connections{type=\"manager\"}"), 1);
    EXPECT_EQ(page.Value("identsrv_messenger_queue_depth{}"), 7);
    EXPECT_EQ(page.Value("identsrv_log_box_backlog{}"), 11);
    EXPECT_EQ(page.Value("process_start_time_seconds{}"), 1'700'000'000.123);
    // Standard input, output and error normally make three already.
    EXPECT_GT(page.Value("process_open_fds{}"), 2);
    // Present although this test counts no refusal and no modem call, so the server-wide series do
    // not wait for a first event.
    EXPECT_TRUE(page.Has("identsrv_refusals_total{reason=\"internal_port_busy\"}"));
    EXPECT_TRUE(page.Has("identsrv_modem_calls_total{kind=\"csd\",result=\"busy\"}"));
    EXPECT_EQ(page.types.at("identsrv_identifications_total"), "counter");
    // Build(false) must leave out every per-object series, even with an object registered.
    for (const auto& [series, value] : page.samples)
        EXPECT_FALSE(series.starts_with("identsrv_object_")) << series;
}

TEST_F(MetricsPageTest, EachObjectHasItsSeriesEvenWithStrangeOrSharedIdentifiers) {
    const auto plain = Object("0000012345", 6001);
    Object("a\"b\\c\nd\xFF", 6002);
    // Three objects alike in identifier and port would give the same series three times, a fault
    // for the checker.
    Object(std::string(TIDData::kDefaultID), 0);
    Object(std::string(TIDData::kDefaultID), 0);
    Object(std::string(TIDData::kDefaultID), 0);
    TObjectCounters& counters = plain->Counters().Get();
    // Times are in milliseconds, so 1'700'000'001'500 is expected as 1'700'000'001.5 seconds.
    // AddSent takes no time, so the last-byte stamp is the one given here.
    counters.AddReceived(TTrafficSide::External, 1234, 1'700'000'001'500);
    counters.AddSent(TTrafficSide::Internal, 1234);
    counters.CountConnection(TTrafficSide::External);
    counters.CountIdentification(1'700'000'000'250);
    counters.CountRefusal(TRefusal::InternPortBusy);

    const test::Exposition page = test::ParseExposition(this->page.Build(true));
    ASSERT_TRUE(page.faults.empty()) << page.faults.front();
    const std::string id = "id=\"0000012345\",port=\"6001\"";
    EXPECT_EQ(page.Value("identsrv_object_received_bytes_total{" + id + ",side=\"external\"}"),
              1234);
    EXPECT_EQ(page.Value("identsrv_object_sent_bytes_total{" + id + ",side=\"internal\"}"), 1234);
    // A traffic side with nothing counted is written as 0, whereas a refusal reason that never
    // occurred for the object has no series at all, as the read_timeout check shows.
    EXPECT_EQ(page.Value("identsrv_object_sent_bytes_total{" + id + ",side=\"external\"}"), 0);
    EXPECT_EQ(page.Value("identsrv_object_connections_total{" + id + ",side=\"external\"}"), 1);
    EXPECT_EQ(page.Value("identsrv_object_identifications_total{" + id + "}"), 1);
    EXPECT_EQ(
        page.Value("identsrv_object_refusals_total{" + id + ",reason=\"internal_port_busy\"}"), 1);
    EXPECT_FALSE(page.Has("identsrv_object_refusals_total{" + id + ",reason=\"read_timeout\"}"));
    EXPECT_EQ(page.Value("identsrv_object_last_byte_timestamp_seconds{" + id + "}"),
              1'700'000'001.5);
    EXPECT_EQ(page.Value("identsrv_object_last_identification_timestamp_seconds{" + id + "}"),
              1'700'000'000.25);
    EXPECT_EQ(page.Value("identsrv_object_online{" + id + "}"), 0);
    // The lookup uses the unescaped label, so the quote, backslash and line feed stand here as
    // they are in the identifier; only the \xFF has been replaced.
    EXPECT_TRUE(page.Has("identsrv_object_online{id=\"a\"b\\c\nd\xEF\xBF\xBD\",port=\"6002\"}"));
    // Objects that share an identifier and a port are told apart by their place.
    const std::string shared = "identsrv_object_online{id=\"4200000000\",port=\"0\"";
    EXPECT_TRUE(page.Has(shared + "}"));
    // The first of the three keeps the plain labels and the later ones gain copy="2" and copy="3".
    // The lookup keys list their labels in alphabetical order, which puts copy before id.
    EXPECT_TRUE(page.Has("identsrv_object_online{copy=\"2\",id=\"4200000000\",port=\"0\"}"));
    EXPECT_TRUE(page.Has("identsrv_object_online{copy=\"3\",id=\"4200000000\",port=\"0\"}"));
}

TEST_F(MetricsPageTest, ALargePageGoesOutInPartsAndStopsWhenTheClientHasGone) {
    // Identifiers run from 1000000 to 1004999 and ports from 0 to 4999, so finding the last pair
    // below shows that the page reached its end.
    for (int n = 0; n < 5000; ++n) Object(std::to_string(1'000'000 + n), static_cast<uint16_t>(n));
    std::vector<size_t> parts;
    std::string whole;
    EXPECT_TRUE(page.Write(true, [&](std::string_view part) {
        parts.push_back(part.size());
        whole.append(part);
        return true;
    }));
    ASSERT_GT(parts.size(), 3u);
    // A part may run past kPartSize, but by less than 1024 bytes.
    for (const size_t size : parts) EXPECT_LT(size, TMetricsPage::kPartSize + 1024);
    const test::Exposition read = test::ParseExposition(whole);
    ASSERT_TRUE(read.faults.empty()) << read.faults.front();
    EXPECT_TRUE(read.Has("identsrv_object_online{id=\"1004999\",port=\"4999\"}"));

    size_t taken = 0;
    // The sink answers true to the first part and false to the second. Write must return false
    // then, and a third call would raise taken above 2.
    EXPECT_FALSE(page.Write(true, [&](std::string_view) { return ++taken < 2; }));
    EXPECT_EQ(taken, 2u) << "nothing more is written once the sink has stopped";
}

}  // namespace
}  // namespace identsrv
