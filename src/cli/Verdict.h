#pragma once
// The verdict of one exchange, by the window's own evaluation: the same
// decision table, the same status texts and boxes, made from the typed
// verdict it returns for the LinkState the engine left. Each verdict also
// gets a stable code for scripts.

#include <optional>
#include <string>
#include <vector>

#include "supervision/Evaluation.h"

namespace tovrel::cli {

struct Verdict {
    // Stable machine code: sent, received, receive-error, transfer-error,
    // transfer-failed, no-reply, no-data, password-refused,
    // password-changed, password-not-changed; our own: local-port-busy,
    // host-unresolved, port-open-failed, send-failed.
    std::string code;
    bool ok = false;
    std::string text;                   // status panel text, as the window shows it
    std::vector<std::string> messages;  // the message boxes, in order
    std::uint32_t bytesSent = 0;
    std::uint32_t bytesReceived = 0;    // the de-framed length the window judges (ReplyLength)
};

// The verdict of an exchange the sequences judged: `e` as the evaluation
// returned it, `messages` the boxes the link and the run showed, in order,
// `bytesSent` what went out.
Verdict VerdictOf(const supervision::Verdict& e, std::vector<std::string> messages, std::uint32_t bytesSent);
// The same with the status text the run showed (`text`), made once.
Verdict VerdictOf(const supervision::Verdict& e, std::string text, std::vector<std::string> messages,
                  std::uint32_t bytesSent);

// A verdict of our own, for an exchange that could not take place.
Verdict LocalVerdict(const std::string& code, const std::string& text);

}  // namespace tovrel::cli
