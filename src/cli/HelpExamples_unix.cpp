/*
 * Supplies the examples of --help with POSIX device names, home paths and a shell pipe; the
 * Windows file defines the same function, so a program links only one of the two.
 */
#include "cli/HelpExamples.h"

namespace tovrel::cli {

const char* HelpExamples()
{
    // A static literal, so the caller never frees it.
    return R"HELP(
Examples:
  tovrelctl read --lan 192.168.0.60
  tovrelctl write --lan 192.168.0.60 --password-file ~/.tovrel-pass gateway=192.168.0.1 time-zone=+3
  tovrelctl write --serial /dev/ttyUSB0 --baud 115200 --volatile sync-period=600
  tovrelctl export --lan 192.168.0.60 --profile site.json
  tovrelctl apply --inventory rack.txt --profile site.json --password-env TOVREL_PASSWORD --json
  tovrelctl apply --inventory rack.txt --profile site.json --check
  generate-rack | tovrelctl diff --inventory - --profile site.json --retries 2
  tovrelctl passwd --lan 192.168.0.60 --password-file old.txt --new-password-file new.txt
)HELP";
}

}  // namespace tovrel::cli
