#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace znt::gui {

// The small line icons of the pages, drawn in code in one colour.
enum class IconName {
    Refresh,
    ExitToApp,
    SupervisedUserCircle,
    HistoryEdu,
    Store,
    SyncAlt,
    Insights,
    Mail,
    Key,
    Eye,
    EyeOff,
    ExpandMore,
    ExpandLess,
    Person,
    PersonAdd,
    PersonOff,
    AccountTree,
    Delete,
    MoreVert,
    AddCircle,  // a plus in a rounded outline
    Search,
    Check,      // a check-mark
    AttachFile, // a paper clip
    Remove,     // a minus sign
    FileOpen,   // a sheet with a folded corner
    Add,        // a plus sign
    Edit,       // a pencil
    Calendar,   // a calendar page
};

QPixmap iconPixmap(IconName name, QColor color, int size = 24);
QIcon icon(IconName name, QColor color, int size = 24);

// An image of the assets, e.g. ":/assets/Logo/logo.png".
QPixmap assetPixmap(const QString& path);

} // namespace znt::gui
