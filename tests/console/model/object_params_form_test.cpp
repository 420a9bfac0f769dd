// The object parameters dialog's rules without a window: the form an object gives, the refusals
// of "Применить" in their order, what taking a form over writes, the several objects of a
// selection, the comment, and the port pickers with the port-range file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/model/ConsoleDestroyHooks.h"
#include "console/model/forms/ObjectParamsEditing.h"
#include "console/model/forms/ObjectParamsForm.h"
#include "console/model/forms/PortListForm.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

class ObjectParamsFormTest : public ::testing::Test {
  protected:
    ObjectParamsFormTest() {
        Project.ExternalListGSM = TIntList("5001,900");
        Project.ExternalListEth = TIntList("5002");
        Project.ManagerEnabled = true;
        Project.ManagerPort = 7000;
        EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    }

    // An object in the all-objects list, created a minute ago.
    std::shared_ptr<TTreeNodeData> Object(const std::string& name, const std::string& id,
                                          uint16_t strictPort = 0, uint16_t port = 0) {
        return TTreeNodeData::Create([&](TTreeNodeData& object) {
            object.SetName(name);
            object.SetPath("\\\\Котельные\\");
            object.ID().SetID(id);
            object.ID().SetStrictPort(strictPort);
            object.SetPort(port);
            object.SetDateCreate(Now() - 60.0 / 86400);
        });
    }

    TObjectParamsForm FormOf(const TTreeNodeData& object) {
        return ObjectParamsFormOf(object, object.Name(), Project, true, Now());
    }

    // Rows of the object table: an object row for each object given, selected.
    void SelectRows(const std::vector<std::shared_ptr<TTreeNodeData>>& objects) {
        for (const auto& object : objects) {
            const size_t row = Model.Table.Count();
            Model.Table.Append();
            Model.Table.SetData(row, object, nullptr);
            Model.Table.Edit(row).Kind = rkObject;
            Model.Table.SetSelected(row, true);
        }
    }

    test::TempFolder Folder{"params"};
    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    TCSRProjectFile Project;
    TConsoleModel Model;
};

TEST_F(ObjectParamsFormTest, TheCaptionSaysWhetherTheObjectIsUnknownNewOrKnown) {
    const auto known = Object("Котельная", "0020000001");
    const auto fresh = TTreeNodeData::Create();
    const auto unknown = TTreeNodeData::Create();
    ViewList(vsUnknown)->Add(unknown);
    struct TCase {
        std::shared_ptr<TTreeNodeData> Object;
        const char* Caption;
        const char* Label;
    };
    for (const TCase& c : {TCase{known, kObjectCaption, kObjectNameLabel},
                           TCase{fresh, kNewObjectCaption, kNewObjectNameLabel},
                           TCase{unknown, kUnknownObjectCaption, kUnknownObjectNameLabel}}) {
        const TObjectParamsForm form = FormOf(*c.Object);
        EXPECT_EQ(form.Caption, c.Caption);
        EXPECT_EQ(form.NameLabel, c.Label);
    }
    const TObjectParamsForm form = FormOf(*known);
    EXPECT_EQ(form.NameHint, "Путь к объекту - \"\\\\Котельные\\\"");
    EXPECT_EQ(form.Created.rfind("Объект создан - ", 0), 0u);
    EXPECT_EQ(form.StrictPorts, (std::vector<std::string>{"5001", "5002", "900"}))
        << "GSM then Ethernet ports, sorted as texts";
}

TEST_F(ObjectParamsFormTest, TheFormShowsTheObjectsFields) {
    const auto object = Object("Котельная", "0020000001", 5002, 6001);
    object->ID().SetPassword("123456");
    TPhoneBook& book = object->PhoneBook();
    book.SetPhone0("+79001234567");
    book.SetMode(pmVoice1);
    book.SetCheckByDayWeek(false);
    book.SetTypeOfDay(ptSunday);
    book.SetNumsOfMonth("1,15...19");
    book.SetTimeBefore(TimeOfDay(8, 5));
    book.SetTimeAfter(TimeOfDay(20, 30, 15));
    object->SetInterAnswerTimeout(250);
    object->SetInternPortMode(2);

    const TObjectParamsForm form = ObjectParamsFormOf(*object, "Другое имя", Project, false, Now());
    EXPECT_EQ(form.Name, "Другое имя");
    EXPECT_FALSE(form.AllEnabled);
    EXPECT_EQ(form.Port, "6001");
    EXPECT_EQ(form.InternPortMode, 2);
    EXPECT_EQ(form.ID, "0020000001");
    EXPECT_TRUE(form.StrictLink);
    EXPECT_EQ(form.StrictPort, "5002");
    EXPECT_EQ(form.Password, "123456");
    EXPECT_EQ(form.Phone0, "+79001234567");
    EXPECT_EQ(form.Mode, pmVoice1);
    EXPECT_FALSE(form.CheckByDayWeek);
    EXPECT_EQ(form.TypeOfDay, ptSunday);
    EXPECT_EQ(form.NumsOfMonth, "1,15...19");
    EXPECT_EQ(form.TimeBefore, "08:05");
    EXPECT_EQ(form.TimeAfter, "20:30");
    EXPECT_EQ(form.InterAnswerTimeout, "250");

    object->ID().SetStrictPort(4444);
    EXPECT_EQ(FormOf(*object).StrictPort, "") << "a port the lists do not hold is not chosen";
}

TEST_F(ObjectParamsFormTest, ApplyRefusesWithTheFirstFailingCheck) {
    const auto edited = Object("Котельная", "0000000123");
    Object("Бойлерная", "0000000777", 0, 6001);
    Object("Насосная", "0000000888", 5001, 6002);
    const auto unknown = Object("Неизвестный", "0000000777");
    ViewList(vsUnknown)->Add(unknown);
    const auto portUsed = [&](int port) {
        return "Внутренний порт " + std::to_string(port) +
               " уже используется, или имеет специальное назначение";
    };
    const std::string phone1 =
        "Данный режим автодозвона можно установить лишь при наличии "
        "1-го телефонного номера";
    const std::string phone2 =
        "Данный режим автодозвона можно установить лишь при наличии "
        "2-го телефонного номера";
    struct TCase {
        std::string What;
        std::function<void(TObjectParamsForm&)> Change;
        std::string Refusal;
        bool ManagerEnabled = true;
    };
    const std::vector<TCase> cases{
        {"as it is", [](TObjectParamsForm&) {}, ""},
        {"an empty name", [](TObjectParamsForm& f) { f.Name = " \t "; },
         "Недопустимые символы в строке имени объекта"},
        {"a backslash, before a used port",
         [](TObjectParamsForm& f) {
             f.Name = "a\\b";
             f.Port = "6001";
         },
         "Недопустимые символы в строке имени объекта"},
        {"an identifier another unbound object has, before a used port",
         [](TObjectParamsForm& f) {
             f.ID = "777";
             f.Port = "6001";
         },
         "Объект с таким идентификатором уже существует \"\\\\Котельные\\Бойлерная\""},
        {"the same identifier bound to another port",
         [](TObjectParamsForm& f) {
             f.ID = "777";
             f.StrictLink = true;
             f.StrictPort = "5002";
         },
         ""},
        {"an identifier bound to the same port",
         [](TObjectParamsForm& f) {
             f.ID = "888";
             f.StrictLink = true;
             f.StrictPort = "5001";
         },
         "Объект с таким идентификатором уже существует \"\\\\Котельные\\Насосная\""},
        {"a bound identifier, unbound", [](TObjectParamsForm& f) { f.ID = "888"; }, ""},
        {"the default identifier twice",
         [](TObjectParamsForm& f) { f.ID = std::string(TIDData::kDefaultID); }, ""},
        {"another object's port", [](TObjectParamsForm& f) { f.Port = "6002"; }, portUsed(6002)},
        {"a GSM port", [](TObjectParamsForm& f) { f.Port = "900"; }, portUsed(900)},
        {"an Ethernet port", [](TObjectParamsForm& f) { f.Port = "5002"; }, portUsed(5002)},
        {"the manager port", [](TObjectParamsForm& f) { f.Port = " 7000"; }, portUsed(7000)},
        {"the manager port, the manager off", [](TObjectParamsForm& f) { f.Port = "7000"; }, "",
         false},
        {"no port, as other objects", [](TObjectParamsForm& f) { f.Port = "x"; }, ""},
        {"a port beyond 65535", [](TObjectParamsForm& f) { f.Port = "70000"; },
         "Величина 70000 вне области допустимых значений [0...65535]"},
        {"voice 1 without the first number", [](TObjectParamsForm& f) { f.Mode = pmVoice1; },
         phone1},
        {"CSD 2 without the second number",
         [](TObjectParamsForm& f) {
             f.Mode = pmCSD2;
             f.Phone0 = "1";
         },
         phone2},
        {"1 or 2 with the second number only, and a used port first",
         [](TObjectParamsForm& f) {
             f.Mode = pmVoice1Or2;
             f.Phone1 = "2";
             f.Port = "6001";
         },
         portUsed(6001)},
        {"1 or 2 with the second number only",
         [](TObjectParamsForm& f) {
             f.Mode = pmVoice1Or2;
             f.Phone1 = "2";
         },
         phone1},
        {"1 or 2 with neither number, the first named first",
         [](TObjectParamsForm& f) { f.Mode = pmCSD1or2; }, phone1},
        {"CSD 1 or 2 with the first number only",
         [](TObjectParamsForm& f) {
             f.Mode = pmCSD1or2;
             f.Phone0 = "1";
         },
         phone2},
        {"CSD 1 or 2 with both",
         [](TObjectParamsForm& f) {
             f.Mode = pmCSD1or2;
             f.Phone0 = "1";
             f.Phone1 = "2";
         },
         ""},
    };
    for (const TCase& c : cases) {
        Project.ManagerEnabled = c.ManagerEnabled;
        TObjectParamsForm form = FormOf(*edited);
        c.Change(form);
        EXPECT_EQ(ObjectParamsRefusal(form, *edited, Project), c.Refusal) << c.What;
    }
    Project.ManagerEnabled = true;
    TObjectParamsForm form = FormOf(*unknown);
    form.ID = "0000000123";
    EXPECT_EQ(ObjectParamsRefusal(form, *unknown, Project), "")
        << "an unknown object is not checked for a duplicate identifier";
}

TEST_F(ObjectParamsFormTest, TakingOverWritesTheFieldsAsTheyAreMeant) {
    struct TCase {
        std::string What;
        std::function<void(TObjectParamsForm&)> Change;
        std::function<void(const TObjectChanges&)> Check;
    };
    const std::vector<TCase> cases{
        {"three digits padded to ten", [](TObjectParamsForm& f) { f.ID = "123"; },
         [](const TObjectChanges& c) { EXPECT_EQ(c.ID, "0000000123"); }},
        {"twelve digits keep the last ten", [](TObjectParamsForm& f) { f.ID = "987654321012"; },
         [](const TObjectChanges& c) { EXPECT_EQ(c.ID, "7654321012"); }},
        {"the name trimmed", [](TObjectParamsForm& f) { f.Name = "  Котельная\t"; },
         [](const TObjectChanges& c) { EXPECT_EQ(c.Name, "Котельная"); }},
        {"the strict port only while linked",
         [](TObjectParamsForm& f) {
             f.StrictLink = false;
             f.StrictPort = "5001";
         },
         [](const TObjectChanges& c) { EXPECT_EQ(c.StrictPort, 0); }},
        {"a linked port",
         [](TObjectParamsForm& f) {
             f.StrictLink = true;
             f.StrictPort = "5001";
         },
         [](const TObjectChanges& c) { EXPECT_EQ(c.StrictPort, 5001); }},
        {"a time that is none is midnight",
         [](TObjectParamsForm& f) {
             f.TimeBefore = "25:00";
             f.TimeAfter = "9:30";
         },
         [](const TObjectChanges& c) {
             EXPECT_EQ(c.TimeBefore, 0.0);
             EXPECT_DOUBLE_EQ(*c.TimeAfter, TimeOfDay(9, 30));
         }},
        {"no listening mode chosen is mode 0", [](TObjectParamsForm& f) { f.InternPortMode = -1; },
         [](const TObjectChanges& c) { EXPECT_EQ(c.InternPortMode, 0); }},
        {"a pause that is no number is 0",
         [](TObjectParamsForm& f) { f.InterAnswerTimeout = "5x"; },
         [](const TObjectChanges& c) { EXPECT_EQ(c.InterAnswerTimeout, 0); }},
        {"the password and the schedule",
         [](TObjectParamsForm& f) {
             f.Password = "12";
             f.Mode = pmCSD1;
             f.CheckByDayWeek = false;
             f.TypeOfDay = ptMonday;
             f.NumsOfMonth = "1,15...19,28";
         },
         [](const TObjectChanges& c) {
             EXPECT_EQ(c.Password, "12");
             EXPECT_EQ(c.Mode, pmCSD1);
             EXPECT_EQ(c.CheckByDayWeek, false);
             EXPECT_EQ(c.TypeOfDay, ptMonday);
             EXPECT_EQ(c.NumsOfMonth, "1,15...19,28");
         }},
    };
    const auto object = Object("Котельная", "1");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TObjectParamsForm form = FormOf(*object);
        c.Change(form);
        c.Check(ObjectParamsChanges(form));
    }

    TObjectParamsForm form = FormOf(*object);
    form.ID = "123";
    form.Password = "12";
    form.Name = "Котельная №2";
    Box->Forget();
    ApplyObjectParams(form, *object, Project);
    EXPECT_EQ(object->ID().ID(), "0000000123");
    EXPECT_EQ(object->ID().Password(), "120000");
    EXPECT_TRUE(Project.ChangeData());
    const auto logged = Box->OfType(lbInfo);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Text, "Изменения параметров объекта - \\\\Котельные\\Котельная №2");
}

TEST_F(ObjectParamsFormTest, FiveRowsEditOnlyTheListeningModeAndCopyItWithTheColour) {
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(Object("О" + std::to_string(i), std::to_string(i)));
    objects[0]->SetBrushingColor(0x00FF00);
    SelectRows(objects);
    TObjectParamsEditing editing(Model, Project);
    const auto opening = editing.OpenSelected(Now());
    ASSERT_TRUE(opening.Form);
    EXPECT_FALSE(opening.Form->AllEnabled);
    EXPECT_EQ(EditedObject(), objects[0]);
    TObjectParamsForm form = *opening.Form;
    form.InternPortMode = 1;
    EXPECT_EQ(editing.Accept(form), "");
    Project.SetChangeData(false);
    EXPECT_TRUE(editing.Finish());
    for (const auto& object : objects) {
        EXPECT_EQ(object->InternPortMode(), 1) << object->Name();
        EXPECT_EQ(object->BrushingColor(), 0x00FF00) << object->Name();
    }
    EXPECT_TRUE(Project.ChangeData()) << "the other objects changed";
}

TEST_F(ObjectParamsFormTest, OneObjectRowEditsEveryFieldAndCancelChangesNothing) {
    const auto object = Object("Котельная", "1");
    const auto other = Object("Бойлерная", "2");
    SelectRows({object});
    TObjectParamsEditing editing(Model, Project);
    const auto opening = editing.OpenSelected(Now());
    ASSERT_TRUE(opening.Form);
    EXPECT_TRUE(opening.Form->AllEnabled);
    EXPECT_FALSE(editing.Finish()) << "closed without Применить";
    EXPECT_FALSE(Project.ChangeData());
    EXPECT_EQ(other->InternPortMode(), 0);
}

TEST_F(ObjectParamsFormTest, WithoutTheAdministratorLevelOrASelectionNothingOpens) {
    Object("Котельная", "1");
    TObjectParamsEditing editing(Model, Project);
    EXPECT_FALSE(editing.OpenSelected(Now()).Form) << "no row selected";
    EXPECT_EQ(editing.OpenSelected(Now()).Refusal, "");
    Project.SetAdminLevel("");
    EXPECT_EQ(editing.OpenSelected(Now()).Refusal, kAccessRefusal);
}

TEST_F(ObjectParamsFormTest, NothingOfARefusedFormReachesTheObject) {
    const auto object = Object("Котельная", "1", 0, 6001);
    Object("Бойлерная", "2", 0, 6002);
    SelectRows({object});
    TObjectParamsEditing editing(Model, Project);
    TObjectParamsForm form = *editing.OpenSelected(Now()).Form;
    form.Name = "Другое имя";
    form.Phone0 = "+79001234567";
    form.Port = "6002";
    Box->Forget();
    EXPECT_EQ(editing.Accept(form),
              "Внутренний порт 6002 уже используется, или имеет специальное назначение");
    EXPECT_FALSE(editing.Applied());
    EXPECT_FALSE(editing.Finish());
    EXPECT_EQ(object->Name(), "Котельная");
    EXPECT_EQ(object->PhoneBook().Phone0(), "");
    EXPECT_EQ(object->Port(), 6001);
    EXPECT_FALSE(Project.ChangeData());
    EXPECT_EQ(Box->Count(lbInfo), 0u);
}

TEST_F(ObjectParamsFormTest, AnObjectDestroyedWhileEditedIsForgottenAndNotWritten) {
    const auto object = Object("Котельная", "1");
    TObjectParamsEditing editing(Model, Project);
    const auto opening = editing.OpenNew(object, "Новый объект", Now());
    ASSERT_TRUE(opening.Form);
    EXPECT_EQ(opening.Form->Name, "Новый объект");
    EXPECT_TRUE(IsEdited(object.get()));
    {
        TObjectDestroyHooksInstallation hooks(std::make_shared<TConsoleDestroyHooks>());
        object->Destroy();
    }
    EXPECT_EQ(EditedObject(), nullptr);
    TObjectParamsForm form = *opening.Form;
    form.Name = "Другое";
    EXPECT_EQ(editing.Accept(form), "");
    EXPECT_FALSE(editing.Applied());
    EXPECT_FALSE(editing.Finish());
    EXPECT_EQ(object->Name(), "Котельная");
}

TEST_F(ObjectParamsFormTest, TheCommentIsStoredOnlyWithTheAdministratorLevel) {
    const auto object = Object("Котельная", "1");
    TObjectParamsEditing editing(Model, Project);
    ASSERT_TRUE(editing.OpenNew(object, object->Name(), Now()).Form);
    EXPECT_EQ(CommentLines("первая строка\nвторая, с запятой\n"),
              (std::vector<std::string>{"первая строка", "вторая, с запятой"}));
    EXPECT_EQ(CommentLines(""), std::vector<std::string>{});
    EXPECT_EQ(CommentText({"a", "b"}), "a\nb");
    editing.StoreComment({"первая строка", "вторая, с запятой"});
    EXPECT_EQ(object->CommaText(), "\"первая строка\",\"вторая, с запятой\"");
    EXPECT_EQ(editing.CommentOfEdited(),
              (std::vector<std::string>{"первая строка", "вторая, с запятой"}));
    EXPECT_FALSE(Project.ChangeData()) << "the comment alone does not mark the project";
    Project.SetAdminLevel("");
    editing.StoreComment({"другая"});
    EXPECT_EQ(object->CommaText(), "\"первая строка\",\"вторая, с запятой\"");
}

TEST_F(ObjectParamsFormTest, ARangeNodeListsItsFreePortsButTheExceptionPorts) {
    TPortListForm form;
    for (uint16_t port = 4990; port <= 5020; ++port) {
        if (port != 5003) form.FreePorts.push_back(port);
    }
    form.ExceptionPorts = {5001, 5002, 5009};
    struct TCase {
        std::string Caption;
        std::vector<uint16_t> Ports;
    };
    for (const TCase& c : std::vector<TCase>{
             {"От 5000 до 5010", {5000, 5004, 5005, 5006, 5007, 5008, 5010}},
             {"От 5010 до 5000", {}},
             {"От x до 4991", {4990, 4991}},
             {"Порты сервера", {}},
             {"От 5019 до 70000", {5019, 5020}},
         }) {
        EXPECT_EQ(form.PortsOf(c.Caption), c.Ports) << c.Caption;
    }
    EXPECT_EQ(PortRangeOf("От 5000 до 5010"), (TPortRange{5000, 5010}));
    EXPECT_EQ(PortRangeOf("От 5000 до x"), (TPortRange{5000, 0}));
    EXPECT_EQ(PortRangeOf("От 5000 до"), (TPortRange{0, 0}));
    EXPECT_EQ(form.Caption(), "Список свободных TCP/IP портов (всего 30)");
}

TEST_F(ObjectParamsFormTest, TheFreePortsLeaveOutTheProjectsPortsAndTheExceptionList) {
    const fs::path file = Folder.path() / "portlist.txt";
    WriteFileAtomically(file, "От 5000 до 5010\n");
    Object("Котельная", "1", 0, 5004);
    Project.ExternalListGSM = TIntList("5001");
    Project.ExternalListEth = TIntList("5002");
    Project.ExceptionPortList = "5006...5007,x";
    const TPortListForm form = PortListFormOf(Project, file);
    EXPECT_EQ(form.PortsOf("От 5000 до 5010"),
              (std::vector<uint16_t>{5000, 5003, 5005, 5008, 5009, 5010}));
}

TEST_F(ObjectParamsFormTest, ThePortRangeTreeIsReadBoundedAndDamageIsTold) {
    EXPECT_EQ(ReadPortRangeTree("Все\r\n\tОт 1 до 9\r\n\t\t\t\tОт 2 до 3\n\nДругие\n"),
              (std::vector<TPortRangeNode>{
                  {"Все", 0}, {"От 1 до 9", 1}, {"От 2 до 3", 2}, {"Другие", 0}}))
        << "a node is at most one level below the one before";
    EXPECT_EQ(ReadPortRangeTree("\xC2\xF1\xE5")[0].Caption, "Все") << "Windows-1251";
    EXPECT_EQ(ReadPortRangeTree(kShippedPortList).size(), 15u);

    struct TCase {
        std::string What;
        std::function<void(const fs::path&)> Make;
        std::string Reason;
    };
    const std::vector<TCase> cases{
        {"missing", [](const fs::path&) {}, "файл не найден"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "это не файл"},
        {"binary", [](const fs::path& f) { WriteFileAtomically(f, std::string("a\0b", 3)); },
         "файл не является текстом"},
        {"huge",
         [](const fs::path& f) {
             WriteFileAtomically(f, std::string(kMaxPortListFileSize + 1, 'x'));
         },
         "больше"},
        {"too many lines",
         [](const fs::path& f) {
             std::string text;
             for (size_t i = 0; i <= kMaxPortRangeNodes; ++i) text += "От 1 до 2\n";
             WriteFileAtomically(f, text);
         },
         "строк"},
    };
    for (const TCase& c : cases) {
        const fs::path file = Folder.path() / (c.What + ".txt");
        c.Make(file);
        try {
            ReadPortRangeFile(file);
            ADD_FAILURE() << c.What;
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Не удалось открыть файл " + file.string(), 0), 0u) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
        }
    }
}

TEST_F(ObjectParamsFormTest, TheShippedTreeIsPutIntoTheDataFolderWhenMissing) {
    const fs::path data = Folder.path() / "data";
    const fs::path file = PortListFile(data);
    EXPECT_EQ(file, data / "portlist.txt");
    EXPECT_EQ(ReadWholeFile(file), kShippedPortList);
    WriteFileAtomically(file, "От 1 до 2\n");
    EXPECT_EQ(ReadWholeFile(PortListFile(data)), "От 1 до 2\n") << "an installer's own tree stays";
}

TEST_F(ObjectParamsFormTest, TheChosenFirstPortIsTheNumberOrBeginWithUnknown) {
    for (const auto& [text, port] : std::vector<std::pair<std::string, uint16_t>>{
             {"5000", 5000}, {" 6001 ", 6001}, {"x", 6100}, {"", 6100}, {"70000", 6100}}) {
        EXPECT_EQ(ChosenPort(text, 6100), port) << text;
    }
}

}  // namespace
}  // namespace identsrv
