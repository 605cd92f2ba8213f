// CCorvaneDoc: the machine identifier's parts.
#include "document/corvanedoc.h"

#include "shell/cv_utils.h"

#include <cstdio>

void CCorvaneDoc::GetMachineIdentifier(std::string &disk, std::string &adapter) {
    char serial[64] = {};
    disk = QueryDiskSerial(0, serial, sizeof serial) ? serial : "";
    BYTE address[8] = {};
    adapter.clear();
    if (GetAdapterAddress(0, address) > 0) {
        char hex[13];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                      address[4], address[5]);
        adapter = hex;
    }
}
