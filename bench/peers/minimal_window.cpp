// A minimal Qt Widgets window with a tree view of a few rows: what any Qt
// Widgets program holds in memory before it does anything of its own. The idle
// benchmark measures the program's resident memory beside it.
//   peer_minimal_window   runs until its window is closed or it is killed
#include <QApplication>
#include <QStandardItemModel>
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
    return app.exec();
}
