// tovrelctl: the converter's commands for scripts and fleets.
#include <QCoreApplication>

#include "cli/Console.h"
#include "cli/Tovrelctl.h"

int main(int argc, char** argv)
{
    tovrel::cli::PrepareConsole();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tovrelctl");
    QCoreApplication::setApplicationVersion(TOVREL_VERSION);
    return tovrel::cli::Run(QCoreApplication::arguments());
}
