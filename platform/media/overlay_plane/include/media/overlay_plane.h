// The overlay on the screen of a Qt program: a plane widget of the layer, child of
// the top-most visible top-level widget, above its other children, taking no
// input, marked as no control of the UI automation.
#pragma once

#include <QObject>
#include <QString>

namespace overlay_plane {

inline constexpr char kObjectName[] = "terminal_overlay_plane";

inline bool is_overlay_plane(const QObject* object) {
  return object && object->objectName() == QLatin1String(kObjectName);
}

// The plane now shown, or null (GUI thread).
QObject* current_plane();

}  // namespace overlay_plane
