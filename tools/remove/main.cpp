// CvRemove: prepares the product's removal: closes its programs, unregisters it and, when asked,
// deletes its data files.
#include "cvremove_app.h"

int main(int argc, char **argv) {
    CCvRemoveApp app;
    return app.Run(argc, argv);
}
