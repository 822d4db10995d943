// vantrel: the desktop program.
#include <QApplication>

#include "app/host_services.h"
#include "app/vantrel_app.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CQtMessageSink messages;
    SetMessageSink(&messages);
    int result = 1;
    {
        CVantrelApp app;
        if (app.InitInstance(QApplication::arguments().mid(1))) result = QApplication::exec();
    }
    SetMessageSink(nullptr);
    return result;
}
