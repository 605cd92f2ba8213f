// Whether the machine is online, from the system's network information.
#include <QNetworkInformation>

namespace cvdoc {

int NetworkReachability() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return -1;
    switch (QNetworkInformation::instance()->reachability()) {
    case QNetworkInformation::Reachability::Online:
        return 1;
    case QNetworkInformation::Reachability::Unknown:
        return -1;
    default:
        return 0;
    }
}

} // namespace cvdoc
