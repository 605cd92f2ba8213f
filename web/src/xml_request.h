// The shape of one request of the component object.
#pragma once

#include "internal.h"

#include <functional>

// How a request's body is built (a form text or multipart parts) and how its reply is read. A builder
// that returns non-zero stops the request before anything is sent.
struct CCvWebXml::Request {
    const char *path;
    const char *logName;
    std::function<CVWEB_ERR_T(std::string &)> form;
    std::function<CVWEB_ERR_T(std::vector<CvWebFormPart> &)> multipart;
    std::function<CVWEB_ERR_T(const cvweb::ReplyText &)> read;
};
