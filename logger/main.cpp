#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("KAPE_Protokollierung"));
    w.show();
    return app.exec();
}
