/*
 * Shows an empty main window and runs the Qt event loop.
 */
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("ZKKalvix"));
    w.resize(1280, 800);
    w.show();
    return a.exec();
}
