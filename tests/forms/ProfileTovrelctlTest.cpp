// A profile tovrelctl exported is opened by the window, and one the window
// saved is read by tovrelctl: one format, one code. Both write a profile
// only where nothing or a regular file is, and neither waits for ever on a
// file that never delivers. tovrelctl binds UDP port 6869 against the
// emulator on loopback.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "emulator/ConverterModel.h"
#include "profile/Profile.h"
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

// What stands at a path, the path itself looked at (a link as a link).
struct Node {
    bool exists = false;
    bool link = false;
    bool dir = false;
    bool file = false;
    QString linkTarget;
    quint64 inode = 0;   // Unix: the node's identity, so a replacement shows
    quint64 device = 0;  // Unix: a device node's number
    bool operator==(const Node&) const = default;
};

Node Look(const QString& path)
{
    Node n;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return n;
    n.exists = true;
    n.link = S_ISLNK(st.st_mode);
    n.dir = S_ISDIR(st.st_mode);
    n.file = S_ISREG(st.st_mode);
    n.inode = st.st_ino;
    n.device = st.st_rdev;
#else
    const QFileInfo info(path);
    // QFileInfo does not see a device such as NUL.
    n.exists = info.exists() || info.isSymbolicLink() || profile::KindOfPath(path) == profile::PathKind::Device;
    n.link = info.isSymbolicLink();
    n.dir = info.isDir() && !n.link;
    n.file = info.isFile() && !n.link;
#endif
    if (n.link)
        n.linkTarget = QFileInfo(path).symLinkTarget();
    return n;
}

#ifdef Q_OS_UNIX
// Ends a read of a FIFO that nobody writes, should the reader under test
// still wait after `after`: it opens the FIFO for writing and closes it at
// once, which gives the reader an end of file. A reader that gave up by
// itself never meets it.
class FifoUnblocker {
public:
    FifoUnblocker(QString path, std::chrono::seconds after)
        : m_path(QFile::encodeName(path)), m_thread([this, after] { Run(after); })
    {
    }
    ~FifoUnblocker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void Run(std::chrono::seconds after)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, after, [this] { return m_done; }))
            return;
        // O_NONBLOCK: the open fails while there is no reader, and never waits.
        while (!m_done) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};
#endif

TEST_F(FormsProfileTovrelctl, AProfileIsWrittenOnlyOverARegularFileAndNoFileHoldsTheWindow)
{
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* legend;
        std::function<QString()> make;  // makes the target, returns its path
        const char* refusal;            // tovrelctl's words for it; nullptr: written
        const char* windowRefusal;      // the window's words
        const char* openSays;           // part of the window's message on opening it; nullptr: opened
        bool silent = false;            // a FIFO nobody writes
    };
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto regular = [&](const char* name) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"time-zone\": 1}\n");
        return f.fileName();
    };
    std::vector<Case> cases = {
        {"a directory",
         [&] {
             EXPECT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));
             return path("folder.json");
         },
         "a directory", "это папка", "это папка"},
#ifdef Q_OS_UNIX
        {"a FIFO",
         [&] {
             EXPECT_EQ(::mkfifo(QFile::encodeName(path("fifo.json")).constData(), 0600), 0);
             return path("fifo.json");
         },
         "a named pipe (FIFO)", "это именованный канал (FIFO)", "не пришло ни байта", true},
        {"a socket",
         [&] {
             const QByteArray name = QFile::encodeName(path("socket.json"));
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             EXPECT_LT(std::size_t(name.size()), sizeof(address.sun_path));
             std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);  // the socket's node stays
             return path("socket.json");
         },
         "a socket", "это сокет", "не читается"},
        {"/dev/null, a device",
         [] { return QStringLiteral("/dev/null"); },
         "a device", "это устройство", "не JSON"},
        {"a link to a FIFO",
         [&] {
             EXPECT_EQ(::mkfifo(QFile::encodeName(path("fifo2")).constData(), 0600), 0);
             EXPECT_TRUE(QFile::link(path("fifo2"), path("to-fifo.json")));
             return path("to-fifo.json");
         },
         "a named pipe (FIFO)", "это именованный канал (FIFO)", "не пришло ни байта", true},
        {"a link to a regular file",
         [&] {
             EXPECT_TRUE(QFile::link(regular("target.json"), path("link.json")));
             return path("link.json");
         },
         nullptr, nullptr, nullptr},
#else
        // Whether the platform lets NUL be opened for reading is its own
        // matter: either way the profile is not opened, and the file named.
        {"NUL, a device", [] { return QStringLiteral("NUL"); }, "a device", "это устройство", "Поля не изменены"},
#endif
        {"a regular file", [&] { return regular("plain.json"); }, nullptr, nullptr, nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        notifier.Clear();
        const QString target = c.make();
        // A device node is only ever refused here: should the refusal ever
        // fail, nothing below may write there.
        if (c.refusal) {
            ASSERT_TRUE(profile::RefuseProfileTarget(target)) << "refusal lost; nothing more is tried";
        }
        const Node before = Look(target);
        ASSERT_TRUE(before.exists);
        const std::size_t requests = m_emulator.Requests().size();

        // tovrelctl: a usage error before anything is sent, or the profile
        // written into the file (through a link, into the link's target).
        QByteArray out;
        const int exit = Run({"export", "--lan", Target(), "--profile", target}, &out);
        if (c.refusal) {
            EXPECT_EQ(exit, 2) << out.toStdString();
            EXPECT_TRUE(out.contains(("cannot write profile \"" + target.toStdString() + "\":").c_str())) << out.toStdString();
            EXPECT_TRUE(out.contains(c.refusal)) << out.toStdString();
            EXPECT_EQ(m_emulator.Requests().size(), requests) << "nothing is sent";
            EXPECT_EQ(Look(target), before) << "the node is untouched";
        } else {
            EXPECT_EQ(exit, 0) << out.toStdString();
            EXPECT_EQ(Look(target).link, before.link) << "a link stays a link";
            EXPECT_EQ(Look(target).linkTarget, before.linkTarget);
            QFile written(QFileInfo(target).canonicalFilePath());
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value("tovrel-profile").toInt(), 1);
        }

        // The window's «Сохранить профиль…»: the same refusal in its words.
        notifier.QueueFile(target);
        Find<QAction>(mainWin, "SaveProfile")->trigger();
        if (c.refusal) {
            ASSERT_EQ(notifier.Messages().size(), 1);
            const QString m = notifier.Messages()[0];
            EXPECT_TRUE(m.startsWith(QStringLiteral("Профиль «%1» не сохранён: ").arg(QDir::toNativeSeparators(target))))
                << m.toStdString();
            EXPECT_TRUE(m.contains(QString::fromUtf8(c.windowRefusal))) << m.toStdString();
            EXPECT_EQ(Look(target), before) << "the node is untouched";
        } else {
            EXPECT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
            EXPECT_EQ(Look(target).link, before.link);
            EXPECT_EQ(Look(target).linkTarget, before.linkTarget);
        }

        // «Открыть профиль…»: a FIFO nobody writes is given up soon, with
        // the file named; the window's loop goes on.
        notifier.Clear();
        QElapsedTimer clock;
        clock.start();
        {
#ifdef Q_OS_UNIX
            std::optional<FifoUnblocker> unblocker;
            if (c.silent)
                unblocker.emplace(target, std::chrono::seconds(20));
#endif
            notifier.QueueFile(target);
            Find<QAction>(mainWin, "OpenProfile")->trigger();
        }
        EXPECT_LT(clock.elapsed(), 10000) << "opening held the window";
        if (c.openSays) {
            ASSERT_EQ(notifier.Messages().size(), 1);
            const QString m = notifier.Messages()[0];
            EXPECT_TRUE(m.startsWith(QStringLiteral("Профиль «%1» не открыт: ").arg(QDir::toNativeSeparators(target))))
                << m.toStdString();
            EXPECT_TRUE(m.contains(QString::fromUtf8(c.openSays))) << m.toStdString();
        } else {
            EXPECT_TRUE(notifier.Messages().isEmpty()) << notifier.Messages().join(" | ").toStdString();
        }
    }
}

}  // namespace
}  // namespace tovrel::testing
