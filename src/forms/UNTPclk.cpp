#include "forms/UNTPclk.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "commands/Encodings.h"
#include "commands/Password.h"
#include "commands/Values.h"
#include "commands/WireText.h"
#include "forms/Controls.h"
#include "forms/ExchangeLog.h"
#include "forms/Guard.h"
#include "forms/Icons.h"
#include "forms/Keyboard.h"
#include "forms/ProfileActions.h"
#include "forms/ScreenReader.h"
#include "forms/UAbout.h"
#include "forms/ULAN.h"
#include "forms/UPort.h"
#include "link/Pause.h"
#include "platform/IntConv.h"
#include "platform/TimerArm.h"
#include "supervision/Evaluation.h"
#include "supervision/ReadAllDecoding.h"
#include "ui_UNTPclk.h"

namespace tovrel::forms {

namespace {

const QString kAwaitingReply = QStringLiteral("Ожидание ответа…");

// Items of the signed boxes: "-limit" .. "-1", "0", "+1" .. "+limit", then
// one empty item.
QStringList SignedItems(int limit)
{
    QStringList items;
    for (int v = -limit; v <= limit; ++v)
        items << (v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v));
    items << QString();
    return items;
}

QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string WireOf(const QString& text)
{
    return commands::ToWireText(text.toStdU16String());
}

QString FromWire(std::string_view bytes)
{
    return QString::fromStdU16String(commands::FromWireText(bytes));
}

// The eight parameter rows, in the order of commands::kParamWrites: the
// "Сохранить" button and its handler, the row's caption label (its text is
// the parameter's field name), the controls the value is read from - four
// address groups, one period edit or one box - and what they hold at start.
// The NTP server's default is a long-standing public server.
using Slot = void (TFmainWin::*)();
struct ParamRowEntry {
    const char* button;
    Slot handler;
    const char* label;
    std::array<const char*, 4> fields;
    std::array<const char*, 4> defaults;
};
constexpr std::array<ParamRowEntry, 8> kParamRows = {{
    {"BMemoGate", &TFmainWin::BMemoGateClick, "LGate", {"Egate1", "Egate2", "Egate3", "Egate4"}, {"192", "168", "0", "1"}},
    {"BMemoMask", &TFmainWin::BMemoMaskClick, "LMask", {"Emask1", "Emask2", "Emask3", "Emask4"}, {"255", "255", "255", "0"}},
    {"BMemoClk", &TFmainWin::BMemoClkClick, "LClock", {"Eclk1", "Eclk2", "Eclk3", "Eclk4"}, {"192", "168", "0", "60"}},
    {"BMemoSvr", &TFmainWin::BMemoSvrClick, "LServer", {"Esvr1", "Esvr2", "Esvr3", "Esvr4"}, {"129", "6", "15", "28"}},
    {"BMemoCor", &TFmainWin::BMemoCorClick, "LSecErr", {"CBSecErr"}, {"0"}},
    {"BMemoSync", &TFmainWin::BMemoSyncClick, "LSyncInt", {"Esync"}, {"3600"}},
    {"BMemoDCF", &TFmainWin::BMemoDCFClick, "LDCFout", {"Edcf"}, {"43200"}},
    {"BMemoTZ", &TFmainWin::BMemoTZClick, "LTZone", {"CBTzone"}, {"0"}},
}};

constexpr bool RowsFollowTheWrites()
{
    for (std::size_t i = 0; i < kParamRows.size(); ++i)
        if (std::string_view(kParamRows[i].button) != commands::kParamWrites[i].button)
            return false;
    return kParamRows.size() == commands::kParamWrites.size();
}
static_assert(RowsFollowTheWrites(), "the rows follow commands::kParamWrites");

// The control of the window named `name`; a name the form does not hold is
// a fault of the program.
template <class T>
T& Control(const QWidget& window, const char* name)
{
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr)
        throw std::logic_error(std::string("the main window has no control ") + name);
    return *control;
}

// The row of commands::kParamWrites that a read-all field fills.
std::size_t RowOf(supervision::ReadAllField field)
{
    for (std::size_t i = 0; i < commands::kParamWrites.size(); ++i)
        if (commands::kParamWrites[i].letter == supervision::LetterOf(field))
            return i;
    throw std::out_of_range("no row for a read-all field");
}

}  // namespace

template <class Body>
void TFmainWin::Guarded(Body&& body) noexcept
{
    forms::Guarded(m_notifier, std::forward<Body>(body));
}

TFmainWin::TFmainWin(LinkState& state, Notifier& notifier)
    : m_state(state), m_notifier(notifier), m_ui(std::make_unique<Ui::TFmainWin>())
{
    m_ui->setupUi(this);
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowIcon(ProgramIcon());
    m_ui->SBOpenPort->setIcon(OpenPortGlyph());
    m_ui->SBClosePort->setIcon(ClosePortGlyph());
    for (ClickEdit* edit : {m_ui->EnewPass, m_ui->EconfPass})
        MakePasswordEdit(*edit, static_cast<int>(commands::PasswordMaxChars));
    BuildParamRows();

    m_profiles = new ProfileActions(*this, m_notifier);
    m_exchangeLog = new ExchangeLog(this);
    m_exchangeLogWin = new ExchangeLogWindow(*m_exchangeLog, m_notifier, this);
    BuildStatusBar();

    m_Timer1.setParent(this);
    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    // The evaluation comes 500 ms after the request, not up to 5 % early or
    // late as a coarse timer may fire.
    m_Timer1.setTimerType(Qt::PreciseTimer);
    m_Timer2.setParent(this);
    m_Timer2.setObjectName(QStringLiteral("Timer2"));

    ConnectHandlers();
    SetUpKeyboard(*this);
    NameForScreenReaders(*this);
    resize(602, 579 + menuBar()->sizeHint().height());
    FormCreate();
}

TFmainWin::~TFmainWin()
{
    // The controls outlive this part of the window: QWidget's destructor
    // deletes them, and first moves the focus out of them, which finishes a
    // period edit. Nothing they signal may reach the handlers of a window
    // that is gone.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void TFmainWin::AttachDialogs(TAboutBox* about, TCOMportDlg* com, TLANportDlg* lan)
{
    m_aboutBox = about;
    m_comDlg = com;
    m_lanDlg = lan;

    // What the two port dialogs' OK buttons and the open button did.
    connect(m_comDlg, &TCOMportDlg::SummaryChanged, this, [this](const QString& summary) { SetStatusPanel(0, summary); });
    connect(m_comDlg, &TCOMportDlg::SerialChosen, this, &TFmainWin::SerialChosen);
    connect(m_lanDlg, &TLANportDlg::LanChosen, this, &TFmainWin::LanChosen);
}

void TFmainWin::SerialChosen()
{
    SetChannelMark(Channel::Lan, false);
    SetChannelMark(Channel::Serial, true);
    SetPortButtonsEnabled(true);
    OfferPasswordChange(false);
}

void TFmainWin::LanChosen(const QString& summary, bool withPassword)
{
    SetStatusPanel(0, summary);
    SetChannelMark(Channel::Serial, false);
    SetChannelMark(Channel::Lan, true);
    // The speed buttons go disabled, so a serial port left open would stay
    // locked with no way to close it here: it is closed. The buttons keep
    // their pressed states.
    SetPortButtonsEnabled(false);
    m_comDlg->ClosePort();
    OfferPasswordChange(withPassword);
}

void TFmainWin::BuildParamRows()
{
    // The address groups are as wide as four digits, the sync inputs as
    // seven, in the window's font.
    const int groupWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 14;
    const int inputWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 40;
    for (std::size_t i = 0; i < kParamRows.size(); ++i) {
        const ParamRowEntry& entry = kParamRows[i];
        const commands::ParamWrite& param = commands::kParamWrites[i];
        ParamRow& row = m_rows[i];
        row.button = &Control<QPushButton>(*this, entry.button);
        row.label = &Control<QLabel>(*this, entry.label);
        row.label->setText(Utf8(commands::FieldName(param)));
        if (auto* box = findChild<DropDownBox*>(QString::fromLatin1(entry.fields[0]))) {
            // The least width the box needs is that of three characters
            // ("+99"), not that of its longest item found by measuring every
            // one of them (up to 200) when the window is first laid out. The
            // box is as wide as its column either way.
            box->addItems(SignedItems(commands::RangeOf(param).high));
            box->setCurrentIndex(-1);
            box->setEditText(QString::fromLatin1(entry.defaults[0]));
            box->SizeByMinimumContentsLength();
            box->setMaximumWidth(inputWidth);
            row.box = box;
            continue;
        }
        const bool address = param.encoding == commands::Encoding::Address;
        for (std::size_t g = 0; g < row.edits.size() && entry.fields[g] != nullptr; ++g) {
            QLineEdit& edit = Control<QLineEdit>(*this, entry.fields[g]);
            edit.setText(QString::fromLatin1(entry.defaults[g]));
            edit.setMaximumWidth(address ? groupWidth : inputWidth);
            row.edits[g] = &edit;
        }
    }
}

void TFmainWin::BuildStatusBar()
{
    QStatusBar* bar = m_ui->StatusBar1;
    const std::array<QString, 2> texts = {QStringLiteral("Параметры порта"),
                                          QStringLiteral("Состояние отправки данных")};
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        auto* panel = new QLabel(texts[i], bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        m_panels[i] = panel;
    }
    // Panel 0 keeps its width; panel 1 takes all that is left, and a long
    // verdict is clipped rather than widening the window.
    m_panels[0]->setFixedWidth(200);
    m_panels[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_panels[0]);
    bar->addWidget(m_panels[1], 1);
}

void TFmainWin::ConnectHandlers()
{
    // Menu. A checkable item toggles its own mark when chosen; the mark is
    // put back at once, since only the dialogs' OK buttons move it.
    connect(m_ui->About, &QAction::triggered, this, &TFmainWin::AboutClick);
    connect(m_ui->Exit, &QAction::triggered, this, &TFmainWin::ExitClick);
    connect(m_ui->SetPort, &QAction::triggered, this, [this](bool marked) noexcept { KeepMark(*m_ui->SetPort, marked); });
    connect(m_ui->SetPort, &QAction::triggered, this, &TFmainWin::SetPortClick);
    connect(m_ui->SetLAN, &QAction::triggered, this, [this](bool marked) noexcept { KeepMark(*m_ui->SetLAN, marked); });
    connect(m_ui->SetLAN, &QAction::triggered, this, &TFmainWin::SetLANClick);
    connect(m_ui->ShowExchangeLog, &QAction::triggered, this, &TFmainWin::ShowExchangeLogClick);

    // The storage warning answers the operator's clicks only.
    connect(m_ui->CBeeSave, &QCheckBox::clicked, this, &TFmainWin::CBeeSaveClick);

    // The two speed buttons form one group in which both may be up: pressing
    // one releases the other, pressing the pressed one releases it.
    connect(m_ui->SBOpenPort, &QToolButton::clicked, this, [this](bool down) noexcept {
        if (down)
            m_ui->SBClosePort->setChecked(false);
    });
    connect(m_ui->SBOpenPort, &QToolButton::clicked, this, &TFmainWin::SBOpenPortClick);
    connect(m_ui->SBClosePort, &QToolButton::clicked, this, [this](bool down) noexcept {
        if (down)
            m_ui->SBOpenPort->setChecked(false);
    });
    connect(m_ui->SBClosePort, &QToolButton::clicked, this, &TFmainWin::SBClosePortClick);

    // The clamp runs when an edit is finished (Enter, or the focus leaving
    // the field after a change), not on every keystroke, which would rewrite
    // the operator's typing ("120" became "6020"); the requests that read a
    // field and the read-all that sets it run it too.
    connect(m_ui->Esync, &QLineEdit::editingFinished, this, &TFmainWin::EsyncChange);
    connect(m_ui->Edcf, &QLineEdit::editingFinished, this, &TFmainWin::EdcfChange);

    // The eight single writes, in the order of commands::kParamWrites.
    for (std::size_t i = 0; i < kParamRows.size(); ++i)
        connect(m_rows[i].button, &QPushButton::clicked, this, kParamRows[i].handler);

    connect(m_ui->BRdAll, &QPushButton::clicked, this, &TFmainWin::BRdAllClick);
    connect(m_ui->BWrAll, &QPushButton::clicked, this, &TFmainWin::BWrAllClick);
    connect(m_ui->BSetDef, &QPushButton::clicked, this, &TFmainWin::BSetDefClick);

    // Password change. The check box's handler runs on every change of its
    // state, also when the program sets it.
    connect(m_ui->CBchgPass, &QCheckBox::toggled, this, &TFmainWin::CBchgPassClick);
    connect(m_ui->EnewPass, &ClickEdit::Clicked, this, &TFmainWin::EnewPassClick);
    connect(m_ui->EconfPass, &ClickEdit::Clicked, this, &TFmainWin::EconfPassClick);
    connect(m_ui->BchgPass, &QPushButton::clicked, this, &TFmainWin::BchgPassClick);

    connect(&m_Timer1, &QTimer::timeout, this, &TFmainWin::Timer1Timer);
    connect(&m_Timer2, &QTimer::timeout, this, &TFmainWin::Timer2Timer);

    // The UDP layer's events. The send event and the invalid-host event are
    // raised inside the send and handled there.
    connect(&m_NMUDP1, &UdpPort::DataReceived, this, &TFmainWin::NMUDP1DataReceived);
    connect(&m_NMUDP1, &UdpPort::DataSend, this, &TFmainWin::NMUDP1DataSend, Qt::DirectConnection);
    connect(&m_NMUDP1, &UdpPort::InvalidHost, this, &TFmainWin::NMUDP1InvalidHost, Qt::DirectConnection);
}

void TFmainWin::FormCreate()
{
    Guarded([&] { m_state.PortHandle = nullptr; });
}

// --- LinkHost ---------------------------------------------------------------

Channel TFmainWin::SelectedChannel() const
{
    // Item 0 first, then item 1. One of the two is always marked: each OK
    // removes one mark and sets the other.
    if (m_ui->SetPort->isChecked())
        return Channel::Serial;
    return Channel::Lan;
}

std::string TFmainWin::LanAddressText() const
{
    return m_lanDlg->AddressText().toStdString();
}

std::string TFmainWin::LanPortText() const
{
    return m_lanDlg->PortText().toStdString();
}

void TFmainWin::SetStatusText(int panel, std::string_view text)
{
    SetStatusPanel(panel, Utf8(text));
    if (panel == 1)
        m_exchangeLog->AddVerdict(Utf8(text));
}

void TFmainWin::FrameTraced(const FrameTrace& frame)
{
    m_exchangeLog->Add(frame);
}

void TFmainWin::ShowMessage(std::string_view text)
{
    // A box of the serial wait asks for a click: the ordinary cursor over it.
    if (m_waitingOnLine) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const auto back = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        m_notifier.ShowMessage(Utf8(text));
        return;
    }
    m_notifier.ShowMessage(Utf8(text));
}

void TFmainWin::ArmTimer1(std::chrono::milliseconds interval)
{
    ArmTimer(m_Timer1, interval);
}

void TFmainWin::StopTimer1()
{
    m_Timer1.stop();
}

void TFmainWin::ArmTimer2(std::chrono::milliseconds interval)
{
    ArmTimer(m_Timer2, interval);
}

void TFmainWin::ClearLanPasswordEdit()
{
    m_lanDlg->ClearPassword();
}

std::string TFmainWin::StatusTextOf(int panel) const
{
    return StatusText(panel).toStdString();
}

std::string TFmainWin::ShowLanAddress(std::string_view address)
{
    m_lanDlg->SetAddressText(Utf8(address));
    return m_lanDlg->Summary().toStdString();
}

// --- For the dialogs and the link ---------------------------------------------

QString TFmainWin::StatusText(int panel) const
{
    if (panel < 0 || panel >= static_cast<int>(m_panels.size()))
        return {};
    return m_panels[static_cast<std::size_t>(panel)]->text();
}

void TFmainWin::SetStatusPanel(int panel, const QString& text)
{
    if (panel < 0 || panel >= static_cast<int>(m_panels.size()))
        return;
    QLabel* label = m_panels[static_cast<std::size_t>(panel)];
    label->setText(text);
    // Panel 0 is 200 pixels wide and clips a long summary (a serial device
    // path with its settings); the whole text is shown as the panel's hint.
    label->setToolTip(text);
}

bool TFmainWin::ChannelMarked(Channel channel) const
{
    return (channel == Channel::Serial ? m_ui->SetPort : m_ui->SetLAN)->isChecked();
}

void TFmainWin::SetChannelMark(Channel channel, bool marked)
{
    (channel == Channel::Serial ? m_ui->SetPort : m_ui->SetLAN)->setChecked(marked);
}

void TFmainWin::SetPortButtonsEnabled(bool enabled)
{
    m_ui->SBOpenPort->setEnabled(enabled);
    m_ui->SBClosePort->setEnabled(enabled);
}

void TFmainWin::OfferPasswordChange(bool offered)
{
    if (offered) {
        m_ui->CBchgPass->setEnabled(true);
        return;
    }
    m_ui->CBchgPass->setChecked(false);
    m_ui->CBchgPass->setEnabled(false);
    m_ui->EnewPass->setEnabled(false);
    m_ui->EconfPass->setEnabled(false);
    m_ui->BchgPass->setEnabled(false);
}

bool TFmainWin::StoreInEeprom() const
{
    return m_ui->CBeeSave->isChecked();
}

std::vector<QWidget*> TFmainWin::ParamControls(std::size_t index) const
{
    if (index >= m_rows.size())
        throw std::out_of_range("no parameter row " + std::to_string(index));
    const ParamRow& row = m_rows[index];
    if (row.box != nullptr)
        return {row.box};
    std::vector<QWidget*> controls;
    for (QLineEdit* edit : row.edits)
        if (edit != nullptr)
            controls.push_back(edit);
    return controls;
}

commands::ParamSource TFmainWin::ParamSourceOf(std::size_t index) const
{
    if (index >= m_rows.size())
        throw std::out_of_range("no parameter row " + std::to_string(index));
    const ParamRow& row = m_rows[index];
    commands::ParamSource source;
    if (row.box != nullptr) {
        source.texts[0] = WireOf(row.box->currentText());
        return source;
    }
    for (std::size_t i = 0; i < row.edits.size(); ++i)
        if (row.edits[i] != nullptr)
            source.texts[i] = WireOf(row.edits[i]->text());
    return source;
}

void TFmainWin::SetParamSource(std::size_t index, const commands::ParamSource& sound)
{
    if (index >= m_rows.size())
        throw std::out_of_range("no parameter row " + std::to_string(index));
    const ParamRow& row = m_rows[index];
    if (row.box != nullptr) {
        const QString item = FromWire(sound.texts[0]);
        const int at = row.box->findText(item, Qt::MatchExactly);
        row.box->setCurrentIndex(at);
        if (at < 0)
            row.box->setEditText(item);
        return;
    }
    for (std::size_t i = 0; i < row.edits.size(); ++i)
        if (row.edits[i] != nullptr)
            row.edits[i]->setText(FromWire(sound.texts[i]));
}

// --- Handlers ---------------------------------------------------------------

void TFmainWin::ClampPeriod(QLineEdit& edit, std::uint32_t low, std::uint32_t high)
{
    // Both comparisons are unsigned, so a negative value counts as too large.
    // A text that is not an integer raises the conversion error.
    if (static_cast<std::uint32_t>(StrToInt(edit.text().toStdString())) > high)
        edit.setText(QString::number(high));
    if (static_cast<std::uint32_t>(StrToInt(edit.text().toStdString())) < low)
        edit.setText(QString::number(low));
}

void TFmainWin::ClampPeriodOf(std::size_t index)
{
    if (index == ParamIndex("BMemoSync"))
        ClampPeriod(*m_ui->Esync, SyncLowBound, SyncHighBound);
    else if (index == ParamIndex("BMemoDCF"))
        ClampPeriod(*m_ui->Edcf, DcfLowBound, DcfHighBound);
}

void TFmainWin::EsyncChange()
{
    Guarded([&] { ClampPeriod(*m_ui->Esync, SyncLowBound, SyncHighBound); });
}

void TFmainWin::EdcfChange()
{
    Guarded([&] { ClampPeriod(*m_ui->Edcf, DcfLowBound, DcfHighBound); });
}

void TFmainWin::CBeeSaveClick()
{
    Guarded([&] {
        if (m_ui->CBeeSave->isChecked())
            m_notifier.ShowMessage(QStringLiteral("\t\t  ВНИМАНИЕ!\n\nВсе предыдущие установки будут потеряны"));
        else
            m_notifier.ShowMessage(QStringLiteral(
                "\t\t  ВНИМАНИЕ!\n\n\tВсе изменения будут потеряны\nпосле выключения питания преобразователя"));
    });
}

void TFmainWin::KeepMark(QAction& item, bool markAfterTrigger)
{
    item.setChecked(!markAfterTrigger);
}

void TFmainWin::AboutClick()
{
    Guarded([&] { m_aboutBox->exec(); });
}

void TFmainWin::ExitClick()
{
    Guarded([&] { close(); });
}

void TFmainWin::SetPortClick()
{
    Guarded([&] { m_comDlg->exec(); });
}

void TFmainWin::SetLANClick()
{
    Guarded([&] { m_lanDlg->exec(); });
}

void TFmainWin::ShowExchangeLogClick()
{
    Guarded([&] {
        m_exchangeLogWin->show();
        m_exchangeLogWin->raise();
        m_exchangeLogWin->activateWindow();
    });
}

void TFmainWin::SBOpenPortClick()
{
    // The handlers act on the state after the press: a press that released
    // the button does nothing.
    Guarded([&] {
        if (m_ui->SBOpenPort->isChecked())
            m_comDlg->OpenPort();
    });
}

void TFmainWin::SBClosePortClick()
{
    Guarded([&] {
        if (m_ui->SBClosePort->isChecked())
            m_comDlg->ClosePort();
    });
}

void TFmainWin::SerialWaitBegins()
{
    // The window handles nothing while it waits on the line: it says so, at
    // once, since no event loop turns to draw it.
    m_waitingOnLine = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_panel1BeforeWait = StatusText(1);
    SetStatusPanel(1, kAwaitingReply);
    m_panels[1]->repaint();
}

void TFmainWin::SerialWaitEnded()
{
    if (std::exchange(m_waitingOnLine, false)) {
        QApplication::restoreOverrideCursor();
        // An evaluation that ran meanwhile (during a box of the wait) has
        // written its verdict: that stays.
        if (StatusText(1) == kAwaitingReply)
            SetStatusPanel(1, m_panel1BeforeWait);
    }
    // Nothing was drawn while the serial wait blocked the window, and the
    // handler may go on for a while before it returns to the event loop:
    // draw the window now, children and all, not at the next turn.
    repaint();
}

void TFmainWin::AfterPause(std::chrono::milliseconds pause, std::function<void()> next)
{
    // Waited out here, the operator's input queued; the frame goes on now.
    WaitOutPause(pause);
    next();
}

void TFmainWin::SaveParam(std::size_t index)
{
    // One of the eight single writes: the row's texts checked, then the
    // request; the verdict comes later, from Timer1.
    m_commands.SingleWrite(
        index,
        [&] {
            ClampPeriodOf(index);
            return commands::SoundSource(commands::kParamWrites.at(index), ParamSourceOf(index),
                                         commands::Reading::Platform);
        },
        StoreInEeprom());
}

std::array<commands::ParamSource, 8> TFmainWin::AllParamSources() const
{
    std::array<commands::ParamSource, 8> sources;
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = ParamSourceOf(i);
    return sources;
}

void TFmainWin::FillFromReadAll(const std::vector<supervision::ReadAllValue>& values)
{
    // The fields in the order G, M, C, S, T, N, D, Z. A T, Z, N or D text
    // that is not an integer ends the decode with the conversion error; the
    // fields before it keep their new values.
    using supervision::ReadAllField;
    for (const auto& value : values) {
        ParamRow& row = m_rows[RowOf(value.field)];
        if (supervision::IsAddressField(value.field)) {
            for (std::size_t g = 0; g < row.edits.size(); ++g)
                row.edits[g]->setText(FromWire(value.groups[g]));
        } else if (row.box != nullptr) {
            const int index = supervision::ListIndex(value.field, FromWire(value.text).toStdString());
            row.box->setCurrentIndex(index);
            if (index < 0)
                row.box->setEditText(QString());  // no item: the box shows nothing
        } else if (value.text.size() > supervision::kPeriodMaxChars) {
            // The edit would cut it to another value; the operator is told instead.
            QString shown = FromWire(value.text.substr(0, 32));
            if (value.text.size() > 32)
                shown += QStringLiteral("…");
            m_notifier.ShowMessage(QStringLiteral("Считанное значение поля «%1» длиннее %2 символов: «%3». Поле не изменено.")
                                       .arg(Utf8(commands::FieldName(commands::kParamWrites[RowOf(value.field)])))
                                       .arg(supervision::kPeriodMaxChars)
                                       .arg(shown));
        } else if (value.field == ReadAllField::SyncPeriod) {
            SetDecodedPeriod(*m_ui->Esync, FromWire(value.text), SyncLowBound, SyncHighBound);
        } else {
            SetDecodedPeriod(*m_ui->Edcf, FromWire(value.text), DcfLowBound, DcfHighBound);
        }
    }
}

void TFmainWin::SetDecodedPeriod(QLineEdit& edit, const QString& text, std::uint32_t low, std::uint32_t high)
{
    // The text set is clamped, as an edit the operator finishes is, but
    // here, outside the handler's guard: a text that is not an integer ends
    // the decode with the conversion error, as a bad T or Z does.
    if (edit.text() == text)
        return;  // no change, no clamp
    edit.setText(text);
    ClampPeriod(edit, low, high);
}

void TFmainWin::BMemoGateClick()
{
    constexpr std::size_t index = ParamIndex("BMemoGate");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoMaskClick()
{
    constexpr std::size_t index = ParamIndex("BMemoMask");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoClkClick()
{
    constexpr std::size_t index = ParamIndex("BMemoClk");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoSvrClick()
{
    constexpr std::size_t index = ParamIndex("BMemoSvr");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoCorClick()
{
    constexpr std::size_t index = ParamIndex("BMemoCor");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoSyncClick()
{
    constexpr std::size_t index = ParamIndex("BMemoSync");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoDCFClick()
{
    constexpr std::size_t index = ParamIndex("BMemoDCF");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BMemoTZClick()
{
    constexpr std::size_t index = ParamIndex("BMemoTZ");
    Guarded([&] { SaveParam(index); });
}

void TFmainWin::BRdAllClick()
{
    Guarded([&] { m_commands.ReadAll(); });
}

void TFmainWin::BWrAllClick()
{
    Guarded([&] {
        // Every text is checked before anything is built or sent.
        ClampPeriodOf(ParamIndex("BMemoSync"));
        ClampPeriodOf(ParamIndex("BMemoDCF"));
        const auto sources = commands::SoundSources(AllParamSources(), commands::Reading::Platform);
        m_commands.WriteAll(sources, StoreInEeprom(), [this](const std::function<void()>& frame) { Guarded(frame); });
    });
}

void TFmainWin::BSetDefClick()
{
    Guarded([&] { m_commands.SetDefaults(StoreInEeprom()); });
}

void TFmainWin::CBchgPassClick()
{
    Guarded([&] {
        const bool unlocked = m_ui->CBchgPass->isChecked();
        m_ui->EnewPass->setEnabled(unlocked);
        m_ui->EconfPass->setEnabled(unlocked);
        m_ui->BchgPass->setEnabled(unlocked);
    });
}

void TFmainWin::EnewPassClick()
{
    Guarded([&] { m_ui->EnewPass->clear(); });
}

void TFmainWin::EconfPassClick()
{
    Guarded([&] { m_ui->EconfPass->clear(); });
}

void TFmainWin::BchgPassClick()
{
    Guarded([&] {
        if (!m_ui->CBchgPass->isChecked())
            return;
        // The edits' texts as code points: copies of both passwords, wiped
        // as soon as the command has them checked.
        std::u32string newText = m_ui->EnewPass->text().toStdU32String();
        const commands::WipeOnExit wipeNew(newText);
        std::u32string confText = m_ui->EconfPass->text().toStdU32String();
        const commands::WipeOnExit wipeConf(confText);
        m_commands.ChangePassword(newText, confText, StoreInEeprom());
    });
}

void TFmainWin::Timer1Timer()
{
    Guarded([&] { m_commands.Judge([this](const auto& values) { FillFromReadAll(values); }); });
}

void TFmainWin::Timer2Timer()
{
    Guarded([&] {
        m_Timer2.stop();
        SetStatusPanel(1, Utf8(supervision::text::Idle));
    });
}

void TFmainWin::NMUDP1DataReceived(int numberBytes, const QString& fromIp, int port)
{
    Guarded([&] { m_link.DataReceived(numberBytes, fromIp.toStdString(), port); });
}

void TFmainWin::NMUDP1DataSend()
{
    Guarded([&] { m_link.DataSend(); });
}

void TFmainWin::NMUDP1InvalidHost(bool* handled)
{
    // The address entered goes to the UDP layer only; the next request takes
    // its address from the LAN dialog again.
    Guarded([&] {
        const auto entered = m_notifier.PromptText(QStringLiteral("Invalid host"),
                                                   QStringLiteral("Введите правильный IP-адрес: "),
                                                   m_NMUDP1.RemoteHost());
        if (entered) {
            m_NMUDP1.SetRemoteHost(*entered);
            *handled = true;
        }
    });
}

}  // namespace tovrel::forms
