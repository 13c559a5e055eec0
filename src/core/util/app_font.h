#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

namespace znt {

// The font file with the flag that asks for its typographic line metrics cleared, so that the
// toolkit takes the ascent from the font's other metrics. The bundled family's typographic
// ascender stops below its accented capitals: with it, a label one line high cuts the accent
// off "É" (it reads "E"). Other files come back as they are.
QByteArray withRoomForAccents(QByteArray font);

// Registers a bundled TrueType file (a resource path such as ":/assets/fonts/Lato-Bold.ttf")
// with the application's font database (through withRoomForAccents), once per process, and
// gives its family name.
// Throws znt::Error when the file is missing or is no font.
QString registerFontAsset(const QString& resourcePath);

// The application's font as bundled ("fonts/<family>-Regular.ttf" and "-Bold.ttf" among the
// core assets), registered on first use, for what is drawn outside the widgets (documents).
// Throws znt::Error when the family's file is not bundled or cannot be read.
QFont appFont(const QString& family, bool bold, qreal pointSize);

} // namespace znt
