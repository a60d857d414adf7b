/*
 * Holds tovrelctl's help as constant text and builds one command's usage from it. Two long
 * literals are exported as they stand; a table keyed by Command feeds the lookup, and the usage
 * builder joins the row it gets with a heading and a tail shared by the commands. Nothing here is
 * derived from the code that does the work, so a changed option, range, verdict code or exit
 * status has to be changed in this text by hand.
 */
#include "cli/Help.h"

namespace tovrel::cli {

// A const at namespace scope has internal linkage unless an extern declaration comes first, so the
// header's declaration is what lets other files link to this pointer. The literal closes right
// after its last full stop, without a line break: text printed after it must bring its own.
const char* const kDescription = R"HELP(The converter's commands for terminals, scripts and fleets: the same
requests, bytes and verdicts as the Tovrel window, for one converter or many
at once.

Commands:
  read TARGET...                       the eight settings of each converter
  write TARGET... KEY=VALUE...         single-setting writes, in the order given
  write-all TARGET... --profile FILE   all eight settings in one write-all
  defaults TARGET...                   network settings back to the converter's defaults
  passwd TARGET...                     a new LAN password (asked twice, or --new-password-file, or stdin)
  export TARGET --profile FILE         save one converter's settings as a profile
  diff TARGET... --profile FILE        compare setting by setting (exit 1 when any differ)
  apply TARGET... --profile FILE       write what differs, read back, report any setting that did not take
  help [COMMAND]                       this text, or one command's usage

Targets: --lan HOST[:PORT] (port 80 unless given), --serial DEVICE with
--baud N, --inventory FILE (one a line: "HOST[:PORT]", "lan HOST[:PORT]" or
"serial DEVICE [BAUD]", '#' starts a comment). Options may be repeated.

Settings (KEY=VALUE, profile members):
  gateway=A.B.C.D  subnet-mask=A.B.C.D  converter-address=A.B.C.D  ntp-server=A.B.C.D
  second-error=-99..99 (us)  sync-period=60..43200 (s)  dcf-timeout=60..43200 (s)
  time-zone=-12..12 (h)
Values are checked by the window's rules before anything is sent. Writes
are stored in non-volatile memory unless --volatile is given. The
converter's reads return its working copy only, so a volatile write cannot
be told from a stored one: after apply --volatile, the same apply without it
finds nothing to change and stores nothing; --force writes (and so stores)
the values all the same. A profile is a
JSON object of these keys ({"tovrel-profile": 1, "gateway": "192.168.0.1",
"time-zone": 3, ...}); it never holds a password. write-all and apply keep
the converter's own value for a setting the profile leaves out.

The LAN password (carried by every LAN write) comes from --password-file,
--password-env or a prompt without echo; never from an argument. Reads need
none. Replies come back to local UDP port 6869: another tovrelctl holding it
is waited for (--wait); the Tovrel window must be closed. "-" as FILE is
standard input (--inventory, --profile, --password-file); it serves one
option, whatever it is called ("-", /dev/stdin, /dev/fd/0, ...). A password
line ends at LF or CR LF only; an inventory line holds no control character.)HELP";

const char* const kEpilogue = R"HELP(
Output: for each converter its verdicts, the window's status texts
("Успешная передача: получено 83 байт", "Ошибка записи: пароль не верен!",
"Ошибка передачи данных (Нет ответа)", ...), and what changed. Bytes a
converter sent that are control characters show as \xNN.

write, write-all, apply read first. write and apply write only the settings
that differ (--force: all of them) and read back; a second apply of the same
profile sends only a read. "changed:" lists only what the converter
confirmed (its echo, or the read-back); after a write that failed or went
unanswered the converter is read back once to learn what it holds. --check
writes nothing and reports what would change ("would change:").

With --json one JSON object a line a converter: tovrelctl (the schema
version, 1), target, address (where the requests went, or null), channel,
command, check, ok, verdict (a stable code: sent, received, receive-error,
transfer-error, transfer-failed, no-reply, no-data, password-refused,
password-changed, password-not-changed, local-port-busy, host-unresolved,
port-open-failed, send-failed), verdict_text, messages, bytes_sent,
bytes_received, attempts, steps, settings (null when nothing was read);
diff: differences; write, apply: not_taken; write, write-all, apply,
defaults, passwd: changes ([{"key", "from", "to"}], what the converter
confirmed) and changed (true exactly when changes lists any). A list that
could not be determined is null: after a failed write whose read-back failed
too, settings and changes are null (unknown, not "nothing changed"). A usage error, or port 6869 not to be had,
is also one object on stdout: {"tovrelctl": 1, "ok": false, "verdict":
"usage-error" or "local-port-busy", "error": TEXT}. A progress line
(done/failed/total) goes to a terminal on stderr for more than one converter.

Exit status (with several converters the highest applies):
  0  success; for diff and --check: nothing differs
  1  something differs (diff, --check)
  2  usage error: bad command line, value, profile, inventory or password; nothing sent
  3  at least one converter failed: no reply, refused password, transfer error, setting not taken
  4  the local UDP port 6869 could not be had (within --wait)

)HELP";

namespace {

// Usage and text have the same type, so swapping them in a row would still compile. Usage starts
// at the command's name because CommandUsage puts the program's name before it; text ends without
// a line break because CommandUsage adds the empty line. Adjacent literals join with nothing
// between them, hence the \n at each broken line.
constexpr CommandHelp kCommandHelp[] = {
    {Command::Read, "read TARGET... [--json] [--timeout MS] [--retries N]",
     "Reads the eight settings of each converter (a read-all) and prints them."},
    {Command::Write, "write TARGET... KEY=VALUE... [--volatile] [--check] [--force]",
     "Reads each converter, then writes, one single-setting write each, the settings\n"
     "given that it does not hold (--force: all of them), in the order given, and\n"
     "reads back. A setting that did not take is reported (not_taken, exit 3)."},
    {Command::WriteAll, "write-all TARGET... --profile FILE [--volatile] [--check]",
     "Reads each converter, then writes all eight settings in one write-all: the\n"
     "profile's, and the converter's own for any the profile leaves out."},
    {Command::Defaults, "defaults TARGET... [--volatile] [--check]",
     "Sets the network settings back to the converter's initial values. --check\n"
     "only reads (whether the converter can be reached)."},
    {Command::Passwd, "passwd TARGET... [--new-password-file FILE] [--check]",
     "Sets a new LAN password: asked twice on a terminal, else the first line of\n"
     "--new-password-file or of standard input. Over the LAN the current password\n"
     "is needed (--password-file or --password-env)."},
    {Command::Export, "export TARGET --profile FILE",
     "Saves one converter's settings as a profile; --profile - writes it to\n"
     "standard output (the report then goes to standard error)."},
    {Command::Diff, "diff TARGET... --profile FILE",
     "Compares each converter with the profile, setting by setting (exit 1 when any differ)."},
    {Command::Apply, "apply TARGET... --profile FILE [--volatile] [--check] [--force]",
     "Reads each converter; when a setting differs from the profile (--force:\n"
     "always), writes the profile with a write-all, reads back and reports any\n"
     "setting that did not take. Nothing differing: nothing is written. The reads\n"
     "return the converter's working copy, so after apply --volatile the same\n"
     "apply stores nothing: give --force to store the values."},
};

}  // namespace

// Searches on the Command value, so the rows may stand in any order. The pointer leads into the
// static table: it stays valid for the whole run and is not the caller's to free. A command
// without a row gives null, which the caller has to test.
const CommandHelp* HelpOf(Command command)
{
    // By reference, since the address returned must be that of the table's own row; a copy would
    // die with the loop.
    for (const auto& h : kCommandHelp)
        if (h.command == command)
            return &h;
    return nullptr;
}

std::string CommandUsage(Command command)
{
    const CommandHelp* h = HelpOf(command);
    // The empty string can be told from a real usage, which starts with "Usage:".
    if (!h)
        return {};
    // The std::string has to come first, as two char pointers cannot be added. For Command::Diff
    // the result is "Usage: tovrelctl diff TARGET... --profile FILE", an empty line, the row's
    // text, an empty line and the shared tail, which ends in a line break.
    return std::string("Usage: tovrelctl ") + h->usage + "\n\n" + h->text +
           "\n\nTARGET: --lan HOST[:PORT], --serial DEVICE [--baud N], --inventory FILE (\"-\": standard input).\n"
           "Common options: --json, --timeout MS, --retries N, --parallel N, --wait SECONDS,\n"
           "--password-file FILE, --password-env NAME, --no-progress. See tovrelctl --help\n"
           "for all of them and the exit statuses.\n";
}

}  // namespace tovrel::cli
