#include "app/screen_placement.h"

#include <gtest/gtest.h>

namespace quorvel::app {
namespace {

TEST(PositionOnScreenTest, KeptWhenItFitsElseMovedAsLittleAsNeeded) {
  const QRect screen(0, 0, 1280, 900);
  const QRect belowPanel(0, 32, 1280, 868);  // a panel along the top
  const struct {
    const char* what;
    QRect frame;
    QRect available;
    QPoint place;
  } cases[] = {
      {"fits: its place", {192, 107, 692, 394}, screen, {192, 107}},
      {"fits exactly", {0, 0, 1280, 900}, screen, {0, 0}},
      {"runs off the right: moved left just enough", {700, 107, 692, 394}, screen, {588, 107}},
      {"runs off the bottom: moved up just enough", {192, 600, 692, 394}, screen, {192, 506}},
      {"off the left and the top: moved in", {-50, -20, 692, 394}, screen, {0, 0}},
      {"under a panel: moved below it", {192, 10, 692, 394}, belowPanel, {192, 32}},
      {"too wide: the area's left edge, the top kept", {192, 107, 1382, 394}, screen, {0, 107}},
      {"too wide and too low", {192, 107, 1382, 760}, {0, 0, 640, 450}, {0, 0}},
      {"too high: the area's top, the left moved in", {900, 107, 692, 1000}, screen, {588, 0}},
      {"scale 2 on 1280x900: at the left edge, its bottom on the screen's", {192, 107, 690, 383},
       {0, 0, 640, 450}, {0, 67}},
      {"a second screen to the right", {1500, 107, 692, 394}, {1280, 0, 1920, 1080}, {1500, 107}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PositionOnScreen(c.frame, c.available), c.place) << c.what;
}

}  // namespace
}  // namespace quorvel::app
