#pragma once

#include "stock/stock_writes.h"
#include "util/date_time.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace znt::gui {

// The content of the analysis page's edit dialogs: "MODIFIER L'OPÉRATION", the movement's type,
// person and task, its creation date, and for a device row also the IMEI, brand and model; the
// delete button and "OK". It holds working values made from the record when it opens: each
// change of a field stores its trimmed text, a field never changed keeps the stored value as it
// is. It writes nothing itself: the page saves and deletes on its signals.
class EditMovementDialog : public QWidget {
    Q_OBJECT
public:
    // `device` present: the device-row variant. `now` (network time) bounds the date picker.
    EditMovementDialog(stock::MovementValues movement, std::optional<stock::DeviceValues> device, DateTime now,
                       QWidget* parent = nullptr);

    const stock::MovementValues& movementValues() const { return movement_; }
    const std::optional<stock::DeviceValues>& deviceValues() const { return device_; }
    // The IMEI as the save's check left it (its digits, or nothing); the field keeps its text.
    void setCheckedImei(std::optional<QString> imei);

    // The choice of a creation date: a day, then a time, each of which may be cancelled.
    void chooseCreationDate();
    // The text of the date card ("05/03/2024 à 14:07"; empty without a date).
    QString dateText() const;

    QLineEdit* field(const QString& objectName) const;
    QPushButton* okButton() const { return ok_; }
    QPushButton* deleteButton() const { return delete_; }
    QWidget* dateCard() const { return dateCard_; }

Q_SIGNALS:
    void saveRequested();
    void deleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* textCard(const QString& label, const QString& hint, const QString& objectName,
                      const std::optional<QString>& value, std::optional<QString>* working);
    QWidget* makeDateCard();
    void chooseTime();
    void showDate();

    stock::MovementValues movement_;
    std::optional<stock::DeviceValues> device_;
    DateTime now_;
    QList<QLineEdit*> fields_; // in the order Enter moves along
    QWidget* dateCard_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace znt::gui
