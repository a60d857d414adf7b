// tovrelctl: the converter's commands for scripts and fleets.
#include <QCoreApplication>

#include "cli/Console.h"
#include "cli/Tovrelctl.h"
#include "platform/NoCoreDump.h"

int main(int argc, char** argv)
{
    tovrel::ForbidCoreDumps();  // before any password is read
    tovrel::cli::PrepareConsole();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tovrelctl");
    QCoreApplication::setApplicationVersion(TOVREL_VERSION);
    return tovrel::cli::Run(QCoreApplication::arguments());
}
