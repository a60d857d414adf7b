/*
 * Supplies the examples of --help with COM ports, drive paths and the type command, under the same
 * function name as the POSIX file.
 */
#include "cli/HelpExamples.h"

namespace tovrel::cli {

const char* HelpExamples()
{
    // Raw, so that backslashes stay: in an ordinary literal the \r of \rack.txt would be a
    // carriage return.
    return R"HELP(
Examples:
  tovrelctl read --lan 192.168.0.60
  tovrelctl write --lan 192.168.0.60 --password-file C:\Tovrel\password.txt gateway=192.168.0.1 time-zone=+3
  tovrelctl write --serial COM3 --baud 115200 --volatile sync-period=600
  tovrelctl export --lan 192.168.0.60 --profile C:\Tovrel\site.json
  tovrelctl apply --inventory C:\Tovrel\rack.txt --profile C:\Tovrel\site.json --password-env TOVREL_PASSWORD --json
  tovrelctl apply --inventory rack.txt --profile site.json --check
  type rack.txt | tovrelctl diff --inventory - --profile site.json --retries 2
  tovrelctl passwd --lan 192.168.0.60 --password-file old.txt --new-password-file new.txt
)HELP";
}

}  // namespace tovrel::cli
