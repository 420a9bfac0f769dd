#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/DateTimeText.h"
#include "tests/registry/object_test_support.h"
#include "tests/registry/test_server.h"

namespace identsrv::test {
namespace {

using ObjectRecordTest = RegistryTest;

TEST_F(ObjectRecordTest, NewObjectHasTheDefaultsAndIsInTheAllObjectsList) {
    // Read before Create, so that the creation date can be checked against a lower bound.
    const double before = Now();
    const auto object = TTreeNodeData::Create();
    EXPECT_EQ(object->Name(), "Нет имени");
    EXPECT_EQ(object->Port(), 0);
    EXPECT_EQ(object->ID().ID(), "4200000000");
    EXPECT_EQ(object->ID().StrictPort(), 0);
    EXPECT_EQ(object->ID().Password(), "739251");
    EXPECT_EQ(object->PhoneBook().Mode(), pmDisable);
    EXPECT_EQ(object->BrushingColor(), clWindow);
    EXPECT_EQ(object->InternPortMode(), 0);
    EXPECT_EQ(object->CommaText(), "");
    EXPECT_GE(object->DateCreate(), before);
    EXPECT_EQ(object->InterAnswerTimeout(), 0);
    EXPECT_EQ(object->InternBinding(), nullptr);
    EXPECT_EQ(object->List(), AllObjects());
    EXPECT_EQ(object->Index(), 0);
    // The returned pointer is dropped at once; the index counts the place after the first object
    // in the shared list.
    EXPECT_EQ(TTreeNodeData::Create()->Index(), 1);
    EXPECT_NE(object->Intern().Pushed(), nullptr);
    EXPECT_EQ(object->Extern().ConnectionType(), ctExternal);
    EXPECT_EQ(object->Extern().Pushed()->ConnectionType(), ctExternal);
    // The external stream has a pushed stream of the same type, and the nesting ends there.
    EXPECT_EQ(object->Extern().Pushed()->Pushed(), nullptr);
}

// An object must remain usable with no registry behind it: it is in no list, the question about
// the unknown group is answered with false, and Destroy still marks it.
TEST_F(ObjectRecordTest, WithoutTheRegistryAnObjectIsInNoList) {
    Registry.reset();
    const auto object = TTreeNodeData::Create();
    EXPECT_EQ(object->List(), nullptr);
    EXPECT_EQ(object->Index(), -1);
    EXPECT_FALSE(object->MarkAsUnknown());
    object->Destroy();
    EXPECT_TRUE(object->Destroyed());
}

// Each field gets a value other than its default first; otherwise a field that Clear resets could
// not be told from one it leaves alone.
TEST_F(ObjectRecordTest, ClearKeepsPathDateColorModeAndPause) {
    const auto object = TTreeNodeData::Create();
    object->SetName("Котельная");
    object->SetPath("\\\\Город\\");
    object->SetCommaText("a,b");
    object->SetPort(5001);
    object->SetBrushingColor(0x00FF00);
    object->SetInterAnswerTimeout(250);
    object->ID().SetAsString("5001,77");
    object->PhoneBook().SetAsString("123,456,1");
    const double created = object->DateCreate();
    object->Clear();
    EXPECT_EQ(object->Name(), "Нет имени");
    EXPECT_EQ(object->CommaText(), "");
    EXPECT_EQ(object->Port(), 0);
    // The cleared identifier goes back to the default text with port 0, not to an empty one.
    EXPECT_EQ(object->ID().AsString(), "0,4200000000");
    EXPECT_EQ(object->PhoneBook().Phone0(), "");
    EXPECT_EQ(object->Path(), "\\\\Город\\");
    EXPECT_EQ(object->BrushingColor(), 0x00FF00);
    EXPECT_EQ(object->InterAnswerTimeout(), 250);
    EXPECT_EQ(object->DateCreate(), created);
}

TEST_F(ObjectRecordTest, TextForms) {
    const auto object = TTreeNodeData::Create();
    object->SetPath("\\\\Группа\\");
    object->SetName("Узел 1");
    // The path already ends with its separator, so the name is simply put behind it.
    EXPECT_EQ(object->FullPathAndName(), "\\\\Группа\\Узел 1");
    EXPECT_EQ(object->InlineCommaText(), "");
    // The quotes hold an item with a blank together. In the inline form they are gone and each
    // item is followed by one blank, the last one too.
    object->SetCommaText("\"первая строка\",вторая");
    EXPECT_EQ(object->InlineCommaText(), "первая строка вторая ");
}

TEST(IDDataTest, AsStringWrite) {
    struct Case {
        const char* text;
        uint16_t port;
        const char* id;
    };
    // One piece is the identifier alone; with two or three, the first is the port and the second
    // the identifier; four are refused and the defaults stay. The port keeps its low 16 bits, so
    // 70000 becomes 70000 - 65536 = 4464 and -1 becomes 65535. A port that cannot be read, even
    // for just a leading blank, gives 0.
    const Case cases[] = {
        {"12345", 0, "12345"},
        {"5001,12345", 5001, "12345"},
        {"x,12345", 0, "12345"},
        {"1,2,3,4", 0, "4200000000"},
        {"5001,12345,9", 5001, "12345"},
        {"5001,12345,", 5001, "12345"},  // a comma at the end adds no piece
        {"", 0, "4200000000"},
        // An empty identifier keeps the cleared one, so that the written form reads back.
        {",", 0, "4200000000"},
        {"5001,,", 5001, "4200000000"},
        {"70000,1", 70000 & 0xFFFF, "1"},
        {"-1,7", 0xFFFF, "7"},
        {" 5001,7", 0, "7"},
    };
    const auto object = TTreeNodeData::Create();
    for (const Case& c : cases) {
        // A value other than the default goes in first, to show that writing the text form also
        // resets the password.
        object->ID().SetPassword("111111");
        object->ID().SetAsString(c.text);
        EXPECT_EQ(object->ID().StrictPort(), c.port) << c.text;
        EXPECT_EQ(object->ID().ID(), c.id) << c.text;
        EXPECT_EQ(object->ID().Password(), "739251") << c.text;
    }
    object->ID().SetAsString("5001,12345678");
    EXPECT_EQ(object->ID().AsString(), "5001,12345678");
    EXPECT_TRUE(object->ID().StrictLink());
}

TEST(IDDataTest, PasswordIsAlwaysSixCharacters) {
    // Short values are filled with zeros on the right and long ones cut after six characters.
    // Characters are counted, not bytes: six Cyrillic letters are kept although they take twelve
    // bytes in UTF-8. A stray byte counts as one character. The last expected text is written in
    // two pieces because the hex escape would otherwise swallow the zeros that follow.
    const std::pair<const char*, const char*> cases[] = {
        {"12", "120000"},
        {"1234567", "123456"},
        {"", "000000"},
        {"пароль12", "пароль"},
        {"ab\xFF",
         "ab\xFF"
         "000"},
    };
    const auto object = TTreeNodeData::Create();
    for (const auto& [given, stored] : cases) {
        object->ID().SetPassword(given);
        EXPECT_EQ(object->ID().Password(), stored) << given;
    }
}

TEST(PhoneBookTest, AsStringRoundTrip) {
    const auto object = TTreeNodeData::Create();
    TPhoneBook& book = object->PhoneBook();
    // Eight items in order: both phones, the mode, the day check as -1 for true, the type of day,
    // the days of the month, and the two times. Writing must give the same text back, with hours
    // unpadded and empty items kept.
    const std::string text = "+7-900-123-45-67,,3,-1,0,,8:00:00,20:00:00";
    book.SetAsString(text);
    EXPECT_EQ(book.Phone0(), "+7-900-123-45-67");
    EXPECT_EQ(book.Phone1(), "");
    EXPECT_EQ(book.Mode(), pmCSD1);
    EXPECT_TRUE(book.CheckByDayWeek());
    EXPECT_EQ(book.TypeOfDay(), ptEveryDay);
    EXPECT_EQ(book.TimeBefore(), TimeOfDay(8, 0));
    EXPECT_EQ(book.TimeAfter(), TimeOfDay(20, 0));
    EXPECT_EQ(book.AsString(), text);
}

TEST(PhoneBookTest, AsStringWriteEdgeCases) {
    struct Case {
        const char* text;
        const char* phone0;
        const char* phone1;
        TPhoneCallMode mode;
        bool checkByDayWeek;
        int typeOfDay;
        const char* numsOfMonth;
        double timeBefore;
    };
    // The schedule is read only from eight items on, so seven leave it cleared as a whole. A mode
    // out of range or unreadable disables calling. In the schedule "maybe" counts as true, 300
    // keeps its low byte, 300 - 256 = 44, and 25:00 reads as 0. In the last row the comma at the
    // end does add an eighth, empty item, unlike in the identifier's text form.
    const Case cases[] = {
        // three items: numbers and mode, the schedule stays cleared
        {"111,222,2", "111", "222", pmVoice2, false, 0, "", 0},
        {"111,222,9", "111", "222", pmDisable, false, 0, "", 0},
        {"111,222,x", "111", "222", pmDisable, false, 0, "", 0},
        {"\" 111 \",\"\t222\"", "111", "222", pmDisable, false, 0, "", 0},
        {"111", "111", "", pmDisable, false, 0, "", 0},
        {"", "", "", pmDisable, false, 0, "", 0},
        // seven items: the schedule is not read
        {"1,2,3,-1,4,5,8:00:00", "1", "2", pmCSD1, false, 0, "", 0},
        // eight items with unreadable fields
        {"1,2,6,maybe,300,\"1,15\",25:00,9:30", "1", "2", pmCSD1or2, true, 300 & 0xFF, "1,15", 0},
        {"1,2,6,0,7,,9:30:00,", "1", "2", pmCSD1or2, false, 7, "", TimeOfDay(9, 30)},
    };
    const auto object = TTreeNodeData::Create();
    TPhoneBook& book = object->PhoneBook();
    for (const Case& c : cases) {
        // Set before each row, because the write must clear the failed flag whatever text it is
        // given.
        book.SetCallFailed(true);
        book.SetAsString(c.text);
        EXPECT_EQ(book.Phone0(), c.phone0) << c.text;
        EXPECT_EQ(book.Phone1(), c.phone1) << c.text;
        EXPECT_EQ(book.Mode(), c.mode) << c.text;
        EXPECT_EQ(book.CheckByDayWeek(), c.checkByDayWeek) << c.text;
        EXPECT_EQ(book.TypeOfDay(), c.typeOfDay) << c.text;
        EXPECT_EQ(book.NumsOfMonth(), c.numsOfMonth) << c.text;
        EXPECT_EQ(book.TimeBefore(), c.timeBefore) << c.text;
        EXPECT_FALSE(book.CallFailed()) << c.text;
    }
}

TEST(PhoneBookTest, IndexOf) {
    struct Case {
        const char* value;
        bool strict;
        int expected;
    };
    // The result is the number of the matching phone, 0 or 1, or -1. A loose search drops blanks
    // and a leading 8 or +7 and looks for the rest inside the stored number, so "+7 (495) 111"
    // finds the phone stored as 8(495)111-22-33. When only the prefix was given, nothing is left
    // to look for and the result is -1. A strict search takes the prefix into account.
    const Case cases[] = {
        {"8-900-123-45-67", false, 0},  // leading 8 dropped, substring of +7-900-...
        {"8-900-123-45-67", true, -1},
        {"+7-900-123-45-67", true, 0},
        {"8 -900-123 -45-67", false, 0},  // blanks go before the comparison
        {"+7 (495) 111", false, 1},
        {"+7 (495) 111", true, -1},
        {"495", false, 1},
        {"", false, -1},
        {"   ", false, -1},
        {"8", false, -1},
        {"+7", false, -1},
        {"999", false, -1},
    };
    const auto object = TTreeNodeData::Create();
    TPhoneBook& book = object->PhoneBook();
    book.SetPhone0("+7-900-123-45-67");
    book.SetPhone1("8(495)111-22-33");
    for (const Case& c : cases)
        EXPECT_EQ(book.IndexOf(c.value, c.strict), c.expected) << c.value << " " << c.strict;
}

TEST(PhoneBookTest, ExecutableNeedsAModeAndTheSchedule) {
    const auto object = TTreeNodeData::Create();
    TPhoneBook& book = object->PhoneBook();
    TSystemTime monday{2024, 1, 1, 1, 10, 0, 0, 0};
    book.SetCheckByDayWeek(true);
    // Day and schedule already fit at this point, so the first refusal can come only from the
    // disabled mode.
    book.SetTypeOfDay(ptMonday);
    EXPECT_FALSE(book.Executable(monday)) << "pmDisable never calls";
    book.SetMode(pmVoice1);
    EXPECT_TRUE(book.Executable(monday));
    book.SetTypeOfDay(ptTuesday);
    EXPECT_FALSE(book.Executable(monday));
}

TEST(PhoneCallModeTest, DisplayTexts) {
    EXPECT_STREQ(PhoneCallModeText(pmDisable), "Без автодозвона");
    EXPECT_STREQ(PhoneCallModeText(pmCSD1or2), "Дозвон в CSD режиме по 1-му или 2-му телефону");
    // The closing value of the enumeration has an empty text, not a null pointer, so a caller can
    // print it as it is.
    EXPECT_STREQ(PhoneCallModeText(pmTop), "");
    EXPECT_STREQ(kInternPortModeTexts[2], "Слушать внутренний порт при запуске сервера");
}

TEST_F(ObjectRecordTest, IndicatorPostsRefreshNowAndAfterTheShowTime) {
    const auto object = TTreeNodeData::Create();
    LogBox->Forget();
    // One change gives two posts: a refresh at once to show the icon and one after 400 ms to clear
    // it. Setting 5 again posts nothing, and 3 neither posts nor replaces the 5.
    object->IOState().SetLeftIcon(5);
    object->IOState().SetLeftIcon(5);
    object->IOState().SetLeftIcon(3);
    EXPECT_EQ(object->IOState().LeftIcon(), 5);
    const auto refreshes = LogBox->OfType(lbRowRefresh);
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[0].Delay, 0u);
    EXPECT_EQ(refreshes[1].Delay, 400u);
    EXPECT_EQ(refreshes[0].Address(), object.get());

    object->IOState().SetRightIcon(6);
    // Counted after the right icon was set, so that its own posts do not disturb the comparison
    // below.
    const auto posted = LogBox->Count(lbRowRefresh);
    const double shown = object->IOState().LeftIconTimer();
    // Times are in days, hence the division. The icon must last through 399 ms and be gone at 401
    // ms; Check gets the time as an argument, so the test does not have to wait.
    object->IOState().Check(shown + 399 / kMsPerDay);
    EXPECT_EQ(object->IOState().LeftIcon(), 5);
    object->IOState().Check(shown + 401 / kMsPerDay);
    EXPECT_EQ(object->IOState().LeftIcon(), 0);
    EXPECT_EQ(LogBox->Count(lbRowRefresh), posted) << "clearing an icon posts nothing";

    object->IOState().Clear();
    EXPECT_EQ(object->IOState().RightIcon(), 0);
    EXPECT_EQ(object->IOState().RightIconTimer(), 0);
}

// A relay of requests and answers turns the icons with every chunk: the refreshes that show and
// clear them wait in the box, and each serves every change before it.
TEST_F(ObjectRecordTest, IconsTurningWithEveryChunkPostFewRefreshes) {
    const auto object = TTreeNodeData::Create();
    LogBox->Forget();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20'000; ++i) {
        // The values alternate, so each of the 40,000 calls is a real change and none is dropped
        // as a repeat.
        object->IOState().SetLeftIcon(i % 2 ? 6 : 5);
        object->IOState().SetRightIcon(i % 2 ? 5 : 6);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const auto refreshes = LogBox->OfType(lbRowRefresh);
    const auto at = [&](auto keep) {
        return std::count_if(refreshes.begin(), refreshes.end(), keep);
    };
    EXPECT_EQ(at([](const auto& r) { return r.Delay == 0; }), 1) << "one shows the first change";
    EXPECT_GE(at([](const auto& r) { return r.Delay >= 400; }), 1) << "one clears the icons";
    // The bound grows with the measured time, so a slow machine does not fail the test. Each gap
    // allows two refreshes, one to show and one to clear, with one gap to spare: a run of two and
    // a half gaps gives 3 slots and a limit of 2 * (3 + 1) = 8.
    const auto slots = elapsed / TIOStateIndicator::kRefreshGapMs + 1;
    EXPECT_LE(static_cast<int64_t>(refreshes.size()), 2 * (slots + 1)) << elapsed << " ms";
}

TEST_F(ObjectRecordTest, StreamsShowTheirDirectionOnTheIndicator) {
    const auto object = TTreeNodeData::Create();
    std::string bytes;
    // With nothing attached, reading fails while writing reports success and drops the data, and
    // neither turns an icon.
    EXPECT_FALSE(object->Intern().Connected());
    EXPECT_TRUE(object->Intern().InputBufferIsEmpty());
    EXPECT_FALSE(object->Intern().Read(bytes));
    EXPECT_TRUE(object->Extern().Write("x")) << "an unattached stream takes writes";
    EXPECT_EQ(object->Extern().TypeIOStream(), tioNoObject);
    EXPECT_EQ(object->IOState().RightIcon(), 0);

    const auto client = std::make_shared<TTestEndpoint>();
    object->Intern().StoreIOStream(client);
    // The bytes are no valid text, which shows that a stream passes data through unchanged.
    client->Feed(std::string("\x01\xFF", 2));
    EXPECT_TRUE(object->Intern().Read(bytes));
    EXPECT_EQ(bytes, std::string("\x01\xFF", 2));
    // The internal stream drives the left icon, 5 for a read and 6 for a write.
    EXPECT_EQ(object->IOState().LeftIcon(), 5);
    EXPECT_TRUE(object->Intern().Write("ab"));
    EXPECT_EQ(client->Output(), "ab");
    EXPECT_EQ(object->IOState().LeftIcon(), 6);

    // Attached but not connected: the type is reported, yet a write that returns true has sent
    // nothing. Success from Write is therefore no proof that data left.
    const auto modem = std::make_shared<TTestEndpoint>(tioModemCtrl, false);
    object->Extern().StoreIOStream(modem);
    EXPECT_EQ(object->Extern().TypeIOStream(), tioModemCtrl);
    EXPECT_TRUE(object->Extern().Write("zz")) << "not connected: taken, nothing sent";
    EXPECT_EQ(modem->Output(), "");
    object->Extern().Close(scServerOperatorInitServer);
    // The reason given to Close must reach the endpoint unchanged.
    EXPECT_EQ(modem->Closes(), std::vector<TStatusContext>{scServerOperatorInitServer});
    // Clear detaches the endpoint, and the stream reports that it has no object again.
    object->Extern().Clear();
    EXPECT_EQ(object->Extern().TypeIOStream(), tioNoObject);
    EXPECT_STREQ(StatusContextName(scInternPortBusy), "scInternPortBusy");
    // A value without a name gives an empty text instead of reading beyond the names.
    EXPECT_STREQ(StatusContextName(static_cast<TStatusContext>(16)), "");
}

TEST_F(ObjectRecordTest, RefreshPostsARowRefreshWithTheObject) {
    const auto object = TTreeNodeData::Create();
    object->Refresh("row", 250);
    const auto refreshes = LogBox->OfType(lbRowRefresh);
    // LogBox was not emptied here, so the single entry also shows that creating an object posts no
    // row refresh.
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].Text, "row");
    EXPECT_EQ(refreshes[0].Delay, 250u);
    EXPECT_EQ(refreshes[0].Address(), object.get());
}

TEST_F(ObjectRecordTest, ConnectionImageIndex) {
    struct Case {
        bool controller;
        TThreadServiceMode mode;
        bool internal;
        bool external;
        bool listening;
        int image;
    };
    // With no server installed, or an idle one, the image is 0 whatever the connections are. While
    // the server starts or stops it is 9, also regardless of them. Only a running server lets the
    // connections and the listening state choose among the others.
    const Case cases[] = {
        {false, smRun, true, true, true, 0},    {true, smRun, false, false, true, 1},
        {true, smRun, false, false, false, 10}, {true, smRun, true, false, false, 3},
        {true, smRun, false, true, true, 2},    {true, smRun, false, true, false, 11},
        {true, smRun, true, true, false, 4},    {true, smStart, true, true, true, 9},
        {true, smStop, false, false, false, 9}, {true, smIdle, true, true, true, 0},
    };
    const auto object = TTreeNodeData::Create();
    object->SetPort(5001);
    const auto internal = std::make_shared<TTestEndpoint>();
    const auto external = std::make_shared<TTestEndpoint>();
    object->Intern().StoreIOStream(internal);
    object->Extern().StoreIOStream(external);
    for (const Case& c : cases) {
        auto server = std::make_shared<TTestServer>();
        auto binding = std::make_shared<TServerBinding>(5001);
        // Set directly on the binding, so the row does not depend on the server starting anything.
        binding->Listening = c.listening;
        object->SetInternBinding(binding);
        server->SetMode(c.mode, true);
        // Drops the server of the row before, so that a row without a controller really runs with
        // none.
        ServerInstallation.reset();
        if (c.controller) ServerInstallation.emplace(server);
        internal->SetConnected(c.internal);
        external->SetConnected(c.external);
        EXPECT_EQ(object->ConnectionImageIndex(), c.image)
            << c.controller << " " << int(c.mode) << " " << c.internal << c.external << c.listening;
        // The next row must not begin with this row's binding.
        object->SetInternBinding(nullptr);
    }
}

TEST_F(ObjectRecordTest, ListeningStartsAndStopsThroughTheServer) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5001);
    object->SetInternPortListened(true);
    EXPECT_TRUE(object->InternPortListened());
    // Asking again while already listening must not reach the server, so the calls hold a single
    // Start. The missing Delete shows that a stopped port keeps its binding.
    object->SetInternPortListened(true);
    object->SetInternPortListened(false);
    EXPECT_FALSE(object->InternPortListened());
    EXPECT_NE(object->InternBinding(), nullptr) << "stopping keeps the binding";
    EXPECT_EQ(server->Calls(),
              (std::vector<std::string>{"AddPort 5001", "Start 5001", "Stop 5001"}));
    EXPECT_EQ(LogBox->Count(lbError), 0u);
}

TEST_F(ObjectRecordTest, ListeningFailuresArePostedWithThePort) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5002);
    // The binding is added before the start is tried, so a failed start has to delete it again;
    // the Delete at the end of the calls shows this. The object is then free to try anew.
    server->FailStart = true;
    object->SetInternPortListened(true);
    EXPECT_EQ(object->InternBinding(), nullptr) << "a binding that cannot listen is dropped";
    auto errors = LogBox->OfType(lbError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text, "Не удалось запустить прослушку порта 5002.");
    EXPECT_EQ(errors[0].Address(), object.get());
    EXPECT_EQ(server->Calls().back(), "Delete 5002");

    server->FailStart = false;
    object->SetInternPortListened(true);
    // A failed stop is handled the other way round: the port is still open, so the object goes on
    // reporting it as listened and keeps the binding.
    server->FailStop = true;
    object->SetInternPortListened(false);
    errors = LogBox->OfType(lbError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].Text, "Не удалось остановить прослушку порта 5002.");
    EXPECT_TRUE(object->InternPortListened());
    EXPECT_NE(object->InternBinding(), nullptr);
}

TEST_F(ObjectRecordTest, ListeningNeedsAnActiveServerAndABinding) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5003);
    // The server runs but is not active, so the request ends before any call. The one AddPort
    // recorded below therefore comes from the second try.
    server->SetMode(smRun, false);
    object->SetInternPortListened(true);
    server->SetMode(smRun, true);
    server->FailAddPort = true;
    object->SetInternPortListened(true);
    EXPECT_FALSE(object->InternPortListened());
    EXPECT_EQ(server->Calls(), std::vector<std::string>{"AddPort 5003"});
    // A refused AddPort passes silently, unlike a failed start, which posts an error.
    EXPECT_EQ(LogBox->Count(lbError), 0u);
}

// The old port is stopped and deleted, and its client closed, as part of the change. No call for
// 6001 follows: whoever changes the port has to ask for listening again.
TEST_F(ObjectRecordTest, ChangingThePortOfAListeningObjectLeavesTheNewPortUnbound) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5001);
    object->SetInternPortListened(true);
    const auto client = std::make_shared<TTestEndpoint>();
    object->Intern().StoreIOStream(client);
    object->SetPort(6001);
    EXPECT_EQ(object->Port(), 6001);
    EXPECT_EQ(object->InternBinding(), nullptr);
    EXPECT_FALSE(object->InternPortListened());
    EXPECT_EQ(client->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(server->Calls(),
              (std::vector<std::string>{"AddPort 5001", "Start 5001", "Stop 5001", "Delete 5001"}));
}

TEST_F(ObjectRecordTest, ListeningModeTakesEffectWhileTheServerRuns) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5001);
    // Mode 0 does not listen, mode 1 listens only while an external stream is attached, and mode 2
    // listens in any case. Setting the mode acts at once, so each step can be checked right after
    // it.
    object->SetInternPortMode(1);
    EXPECT_FALSE(object->InternPortListened()) << "mode 1 without an external connection";
    object->SetInternPortMode(2);
    EXPECT_TRUE(object->InternPortListened());
    object->SetInternPortMode(0);
    EXPECT_FALSE(object->InternPortListened());
    object->Extern().StoreIOStream(std::make_shared<TTestEndpoint>());
    object->SetInternPortMode(1);
    EXPECT_TRUE(object->InternPortListened());
    object->SetInternPortMode(7);
    // A value out of range is ignored and the mode set before remains.
    EXPECT_EQ(object->InternPortMode(), 1) << "no such mode";

    // The mode itself is still stored, but it is not applied to the port, which stays as it was.
    server->SetMode(smIdle, false);
    object->SetInternPortMode(0);
    EXPECT_EQ(object->InternPortMode(), 0);
    EXPECT_TRUE(object->InternPortListened()) << "a stopped server is not asked";
}

TEST_F(ObjectRecordTest, ColoringKeepsTheHighlightViewsInStep) {
    const auto object = TTreeNodeData::Create();
    // Put in by hand, so that the colouring has something to take out.
    View(vsBleachedUnactive)->Add(object);
    object->SetBrushingColor(0x0000FF);
    EXPECT_TRUE(In(vsBgColor, object));
    EXPECT_FALSE(In(vsBleachedUnactive, object));
    EXPECT_FALSE(In(vsBgColorActive, object));
    // The window colour means uncoloured. Going back to it returns an unattached object to the
    // bleached view.
    object->SetBrushingColor(clWindow);
    EXPECT_FALSE(In(vsBgColor, object));
    EXPECT_TRUE(In(vsBleachedUnactive, object));

    // With an external stream the object also belongs in the view of active coloured ones, and
    // losing the colour must take it out of both.
    object->Extern().StoreIOStream(std::make_shared<TTestEndpoint>());
    object->SetBrushingColor(0x00FF00);
    EXPECT_TRUE(In(vsBgColorActive, object));
    object->SetBrushingColor(clWindow);
    EXPECT_FALSE(In(vsBgColorActive, object));
    EXPECT_FALSE(In(vsBleachedUnactive, object)) << "an attached object is not bleached";
}

TEST_F(ObjectRecordTest, MovingOutOfTheUnknownGroupMakesAnObjectKnown) {
    const auto object = TTreeNodeData::Create();
    const auto unknownGroup = TTreeNodeDataList::Create();
    const auto group = TTreeNodeDataList::Create();
    // The first group replaces the all-objects list as the object's own list, but the object stays
    // a member of that one. A later change from group to group does take it out of the old group.
    object->SetList(unknownGroup);
    View(vsUnknown)->Add(object);
    EXPECT_TRUE(object->MarkAsUnknown());
    EXPECT_TRUE(AllObjects()->Contains(object.get())) << "leaving the all-objects list as group";
    // Leaving for another group also clears the mark, so the unknown view and the groups cannot
    // contradict each other.
    object->SetList(group);
    EXPECT_FALSE(object->MarkAsUnknown());
    EXPECT_FALSE(unknownGroup->Contains(object.get()));
    EXPECT_TRUE(group->Contains(object.get()));
    EXPECT_EQ(object->List(), group);

    object->SetList(group);
    EXPECT_TRUE(group->Contains(object.get())) << "assigning the same list changes nothing";
    // Afterwards List() still names the group although the group no longer holds the object, so
    // List() alone does not prove membership.
    object->SetList(nullptr);
    EXPECT_FALSE(group->Contains(object.get()));
    EXPECT_EQ(object->List(), group) << "none only takes the object out of its group";
}

// Writes down what the console and the modem layer are asked to do while an object goes.
class TRecordingHooks : public TObjectDestroyHooks {
  public:
    // The hooks write into the server's own record of calls, so that their place among Stop and
    // Delete can be compared in one sequence.
    explicit TRecordingHooks(std::shared_ptr<TTestServer> server) : FServer(std::move(server)) {}
    void ClearConsoleReferences(TTreeNodeData& object) override {
        FServer->Note("console " + object.Name());
    }
    void ReleaseModems(TTreeNodeData& object) override {
        // Notes whether the object is still in the all-objects list at that moment, which fixes
        // the order of unlisting and releasing the modems.
        FServer->Note(std::string("modems ") + (AllObjects()->Contains(&object) ? "in" : "out"));
    }

  private:
    std::shared_ptr<TTestServer> FServer;
};

TEST_F(ObjectRecordTest, DestroyTakesTheObjectOutOfServiceInOrder) {
    const auto server = InstallServer();
    InstallDestroyHooks(std::make_shared<TRecordingHooks>(server));
    const auto object = TTreeNodeData::Create();
    object->SetName("A");
    object->SetPort(5001);
    const auto group = TTreeNodeDataList::Create();
    object->SetList(group);
    View(vsMarkPhoneBook)->Add(object);  // refused: no autocall mode
    View(vsExternalActive)->Add(object);
    object->SetInternPortListened(true);
    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().StoreIOStream(client);
    object->Extern().StoreIOStream(communicator);
    object->Refresh("queued", 0);

    const std::weak_ptr<TTreeNodeData> watch = object;
    object->Destroy();
    EXPECT_TRUE(object->Destroyed());
    EXPECT_EQ(server->Calls(),
              (std::vector<std::string>{"AddPort 5001", "Start 5001", "console A", "modems out",
                                        "Stop 5001", "Delete 5001"}));
    EXPECT_EQ(client->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(communicator->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(object->Intern().TypeIOStream(), tioNoObject);
    EXPECT_EQ(object->Extern().TypeIOStream(), tioNoObject);
    EXPECT_EQ(object->List(), nullptr);
    for (int style = 0; style < kViewStyleCount; ++style)
        EXPECT_FALSE(ViewList(static_cast<TXViewStyle>(style))->Contains(object.get())) << style;
    EXPECT_FALSE(group->Contains(object.get()));
    for (const auto& entry : LogBox->Entries())
        EXPECT_NE(entry.Address(), object.get()) << entry.Text;

    object->Destroy();
    EXPECT_EQ(server->Calls().size(), 6u) << "a second Destroy does nothing";
    group->Add(object);
    EXPECT_FALSE(group->Contains(object.get())) << "lists refuse a destroyed object";
    object->Refresh("late", 0);
    for (const auto& entry : LogBox->OfType(lbRowRefresh))
        EXPECT_NE(entry.Text, "late") << "a destroyed object posts no refresh";
}

// A failed stop skips closing the client and deleting the binding, as the port is still open. The
// steps that do not depend on it go on: the communicator is closed and the internal stream
// detached.
TEST_F(ObjectRecordTest, DestroySkipsTheBindingStepsWhenStoppingFailsButClosesTheCommunicator) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    object->SetPort(5001);
    object->SetInternPortListened(true);
    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().StoreIOStream(client);
    object->Extern().StoreIOStream(communicator);
    server->FailStop = true;
    object->Destroy();
    EXPECT_TRUE(client->Closes().empty());
    EXPECT_EQ(communicator->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_NE(object->InternBinding(), nullptr);
    EXPECT_EQ(object->Intern().TypeIOStream(), tioNoObject);
}

TEST_F(ObjectRecordTest, DestroyWithoutARunningServerTouchesNoConnection) {
    const auto server = InstallServer();
    // The server is installed but stopping, so Destroy neither closes the communicator nor calls
    // the server.
    server->SetMode(smStop, true);
    const auto object = TTreeNodeData::Create();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Extern().StoreIOStream(communicator);
    object->Destroy();
    EXPECT_TRUE(communicator->Closes().empty());
    EXPECT_TRUE(server->Calls().empty());
}

// Destroy and the release of memory are separate steps. A holder of a reference can still read the
// fields of a destroyed object, here its name.
TEST_F(ObjectRecordTest, TheMemoryGoesWithTheLastReference) {
    auto object = TTreeNodeData::Create();
    const std::weak_ptr<TTreeNodeData> watch = object;
    // If the queued post kept a reference, the last check would fail, since the memory must go as
    // soon as the final holder lets go.
    object->Refresh("queued", 0);
    auto heldByAThread = object;
    object->Destroy();
    object.reset();
    EXPECT_FALSE(watch.expired()) << "a thread still holds it";
    EXPECT_EQ(heldByAThread->Name(), "Нет имени");
    heldByAThread.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace identsrv::test
