#include "emulator/ConverterModel.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace tovrel::emulator {

namespace {

using namespace tovrel::frame;

// UDP: one frame, the fields one after another. Serial: one frame per field.
// Each field is its letter, its value and the terminator; a frame opens
// with the read opcode and two fillers.
std::vector<std::uint8_t> FieldsReply(Channel channel, const Parameters& p, std::span<const std::uint8_t> letters)
{
    constexpr std::uint8_t head[] = {OpRead, Filler, Filler};
    const auto opensFrame = [&](std::size_t i) { return channel == Channel::Serial || i == 0; };
    std::size_t size = 0;
    for (std::size_t i = 0; i < letters.size(); ++i)
        size += (opensFrame(i) ? sizeof head : 0) + 2 + p[letters[i]].size();
    std::vector<std::uint8_t> out(size);
    std::uint8_t* at = out.data();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (opensFrame(i))
            at = std::copy(std::begin(head), std::end(head), at);
        const std::string& value = p[letters[i]];
        *at++ = letters[i];
        std::memcpy(at, value.data(), value.size());
        at += value.size();
        *at++ = Terminator;
    }
    return out;
}

std::vector<std::uint8_t> Echo(std::span<const std::uint8_t> request)
{
    std::vector<std::uint8_t> out(request.begin(), request.end());
    // Needs a non-empty request; Handle echoes only what ParseRequest has accepted.
    out.front() = OpRead;
    return out;
}

}  // namespace

ConverterModel::ConverterModel(std::string password)
{
    assert(ValidPassword(password));
    SetPassword(password);
}

bool ConverterModel::SetPassword(std::string_view password)
{
    if (!ValidPassword(password))
        return false;
    m_password = password;
    m_storedPassword = password;
    return true;
}

bool ConverterModel::SetParameter(std::uint8_t l, std::string_view value)
{
    if (!ValidValue(l, value))
        return false;
    m_current[l] = value;
    m_stored[l] = value;
    return true;
}

void ConverterModel::PowerCycle()
{
    m_current = m_stored;
    m_password = m_storedPassword;
}

bool ConverterModel::PasswordAccepted(const Request& r) const
{
    if (!r.trailerPassword)
        return true;  // serial: the local port needs no password
    if (m_refuseEveryPassword)
        return false;
    std::array<std::uint8_t, PasswordChars> expected{};
    // The trailer's password field has a fixed width, so the working password is padded before
    // comparing: "abc" matches "abc" and five spaces, and an empty password matches eight spaces.
    // The copy relies on the password not exceeding PasswordChars.
    expected.fill(' ');
    std::copy(m_password.begin(), m_password.end(), expected.begin());
    return *r.trailerPassword == expected;
}

void ConverterModel::Apply(const Request& r)
{
    switch (r.kind) {
    case RequestKind::ReadAll:
        break;
    case RequestKind::WriteOne:
    case RequestKind::WriteAll:
        for (const auto& [l, value] : r.fields) {
            if (m_droppedField == l)
                continue;  // echoed all the same
            m_current[l] = value;
            if (r.Stores())
                m_stored[l] = value;
        }
        break;
    case RequestKind::SetDefaults: {
        Parameters factory = FactoryParameters();
        // Without this a reset would move the converter to the factory address instead of the one
        // set by SetOwnAddress.
        factory['C'] = m_ownAddress;
        for (std::uint8_t l : ParameterLetters) {
            // Sync settings and the password survive a reset; network letters alone are restored.
            if (!IsNetworkLetter(l))
                continue;
            m_current[l] = factory[l];
            if (r.Stores())
                m_stored[l] = factory[l];
        }
        break;
    }
    case RequestKind::ChangePassword:
        m_password = r.newPassword;
        if (r.Stores())
            m_storedPassword = r.newPassword;
        break;
    }
}

std::vector<std::uint8_t> ConverterModel::Handle(Channel channel, std::span<const std::uint8_t> request)
{
    const auto r = ParseRequest(channel, request);
    if (!r)
        return {};

    if (r->kind == RequestKind::ReadAll)
        return FieldsReply(channel, m_current, ParameterLetters);

    if (!PasswordAccepted(*r)) {
        auto refused = Echo(request);
        // Counting back from the end finds the trailer's letter whatever the value's length. A
        // refusal implies a trailer, since PasswordAccepted lets requests without one through.
        refused[refused.size() - TrailerLength] = letter::PasswordRefused;
        return refused;
    }

    // Runs after the password check, so a password change over UDP is judged by the old password.
    Apply(*r);

    if (r->kind == RequestKind::SetDefaults) {
        static constexpr std::array<std::uint8_t, 4> network = {letter::Gateway, letter::Mask, letter::Converter,
                                                                letter::Server};
        auto out = FieldsReply(channel, m_current, network);
        // Four fields of 14 bytes and one head make 59 bytes; the request's own trailer brings
        // them to 69.
        if (channel == Channel::Udp)
            out.insert(out.end(), request.end() - TrailerLength, request.end());
        return out;
    }
    return Echo(request);
}

void ConverterModel::SetOwnAddress(std::string address)
{
    m_current['C'] = address;
    m_stored['C'] = address;
    // The move comes last because the two assignments above still need the text.
    m_ownAddress = std::move(address);
}

}  // namespace tovrel::emulator
