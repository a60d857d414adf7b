#pragma once
// The real windows with the emulated converter on a pseudo-terminal: the
// operator types the pty's path into the COM dialog's port box. The
// emulator answers on a thread of its own, so the window's blocking serial
// wait gets its reply.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "emulator/Emulator.h"
#include "emulator/PtyFrontEnd.h"
#include "supervision/Evaluation.h"
#include "support/FormsFixture.h"

namespace tovrel::testing {

inline constexpr int kSerialWaitMs = 10000;  // generous: the evaluation alone takes 500 ms

class SerialFormsTest : public FormsTest {
protected:
    void SetUp() override
    {
        if (!emulator::PtySupported())
            GTEST_SKIP() << "no pseudo-terminals on this platform";
        QString error;
        ASSERT_TRUE(emu.StartPty({}, &error)) << error.toStdString();
        comDlg.EnsurePortList();
    }

    QComboBox* Box(const char* name) { return Find<QComboBox>(comDlg, name); }

    // Types `name` into the port box and presses Enter there.
    void TypePort(const QString& name)
    {
        QComboBox* port = Box("CBPort");
        port->lineEdit()->clear();
        QTest::keyClicks(port->lineEdit(), name);
        QTest::keyClick(port, Qt::Key_Return);
    }

    void ClickOk() { QTest::mouseClick(Find<QPushButton>(comDlg, "OKBtn"), Qt::LeftButton); }

    // The usual way in: the dialog, the pty typed in, OK, leave, then the
    // open button on the main window.
    void ConnectOverSerial()
    {
        comDlg.show();
        TypePort(emu.PtyPath());
        ClickOk();
        comDlg.reject();
        QTest::mouseClick(Find<QToolButton>(mainWin, "SBOpenPort"), Qt::LeftButton);
        ASSERT_NE(state.PortHandle, nullptr) << notifier.Messages().join(" | ").toStdString();
        notifier.Clear();
    }

    // Waits for Timer1's evaluation to have run; returns panel 1.
    QString AwaitVerdict() { return AwaitEvaluation(kSerialWaitMs); }

    emulator::Emulator emu;
};

}  // namespace tovrel::testing
