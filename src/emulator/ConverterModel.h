#pragma once
// The converter as a pure state machine: request bytes in, reply bytes out.
//
// State: the eight parameters twice, the working (volatile) copy that the
// converter runs on and reads back, and the copy in non-volatile memory
// that a power cycle restores; the password likewise.
//
//   - 0xB0 writes change the working copy only; 0xBA, 0xBB and 0xBC change
//     both copies.
//   - Over UDP every writing request carries the password in its trailer.
//     When it does not match the working password, nothing is applied and
//     the echo carries 'E' in place of the trailer's 'V'.
//   - The serial line is the converter's local maintenance port: it takes
//     writes without a password, and a password change over it sets the LAN
//     password without knowing the old one (the way to recover a forgotten
//     password).
//   - Reading needs no password on either channel; a read-all datagram that
//     carries a trailer is answered all the same, whatever it holds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Request.h"

namespace tovrel::emulator {

class ConverterModel {
public:
    // Precondition: ValidPassword(password). The empty password is the
    // state at start.
    explicit ConverterModel(std::string password = {});

    // Handles one whole request (a datagram, or one serial frame up to its
    // 0xFF) and returns the reply bytes; empty when there is no reply.
    //   write, password change (either channel), write-all (UDP): the
    //     request echoed with 0xA0 in place of its opcode;
    //   read-all: 83 bytes in one frame (UDP), eight frames of 104 bytes
    //     (serial);
    //   set-defaults: 69 bytes in one frame ending in the request's
    //     trailer (UDP), four frames of 68 bytes (serial);
    //   refused password: the echo with 'E' at the trailer's letter.
    std::vector<std::uint8_t> Handle(Channel channel, std::span<const std::uint8_t> request);

    const Parameters& Current() const { return m_current; }
    const Parameters& Stored() const { return m_stored; }

    // Compares with the working password; the password itself is never
    // handed out, so that it cannot end up in a log or a test's output.
    bool PasswordIs(std::string_view password) const { return m_password == password; }

    // Sets the working and the stored password; false (nothing changed)
    // when !ValidPassword(password).
    bool SetPassword(std::string_view password);

    // Sets one parameter in both copies, as if stored over the serial
    // line; false (nothing changed) when !ValidValue(letter, value).
    bool SetParameter(std::uint8_t letter, std::string_view value);

    // The converter's own address, as it reports it in the 'C' field: set
    // in both copies, and what set-defaults restores from then on (a
    // converter reports the address it is reached at). Precondition:
    // ValidValue('C', address), twelve digits such as "127000000001".
    void SetOwnAddress(std::string address);

    // Switch the converter off and on: the working copy and the working
    // password return to what is stored.
    void PowerCycle();

    // Answer every password-guarded request as refused.
    void SetRefuseEveryPassword(bool refuse) { m_refuseEveryPassword = refuse; }

    // Echo writes of the setting `letter` (one of ParameterLetters) as if
    // taken, but keep its old value; nullopt: take every setting.
    void SetDroppedField(std::optional<std::uint8_t> letter) { m_droppedField = letter; }

private:
    bool PasswordAccepted(const Request& request) const;
    void Apply(const Request& request);

    Parameters m_current = FactoryParameters();
    Parameters m_stored = FactoryParameters();
    std::string m_ownAddress = FactoryParameters()['C'];
    std::string m_password;
    std::string m_storedPassword;
    bool m_refuseEveryPassword = false;
    std::optional<std::uint8_t> m_droppedField;
};

}  // namespace tovrel::emulator
