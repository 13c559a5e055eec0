#include "util/network_watcher.h"

#include <QNetworkInformation>

namespace znt {

NetworkWatcher& NetworkWatcher::instance()
{
    static NetworkWatcher* watcher = new NetworkWatcher; // lives as long as the process
    return *watcher;
}

NetworkWatcher::NetworkWatcher()
{
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance())
        return; // no backend: connected
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkWatcher::readBackend);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkWatcher::readBackend);
    state_ = Connectivity::Other;
    readBackend();
}

void NetworkWatcher::readBackend()
{
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    Connectivity state = Connectivity::Other;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        state = Connectivity::None;
        break;
    case QNetworkInformation::Reachability::Unknown: // the backend cannot tell: connected
        state = Connectivity::Other;
        break;
    default:
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet: state = Connectivity::Ethernet; break;
        case QNetworkInformation::TransportMedium::WiFi: state = Connectivity::Wifi; break;
        case QNetworkInformation::TransportMedium::Cellular: state = Connectivity::Mobile; break;
        default: state = Connectivity::Other; break;
        }
    }
    setState(state);
}

void NetworkWatcher::setState(Connectivity state)
{
    state_ = state;
    Q_EMIT changed(state);
}

} // namespace znt
