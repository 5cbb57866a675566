#include "app/Application.h"
#include "app/QuietLog.h"
#include "shellkit/Stylesheet.h"

int main(int argc, char** argv) {
    korvel::QuietLog::install();
    korvel::Stylesheet::adoptThemeVariant();
    korvel::Application app;
    return app.run(argc, argv);
}
