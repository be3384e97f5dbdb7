// Where the window stands on a screen that may be too small for it at its place (a large scale
// factor on a small screen): the fixed window cannot be resized, so it is moved.
#pragma once

#include <QPoint>
#include <QRect>

namespace quorvel::app {

// The top-left corner for a window frame: its own when the frame lies within `available`, else
// moved as little as needed into it; along a side that the frame outgrows, the area's start.
QPoint PositionOnScreen(const QRect& frame, const QRect& available);

}  // namespace quorvel::app
