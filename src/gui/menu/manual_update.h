#pragma once

#include <QCoroTask>
#include <QObject>
#include <optional>

class QWidget;

namespace znt::gui {

// The manual download of the latest desktop build, started from the drawer's update button.
// One per process: the drawer is built anew at each opening and shows the progress of the
// download that runs, if any.
class ManualUpdate : public QObject {
    Q_OBJECT
public:
    static ManualUpdate& instance();

    // Checks the published version and downloads it when it differs; `context` is the widget
    // whose window shows the notices.
    QCoro::Task<void> run(QWidget* context);

    // The download's progress from 0 to 1 while it runs, absent otherwise.
    std::optional<double> progress() const { return progress_; }

    // Sets the progress (absent when no download runs) and tells the drawers.
    void setProgress(std::optional<double> progress);

Q_SIGNALS:
    void progressChanged();

private:
    std::optional<double> progress_;
    bool running_ = false;
};

} // namespace znt::gui
