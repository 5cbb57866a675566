#include "app/Application.h"

int main(int argc, char** argv) {
    korvel::Application app;
    return app.run(argc, argv);
}
