/* Under Wine, WaitCommEvent(EV_RXCHAR) on a COM port that is a
 * pseudo-terminal ends at once, aborted (ERROR_OPERATION_ABORTED, mask 0),
 * although the reply is in the port's queue and an overlapped ReadFile gets
 * it. Wine asks the modem lines while it waits (TIOCMGET), which a pty does
 * not have, and gives up the wait. QSerialPort's Windows backend reads only
 * after that wait reports EV_RXCHAR, so through Qt no reply ever comes; the
 * serial line reads through ReadFile itself (src/link/CommRead.cpp).
 *
 *   x86_64-w64-mingw32-gcc -o waitcomm.exe WaitCommEventOnPty.c
 *   tovrel-emulator --pty-link /tmp/converter &
 *   ln -s /tmp/converter "$WINEPREFIX/dosdevices/com5"
 *   WINEDLLOVERRIDES=winemenubuilder.exe=d wine64 waitcomm.exe
 * prints under Debian's wine64 8.0:
 *   WaitCommEvent ended: result 0, error 995, mask 0x0
 *   in the queue: 104 bytes; ReadFile read 104
 */
#include <stdio.h>
#include <windows.h>

int main(void)
{
    HANDLE h = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("cannot open COM5: %lu\n", GetLastError());
        return 1;
    }
    COMMTIMEOUTS t = {0};
    t.ReadIntervalTimeout = MAXDWORD; /* as QSerialPort sets them */
    SetCommTimeouts(h, &t);
    SetCommMask(h, EV_RXCHAR);
    OVERLAPPED wait = {0};
    wait.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD mask = 0;
    WaitCommEvent(h, &mask, &wait);

    /* The converter's read-all request; it answers with 104 bytes. */
    const unsigned char request[] = {0xA0, '0', '0', 'A', 0xFF};
    OVERLAPPED write = {0};
    write.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD n = 0;
    WriteFile(h, request, sizeof request, NULL, &write);
    GetOverlappedResult(h, &write, &n, TRUE);
    Sleep(500);

    DWORD got = 0;
    BOOL ok = GetOverlappedResult(h, &wait, &got, FALSE);
    printf("WaitCommEvent ended: result %d, error %lu, mask 0x%lx\n", ok, ok ? 0 : GetLastError(), mask);
    COMSTAT status;
    DWORD errors = 0;
    ClearCommError(h, &errors, &status);
    unsigned char reply[256];
    OVERLAPPED read = {0};
    read.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD r = 0;
    ReadFile(h, reply, sizeof reply, NULL, &read);
    GetOverlappedResult(h, &read, &r, TRUE);
    printf("in the queue: %lu bytes; ReadFile read %lu\n", status.cbInQue, r);
    return 0;
}
