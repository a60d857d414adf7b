#pragma once
// What the command sequences need of a link: send the request left in
// TxFrame, then begin the reply side of its exchange. The window's Link
// implements it over its UDP layer and serial line; tovrelctl's target links
// over its engine. Both complete the frame and account a serial write-all's
// frames by the same rules (Transmit.h) and take replies in with the same
// assembler (Reply.h); they differ only in how they wait.

namespace tovrel {

class ExchangeLink {
public:
    virtual ~ExchangeLink() = default;

    // Completes TxFrame and sends it on the selected channel; sets FrameSent
    // when the frame has left and its reply is to be awaited.
    virtual void SendFrame() = 0;

    // Resets the reply state and begins the wait for the reply.
    virtual void WaitSerialReply() = 0;
};

}  // namespace tovrel
