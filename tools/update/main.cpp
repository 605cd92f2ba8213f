// CvUpdate: runs the product's update command in a small window and restarts the main program after it.
#include "cvupdate_app.h"

int main(int argc, char **argv) {
    CCvUpdateApp app;
    return app.Run(argc, argv);
}
