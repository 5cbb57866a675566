/*
 * Installs QuietLog before constructing the application, then returns its run status.
 */
#include "app/Application.h"
#include "app/QuietLog.h"

int main(int argc, char** argv) {
    korvel::QuietLog::install();
    korvel::Application app;
    return app.run(argc, argv);
}
