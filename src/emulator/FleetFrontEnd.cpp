/*
 * Turns one UDP socket into many converters by indexing a vector of models with the destination
 * address of each datagram. The constructor builds the models; Start checks the address range,
 * gives each model its settings and binds; from then on readyRead drives ServeBatch from the event
 * loop. There a request goes to its model's Handle, the answer through ShapeReply and out by
 * SendFrom. Start has to run before any traffic, because it sets m_base, from which the index is
 * counted.
 */
#include "emulator/FleetFrontEnd.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <cstdio>

#include "emulator/FleetSend.h"
#include "emulator/MaskedHex.h"

namespace tovrel::emulator {

namespace {

// Takes the address in host byte order: 0x7F000001 gives 127.0.0.1.
std::string Dotted(std::uint32_t v)
{
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) +
           "." + std::to_string(v & 0xFF);
}

std::string AddressField(std::uint32_t v)
{
    char text[13];
    std::snprintf(text, sizeof text, "%03u%03u%03u%03u", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu,
                  v & 0xFFu);
    return text;
}

std::string Signed2(int v)
{
    // Sign, two digits and NUL, so v must lie in -99..99; a third digit would be cut off. Zero
    // gets a plus sign: +00.
    char text[4];
    std::snprintf(text, sizeof text, "%c%02d", v < 0 ? '-' : '+', v < 0 ? -v : v);
    return text;
}

std::string Period(unsigned v)
{
    char text[6];
    std::snprintf(text, sizeof text, "%05u", v);
    return text;
}

constexpr std::uint32_t kLoopbackNet = 0x7F000000u;

}  // namespace

Parameters FleetFrontEnd::FleetParameters(std::size_t k, std::uint32_t address)
{
    Parameters p = FactoryParameters();
    p['C'] = AddressField(address);
    // Covers -99..99, just what Signed2 has room for: k = 0 gives -99, k = 99 gives +00, and k =
    // 199 starts over.
    p['T'] = Signed2(static_cast<int>(k % 199) - 99);
    // The remainder is at most 43140, so both values stay within 60..43200. The different factors
    // keep them apart: k = 1 gives 00067 here and 00073 for 'D'.
    p['N'] = Period(60 + static_cast<unsigned>((k * 7) % 43141));
    p['D'] = Period(60 + static_cast<unsigned>((k * 13) % 43141));
    p['Z'] = Signed2(static_cast<int>(k % 25) - 12);
    return p;
}

FleetFrontEnd::FleetFrontEnd(std::size_t count, const std::string& password, QObject* parent) : QObject(parent)
{
    // A count out of range leaves the vector empty, which is how Start learns of it.
    if (count >= 1 && count <= MaxConverters)
        m_models.assign(count, ConverterModel(password));
    connect(&m_socket, &QUdpSocket::readyRead, this, &FleetFrontEnd::ServeBatch);
}

FleetFrontEnd::~FleetFrontEnd() = default;

bool FleetFrontEnd::Start(std::uint32_t base, quint16 port, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_models.empty())
        return fail(QStringLiteral("a fleet has 1 to %1 converters").arg(MaxConverters));
    const std::uint64_t last = static_cast<std::uint64_t>(base) + m_models.size() - 1;
    if ((base & 0xFF000000u) != kLoopbackNet || last > 0x7FFFFFFFull)
        return fail(QStringLiteral("the fleet's addresses %1 .. %2 must lie within 127.0.0.0/8 (loopback)")
                        .arg(QString::fromStdString(Dotted(base)),
                             QString::fromStdString(Dotted(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu))))));
    m_base = base;
    for (std::size_t k = 0; k < m_models.size(); ++k) {
        const std::uint32_t address = base + static_cast<std::uint32_t>(k);
        const Parameters p = FleetParameters(k, address);
        ConverterModel& m = m_models[k];
        // The address has a setter of its own; the loop below sets just the letters that
        // FleetParameters varies with k.
        m.SetOwnAddress(p['C']);
        for (const std::uint8_t letter : {std::uint8_t('T'), std::uint8_t('N'), std::uint8_t('D'), std::uint8_t('Z')})
            m.SetParameter(letter, p[letter]);
    }
    if (!FleetSupported())
        return fail(QStringLiteral("a fleet of converters on one port needs Linux"));
    // Set before bind, so that a proxy configured for the whole application does not apply to this
    // socket.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Every IPv4 address, so that one socket hears all of 127.0.0.0/8; what
    // was not sent to a converter of the fleet is dropped unanswered.
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
        return fail(QStringLiteral("cannot bind UDP port %1: %2").arg(port).arg(m_socket.errorString()));
    // Asks for 4 MiB each way, so that a burst to many converters can wait in the kernel while a
    // batch is served. The system may grant less.
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 22);
    m_socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 22);
    return true;
}

void FleetFrontEnd::Stop()
{
    m_socket.close();
}

void FleetFrontEnd::Log(const std::string& line)
{
    if (m_sink)
        m_sink(line);
}

void FleetFrontEnd::ServeBatch()
{
    // One system call a datagram: no peek at whether one waits or at its
    // size. A datagram is read up to one byte more than any request, so a
    // larger one shows as such; the reads stop when the socket has no
    // more, and what a full batch leaves comes with the next wake-up.
    for (int served = 0; served < BatchSize && m_socket.state() == QAbstractSocket::BoundState; ++served) {
        const QNetworkDatagram d = m_socket.receiveDatagram(static_cast<qint64>(MaxUdpRequest) + 1);
        if (!d.isValid())
            break;
        bool ok = false;
        const std::uint32_t to = d.destinationAddress().toIPv4Address(&ok);
        const std::uint64_t k = ok && to >= m_base ? static_cast<std::uint64_t>(to - m_base) : m_models.size();
        if (k >= m_models.size() || static_cast<std::size_t>(d.data().size()) > MaxUdpRequest) {
            // Not for a converter of the fleet, or larger than any request.
            ++m_dropped;
            continue;
        }
        const QByteArray data = d.data();
        // A view into `data`, which therefore has to live until the model and the log are done
        // with it.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                  static_cast<std::size_t>(data.size()));
        const std::string peer = m_sink ? d.senderAddress().toString().toStdString() + ":" +
                                              std::to_string(d.senderPort()) + " > " + Dotted(to)
                                        : std::string();
        if (m_sink)
            Log("rx udp " + peer + " [" + std::to_string(bytes.size()) + "] " + MaskedHex(bytes));
        ConverterModel& model = m_models[static_cast<std::size_t>(k)];
        // Set anew for each request, so that a change of the switches reaches a model with its
        // next request, without a pass over the whole fleet.
        model.SetRefuseEveryPassword(m_misbehaviour.refusePassword);
        model.SetDroppedField(m_misbehaviour.dropField);
        auto reply = ShapeReply(model.Handle(Channel::Udp, bytes), m_misbehaviour);
        // Counted before the reply is looked at, so requests left unanswered are included.
        ++m_served;
        if (!reply)
            continue;
        const QByteArray out(reinterpret_cast<const char*>(reply->data()), static_cast<qsizetype>(reply->size()));
        // From the converter's own address: the client tells converters apart by it.
        std::string error;
        // The request's destination becomes the reply's source. An empty but present reply gets
        // here too and goes out as an empty datagram.
        if (!SendFrom(m_socket.socketDescriptor(), out, to, d.senderAddress().toIPv4Address(),
                      static_cast<quint16>(d.senderPort()), error)) {
            Log("udp: reply from " + Dotted(to) + " failed: " + error);
            continue;
        }
        if (m_sink)
            Log("tx udp " + peer + " [" + std::to_string(reply->size()) + "] " + MaskedHex(*reply));
    }
}

}  // namespace tovrel::emulator
