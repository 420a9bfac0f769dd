// The object parameters dialog, the comment dialog and the port pickers alone, driven through
// their widgets by object name: the form they give back, the refusal that keeps the dialog open,
// the fields the several-objects edit leaves editable, the enabling of the linked port and the
// schedule, the free ports of a range node, and pictures of each dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/qt/dialogs/CommentsDialog.h"
#include "console/qt/dialogs/ConsoleDialogs.h"
#include "console/qt/dialogs/ObjectParamsDialog.h"
#include "console/qt/dialogs/PortPickerDialogs.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// A form as an object with a few fields set gives it.
TObjectParamsForm SampleForm() {
    TObjectParamsForm form;
    form.Caption = kObjectCaption;
    form.NameLabel = kObjectNameLabel;
    form.NameHint = "Путь к объекту - \"\\\\Котельные\\\"";
    form.Created = "Объект создан - 14.12.2025 9:05:00";
    form.StrictPorts = {"5001", "5002", "900"};
    form.Name = "Котельная";
    form.Port = "6001";
    form.InternPortMode = 1;
    form.ID = "0020000001";
    form.Password = "739251";
    form.Phone0 = "+79001234567";
    form.Mode = 1;
    form.CheckByDayWeek = true;
    form.TimeBefore = "08:00";
    form.TimeAfter = "20:00";
    form.InterAnswerTimeout = "0";
    return form;
}

template <class T>
T* Child(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

// Types over a field's text; QTest types Latin text only, the rest goes in as one input.
void Type(QWidget& dialog, const char* name, const QString& text) {
    QLineEdit* edit = Child<QLineEdit>(dialog, name);
    edit->selectAll();
    bool latin = true;
    for (const QChar c : text) latin = latin && c.unicode() < 0x80;
    if (latin)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

TEST(ObjectParamsDialogTest, TypedFieldsComeBackInTheFormThatApplyHandsOver) {
    std::vector<TObjectParamsForm> handed;
    TObjectParamsHooks hooks;
    hooks.Accept = [&](const TObjectParamsForm& form) {
        handed.push_back(form);
        return std::string();
    };
    TObjectParamsDialog dialog(SampleForm(), hooks);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), kObjectCaption);
    EXPECT_EQ(Child<QLineEdit>(dialog, "NameEdit")->toolTip().toStdString(),
              "Путь к объекту - \"\\\\Котельные\\\"");
    EXPECT_EQ(Child<QLineEdit>(dialog, "PasswordEdit")->echoMode(), QLineEdit::Password);

    Type(dialog, "NameEdit", QString::fromUtf8("Бойлерная"));
    Type(dialog, "PortEdit", "6007");
    Type(dialog, "IDEdit", "123");
    QTest::mouseClick(Child<QRadioButton>(dialog, "ListenMode2"), Qt::LeftButton);
    Child<QCheckBox>(dialog, "StrictLinkCheck")->setChecked(true);
    Child<QComboBox>(dialog, "StrictPortCombo")->setCurrentIndex(2);
    Type(dialog, "Phone1Edit", "+79007654321");
    Child<QComboBox>(dialog, "ModeCombo")->setCurrentIndex(5);
    QTest::mouseClick(Child<QRadioButton>(dialog, "ByMonthRadio"), Qt::LeftButton);
    Type(dialog, "NumsOfMonthEdit", "1,15...19,28");
    Child<QLineEdit>(dialog, "TimeBeforeEdit")->setText("09:30");
    Type(dialog, "InterAnswerTimeoutEdit", "250");
    QTest::mouseClick(Child<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);

    ASSERT_EQ(handed.size(), 1u);
    TObjectParamsForm expected = SampleForm();
    expected.Name = "Бойлерная";
    expected.Port = "6007";
    expected.ID = "123";
    expected.InternPortMode = 2;
    expected.StrictLink = true;
    expected.StrictPort = "900";
    expected.Phone1 = "+79007654321";
    expected.Mode = 5;
    expected.CheckByDayWeek = false;
    expected.NumsOfMonth = "1,15...19,28";
    expected.TimeBefore = "09:30";
    expected.InterAnswerTimeout = "250";
    EXPECT_EQ(handed[0], expected);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ObjectParamsDialogTest, ARefusalIsShownAndTheDialogStaysOpenUntilCancel) {
    std::vector<std::string> refusals;
    TObjectParamsHooks hooks;
    hooks.Accept = [](const TObjectParamsForm& form) {
        return form.Name.empty() ? std::string("Недопустимые символы в строке имени объекта")
                                 : std::string();
    };
    hooks.Refused = [&](const std::string& text) { refusals.push_back(text); };
    TObjectParamsDialog dialog(SampleForm(), hooks);
    bool openAfterRefusal = false;
    QTimer::singleShot(0, &dialog, [&] {
        Child<QLineEdit>(dialog, "NameEdit")->clear();
        QTest::keyClick(Child<QLineEdit>(dialog, "NameEdit"), Qt::Key_Return);
        openAfterRefusal = dialog.isVisible();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(refusals, std::vector<std::string>{"Недопустимые символы в строке имени объекта"});
}

TEST(ObjectParamsDialogTest, WithSeveralObjectsOnlyTheListeningModeAndTheButtonsCanBeUsed) {
    TObjectParamsForm form = SampleForm();
    form.AllEnabled = false;
    TObjectParamsDialog dialog(form, {});
    dialog.show();
    std::vector<std::string> enabled;
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QAbstractButton*>(widget);
        if (control && widget->isEnabled() && !widget->objectName().isEmpty())
            enabled.push_back(widget->objectName().toStdString());
    }
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"ApplyButton", "CancelButton", "ListenMode0",
                                                 "ListenMode1", "ListenMode2"}));
}

TEST(ObjectParamsDialogTest, TheLinkedPortAndTheScheduleFieldsFollowTheirChoices) {
    TObjectParamsDialog dialog(SampleForm(), {});
    dialog.show();
    auto* link = Child<QCheckBox>(dialog, "StrictLinkCheck");
    auto* ports = Child<QComboBox>(dialog, "StrictPortCombo");
    auto* marker = Child<QLabel>(dialog, "LinkMarker");
    EXPECT_FALSE(ports->isEnabled());
    EXPECT_FALSE(marker->isVisible());
    EXPECT_EQ(ports->currentIndex(), -1) << "no port bound, none chosen";
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(ports->isEnabled());
    EXPECT_TRUE(marker->isVisible());

    auto* days = Child<QComboBox>(dialog, "DayCombo");
    auto* month = Child<QLineEdit>(dialog, "NumsOfMonthEdit");
    EXPECT_TRUE(days->isEnabled());
    EXPECT_FALSE(month->isEnabled());
    QTest::mouseClick(Child<QRadioButton>(dialog, "ByMonthRadio"), Qt::LeftButton);
    EXPECT_FALSE(days->isEnabled());
    EXPECT_TRUE(month->isEnabled());

    QTest::mouseClick(Child<QCheckBox>(dialog, "ShowPasswordCheck"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(dialog, "PasswordEdit")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(ports->count(), 3);
    EXPECT_EQ(Child<QComboBox>(dialog, "ModeCombo")->itemText(6).toStdString(),
              "Дозвон в CSD режиме по 1-му или 2-му телефону");
    EXPECT_EQ(days->itemText(7).toStdString(), "По воскресным дням");
}

TEST(ObjectParamsDialogTest, ThePlusButtonPutsTheChosenFreePortIntoThePortField) {
    int asked = 0;
    TObjectParamsHooks hooks;
    hooks.PickPort = [&]() -> std::optional<uint16_t> {
        return ++asked == 1 ? std::optional<uint16_t>(5005) : std::nullopt;
    };
    TObjectParamsDialog dialog(SampleForm(), hooks);
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "PortButton"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(dialog, "PortEdit")->text(), "5005");
    QTest::mouseClick(Child<QPushButton>(dialog, "PortButton"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(dialog, "PortEdit")->text(), "5005") << "none chosen, none set";
}

TPortListForm RangeForm() {
    TPortListForm form;
    form.Nodes = {{"Порты сервера", 0}, {"От 5000 до 5010", 1}, {"От 6000 до 6002", 1}};
    for (uint16_t port = 5000; port <= 5020; ++port) form.FreePorts.push_back(port);
    form.ExceptionPorts = {5002, 5003};
    return form;
}

std::vector<std::string> Items(QListWidget* list) {
    std::vector<std::string> items;
    for (int row = 0; row < list->count(); ++row)
        items.push_back(list->item(row)->text().toStdString());
    return items;
}

TEST(PortListDialogTest, ARangeNodeListsItsFreePortsAndADoubleClickChoosesOne) {
    TPortListDialog dialog(RangeForm());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Список свободных TCP/IP портов (всего 21)");
    auto* tree = Child<QTreeWidget>(dialog, "PortTree");
    auto* ports = Child<QListWidget>(dialog, "PortList");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* range = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(range).center());
    EXPECT_EQ(Items(ports), (std::vector<std::string>{"5000", "5001", "5004", "5005", "5006",
                                                      "5007", "5008", "5009", "5010"}))
        << "the exception ports left out";
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_TRUE(Items(ports).empty()) << "a node without a range lists nothing";
    tree->setCurrentItem(range);
    const QRect third = ports->visualItemRect(ports->item(2));
    QTest::mouseClick(ports->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(ports->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.SelectedPort(), 5004);
}

TEST(PortListDialogTest, TheKeyboardChoosesAPortToo) {
    TPortListDialog dialog(RangeForm());
    dialog.show();
    auto* tree = Child<QTreeWidget>(dialog, "PortTree");
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    auto* ports = Child<QListWidget>(dialog, "PortList");
    EXPECT_EQ(Items(ports), std::vector<std::string>{});
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down);
    QTest::keyClick(ports, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.SelectedPort(), 5000);
}

TEST(ChoicePortDialogTest, ApplyTakesTheNumberOrBeginWithUnknownAndPlusAFreePort) {
    struct TCase {
        QString Typed;
        uint16_t Chosen;
    };
    for (const TCase& c : {TCase{"5007", 5007}, TCase{"abc", 6100}}) {
        TChoicePortDialog dialog(6100, 6100, {});
        dialog.show();
        EXPECT_EQ(Child<QLineEdit>(dialog, "PortEdit")->text(), "6100");
        Type(dialog, "PortEdit", c.Typed);
        QTest::keyClick(Child<QLineEdit>(dialog, "PortEdit"), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.SelectedPort(), c.Chosen) << c.Typed.toStdString();
    }
    TChoicePortDialog dialog(6100, 6100, [] { return std::optional<uint16_t>(5009); });
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "PortButton"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(dialog, "PortEdit")->text(), "5009");
}

TEST(CommentsDialogTest, TheLinesComeBackAsTypedHoweverTheDialogCloses) {
    TCommentsDialog dialog({"первая", "вторая, с запятой"});
    dialog.show();
    auto* text = Child<QPlainTextEdit>(dialog, "CommentEdit");
    EXPECT_EQ(text->toPlainText().toStdString(), "первая\nвторая, с запятой");
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    text->insertPlainText(QString::fromUtf8("третья"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"первая", "вторая, с запятой", "третья"}));
}

TEST(ObjectParamsDialogTest, TheDialogHostAnswersWithTheFormATestSets) {
    TConsoleDialogs dialogs;
    std::vector<std::string> refusals;
    TObjectParamsHooks hooks;
    hooks.Accept = [](const TObjectParamsForm& form) {
        return form.Name.empty() ? std::string("refused") : std::string();
    };
    hooks.Refused = [&](const std::string& text) { refusals.push_back(text); };
    dialogs.SetNextObjectParams(SampleForm());
    EXPECT_TRUE(dialogs.EditObjectParams(SampleForm(), hooks));
    TObjectParamsForm empty = SampleForm();
    empty.Name.clear();
    dialogs.SetNextObjectParams(empty);
    EXPECT_FALSE(dialogs.EditObjectParams(SampleForm(), hooks));
    EXPECT_EQ(refusals, std::vector<std::string>{"refused"});
    dialogs.SetNextObjectParams(std::nullopt);
    EXPECT_FALSE(dialogs.EditObjectParams(SampleForm(), hooks)) << "cancelled";
}

// Pictures of the dialogs, when IDENTSRV_SCREENSHOTS names a folder.
TEST(ObjectParamsDialogTest, ObjectParamsDialogScreenshots) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    const auto save = [&](QWidget& dialog, const std::string& name) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.grab().save(QString::fromStdString((fs::path(folder) / name).string())));
    };
    TObjectParamsForm form = SampleForm();
    form.StrictLink = true;
    form.StrictPort = "5001";
    TObjectParamsDialog params(form, {});
    save(params, "object-params.png");
    form.AllEnabled = false;
    form.Caption = kNewObjectCaption;
    form.NameLabel = kNewObjectNameLabel;
    TObjectParamsDialog several(form, {});
    save(several, "object-params-several.png");
    TCommentsDialog comments({"Котельная на ул. Ленина, 5", "Счётчики: 2 шт."});
    save(comments, "object-comment.png");
    TPortListDialog ports(RangeForm());
    auto* tree = ports.findChild<QTreeWidget*>("PortTree");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    save(ports, "free-port-list.png");
    TChoicePortDialog choice(6100, 6100, {});
    save(choice, "choice-of-port.png");
}

}  // namespace
}  // namespace identsrv
