// «Открыть профиль…» and «Сохранить профиль…»: the eight fields to a file
// and back, partial and refused profiles, with no exchange at all.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include "support/FormsFixture.h"

namespace tovrel::testing {
namespace {

// Adds a temporary folder and helpers that drive the two menu items through the recording
// notifier. gtest builds a new fixture for each test, so neither files nor field values carry over
// from one test to the next.
class FormsProfiles : public FormsTest {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Returns void because ASSERT_TRUE needs it; a failure leaves this helper and not the calling
    // test. Truncate matters where a test writes the same name again: a shorter profile would
    // otherwise end in the rest of a longer one. The file is closed on return, before the
    // application opens it.
    void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Text that is not JSON, or not an object, comes back as an empty object, so the caller's
    // checks of single keys then fail.
    QJsonObject ReadJson(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QAction& Item(const char* name)
    {
        auto* item = Find<QAction>(mainWin, name);
        EXPECT_NE(item, nullptr);
        return *item;
    }

    // Opens or saves `path` through the menu item, its file dialog answered.
    void Through(const char* item, const QString& path)
    {
        // The answer has to be queued first: trigger() runs the handler at once, and the handler
        // asks for the file before it returns.
        notifier.QueueFile(path);
        Item(item).trigger();
    }

    QString Text(const char* name) { return Find<QLineEdit>(mainWin, name)->text(); }
    // currentText() also gives a value typed into the box that no item holds.
    QString Box(const char* name) { return Find<QComboBox>(mainWin, name)->currentText(); }

    // Every field, for "nothing changed" checks.
    QStringList AllFields()
    {
        // The order is fixed and the tests below index into it: 0 to 3 gateway, 4 to 7 mask, 8 to
        // 11 converter address, 12 to 15 server, 16 second error, 17 sync period, 18 DCF timeout,
        // 19 time zone.
        QStringList all;
        for (const char* prefix : {"Egate", "Emask", "Eclk", "Esvr"})
            for (int g = 1; g <= 4; ++g)
                all << Text((std::string(prefix) + std::to_string(g)).c_str());
        all << Box("CBSecErr") << Text("Esync") << Text("Edcf") << Box("CBTzone");
        return all;
    }

    QTemporaryDir dir;
};

TEST_F(FormsProfiles, TheItemsStandBeforeExitWithTheirShortcuts)
{
    const QList<QAction*> items = Find<QMenu>(mainWin, "MMFile")->actions();
    QStringList names;
    // A separator is an action too, but has no name to compare, so it is left out of the order.
    for (QAction* a : items)
        if (!a->isSeparator())
            names << a->objectName();
    EXPECT_EQ(names, (QStringList{"About", "OpenProfile", "SaveProfile", "Exit"}));
    EXPECT_EQ(Item("OpenProfile").shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(Item("SaveProfile").shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(Item("OpenProfile").text(), QStringLiteral("О&ткрыть профиль…"));
    EXPECT_EQ(Item("SaveProfile").text(), QStringLiteral("&Сохранить профиль…"));
}

TEST_F(FormsProfiles, SaveThenOpenRoundTripsTheFieldsAsShown)
{
    // "003" here and "0900" below are valid but not in their shortest form. They show what happens
    // to leading zeros: the file holds the numbers, so the zeros do not come back.
    SetGroups("Egate", {"10", "1", "2", "003"});
    SetGroups("Eclk", {"127", "0", "0", "1"});
    Find<QComboBox>(mainWin, "CBSecErr")->setEditText(QStringLiteral("-7"));
    Find<QLineEdit>(mainWin, "Esync")->setText(QStringLiteral("0900"));
    Find<QComboBox>(mainWin, "CBTzone")->setCurrentIndex(15);  // "+3"
    const QStringList saved = AllFields();

    const QString path = Path("site.json");
    Through("SaveProfile", path);
    ASSERT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
    ASSERT_TRUE(notifier.Exceptions().isEmpty()) << notifier.Exceptions().join(" | ").toStdString();
    const QJsonObject p = ReadJson(path);
    // The format tovrelctl writes: its marker and the eight keys, sound values.
    EXPECT_EQ(p.value("tovrel-profile").toInt(), 1);
    EXPECT_EQ(p.value("gateway").toString(), "10.1.2.3");
    EXPECT_EQ(p.value("converter-address").toString(), "127.0.0.1");
    EXPECT_EQ(p.value("second-error").toInt(), -7);
    EXPECT_EQ(p.value("sync-period").toInt(), 900);
    EXPECT_EQ(p.value("time-zone").toInt(), 3);
    // The marker and the eight settings, nothing more. A new key in the file would fail here even
    // if it had no check of its own.
    EXPECT_EQ(p.size(), 9);
    for (const QString& key : p.keys())
        EXPECT_FALSE(key.contains("password")) << key.toStdString();

    // Elsewhere, then back from the file.
    SetGroups("Egate", {"1", "1", "1", "1"});
    // Different values go in first, so that a match after opening can come from the file alone.
    Find<QComboBox>(mainWin, "CBSecErr")->setEditText(QStringLiteral("0"));
    Find<QLineEdit>(mainWin, "Esync")->setText(QStringLiteral("3600"));
    Find<QComboBox>(mainWin, "CBTzone")->setCurrentIndex(12);
    Through("OpenProfile", path);
    ASSERT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
    EXPECT_EQ(Text("Egate4"), "3");  // as the file holds it: the sound form
    EXPECT_EQ(Box("CBSecErr"), "-7");
    // The -7 was typed before saving, but opening must also select the matching list item: index
    // 99 is 0, so -7 stands at 92.
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBSecErr")->currentIndex(), 92);  // the list's item
    EXPECT_EQ(Text("Esync"), "900");
    EXPECT_EQ(Box("CBTzone"), "+3");
    // The fields must come back as they were, apart from the two that lost their zeros: "003" is
    // now "3" at position 3, and "0900" is "900" at position 17.
    QStringList expected = saved;
    expected[3] = "3";
    expected[17] = "900";
    EXPECT_EQ(AllFields(), expected);

    // Nothing went to the converter, and the folder is kept for the run.
    EXPECT_EQ(state.TxTotal, 0u);
    // The last dialog was the one for opening, and it must have been offered the folder the
    // profile was saved to.
    EXPECT_EQ(notifier.FileDialogFolders().last(), dir.path());
}

TEST_F(FormsProfiles, APartialProfileFillsOnlyItsFields)
{
    const QStringList before = AllFields();
    const QString path = Path("part.json");
    // Two of the eight settings and no marker: a profile may leave out both. Its keys also stand
    // in another order than the fields.
    Write(path, R"({"dcf-timeout": 7200, "ntp-server": "192.0.2.9"})");
    Through("OpenProfile", path);
    ASSERT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
    QStringList expected = before;
    // Positions 12 to 15 are the server's four groups and 18 is the DCF timeout. The other fifteen
    // entries stay as they were before.
    expected[12] = "192";
    expected[13] = "0";
    expected[14] = "2";
    expected[15] = "9";
    expected[18] = "7200";
    EXPECT_EQ(AllFields(), expected);
}

TEST_F(FormsProfiles, ABadProfileIsRefusedByNameAndNothingIsFilled)
{
    struct Case {
        const char* legend;
        QByteArray content;
        const char* message;  // a part of the message
    };
    const Case cases[] = {
        {"address group out of range", R"({"gateway": "10.0.0.1", "ntp-server": "1.2.3.256"})",
         "«IP-адрес NTP-сервера, группа 4»: «256»"},
        {"period out of range", R"({"gateway": "10.0.0.1", "sync-period": 59})", "«Период синхронизации, с»: «59»"},
        {"time zone out of range", R"({"time-zone": "+13"})", "«Часовой пояс, ч»: «+13»"},
        {"a number for an address", R"({"gateway": 10})", "«IP-адрес шлюза»: 10"},
        {"a password", R"({"gateway": "10.0.0.1", "lan-password": "x"})", "пароль"},
        {"unknown setting", R"({"gateway": "10.0.0.1", "colour": "red"})", "«colour»"},
        {"a member given twice", R"({"gateway": "10.0.0.1", "time-zone": 3, "time-zone": 5})",
         "«time-zone» указан дважды"},
        {"a number beyond every integer", R"({"time-zone": 1e300})", "«Часовой пояс, ч»: 1e+300"},
        {"not JSON", "{gateway", "не JSON"},
        {"empty", "{}", "нет ни одного параметра"},
        {"not an object", "[1]", "объект JSON"},
    };
    const QStringList before = AllFields();
    for (const Case& c : cases) {
        notifier.Clear();
        const QString path = Path("bad.json");
        Write(path, c.content);
        Through("OpenProfile", path);
        // Exactly one message, and an ASSERT because the lines below index into the list.
        ASSERT_EQ(notifier.Messages().size(), 1) << c.legend;
        EXPECT_TRUE(notifier.Messages()[0].contains(QString::fromUtf8(c.message)))
            << c.legend << ": " << notifier.Messages()[0].toStdString();
        EXPECT_TRUE(notifier.Messages()[0].contains(QStringLiteral("Поля не изменены"))) << c.legend;
        EXPECT_EQ(AllFields(), before) << c.legend;
    }
    notifier.Clear();
    // Nothing was written under this name, so the failure comes from reading the file and not from
    // its content.
    Through("OpenProfile", Path("missing.json"));
    ASSERT_EQ(notifier.Messages().size(), 1);
    EXPECT_TRUE(notifier.Messages()[0].contains(QStringLiteral("не читается")));
    EXPECT_EQ(AllFields(), before);
}

TEST_F(FormsProfiles, AFieldTheRulesRefuseWritesNoFile)
{
    // The third group is over 255. Saving reports it as an exception, where opening a bad profile
    // gives a message, and it must do so before a file is created.
    SetGroups("Emask", {"255", "255", "300", "0"});
    const QString path = Path("never.json");
    Through("SaveProfile", path);
    ASSERT_EQ(notifier.Exceptions().size(), 1);
    EXPECT_TRUE(notifier.Exceptions()[0].contains(QStringLiteral("«Маска подсети, группа 3»: «300»")))
        << notifier.Exceptions()[0].toStdString();
    EXPECT_FALSE(QFile::exists(path));

    // A cancelled dialog does nothing either.
    notifier.Clear();
    // nullopt is the answer of a cancelled dialog. The mask still holds 300, so the two empty
    // lists also show that a cancel does not lead to a complaint about the fields.
    notifier.QueueFile(std::nullopt);
    Item("SaveProfile").trigger();
    EXPECT_TRUE(notifier.Messages().isEmpty());
    EXPECT_TRUE(notifier.Exceptions().isEmpty());
}

TEST_F(FormsProfiles, AProfileOnTheCommandLineFillsTheFieldsAtStart)
{
    // `tovrel PROFILE.json` as main() takes it: the converter's address
    // from its option, then the profile's values into the fields.
    const QStringList defaults = AllFields();
    const QString path = Path("site.json");
    Write(path, R"({"tovrel-profile": 1, "gateway": "10.0.0.254", "time-zone": 3, "sync-period": 900})");
    // The first element is the program's name, as in argv. The option takes the text after it, and
    // the text left over is the profile's path.
    const auto options = forms::ParseStartOptions({"tovrel", "--converter", "127.0.0.1:40123", path});
    ASSERT_EQ(options.profile, path);
    forms::ApplyStartOptions(app.windows(), options);
    EXPECT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
    EXPECT_TRUE(notifier.Exceptions().isEmpty()) << notifier.Exceptions().join(" | ").toStdString();
    // Six positions change: the four gateway groups, the sync period and the time zone, whose
    // plain 3 in the file is shown as "+3".
    QStringList expected = defaults;
    expected[0] = "10";
    expected[1] = "0";
    expected[2] = "0";
    expected[3] = "254";
    expected[17] = "900";
    expected[19] = "+3";
    EXPECT_EQ(AllFields(), expected);
    // The address field gets the part before the colon, without the port number.
    EXPECT_EQ(mainWin.LanAddressText(), "127.0.0.1");
    // No exchange: nothing was sent, no port was bound.
    EXPECT_EQ(state.TxTotal, 0u);
    // A local port of 0 means that the UDP socket has not been bound.
    EXPECT_EQ(mainWin.NMUDP1().LocalPort(), 0);
}

TEST_F(FormsProfiles, ARefusedCommandLineProfileIsNamedAndTheFieldsKeepTheirDefaults)
{
    // The file's name, what to write into it, and a part of the expected message. Empty content
    // stands for a file that does not exist, so the loop skips the writing for it.
    struct Case {
        const char* legend;
        const char* file;
        QByteArray content;  // nothing: the file is not there
        const char* message;
    };
    const Case cases[] = {
        {"missing", "missing.json", {}, "не читается"},
        {"out of range", "bad.json", R"({"gateway": "10.0.0.1", "sync-period": 59})", "«Период синхронизации, с»: «59»"},
        {"not JSON", "junk.json", "{gateway", "не JSON"},
    };
    const QStringList defaults = AllFields();
    for (const Case& c : cases) {
        notifier.Clear();
        const QString path = Path(c.file);
        if (!c.content.isEmpty())
            Write(path, c.content);
        // The same two calls as in the test before, here without an address option, so the profile
        // is the one thing that could change a field.
        forms::ApplyStartOptions(app.windows(), forms::ParseStartOptions({"tovrel", path}));
        ASSERT_EQ(notifier.Messages().size(), 1) << c.legend;
        const QString message = notifier.Messages().front();
        // The message gives the path in the platform's own form, with backslashes on Windows, so
        // the expected text is converted in the same way. The reason follows later in the message
        // and is looked for separately.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Профиль «%1» не открыт").arg(QDir::toNativeSeparators(path))))
            << c.legend << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.legend << ": " << message.toStdString();
        EXPECT_EQ(AllFields(), defaults) << c.legend;
        EXPECT_EQ(state.TxTotal, 0u) << c.legend;
    }
}

}  // namespace
}  // namespace tovrel::testing
