// A job's compartment texts put into an open file, in the order the metadata writer puts them.
#pragma once

#include "cvmarkup/compartments.h"
#include "cvtagio/cvtagio.h"

#include <cstdint>

struct CompartmentStep {
    int code;
    int32_t (*insert)(CvTagIoHandle *, const char *);
    uint32_t cannotHold; // the error of a file kind that cannot hold the compartment: silent
    const char *messageKey;
};

// The order in which the compartments go into the file.
inline constexpr CompartmentStep kCompartmentSteps[] = {
    {CV_COMPARTMENT_EXIF, CvTagIoInsertExifXml, 35,
     "Messages/Panes/All/Error Messages/Exif Save Failure/Text as Help/Failed to save the Exif Metadata"},
    {CV_COMPARTMENT_IPTC, CvTagIoInsertIptcXml, 34,
     "Messages/Panes/All/Error Messages/IPTC Save Failure/Text as Help/Failed to save the IPTC Metadata"},
    {CV_COMPARTMENT_XMP, CvTagIoInsertXmp, 32,
     "Messages/Panes/All/Error Messages/XMP Save Failure/Text as Help/Failed to save the XMP Metadata"},
    {CV_COMPARTMENT_CVMD, CvTagIoInsertCvXml, 33,
     "Messages/Panes/All/Error Messages/CVMD Save Failure/Text as Help/Failed to save the Corvane Metadata"},
    {CV_COMPARTMENT_ID3, CvTagIoInsertId3Xml, 37,
     "Messages/Panes/All/Error Messages/ID3 Save Failure/Text as Help/Failed to save the ID3 Metadata"},
};

// Inserts each text in that order; where there is none, the file's IPTC and our own compartment go. The
// compartment `keep` (-1 none) is left as the file has it. `refused` (may be null) hears of a text the file
// would not take, except where its kind cannot hold the compartment.
template <typename Refused> void InsertJobTexts(CvTagIoHandle *h, char *const *texts, int keep, Refused &&refused) {
    for (const CompartmentStep &step : kCompartmentSteps) {
        if (step.code == keep)
            continue;
        if (const char *text = texts[step.code]) {
            if (!step.insert(h, text) && CvTagIoGetLastError(h) != step.cannotHold)
                refused(step);
        } else if (step.code == CV_COMPARTMENT_IPTC) {
            CvTagIoRemoveIptc(h);
        } else if (step.code == CV_COMPARTMENT_CVMD) {
            CvTagIoRemoveCvXml(h);
        }
    }
}
