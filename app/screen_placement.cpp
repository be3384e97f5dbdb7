#include "app/screen_placement.h"

#include <algorithm>

namespace quorvel::app {

namespace {

int PlaceAlong(int start, int length, int areaStart, int areaLength) {
  if (length > areaLength) return areaStart;
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

QPoint PositionOnScreen(const QRect& frame, const QRect& available) {
  return {PlaceAlong(frame.left(), frame.width(), available.left(), available.width()),
          PlaceAlong(frame.top(), frame.height(), available.top(), available.height())};
}

}  // namespace quorvel::app
