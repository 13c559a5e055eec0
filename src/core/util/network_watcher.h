#pragma once

#include "util/global_values.h"

#include <QObject>

namespace znt {

// The network state of the machine, from the platform's network information backend. Where
// no backend can be loaded (a headless machine), the network counts as connected.
class NetworkWatcher : public QObject {
    Q_OBJECT
public:
    static NetworkWatcher& instance();

    Connectivity current() const { return state_; }
    // Reports a new state (the backend, and tests that play a change).
    void setState(Connectivity state);

Q_SIGNALS:
    void changed(znt::Connectivity state);

private:
    NetworkWatcher();
    void readBackend();

    Connectivity state_ = Connectivity::Other;
};

} // namespace znt
