// CvWatch: starts the main program when a medium with pictures arrives and keeps the change log of the
// monitored library folders.
#include "cvwatch_app.h"

int main(int argc, char **argv) {
    CCvWatchApp app;
    return app.Run(argc, argv);
}
