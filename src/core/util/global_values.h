#pragma once

#include <QRgb>
#include <QString>
#include <QStringList>
#include <optional>

namespace znt {

// The named colours of every page, opaque ARGB.
namespace colors {
inline constexpr QRgb whiteColor = 0xFFFFFFFF;
inline constexpr QRgb blackColor = 0xFF000000;
inline constexpr QRgb firstColor = 0xFF1565C0;
inline constexpr QRgb greyColor = 0xFF9E9E9E;
inline constexpr QRgb greyLightColor = 0xFFEEEEEE;
inline constexpr QRgb redColor = 0xFFFF4D6B;
inline constexpr QRgb orangeColor = 0xFFFF9153;
inline constexpr QRgb neon100 = 0xFF32D0A0;
inline constexpr QRgb dark60 = 0xFF4D817A;
// Shades the pages use besides the named ones.
inline constexpr QRgb grey300 = 0xFFE0E0E0;
inline constexpr QRgb grey600 = 0xFF757575;
inline constexpr QRgb deepOrange = 0xFFFF5722;
inline constexpr QRgb accentColor = 0xFF4CAD42;
} // namespace colors

// The network state as the watcher reports it.
enum class Connectivity { None, Wifi, Ethernet, Mobile, Other };

// The global values of the process. The root page writes the window size, the version and
// the network state; the font family and the test-device IMEIs come from the settings.
struct GlobalValues {
    std::optional<double> screenWidth;
    std::optional<double> screenHeight;
    std::optional<QString> appVersion;
    std::optional<Connectivity> connectivityStatus;
    QString fontFamily = QStringLiteral("Lato");
    QStringList adminImei;

    // Offline when nothing is known yet or the state is "none".
    bool isOffline() const { return !connectivityStatus || *connectivityStatus == Connectivity::None; }
};

GlobalValues& globals();

} // namespace znt
