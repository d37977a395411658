// A minimal Qt Widgets window with a tree view of a few rows and a timer that
// fires once a second and does nothing: what any Qt Widgets program holds in
// memory before it does anything of its own, and the least CPU a window that
// wakes once a second costs. The idle benchmark measures the program's
// resident memory and idle CPU beside it.
//   peer_minimal_window   runs until its window is closed or it is killed
#include <QApplication>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardItemModel model(3, 3);
    QTreeView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.setWindowTitle("minimal window");
    view.show();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(1000);
    return app.exec();
}
