// tovrelctl: the converter's commands for scripts and fleets.
#include <QCoreApplication>

#include "cli/Tovrelctl.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tovrelctl");
    QCoreApplication::setApplicationVersion(TOVREL_VERSION);
    return tovrel::cli::Run(QCoreApplication::arguments());
}
