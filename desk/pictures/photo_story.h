// The slideshow project file (.wp3): a cabinet holding the pictures and the project description.
#pragma once

#include "cvplatform/types.h"

struct CV_PHOTOSTORY_T;

// Builds the project `fileName` in `folder` (ending in "/") from `count` picture records of
// CvDb_DoPhotoStoryOutput: picture i is packed as "i.<its extension>" ("xyz" when it has none), and
// "project.xml" lists them in order with their file names, sizes and dates. 0 when the project was
// written; any failure is nonzero and leaves no project file.
int CreatePhotoStoryProject(int count, const CV_PHOTOSTORY_T *records, LPCWSTR folder, LPCWSTR fileName);
