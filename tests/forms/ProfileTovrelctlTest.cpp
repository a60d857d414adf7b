// A profile tovrelctl exported is opened by the window, and one the window
// saved is read by tovrelctl: one format, one code. tovrelctl binds UDP port
// 6869 against the emulator on loopback.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "emulator/ConverterModel.h"
#include "support/LanFormsFixture.h"

namespace tovrel::testing {
namespace {

constexpr int kPatience = 30000;

class FormsProfileTovrelctl : public LanFormsTest {
protected:
    // Runs tovrelctl to its end, the in-process emulator served meanwhile.
    int Run(const QStringList& args, QByteArray* out = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(TOVRELCTL_PROGRAM), args);
        EXPECT_TRUE(p.waitForStarted(kPatience));
        QByteArray printed;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                printed += p.readAll();
                return p.state() == QProcess::NotRunning;
            },
            kPatience));
        printed += p.readAll();
        if (out)
            *out = printed;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString Target() const { return QStringLiteral("127.0.0.1:%1").arg(m_emulator.UdpPort()); }
    QString Text(const char* name) { return Find<QLineEdit>(mainWin, name)->text(); }

    QTemporaryDir dir;
};

TEST_F(FormsProfileTovrelctl, EachReadsWhatTheOtherWrote)
{
    ASSERT_TRUE(dir.isValid());
    m_emulator.WithModel([](emulator::ConverterModel& m) {
        m.SetParameter('G', "010020030040");
        m.SetParameter('N', "00900");
        m.SetParameter('Z', "-05");
    });
    const QString exported = dir.filePath("exported.json");
    QByteArray out;
    ASSERT_EQ(Run({"export", "--lan", Target(), "--profile", exported}, &out), 0) << out.toStdString();

    notifier.QueueFile(exported);
    Find<QAction>(mainWin, "OpenProfile")->trigger();
    ASSERT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
    EXPECT_EQ(Text("Egate1"), "10");
    EXPECT_EQ(Text("Egate4"), "40");
    EXPECT_EQ(Text("Esync"), "900");
    EXPECT_EQ(Find<QComboBox>(mainWin, "CBTzone")->currentText(), "-5");
    EXPECT_TRUE(m_emulator.Requests().size() == 1) << "the window sent nothing";

    // The window's own file, with one field changed: tovrelctl takes it
    // and finds just that difference.
    Find<QLineEdit>(mainWin, "Edcf")->setText(QStringLiteral("7200"));
    const QString saved = dir.filePath("saved.json");
    notifier.QueueFile(saved);
    Find<QAction>(mainWin, "SaveProfile")->trigger();
    ASSERT_TRUE(QFile::exists(saved));
    ASSERT_EQ(Run({"diff", "--lan", Target(), "--profile", saved}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("dcf-timeout")) << out.toStdString();
    EXPECT_FALSE(out.contains("gateway")) << out.toStdString();
}

}  // namespace
}  // namespace tovrel::testing
