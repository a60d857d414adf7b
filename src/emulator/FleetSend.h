#pragma once
// How the fleet answers from each converter's own address
// (FleetSend_unix.cpp, FleetSend_win.cpp).

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <string>

namespace tovrel::emulator {

// Whether SendFrom can answer from a chosen address here (Linux).
bool FleetSupported();

// Sends `bytes` to `to`:`port` from the local address `from` on the bound
// socket `fd`. False, with the reason in `error`, on failure.
bool SendFrom(qintptr fd, const QByteArray& bytes, std::uint32_t from, std::uint32_t to, quint16 port,
              std::string& error);

}  // namespace tovrel::emulator
