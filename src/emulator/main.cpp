// tovrel-emulator: the converter, emulated, for demos and tests.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/FleetFrontEnd.h"
#include "platform/DottedQuad.h"
#include "emulator/PtyFrontEnd.h"
#include "emulator/Stopping.h"
#include "platform/CommandLine.h"
#include "Version.h"


using tovrel::emulator::Emulator;
using tovrel::emulator::Misbehaviour;

namespace {

// Both ends of a Count range are included: 16384 is taken, 16385 refused. MaxCount also bounds
// --gap-at, --drop-reply and --silent-from, and MaxDelayMs also bounds --gap.
constexpr unsigned MaxCount = 16384;       // noise, truncate, oversize, junk
constexpr unsigned MaxDelayMs = 600000;    // ten minutes
// Zero passes as well: it means no pacing for --pty, and main refuses it for --serial.
constexpr unsigned MaxBaud = 4000000;

// The parser prints this ahead of the option list, with PlatformHelpNote appended by main. Several
// figures repeat limits held in code, such as MaxCount as 16384 and UdpFrontEnd's BatchSize and
// DelayedLimit as 64 and 256, so a change to one of those has to be made here as well.
const char* const Description = R"(Emulates the converter on UDP and/or a serial line, for Tovrel demos and tests.

On start one line per front end goes to stdout:
  udp ADDRESS:PORT
  pty SLAVE_PATH [link LINK_PATH]
  serial DEVICE BAUD
then every frame is logged on stderr in hex ("rx"/"tx", channel, peer, [length]),
password characters shown as ** (a frame that is not a request: its length
only). SIGINT or SIGTERM stops it cleanly, also under a flood.
With no front-end option it listens on UDP 127.0.0.1 on an ephemeral port.

How the emulated converter behaves:
  - Parameters at start: gateway 192.168.0.1, mask 255.255.255.0,
    converter: the address it listens on for UDP (192.168.0.60 when it
    listens on no one address), NTP server 162.159.200.1, second error
    +00 us, synchronisation period 3600 s, DCF time-out 43200 s, time
    zone +00 h.
  - Two copies: 0xB0 writes the working copy only, 0xBA/0xBB/0xBC also the
    stored one. Reads return the working copy. Set-defaults (R) restores the
    four network parameters above.
  - Every write is echoed with 0xA0 in place of its opcode. Read-all: one
    83-byte frame on UDP, eight frames (104 bytes) on serial. Set-defaults:
    69 bytes on UDP, four frames (68 bytes) on serial.
  - Password: empty unless given. Over UDP every writing request must carry
    the trailer 'V' + the password padded with spaces to 8 + 0xFF; when it
    does not match, nothing is applied and the echo carries 'E' for 'V'.
    Reading needs no password. A password change (P) over UDP needs the old
    one in its trailer; 0xB0 P lasts until power-off, 0xBB P is stored. Over
    the serial line (the local port) no password is asked, and P sets the
    LAN password without the old one.
  - No reply at all to anything that is not exactly a request: wrong length,
    bytes 1-2 not "00", an opcode the letter does not take (A: 0xA0; G M C S R:
    0xB0/0xBA; T N D Z P: 0xB0/0xBB; UDP write-all: 0xB0/0xBC), a value out of
    form or range (addresses: 12 digits, groups 000-255; T: sign + 2 digits;
    Z: sign + 2 digits, -12..+12; N, D: 5 digits, 60..43200), a new password
    that is empty or has a space or a byte outside 0x20-0x7E before its
    padding, a UDP write without trailer, a serial frame with one. Datagrams
    larger than 93 bytes are dropped. Serial frames end at 0xFF; bytes
    outside a frame are skipped.

Misbehaviour (applies to requests that get a reply; applied in the order
junk, truncate, oversize, noise): see the options below. Counts are at most
16384; --truncate 0 sends an empty datagram on UDP and nothing on serial.

A fleet (--fleet N): N converters from this one process, converter k at
the IPv4 address base + k (base 127.0.0.1, or --fleet-base, or the address
of --udp ADDRESS[:PORT]), all on one UDP port (80 unless --udp gives one; 0
picks a free one), each with settings of its own (second error, period, DCF
time-out and time zone varied with k, its own address as converter address)
and a password of its own (at first the one given). The addresses must lie
within 127.0.0.0/8. It prints "fleet FIRST-LAST:PORT N". --pty, --serial,
--delay, --wrong-source, --drop-reply and --silent-from do not combine with
it.

Floods: datagrams are served in batches of 64, then other work runs. At most
256 delayed replies wait at once, and at most 64 KB of serial reply bytes
wait for a client that does not read; what does not fit is dropped, logged
and counted.)";

// "--pty LINK" is accepted as well as "--pty-link LINK".
std::vector<std::string> RewritePtyArgument(int argc, char** argv)
{
    // Works on a copy, so argv stays as it was. The scan starts after the program name and stops
    // before the last argument, as a closing --pty has no value to take. "--pty /tmp/conv" becomes
    // "--pty-link /tmp/conv", while "--pty --quiet" stays, because a word with a leading dash is
    // read as the next option.
    std::vector<std::string> args(argv, argv + argc);
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--pty" && !args[i + 1].empty() && args[i + 1][0] != '-')
            args[i] = "--pty-link";
    return args;
}

// For a command line that cannot be used: exit status 2, the same that StartFailed gives. Being
// noreturn, it lets SettingLetter end without a return and lets callers use a value right after
// its check.
[[noreturn]] void Fail(const QString& message)
{
    std::fprintf(stderr, "tovrel-emulator: %s\n", qPrintable(message));
    std::exit(2);
}

// A front end failed: undo the ones started (a pty link is removed).
int StartFailed(Emulator& emu, const QString& message)
{
    // Stop runs while emu still holds the front ends started earlier. The 2 goes back through
    // main's return and not through std::exit, so main's Emulator is destroyed in the normal way.
    emu.Stop();
    std::fprintf(stderr, "tovrel-emulator: %s\n", qPrintable(message));
    return 2;
}

// Reads the option's value, or its declared default when it was not given, which is how --baud and
// --gap-at get theirs. toUInt clears ok for empty text, a negative number, trailing letters and
// numbers too big for unsigned, so these end in Fail along with values outside min to max. With
// min 1, "--drop-reply 0" is refused.
unsigned Count(const QCommandLineParser& p, const QCommandLineOption& o, unsigned max, unsigned min = 0)
{
    bool ok = false;
    const unsigned v = p.value(o).toUInt(&ok);
    if (!ok || v < min || v > max)
        Fail(QStringLiteral("--%1 takes a whole number from %2 to %3").arg(o.names().constFirst()).arg(min).arg(max));
    return v;
}

// The letter of one of the eight settings, for --drop-field.
std::uint8_t SettingLetter(const QString& text)
{
    // The size test turns away an empty value and longer ones such as "GM"; a single character
    // must then equal a byte of ParameterLetters exactly, with no folding of case.
    const QByteArray letter = text.toLatin1();
    if (letter.size() == 1)
        for (const std::uint8_t l : tovrel::emulator::ParameterLetters)
            if (static_cast<std::uint8_t>(letter[0]) == l)
                return l;
    Fail(QStringLiteral("--drop-field takes one of the letters G M C S T N D Z, not \"%1\"").arg(text));
}

// The 'C' field (twelve digits) for the IPv4 address the UDP front end is
// bound to; nothing for the any-address, where the converter has no one
// address of its own to report.
std::optional<std::string> OwnAddressField(const QHostAddress& address)
{
    // ok is false for an address with no IPv4 form, and v is 0 for 0.0.0.0. Both give nothing, and
    // main then leaves the model's own address alone.
    bool ok = false;
    const quint32 v = address.toIPv4Address(&ok);
    if (!ok || v == 0)
        return std::nullopt;
    char text[13];
    std::snprintf(text, sizeof text, "%03u%03u%03u%03u", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu,
                  v & 0xFFu);
    return std::string(text);
}

void ParseUdp(const QString& text, QHostAddress& address, quint16& port)
{
    QString host = QStringLiteral("127.0.0.1");
    QString portText = text;
    const auto colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (colon > 0)
            host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    if (!ok || p > 65535 || !address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        Fail(QStringLiteral("--udp takes IPV4ADDRESS:PORT or PORT, not \"%1\"").arg(text));
    port = static_cast<quint16>(p);
}

// With neither option set the password is empty. Whichever way it came, it has to pass
// ValidPassword before it is returned.
std::string ReadPassword(const QCommandLineParser& p, const QCommandLineOption& env, const QCommandLineOption& in)
{
    if (p.isSet(env) && p.isSet(in))
        Fail(QStringLiteral("give the password by one of --password-env and --password-stdin"));
    std::string pw;
    if (p.isSet(env)) {
        // An unset variable is an error, while one set to nothing gives the empty password. The
        // two are told apart here because the std::string below would look the same for both.
        const QByteArray name = p.value(env).toLocal8Bit();
        if (!qEnvironmentVariableIsSet(name.constData()))
            Fail(QStringLiteral("environment variable %1 is not set").arg(p.value(env)));
        pw = qgetenv(name.constData()).toStdString();
    } else if (p.isSet(in)) {
        // getline drops the newline but keeps a carriage return, so input with CR LF line ends
        // would otherwise add an unprintable byte to the password. At end of input pw stays empty.
        std::getline(std::cin, pw);
        if (!pw.empty() && pw.back() == '\r')
            pw.pop_back();
    }
    // Never repeat the text: it is a password, right or wrong.
    if (!tovrel::emulator::ValidPassword(pw))
        Fail(QStringLiteral("the password must have at most 8 characters, each printable ASCII other than the space"));
    return pw;
}

// Stops the program on SIGINT and SIGTERM (Ctrl+C or Ctrl+Break in a
// Windows console).
void QuitOnSignals(QCoreApplication& app)
{
    // The qualified name matters: an unqualified call here would find this wrapper and recurse.
    if (!tovrel::emulator::QuitOnSignals(app))
        Fail(QStringLiteral("socketpair failed"));
}

// --fleet: many converters on one UDP port.
int RunFleet(QCoreApplication& app, const QCommandLineParser& p, const QCommandLineOption& fleet,
             const QCommandLineOption& fleetBase, const QCommandLineOption& udp, const Misbehaviour& m,
             const std::string& password, bool quiet, bool excluded)
{
    using tovrel::emulator::FleetFrontEnd;
    // main works this out from the options that do not combine with a fleet. They are refused
    // rather than ignored, before the front end is built.
    if (excluded)
        Fail(QStringLiteral("--fleet serves UDP only, without --pty, --serial, --delay, --wrong-source, "
                            "--drop-reply or --silent-from"));
    // main comes here for either fleet option, so --fleet-base on its own has to be caught.
    if (!p.isSet(fleet))
        Fail(QStringLiteral("--fleet-base needs --fleet N"));
    const unsigned count = Count(p, fleet, FleetFrontEnd::MaxConverters, 1);
    std::uint32_t base = 0x7F000001u;
    quint16 port = 80;
    if (p.isSet(udp)) {
        // ADDRESS[:PORT]: the first converter's address, and the port.
        const QString text = p.value(udp);
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        const QString host = colon >= 0 ? text.left(colon) : text;
        if (colon >= 0) {
            bool ok = false;
            const uint v = text.mid(colon + 1).toUInt(&ok);
            if (!ok || v > 65535)
                Fail(QStringLiteral("--udp takes ADDRESS[:PORT] with --fleet, not \"%1\"").arg(text));
            port = static_cast<quint16>(v);
        }
        if (!host.isEmpty()) {
            const auto v = tovrel::ParseDottedQuad(host.toStdString());
            if (!v)
                Fail(QStringLiteral("--udp takes ADDRESS[:PORT] with --fleet, not \"%1\"").arg(text));
            base = *v;
        }
    }
    // Read after --udp, so this address wins when both give one; the port from --udp stays.
    if (p.isSet(fleetBase)) {
        const auto v = tovrel::ParseDottedQuad(p.value(fleetBase).toStdString());
        if (!v)
            Fail(QStringLiteral("--fleet-base takes an IPv4 address a.b.c.d, not \"%1\"").arg(p.value(fleetBase)));
        base = *v;
    }
    FleetFrontEnd front(count, password);
    front.SetMisbehaviour(m);
    if (!quiet)
        front.SetLogSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
        });
    QString error;
    if (!front.Start(base, port, &error)) {
        std::fprintf(stderr, "tovrel-emulator: %s\n", qPrintable(error));
        return 2;
    }
    const std::uint32_t last = base + static_cast<std::uint32_t>(count - 1);
    // The port is asked of the front end because the local one may be 0, where a free port was
    // picked.
    std::printf("fleet %s-%s:%u %u\n", qPrintable(QHostAddress(base).toString()), qPrintable(QHostAddress(last).toString()),
                static_cast<unsigned>(front.Port()), count);
    // stdout is fully buffered when it goes to a pipe or a file, so without the flush a program
    // that waits for this line would not see it while the emulator runs.
    std::fflush(stdout);
    QuitOnSignals(app);
    const int rc = app.exec();
    front.Stop();
    return rc;
}

}  // namespace


// Runs in a fixed order: define the options, parse them, turn them into Misbehaviour and
// LinePacing, then either hand over to RunFleet or build one Emulator and start the wanted front
// ends. A front end's line is printed only after its start succeeded, so it holds the real address
// or path. Bad options and failed starts end with status 2; otherwise the event loop's code is
// returned.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovrel-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVREL_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(Description) + QString::fromUtf8(tovrel::emulator::PlatformHelpNote()));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption udp(QStringLiteral("udp"),
                                 QStringLiteral("Listen on UDP ADDRESS:PORT (or PORT on 127.0.0.1); port 0 picks a free "
                                                "one. Default 127.0.0.1:0 when no front end is given."),
                                 QStringLiteral("ADDRESS:PORT"));
    // A QCommandLineOption either takes a value or does not, so the optional LINK needs two
    // options; RewritePtyArgument turns "--pty LINK" into the second.
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Create a pseudo-terminal and answer on it; \"--pty LINK\" also makes "
                                                "a symbolic link LINK to it."));
    const QCommandLineOption ptyLink(QStringLiteral("pty-link"),
                                     QStringLiteral("Like --pty, with a symbolic link at PATH (an old symbolic link "
                                                    "there is replaced; it is removed at exit)."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Answer on the existing tty DEVICE."),
                                    QStringLiteral("DEVICE"));
    // At 115200 baud and 10 bits a byte, one byte takes about 87 microseconds and a 104-byte
    // read-all about 9 milliseconds.
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Line rate in baud (default 115200): the rate --serial opens the "
                                                 "tty at, and the rate --pty paces its replies at (10 bits a byte, "
                                                 "so a reply arrives byte by byte as a real line delivers it). "
                                                 "0 with --pty: no pacing."),
                                  QStringLiteral("N"), QStringLiteral("115200"));
    const QCommandLineOption gap(QStringLiteral("gap"),
                                 QStringLiteral("With --pty: pause MS milliseconds more inside every reply, before "
                                                "the byte at --gap-at."),
                                 QStringLiteral("MS"));
    const QCommandLineOption gapAt(QStringLiteral("gap-at"),
                                   QStringLiteral("Where the --gap pause falls: before byte N of the reply, counted "
                                                  "from 0 (default 1; 0 delays the whole reply; past its end: no "
                                                  "pause)."),
                                   QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption passwordEnv(
        QStringLiteral("password-env"),
        QStringLiteral("Take the converter's initial password from environment variable NAME (at most 8 "
                       "characters 0x21-0x7E). There is no option that takes the password itself, so that it "
                       "never shows in the process list. The environment stays readable to the same user in "
                       "/proc/PID/environ; --password-stdin avoids that."),
        QStringLiteral("NAME"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"),
                                           QStringLiteral("Read the initial password from the first line of stdin. "
                                                          "It then stays out of the process list and out of the "
                                                          "process environment."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer MS milliseconds late."),
                                   QStringLiteral("MS"));
    const QCommandLineOption refuse(QStringLiteral("refuse-password"),
                                    QStringLiteral("Refuse every UDP write ('E' in the echo), whatever its password."));
    // The reply changes combine in the order that Description gives: with --junk 10 --truncate 4
    // --oversize 6 --noise 2, ten junk bytes are cut to 4, padded to 6 and sent behind 2 noise
    // bytes, 8 in all.
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Send N noise bytes (never 0xA0) before each reply."),
                                   QStringLiteral("N"));
    const QCommandLineOption truncate(QStringLiteral("truncate"), QStringLiteral("Cut each reply to N bytes."),
                                      QStringLiteral("N"));
    const QCommandLineOption oversize(QStringLiteral("oversize"),
                                      QStringLiteral("Pad each reply with '0' (0x30) bytes to N bytes, e.g. 200 or 1100."),
                                      QStringLiteral("N"));
    const QCommandLineOption junk(QStringLiteral("junk"),
                                  QStringLiteral("Send N bytes without any 0xA0 in place of each reply."),
                                  QStringLiteral("N"));
    const QCommandLineOption wrongSource(QStringLiteral("wrong-source"),
                                         QStringLiteral("Send UDP replies from 127.0.0.2 (another loopback address) "
                                                        "instead of the address asked."));
    const QCommandLineOption dropField(
        QStringLiteral("drop-field"),
        QStringLiteral("Ignore the setting LETTER (G M C S T N D Z) in every write: its single write and a "
                       "write-all are echoed as if it took, but it keeps its old value (the write-all's other "
                       "settings take)."),
        QStringLiteral("LETTER"));
    const QCommandLineOption dropReply(
        QStringLiteral("drop-reply"),
        QStringLiteral("Apply the Nth write (1: the first; read-alls are not counted, a serial write-all counts "
                       "eight) as usual, but send no reply to it: a reply lost on the way."),
        QStringLiteral("N"));
    // When a serial write-all comes first it uses up counts 1 to 8, so N = 9 is the first write
    // after it.
    const QCommandLineOption silentFrom(
        QStringLiteral("silent-from"),
        QStringLiteral("Apply the Nth write (counted as for --drop-reply), then answer nothing more, reads "
                       "included: a converter that went off the network."),
        QStringLiteral("N"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Log no frames on stderr."));
    const QCommandLineOption fleet(QStringLiteral("fleet"),
                                   QStringLiteral("Serve N converters (1..65536) at N consecutive loopback addresses, "
                                                  "from one process (see above)."),
                                   QStringLiteral("N"));
    const QCommandLineOption fleetBase(QStringLiteral("fleet-base"),
                                       QStringLiteral("The address of the fleet's first converter (default 127.0.0.1)."),
                                       QStringLiteral("ADDRESS"));
    p.addOptions({udp, pty, ptyLink, serial, baud, gap, gapAt, passwordEnv, passwordStdin, silent, delay, refuse, noise, truncate,
                  oversize, junk, wrongSource, dropField, dropReply, silentFrom, quiet, fleet, fleetBase});

    // Built from the rewritten argv and not from app.arguments(), so the parser sees --pty-link
    // where the user typed --pty LINK. The program name stays as element 0, which the parser
    // skips.
    QStringList args;
    for (const auto& a : RewritePtyArgument(argc, argv))
        args << QString::fromLocal8Bit(a.c_str());
    tovrel::ProcessCommandLine(p, args);
    // The parser itself accepts stray words; refusing them catches a forgotten option name, as in
    // "tovrel-emulator 5000".
    if (!p.positionalArguments().isEmpty())
        Fail(QStringLiteral("unexpected argument \"%1\"; see --help").arg(p.positionalArguments().constFirst()));

    Misbehaviour m;
    m.silent = p.isSet(silent);
    m.refusePassword = p.isSet(refuse);
    m.wrongSource = p.isSet(wrongSource);
    if (p.isSet(delay))
        m.delay = std::chrono::milliseconds(Count(p, delay, MaxDelayMs));
    if (p.isSet(noise))
        m.noise = Count(p, noise, MaxCount);
    // Presence is tested and not the value, since --truncate 0 is a real request for empty
    // replies.
    if (p.isSet(truncate))
        m.truncate = Count(p, truncate, MaxCount);
    if (p.isSet(oversize))
        m.oversize = Count(p, oversize, MaxCount);
    if (p.isSet(junk))
        m.junk = Count(p, junk, MaxCount);
    if (p.isSet(dropField))
        m.dropField = SettingLetter(p.value(dropField));
    if (p.isSet(dropReply))
        m.dropReplyTo = Count(p, dropReply, MaxCount, 1);
    if (p.isSet(silentFrom))
        m.silentFrom = Count(p, silentFrom, MaxCount, 1);

    tovrel::emulator::LinePacing pacing;
    // No isSet here: --baud and --gap-at declare defaults, 115200 and 1, which Count reads in the
    // same way. A rate of 0 is still accepted at this point, as it turns pacing off for --pty.
    pacing.baud = Count(p, baud, MaxBaud);
    if (p.isSet(gap))
        pacing.gap = std::chrono::milliseconds(Count(p, gap, MaxDelayMs));
    pacing.gapAt = Count(p, gapAt, MaxCount);

    // The password is read while the arguments are evaluated, so its errors come before RunFleet's
    // own checks. The last argument gathers the options that a fleet refuses. pacing is not passed
    // on, so --baud and --gap are checked for range but do not affect a fleet.
    if (p.isSet(fleet) || p.isSet(fleetBase))
        return RunFleet(app, p, fleet, fleetBase, udp, m, ReadPassword(p, passwordEnv, passwordStdin), p.isSet(quiet),
                        p.isSet(pty) || p.isSet(ptyLink) || p.isSet(serial) || p.isSet(delay) || p.isSet(wrongSource) ||
                            p.isSet(dropReply) || p.isSet(silentFrom));

    // Password, misbehaviour, pacing and log sink are all set before the first front end starts,
    // so they hold from the first request.
    Emulator emu(ReadPassword(p, passwordEnv, passwordStdin));
    emu.SetMisbehaviour(m);
    emu.SetLinePacing(pacing);
    if (!p.isSet(quiet))
        emu.SetLogSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        });

    // Installed before a front end starts: with the default action a SIGTERM would end the process
    // at once, skipping Stop and leaving a pty link behind.
    QuitOnSignals(app);

    const bool wantPty = p.isSet(pty) || p.isSet(ptyLink);
    // UDP is the fallback: it starts when no front-end option is given, --pty alone does not start
    // it, and --pty with --udp runs both.
    const bool wantUdp = p.isSet(udp) || (!wantPty && !p.isSet(serial));
    QString error;
    if (wantUdp) {
        QHostAddress address(QHostAddress::LocalHost);
        quint16 port = 0;
        if (p.isSet(udp))
            ParseUdp(p.value(udp), address, port);
        if (!emu.StartUdp(address, port, &error))
            return StartFailed(emu, error);
        // The converter reports the address it is reached at, so that a
        // read-all followed by a write of the converter's own address keeps
        // Tovrel talking to this emulator rather than to 192.168.0.60.
        if (const std::optional<std::string> own = OwnAddressField(emu.UdpAddress()))
            emu.WithModel([&](tovrel::emulator::ConverterModel& m) { m.SetOwnAddress(*own); });
        std::printf("udp %s:%u\n", qPrintable(emu.UdpAddress().toString()), static_cast<unsigned>(emu.UdpPort()));
        if (!address.isLoopback())
            std::fprintf(stderr, "tovrel-emulator: listening beyond loopback; anyone who can reach %s is answered\n",
                         qPrintable(address.toString()));
    }
    if (wantPty) {
        if (!tovrel::emulator::PtySupported())
            Fail(QStringLiteral("no pseudo-terminals on this system: use --serial DEVICE or --udp"));
        // The path is empty when only --pty was given; which line is printed then depends on the
        // link path that emu reports back.
        if (!emu.StartPty(p.value(ptyLink), &error))
            return StartFailed(emu, error);
        if (emu.PtyLinkPath().isEmpty())
            std::printf("pty %s\n", qPrintable(emu.PtyPath()));
        else
            std::printf("pty %s link %s\n", qPrintable(emu.PtyPath()), qPrintable(emu.PtyLinkPath()));
    }
    if (p.isSet(serial)) {
        // Count has held baud to at most 4000000, far below the limit of qint32, so the cast keeps
        // the value. The 0 that turns pacing off for --pty is no rate to open a tty at.
        const qint32 rate = static_cast<qint32>(pacing.baud);
        if (rate == 0)
            Fail(QStringLiteral("--serial needs a --baud from 1 to %1").arg(MaxBaud));
        if (!emu.StartSerial(p.value(serial), rate, &error))
            return StartFailed(emu, error);
        std::printf("serial %s %d\n", qPrintable(p.value(serial)), rate);
    }
    std::fflush(stdout);

    // Runs until the application is told to quit. Stop then comes while app still exists, and
    // takes the pty link away.
    const int rc = app.exec();
    emu.Stop();
    return rc;
}
