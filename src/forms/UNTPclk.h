#pragma once
// The main window: every field the operator edits, the command buttons, the
// channel menu, the two serial-port buttons, the status bar and the two
// timers. Its own logic is small (the range clamp of the two period fields,
// the storage warning, the menu commands, the password-group controls); the
// commands, the link and the evaluation read its controls and write back
// into them, through the LinkHost seam and the public methods below. The
// controls are described in UNTPclk.ui; one table of the eight parameter
// rows (UNTPclk.cpp) binds each row's button, handler, caption and fields.

#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Requests.h"
#include "commands/Sequences.h"
#include "link/Link.h"
#include "link/LinkHost.h"
#include "link/LinkState.h"
#include "link/UdpPort.h"
#include "forms/Notifier.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TFmainWin;
}

namespace tovrel::forms {

class Application;
class ClickEdit;
class DropDownBox;
class ExchangeLog;
class ExchangeLogWindow;
class ProfileActions;
class TAboutBox;
class TCOMportDlg;
class TLANportDlg;

// The index of a single write's row in commands::kParamWrites, by the
// objectName of its "Сохранить" button. Throws std::invalid_argument for a
// name not in the table (a compile error where the name is a constant).
constexpr std::size_t ParamIndex(std::string_view button)
{
    for (std::size_t i = 0; i < commands::kParamWrites.size(); ++i)
        if (std::string_view(commands::kParamWrites[i].button) == button)
            return i;
    throw std::invalid_argument("no parameter button of that name");
}

class TFmainWin final : public QMainWindow, public LinkHost, public StatusView {
    Q_OBJECT

public:
    static constexpr std::uint32_t SyncLowBound = 60;
    static constexpr std::uint32_t SyncHighBound = 43200;
    static constexpr std::uint32_t DcfLowBound = 60;
    static constexpr std::uint32_t DcfHighBound = 43200;

    ~TFmainWin() override;

    // LinkHost: texts are UTF-8.
    Channel SelectedChannel() const override;
    std::string LanAddressText() const override;
    std::string LanPortText() const override;
    void ArmTimer1(std::chrono::milliseconds interval) override;
    void StopTimer1() override;
    void ArmTimer2(std::chrono::milliseconds interval) override;
    void SerialWaitBegins() override;
    void SerialWaitEnded() override;
    void AfterPause(std::chrono::milliseconds pause, std::function<void()> next) override;
    void FrameTraced(const FrameTrace& frame) override;

    // StatusView: texts are UTF-8.
    void SetStatusText(int panel, std::string_view text) override;
    std::string StatusTextOf(int panel) const override;
    void ShowMessage(std::string_view text) override;
    void ClearLanPasswordEdit() override;
    std::string ShowLanAddress(std::string_view address) override;

    // Status bar: panel 0 the port summary, panel 1 the state of the last
    // exchange. Other panel numbers are ignored (read as empty).
    QString StatusText(int panel) const;
    void SetStatusPanel(int panel, const QString& text);

    // The channel marks of the Settings menu (item 0 SetPort, item 1 SetLAN).
    // Only the OK buttons of the two port dialogs move them.
    bool ChannelMarked(Channel channel) const;
    void SetChannelMark(Channel channel, bool marked);

    // Enables or disables SBOpenPort and SBClosePort together; never presses
    // or releases them.
    void SetPortButtonsEnabled(bool enabled);

    // Offered: CBchgPass enabled, the rest of the group left as it is.
    // Withdrawn: CBchgPass unchecked and disabled, EnewPass, EconfPass and
    // BchgPass disabled.
    void OfferPasswordChange(bool offered);

    // Whether the writes go to the converter's non-volatile memory.
    bool StoreInEeprom() const;

    // The source controls of row `index` of commands::kParamWrites, in wire
    // form: the four address groups, or the one text of a sync parameter.
    // Throws std::out_of_range for an index past the table.
    commands::ParamSource ParamSourceOf(std::size_t index) const;

    // Fills row `index` of commands::kParamWrites from a sound source
    // (commands::SoundSource), as if typed: the four groups, the period (its
    // clamp runs), or the box's item. Sends nothing. Throws std::out_of_range
    // for an index past the table.
    void SetParamSource(std::size_t index, const commands::ParamSource& sound);

    // The inputs of row `index` of commands::kParamWrites: the four address
    // group edits, or the one edit or box. Throws std::out_of_range for an
    // index past the table.
    std::vector<QWidget*> ParamControls(std::size_t index) const;

    LinkState& State() const { return m_state; }
    Notifier& Notify() const { return m_notifier; }
    TLANportDlg& LANportDlg() const { return *m_lanDlg; }
    TCOMportDlg& COMportDlg() const { return *m_comDlg; }
    TAboutBox& AboutBox() const { return *m_aboutBox; }
    UdpPort& NMUDP1() { return m_NMUDP1; }
    ExchangeLogWindow& ExchangeLogWin() const { return *m_exchangeLogWin; }
    ProfileActions& Profiles() const { return *m_profiles; }

public slots:
    void EsyncChange();
    void EdcfChange();
    void CBeeSaveClick();

    void AboutClick();
    void ExitClick();
    void SetPortClick();
    void SetLANClick();
    void ShowExchangeLogClick();

    void SBOpenPortClick();
    void SBClosePortClick();

    void BMemoGateClick();
    void BMemoMaskClick();
    void BMemoClkClick();
    void BMemoSvrClick();
    void BMemoCorClick();
    void BMemoSyncClick();
    void BMemoDCFClick();
    void BMemoTZClick();

    void BRdAllClick();
    void BWrAllClick();
    void BSetDefClick();

    void CBchgPassClick();
    void EnewPassClick();
    void EconfPassClick();
    void BchgPassClick();

    void Timer1Timer();
    void Timer2Timer();

    // Events of the UDP layer.
    void NMUDP1DataReceived(int numberBytes, const QString& fromIp, int port);
    void NMUDP1DataSend();
    void NMUDP1InvalidHost(bool* handled);

private:
    friend class Application;

    TFmainWin(LinkState& state, Notifier& notifier);
    void AttachDialogs(TAboutBox* about, TCOMportDlg* com, TLANportDlg* lan);
    // What the port dialogs' OK buttons tell the window.
    void SerialChosen();
    void LanChosen(const QString& summary, bool withPassword);

    // What UNTPclk.ui does not describe: the rows' captions, defaults and
    // widths, the signed boxes' items, the status panels.
    void BuildParamRows();
    void BuildStatusBar();
    void ConnectHandlers();
    void FormCreate();

    void SaveParam(std::size_t index);

    std::array<commands::ParamSource, 8> AllParamSources() const;
    // The decoded read-all reply into the fields.
    void FillFromReadAll(const std::vector<supervision::ReadAllValue>& values);
    void ClampPeriod(QLineEdit& edit, std::uint32_t low, std::uint32_t high);
    // The clamp of row `index`'s period edit, before a request reads it;
    // nothing for the other rows.
    void ClampPeriodOf(std::size_t index);
    // A decoded N or D text into its edit, clamped; a ConversionError goes up.
    void SetDecodedPeriod(QLineEdit& edit, const QString& text, std::uint32_t low, std::uint32_t high);
    void KeepMark(QAction& item, bool markAfterTrigger);

    template <class Body>
    void Guarded(Body&& body) noexcept;

    LinkState& m_state;
    Notifier& m_notifier;
    TAboutBox* m_aboutBox = nullptr;
    TCOMportDlg* m_comDlg = nullptr;
    TLANportDlg* m_lanDlg = nullptr;

    // The controls of UNTPclk.ui, each by its objectName.
    std::unique_ptr<Ui::TFmainWin> m_ui;
    ProfileActions* m_profiles = nullptr;
    ExchangeLog* m_exchangeLog = nullptr;
    ExchangeLogWindow* m_exchangeLogWin = nullptr;

    // The rows of the single writes, in the order of commands::kParamWrites:
    // the "Сохранить" button, the caption and the controls its value is read
    // from (four address edits, one edit, or one box).
    struct ParamRow {
        QPushButton* button = nullptr;
        QLabel* label = nullptr;
        std::array<QLineEdit*, 4> edits{};
        QComboBox* box = nullptr;
    };
    std::array<ParamRow, commands::kParamWrites.size()> m_rows{};

    // Status bar panels.
    std::array<QLabel*, 2> m_panels{};

    // The blocking serial wait is on: the wait cursor shows, panel 1 says
    // so, and what it said before comes back when the wait ends.
    bool m_waitingOnLine = false;
    QString m_panel1BeforeWait;

    QTimer m_Timer1;
    QTimer m_Timer2;

    // The UDP layer and the link over it; bound to no port until the first
    // request.
    UdpPort m_NMUDP1;
    Link m_link{m_state, *this, *this, m_NMUDP1};
    // The command sequences over it.
    commands::Sequences m_commands{m_state, m_link, *this, *this};
};

}  // namespace tovrel::forms
