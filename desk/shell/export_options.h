// Bits of the export option word that the export dialogs keep in the "ExportOptions" setting.
#pragma once

// The low byte is the operation.
enum ExportOption : unsigned {
    kExportOperationMask = 0xFF,
    kExportResize = 2,
    kExportHardLink = 4,
    kExportCopy = 7,
    kExportLaunchPhotoApp = 0x200,
    kExportOpenFolder = 0x400,
    kExportStripMetadata = 0x800,
    kExportAddToLibrary = 0x1000,
    kExportChangeSize = 0x2000,
    kExportKeepNames = 0x8000,
    kExportKeepFolders = 0x10000,
};
