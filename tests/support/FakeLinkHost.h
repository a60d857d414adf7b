#pragma once
// A LinkHost and StatusView that records what the link and the evaluation do to the window:
// panel texts, boxes in order, timer arming, the frames it traced.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkHost.h"

namespace tovrel::test {

class FakeLinkHost : public LinkHost, public StatusView {
public:
    Channel channel = Channel::Lan;
    std::string address = "127.0.0.1";
    std::string port = "80";
    std::string panel[2] = {"Параметры порта", "Состояние отправки данных"};
    std::vector<std::string> boxes;
    std::optional<std::chrono::milliseconds> timer1;  // armed with this interval, nullopt: stopped
    std::optional<std::chrono::milliseconds> timer2;
    bool passwordEditCleared = false;
    int serialWaitsEnded = 0;
    struct Traced {
        FrameTrace::Direction direction;
        Channel channel;
        std::string peer;
        std::vector<std::uint8_t> bytes;
        std::size_t length;
    };
    std::vector<Traced> traces;
    std::vector<std::chrono::milliseconds> pauses;

    Channel SelectedChannel() const override { return channel; }
    std::string LanAddressText() const override { return address; }
    std::string LanPortText() const override { return port; }
    void SetStatusText(int index, std::string_view text) override { panel[index] = std::string(text); }
    void ShowMessage(std::string_view text) override { boxes.emplace_back(text); }
    void ArmTimer1(std::chrono::milliseconds interval) override { timer1 = interval; }
    void StopTimer1() override { timer1.reset(); }
    void ArmTimer2(std::chrono::milliseconds interval) override { timer2 = interval; }
    void ClearLanPasswordEdit() override { passwordEditCleared = true; }
    std::string StatusTextOf(int index) const override { return index == 0 || index == 1 ? panel[index] : std::string(); }
    std::string ShowLanAddress(std::string_view text) override
    {
        address = std::string(text);
        return "LAN " + address + ":" + port;
    }
    void SerialWaitEnded() override { ++serialWaitsEnded; }
    // Goes on at once; the pauses asked for are recorded.
    void AfterPause(std::chrono::milliseconds pause, std::function<void()> next) override
    {
        pauses.push_back(pause);
        next();
    }
    void FrameTraced(const FrameTrace& f) override
    {
        traces.push_back({f.direction, f.channel, std::string(f.peer), {f.bytes.begin(), f.bytes.end()}, f.length});
    }
};

}  // namespace tovrel::test
