// The yardstick of the start-up benchmark: a bare Qt window with Tovrel's
// title and size and nothing else. With "label" it shows one line of text as
// well - the least any window with text pays: the font configuration and
// database, a font engine, shaping and glyphs.
// Usage: startup_bare_window WIDTHxHEIGHT [label]
#include <QApplication>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList size = QString::fromLocal8Bit(argc > 1 ? argv[1] : "640x480").split(QLatin1Char('x'));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Программа настройки Ривек-NTP"));
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("label"))
        (new QLabel(window.windowTitle(), &window))->move(10, 10);
    window.show();
    return app.exec();
}
