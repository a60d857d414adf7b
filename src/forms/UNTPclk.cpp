#include "forms/UNTPclk.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "commands/Encodings.h"
#include "commands/Password.h"
#include "commands/Values.h"
#include "link/Frame.h"
#include "link/SerialLine.h"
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
#include "platform/IntConv.h"
#include "platform/TimerArm.h"
#include "supervision/Evaluation.h"
#include "supervision/ReadAllDecoding.h"

namespace tovrel::forms {

namespace {

const QString kSaveCaption = QStringLiteral("Сохранить");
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

// One row of the network group: label, four group edits, button.
struct AddressRow {
    const char* label;
    const char* caption;
    const char* editPrefix;
    std::array<const char*, 4> defaults;
    const char* button;
};

// The NTP server's default is a long-standing public server.
constexpr std::array<AddressRow, 4> kAddressRows = {{
    {"LGate", "IP-адрес шлюза", "Egate", {"192", "168", "0", "1"}, "BMemoGate"},
    {"LMask", "Маска подсети", "Emask", {"255", "255", "255", "0"}, "BMemoMask"},
    {"LClock", "IP-адрес преобразователя", "Eclk", {"192", "168", "0", "60"}, "BMemoClk"},
    {"LServer", "IP-адрес NTP-сервера", "Esvr", {"129", "6", "15", "28"}, "BMemoSvr"},
}};

QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string WireOf(const QString& text)
{
    return commands::ToWireText(text.toStdU16String());
}

// Overwrites every character of a password buffer.
template <std::size_t N>
void WipeArray(std::array<char, N>& buffer)
{
    volatile char* p = buffer.data();
    for (std::size_t i = 0; i < N; ++i)
        p[i] = '\0';
}

QString FromWire(std::string_view bytes)
{
    return QString::fromStdU16String(commands::FromWireText(bytes));
}

// The handlers of the eight single writes, in the order of
// commands::kParamWrites: their buttons' slots, and the serial write-all's
// sequence.
using Slot = void (TFmainWin::*)();
constexpr std::array<std::pair<const char*, Slot>, 8> kSaveSlots = {{
    {"BMemoGate", &TFmainWin::BMemoGateClick},
    {"BMemoMask", &TFmainWin::BMemoMaskClick},
    {"BMemoClk", &TFmainWin::BMemoClkClick},
    {"BMemoSvr", &TFmainWin::BMemoSvrClick},
    {"BMemoCor", &TFmainWin::BMemoCorClick},
    {"BMemoSync", &TFmainWin::BMemoSyncClick},
    {"BMemoDCF", &TFmainWin::BMemoDCFClick},
    {"BMemoTZ", &TFmainWin::BMemoTZClick},
}};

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
    : m_state(state), m_notifier(notifier)
{
    setObjectName(QStringLiteral("FmainWin"));
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowIcon(ProgramIcon());

    BuildMenu();
    m_profiles = new ProfileActions(*this, m_notifier);
    m_exchangeLog = new ExchangeLog(this);
    m_exchangeLogWin = new ExchangeLogWindow(*m_exchangeLog, m_notifier, this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->addWidget(BuildTopRow());

    m_PformName = new QLabel(QStringLiteral("Настройка параметров NTP-DCF преобразователя Ривек-NTP"), central);
    m_PformName->setObjectName(QStringLiteral("PformName"));
    m_PformName->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_PformName->setLineWidth(2);
    m_PformName->setAlignment(Qt::AlignCenter);
    m_PformName->setMinimumHeight(32);
    QFont bold = m_PformName->font();
    bold.setBold(true);
    m_PformName->setFont(bold);
    column->addWidget(m_PformName);

    auto* grid = new QGridLayout;
    grid->addWidget(BuildNetGroup(), 0, 0);
    grid->addWidget(BuildSyncGroup(), 0, 1);
    grid->addWidget(BuildPasswordControls(), 1, 0, Qt::AlignTop);
    grid->addWidget(BuildCommandButtons(), 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);
    setCentralWidget(central);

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

void TFmainWin::BuildMenu()
{
    m_MainMenu1 = menuBar();
    m_MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    m_MMFile = m_MainMenu1->addMenu(QStringLiteral("&Файл"));
    m_MMFile->setObjectName(QStringLiteral("MMFile"));
    m_About = m_MMFile->addAction(QStringLiteral("&О программе"));
    m_About->setObjectName(QStringLiteral("About"));
    m_Exit = m_MMFile->addAction(QStringLiteral("&Выход"));
    m_Exit->setObjectName(QStringLiteral("Exit"));

    m_MMSetup = m_MainMenu1->addMenu(QStringLiteral("&Настройки"));
    m_MMSetup->setObjectName(QStringLiteral("MMSetup"));
    m_SetPort = m_MMSetup->addAction(QStringLiteral("COM-&порт"));
    m_SetPort->setObjectName(QStringLiteral("SetPort"));
    m_SetPort->setCheckable(true);
    m_SetPort->setChecked(false);
    m_SetLAN = m_MMSetup->addAction(QStringLiteral("LAN-по&рт"));
    m_SetLAN->setObjectName(QStringLiteral("SetLAN"));
    m_SetLAN->setCheckable(true);
    m_SetLAN->setChecked(true);

    m_MMView = m_MainMenu1->addMenu(QStringLiteral("&Вид"));
    m_MMView->setObjectName(QStringLiteral("MMView"));
    m_ShowExchangeLog = m_MMView->addAction(QStringLiteral("&Журнал обмена"));
    m_ShowExchangeLog->setObjectName(QStringLiteral("ShowExchangeLog"));
}

QWidget* TFmainWin::BuildTopRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    m_CBeeSave = new QCheckBox(QStringLiteral("Сохранять в энергонезависимую память"), row);
    m_CBeeSave->setObjectName(QStringLiteral("CBeeSave"));
    m_CBeeSave->setChecked(true);
    layout->addWidget(m_CBeeSave);
    layout->addStretch(1);

    const auto speedButton = [row](const char* name, const QString& hint, const QIcon& glyph) {
        auto* button = new QToolButton(row);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setIcon(glyph);
        button->setIconSize(QSize(24, 24));
        button->setAutoRaise(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(hint);
        button->setEnabled(false);
        return button;
    };
    m_SBOpenPort = speedButton("SBOpenPort", QStringLiteral("Открыть COM-порт"), OpenPortGlyph());
    m_SBClosePort = speedButton("SBClosePort", QStringLiteral("Закрыть COM-порт"), ClosePortGlyph());
    m_SBClosePort->setChecked(true);
    layout->addWidget(m_SBOpenPort);
    layout->addWidget(m_SBClosePort);
    return row;
}

QPushButton* TFmainWin::MakeSaveButton(std::size_t index)
{
    auto* button = new QPushButton(kSaveCaption);
    button->setObjectName(QString::fromLatin1(commands::kParamWrites[index].button));
    m_rows[index].button = button;
    return button;
}

QWidget* TFmainWin::BuildNetGroup()
{
    m_GBNetParam = new QGroupBox(QStringLiteral("Параметры сети"));
    m_GBNetParam->setObjectName(QStringLiteral("GBNetParam"));
    auto* grid = new QGridLayout(m_GBNetParam);

    const std::array<std::array<QLineEdit*, 4>*, 4> targets = {&m_Egate, &m_Emask, &m_Eclk, &m_Esvr};
    const int groupWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 14;
    for (std::size_t r = 0; r < kAddressRows.size(); ++r) {
        const AddressRow& row = kAddressRows[r];
        const int line = static_cast<int>(2 * r);
        grid->addWidget(MakeLabel(row.label, QString::fromUtf8(row.caption), m_GBNetParam), line, 0, 1, 5);

        const std::size_t index = ParamIndex(row.button);
        auto& edits = *targets[r];
        for (std::size_t g = 0; g < edits.size(); ++g) {
            auto* edit = new QLineEdit(QString::fromLatin1(row.defaults[g]), m_GBNetParam);
            edit->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(row.editPrefix)).arg(g + 1));
            edit->setMaxLength(3);
            edit->setMaximumWidth(groupWidth);
            edits[g] = edit;
            grid->addWidget(edit, line + 1, static_cast<int>(g));
        }
        m_rows[index].edits = edits;
        grid->addWidget(MakeSaveButton(index), line + 1, 4);
    }
    grid->setColumnStretch(4, 1);
    return m_GBNetParam;
}

QWidget* TFmainWin::BuildSyncGroup()
{
    m_GBSyncParam = new QGroupBox(QStringLiteral("Параметры синхронизации"));
    m_GBSyncParam->setObjectName(QStringLiteral("GBSyncParam"));
    auto* grid = new QGridLayout(m_GBSyncParam);
    const int inputWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 40;

    const auto signedBox = [&](const char* name, int limit) {
        auto* box = new DropDownBox(m_GBSyncParam);
        box->setObjectName(QString::fromLatin1(name));
        box->addItems(SignedItems(limit));
        box->setCurrentIndex(-1);
        box->setEditText(QStringLiteral("0"));
        // The least width the box needs is that of three characters
        // ("+99"), not that of its longest item found by measuring every
        // one of them (up to 200) when the window is first laid out. The
        // box is as wide as its column either way.
        box->setMinimumContentsLength(3);
        box->SizeByMinimumContentsLength();
        return box;
    };
    const auto periodEdit = [&](const char* name, const char* text) {
        auto* edit = new QLineEdit(QString::fromLatin1(text), m_GBSyncParam);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(5);
        return edit;
    };
    m_CBSecErr = signedBox("CBSecErr", 99);
    m_Esync = periodEdit("Esync", "3600");
    m_Edcf = periodEdit("Edcf", "43200");
    m_CBTzone = signedBox("CBTzone", 12);

    m_rows[ParamIndex("BMemoCor")].box = m_CBSecErr;
    m_rows[ParamIndex("BMemoSync")].edits[0] = m_Esync;
    m_rows[ParamIndex("BMemoDCF")].edits[0] = m_Edcf;
    m_rows[ParamIndex("BMemoTZ")].box = m_CBTzone;

    struct Row {
        const char* label;
        const char* caption;
        QWidget* input;
        const char* button;
    };
    const std::array<Row, 4> rows = {{
        {"LSecErr", "Погрешность секунды, мкс", m_CBSecErr, "BMemoCor"},
        {"LSyncInt", "Период синхронизации, с", m_Esync, "BMemoSync"},
        {"LDCFout", "Таймаут DCF-сигнала, с", m_Edcf, "BMemoDCF"},
        {"LTZone", "Часовой пояс, ч", m_CBTzone, "BMemoTZ"},
    }};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int line = static_cast<int>(2 * r);
        grid->addWidget(MakeLabel(rows[r].label, QString::fromUtf8(rows[r].caption), m_GBSyncParam), line, 0, 1, 2);
        rows[r].input->setMaximumWidth(inputWidth);
        grid->addWidget(rows[r].input, line + 1, 0);
        grid->addWidget(MakeSaveButton(ParamIndex(rows[r].button)), line + 1, 1);
    }
    grid->setColumnStretch(1, 1);
    return m_GBSyncParam;
}

QWidget* TFmainWin::BuildPasswordControls()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);

    m_CBchgPass = new QCheckBox(QStringLiteral("Сменить пароль"), box);
    m_CBchgPass->setObjectName(QStringLiteral("CBchgPass"));
    m_CBchgPass->setChecked(false);
    m_CBchgPass->setEnabled(false);
    column->addWidget(m_CBchgPass);

    m_GBchgPass = new QGroupBox(QStringLiteral("Изменение пароля"), box);
    m_GBchgPass->setObjectName(QStringLiteral("GBchgPass"));
    auto* grid = new QGridLayout(m_GBchgPass);
    const auto passwordEdit = [this](const char* name, const QString& hint) {
        auto* edit = new ClickEdit(m_GBchgPass);
        edit->setObjectName(QString::fromLatin1(name));
        MakePasswordEdit(*edit, 8);
        edit->setToolTip(hint);
        edit->setEnabled(false);
        return edit;
    };
    m_EnewPass = passwordEdit("EnewPass", QStringLiteral("Новый пароль"));
    m_EconfPass = passwordEdit("EconfPass", QStringLiteral("Подтверждение пароля"));
    grid->addWidget(MakeLabel("LnewPass", QStringLiteral("Новый пароль"), m_GBchgPass), 0, 0);
    grid->addWidget(m_EnewPass, 0, 1);
    grid->addWidget(MakeLabel("LconfPass", QStringLiteral("Подтверждение пароля"), m_GBchgPass), 1, 0);
    grid->addWidget(m_EconfPass, 1, 1);

    m_BchgPass = new QPushButton(QStringLiteral("&Изменить"), m_GBchgPass);
    m_BchgPass->setObjectName(QStringLiteral("BchgPass"));
    m_BchgPass->setEnabled(false);
    grid->addWidget(m_BchgPass, 2, 1, Qt::AlignRight);
    column->addWidget(m_GBchgPass);
    return box;
}

QWidget* TFmainWin::BuildCommandButtons()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    const auto wide = [box, column](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, box);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumHeight(32);
        column->addWidget(button);
        return button;
    };
    m_BRdAll = wide("BRdAll", QStringLiteral("&Считать все параметры"));
    m_BWrAll = wide("BWrAll", QStringLiteral("Сохранить вс&е параметры"));
    m_BSetDef = wide("BSetDef", QStringLiteral("&Установить исходные параметры"));
    m_BSetDef->setToolTip(QStringLiteral("В преобразователе будут установлены исходные значения параметров сети"));
    return box;
}

void TFmainWin::BuildStatusBar()
{
    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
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
    connect(m_About, &QAction::triggered, this, &TFmainWin::AboutClick);
    connect(m_Exit, &QAction::triggered, this, &TFmainWin::ExitClick);
    connect(m_SetPort, &QAction::triggered, this, [this](bool marked) noexcept { KeepMark(*m_SetPort, marked); });
    connect(m_SetPort, &QAction::triggered, this, &TFmainWin::SetPortClick);
    connect(m_SetLAN, &QAction::triggered, this, [this](bool marked) noexcept { KeepMark(*m_SetLAN, marked); });
    connect(m_SetLAN, &QAction::triggered, this, &TFmainWin::SetLANClick);
    connect(m_ShowExchangeLog, &QAction::triggered, this, &TFmainWin::ShowExchangeLogClick);

    // The storage warning answers the operator's clicks only.
    connect(m_CBeeSave, &QCheckBox::clicked, this, &TFmainWin::CBeeSaveClick);

    // The two speed buttons form one group in which both may be up: pressing
    // one releases the other, pressing the pressed one releases it.
    connect(m_SBOpenPort, &QToolButton::clicked, this, [this](bool down) noexcept {
        if (down)
            m_SBClosePort->setChecked(false);
    });
    connect(m_SBOpenPort, &QToolButton::clicked, this, &TFmainWin::SBOpenPortClick);
    connect(m_SBClosePort, &QToolButton::clicked, this, [this](bool down) noexcept {
        if (down)
            m_SBOpenPort->setChecked(false);
    });
    connect(m_SBClosePort, &QToolButton::clicked, this, &TFmainWin::SBClosePortClick);

    // The clamp runs when an edit is finished (Enter, or the focus leaving
    // the field after a change), not on every keystroke, which would rewrite
    // the operator's typing ("120" became "6020"); the requests that read a
    // field and the read-all that sets it run it too.
    connect(m_Esync, &QLineEdit::editingFinished, this, &TFmainWin::EsyncChange);
    connect(m_Edcf, &QLineEdit::editingFinished, this, &TFmainWin::EdcfChange);

    // The eight single writes, in the order of commands::kParamWrites.
    for (const auto& [button, slot] : kSaveSlots)
        connect(m_rows[ParamIndex(button)].button, &QPushButton::clicked, this, slot);

    connect(m_BRdAll, &QPushButton::clicked, this, &TFmainWin::BRdAllClick);
    connect(m_BWrAll, &QPushButton::clicked, this, &TFmainWin::BWrAllClick);
    connect(m_BSetDef, &QPushButton::clicked, this, &TFmainWin::BSetDefClick);

    // Password change. The check box's handler runs on every change of its
    // state, also when the program sets it.
    connect(m_CBchgPass, &QCheckBox::toggled, this, &TFmainWin::CBchgPassClick);
    connect(m_EnewPass, &ClickEdit::Clicked, this, &TFmainWin::EnewPassClick);
    connect(m_EconfPass, &ClickEdit::Clicked, this, &TFmainWin::EconfPassClick);
    connect(m_BchgPass, &QPushButton::clicked, this, &TFmainWin::BchgPassClick);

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
    if (m_SetPort->isChecked())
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
    return (channel == Channel::Serial ? m_SetPort : m_SetLAN)->isChecked();
}

void TFmainWin::SetChannelMark(Channel channel, bool marked)
{
    (channel == Channel::Serial ? m_SetPort : m_SetLAN)->setChecked(marked);
}

void TFmainWin::SetPortButtonsEnabled(bool enabled)
{
    m_SBOpenPort->setEnabled(enabled);
    m_SBClosePort->setEnabled(enabled);
}

void TFmainWin::OfferPasswordChange(bool offered)
{
    if (offered) {
        m_CBchgPass->setEnabled(true);
        return;
    }
    m_CBchgPass->setChecked(false);
    m_CBchgPass->setEnabled(false);
    m_EnewPass->setEnabled(false);
    m_EconfPass->setEnabled(false);
    m_BchgPass->setEnabled(false);
}

bool TFmainWin::StoreInEeprom() const
{
    return m_CBeeSave->isChecked();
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
        ClampPeriod(*m_Esync, SyncLowBound, SyncHighBound);
    else if (index == ParamIndex("BMemoDCF"))
        ClampPeriod(*m_Edcf, DcfLowBound, DcfHighBound);
}

void TFmainWin::EsyncChange()
{
    Guarded([&] { ClampPeriod(*m_Esync, SyncLowBound, SyncHighBound); });
}

void TFmainWin::EdcfChange()
{
    Guarded([&] { ClampPeriod(*m_Edcf, DcfLowBound, DcfHighBound); });
}

void TFmainWin::CBeeSaveClick()
{
    Guarded([&] {
        if (m_CBeeSave->isChecked())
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
        if (m_SBOpenPort->isChecked())
            m_comDlg->OpenPort();
    });
}

void TFmainWin::SBClosePortClick()
{
    Guarded([&] {
        if (m_SBClosePort->isChecked())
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

void TFmainWin::SaveParam(std::size_t index)
{
    // One of the eight single writes: check the row's texts, build the
    // request, send it, and if it left begin the wait for the echo. The
    // verdict comes later, from Timer1.
    m_addressMove.reset();
    ClampPeriodOf(index);
    const commands::ParamWrite& param = commands::kParamWrites.at(index);
    const commands::ParamSource source =
        commands::SoundSource(param, ParamSourceOf(index), commands::Reading::Platform);
    commands::BuildParamWrite(m_state, param, source, StoreInEeprom());
    m_link.SendFrame();
    if (!m_state.FrameSent)
        return;
    m_link.WaitSerialReply();

    // A LAN write of the converter's own address moves the LAN dialog to
    // the new address at once: the converter answers from there. What it
    // replaced is kept until the exchange is judged.
    if (param.letter == frame::letter::Converter && SelectedChannel() == Channel::Lan) {
        m_addressMove = AddressMove{m_lanDlg->AddressText(), StatusText(0)};
        const auto& t = source.texts;
        const std::string dotted = commands::FormatDottedAddress({t[0], t[1], t[2], t[3]});
        m_lanDlg->SetAddressText(FromWire(dotted));
        SetStatusPanel(0, m_lanDlg->Summary());
    }
}

template <class ClearFlags>
void TFmainWin::SendAndWait(ClearFlags&& clearFlags)
{
    try {
        m_link.SendFrame();
    } catch (...) {
        clearFlags();
        throw;
    }
    if (m_state.FrameSent)
        m_link.WaitSerialReply();
    else
        clearFlags();
}

std::array<commands::ParamSource, 8> TFmainWin::AllParamSources() const
{
    std::array<commands::ParamSource, 8> sources;
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = ParamSourceOf(i);
    return sources;
}

void TFmainWin::WriteAllSerial()
{
    // The eight single writes as if each button had been clicked, 5 ms
    // apart; the link passes the first seven without a wait and waits after
    // the eighth for all the echoes.
    m_state.WriteAllActive = 1;
    m_state.FramesLeft = static_cast<std::uint32_t>(kSaveSlots.size());
    m_state.TxTotal = 0;
    for (std::size_t i = 0; i < kSaveSlots.size(); ++i) {
        (this->*kSaveSlots[i].second)();
        if (i + 1 < kSaveSlots.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(m_state.InterFramePause));
    }
}

void TFmainWin::DecodeReadAllReply()
{
    // The fields in the order G, M, C, S, T, N, D, Z. A T, Z, N or D text
    // that is not an integer ends the decode with the conversion error; the
    // fields before it keep their new values.
    using supervision::ReadAllField;
    for (const auto& value : supervision::ScanReadAllReply(m_state.ReplyCopy, supervision::ScanLimit(SelectedChannel()))) {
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
            SetDecodedPeriod(*m_Esync, FromWire(value.text), SyncLowBound, SyncHighBound);
        } else {
            SetDecodedPeriod(*m_Edcf, FromWire(value.text), DcfLowBound, DcfHighBound);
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
    Guarded([&] {
        m_addressMove.reset();
        commands::BuildReadAll(m_state);
        m_state.ReadStatusPending = 1;
        m_state.ReadDecodePending = 1;
        SendAndWait([this] {
            m_state.ReadStatusPending = 0;
            m_state.ReadDecodePending = 0;
        });
    });
}

void TFmainWin::BWrAllClick()
{
    Guarded([&] {
        // Every text is checked before anything is built or sent.
        ClampPeriodOf(ParamIndex("BMemoSync"));
        ClampPeriodOf(ParamIndex("BMemoDCF"));
        const auto sources = commands::SoundSources(AllParamSources(), commands::Reading::Platform);
        if (SelectedChannel() == Channel::Serial) {
            WriteAllSerial();
            return;
        }
        m_addressMove.reset();
        commands::BuildWriteAll(m_state, sources, StoreInEeprom());
        m_state.WriteAllActive = 1;
        SendAndWait([this] { m_state.WriteAllActive = 0; });
    });
}

void TFmainWin::BSetDefClick()
{
    Guarded([&] {
        m_addressMove.reset();
        commands::BuildSetDefaults(m_state, StoreInEeprom());
        m_state.SetDefaultsActive = 1;
        SendAndWait([this] { m_state.SetDefaultsActive = 0; });
    });
}

void TFmainWin::CBchgPassClick()
{
    Guarded([&] {
        const bool unlocked = m_CBchgPass->isChecked();
        m_EnewPass->setEnabled(unlocked);
        m_EconfPass->setEnabled(unlocked);
        m_BchgPass->setEnabled(unlocked);
    });
}

void TFmainWin::EnewPassClick()
{
    Guarded([&] { m_EnewPass->clear(); });
}

void TFmainWin::EconfPassClick()
{
    Guarded([&] { m_EconfPass->clear(); });
}

void TFmainWin::BchgPassClick()
{
    Guarded([&] {
        if (!m_CBchgPass->isChecked())
            return;
        // The new password is checked in a copy of this handler's own: the
        // boxes below keep the event loop running, and the evaluation of an
        // earlier exchange that falls due meanwhile must find NewPassword as
        // that exchange left it. NewPassword takes the new password only
        // when its request is built.
        std::array<char, LinkState::PasswordSize> fresh{};
        const auto wipeFresh = qScopeGuard([&] { WipeArray(fresh); });
        commands::PasswordChangeCheck check;
        {
            // The edits' texts as code points: copies of both passwords,
            // wiped as soon as they are checked.
            std::u32string newText = m_EnewPass->text().toStdU32String();
            const commands::WipeOnExit wipeNew(newText);
            std::u32string confText = m_EconfPass->text().toStdU32String();
            const commands::WipeOnExit wipeConf(confText);
            check = commands::CheckPasswordChange(m_state.LanPassword[0] != '\0', newText, confText, fresh);
        }
        for (const char* message : check.messages)
            m_notifier.ShowMessage(Utf8(message));
        if (!check.send)
            return;

        // A new change begins: its password replaces any earlier one, whose
        // request (if one is still unjudged) is superseded by this one.
        m_addressMove.reset();
        m_passwordAwaited = false;
        m_state.NewPassword = fresh;
        commands::BuildPasswordChange(m_state, std::string_view(fresh.data(), ::strnlen(fresh.data(), fresh.size())),
                                      StoreInEeprom());
        const auto wipeNewPassword = [this] { WipeArray(m_state.NewPassword); };
        try {
            m_link.SendFrame();
        } catch (...) {
            wipeNewPassword();
            throw;
        }
        if (!m_state.FrameSent) {
            wipeNewPassword();
            return;
        }
        // From here on the next evaluation judges this request (an earlier
        // one's that fell due during the send found the marker clear).
        m_passwordAwaited = true;
        m_link.WaitSerialReply();
    });
}

void TFmainWin::Timer1Timer()
{
    // Each run disarms the timer (the link arms it again) and judges the
    // exchange; on the serial line the port is asked how the write went.
    Guarded([&] {
        StopTimer1();
        std::optional<std::uint32_t> writeCount;
        if (SelectedChannel() == Channel::Serial && m_state.PortHandle)
            writeCount = m_state.PortHandle->CompletedWriteCount();
        // A refused password means a moved converter address was not
        // applied: the LAN dialog and panel 0 go back to the old one.
        const std::optional<AddressMove> moved = std::exchange(m_addressMove, std::nullopt);
        // The copy of a new password has served once the run that judges its
        // request is over, however it ends.
        const auto wipeNewPassword = qScopeGuard([this] {
            if (std::exchange(m_passwordAwaited, false))
                WipeArray(m_state.NewPassword);
        });
        const auto taken =
            supervision::EvaluateExchange(m_state, *this, writeCount, [this] { DecodeReadAllReply(); });
        if (taken == supervision::EvaluationCase::B4 && moved) {
            m_lanDlg->SetAddressText(moved->address);
            SetStatusPanel(0, moved->panel0);
        }
    });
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
