#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/vision/rectangle_detector_stages.h"

namespace vorla::platform::rectangle_detection {
namespace {

// A pale, faintly pink desk 400 x 300, a grey card from (100, 80) to (260, 200) lying on it.
constexpr int kCardLeft = 100, kCardTop = 80, kCardRight = 260, kCardBottom = 200;
const cv::Scalar kDesk(200, 198, 214, 255), kCard(168, 168, 168, 255);

const Outline kCardOutline{Vec(kCardLeft, kCardTop), Vec(kCardRight, kCardTop), Vec(kCardRight, kCardBottom),
                           Vec(kCardLeft, kCardBottom)};

// The card with its right side `by` pixels farther out.
Outline widenedRight(double by) {
  Outline wider = kCardOutline;
  wider[1].x += by, wider[2].x += by;
  return wider;
}

// Darkens the desk by `depth` over the rectangle, softened over `blur` pixels (a shadow) or not at all.
void darken(cv::Mat& picture, cv::Rect area, double depth, double blur) {
  cv::Mat shade(picture.size(), CV_32F, cv::Scalar(0));
  shade(area).setTo(depth);
  if (blur > 0) cv::GaussianBlur(shade, shade, cv::Size(0, 0), blur);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      auto& p = picture.at<cv::Vec4b>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint8_t>(p[c] * (1 - shade.at<float>(y, x)));
    }
  }
}

struct Scene {
  cv::Mat colour, gray;
};

Scene scene(const std::function<void(cv::Mat&)>& beforeTheCard) {
  Scene s;
  s.colour = cv::Mat(300, 400, CV_8UC4, kDesk);
  beforeTheCard(s.colour);
  cv::rectangle(s.colour, cv::Point(kCardLeft, kCardTop), cv::Point(kCardRight - 1, kCardBottom - 1), kCard,
                cv::FILLED);
  cv::GaussianBlur(s.colour, s.colour, cv::Size(3, 3), 0.7);
  cv::cvtColor(s.colour, s.gray, cv::COLOR_BGRA2GRAY);
  return s;
}

TEST(VisionRectangleShadow, TakesAStripeOfSoftShadowBesideACardForNoPartOfIt) {
  // Light from the top left: a soft shadow beside the card's right and bottom sides, as dark as the card
  // near them. An outline moved out across it takes in a shadow, however soft or deep.
  struct Case {
    double depth, blur, widenedBy;
  };
  const Case cases[] = {{0.2, 4, 10}, {0.3, 6, 14}, {0.15, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", blur " << c.blur);
    const Scene s = scene([&](cv::Mat& desk) {
      darken(desk, cv::Rect(kCardLeft + 10, kCardTop + 7, kCardRight - kCardLeft, kCardBottom - kCardTop),
             c.depth, c.blur);
    });
    const ColourPicture colour{s.colour, 1, 1};
    EXPECT_TRUE(takesInShadow(s.gray, colour, widenedRight(c.widenedBy), kCardOutline));
    // The card itself takes in nothing past its sides.
    EXPECT_FALSE(takesInShadow(s.gray, colour, kCardOutline, kCardOutline));
  }
}

TEST(VisionRectangleShadow, TakesNoSharpStripeOrShadingOnBothSidesForAShadow) {
  // What an outline moved out may rightly take in: a dark band of the card's own hue with a sharp edge, a
  // darker stripe of the desk's hue with one (a border), a soft stripe of a hue of its own, and the desk
  // darkening gradually toward the card on opposite sides alike (its own shading, no shadow cast by it).
  struct Case {
    const char* name;
    std::function<void(cv::Mat&)> draw;
  };
  const Case cases[] = {
      {"a green band",
       [](cv::Mat& desk) {
         cv::rectangle(desk, cv::Point(kCardRight, kCardTop), cv::Point(kCardRight + 11, kCardBottom - 1),
                       cv::Scalar(90, 150, 80, 255), cv::FILLED);
       }},
      {"a sharp darker stripe",
       [](cv::Mat& desk) {
         darken(desk, cv::Rect(kCardRight, kCardTop, 12, kCardBottom - kCardTop), 0.2, 0);
       }},
      {"a soft stripe of another hue",
       [](cv::Mat& desk) {
         cv::Mat stripe(desk.size(), desk.type(), cv::Scalar(0, 0, 0, 0));
         cv::rectangle(stripe, cv::Point(kCardRight - 20, kCardTop),
                       cv::Point(kCardRight + 6, kCardBottom - 1), cv::Scalar(0, 70, 150, 0), cv::FILLED);
         cv::GaussianBlur(stripe, stripe, cv::Size(0, 0), 5);
         cv::subtract(desk, stripe, desk);
       }},
      {"shading toward both sides",
       [](cv::Mat& desk) {
         darken(desk, cv::Rect(kCardLeft - 6, kCardTop + 20, kCardRight - kCardLeft + 12, 80), 0.25, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene s = scene(c.draw);
    EXPECT_FALSE(takesInShadow(s.gray, {s.colour, 1, 1}, widenedRight(12), kCardOutline));
  }
}

TEST(VisionRectangleShadow, TakesNoPartOfTheObjectPastTheShadowForAShadow) {
  // The card found without a band of its own above it: the whole of it takes the band in, whatever shadow
  // lies beside it too.
  const Scene s = scene([](cv::Mat& desk) {
    darken(desk, cv::Rect(kCardLeft + 10, kCardTop + 7, kCardRight - kCardLeft, kCardBottom - kCardTop), 0.25,
           5);
    cv::rectangle(desk, cv::Point(kCardLeft, kCardTop - 40), cv::Point(kCardRight - 1, kCardTop - 1),
                  cv::Scalar(90, 150, 80, 255), cv::FILLED);
  });
  const ColourPicture colour{s.colour, 1, 1};
  Outline whole = widenedRight(12);
  whole[0].y -= 40, whole[1].y -= 40;
  EXPECT_FALSE(takesInShadow(s.gray, colour, whole, kCardOutline));
  EXPECT_TRUE(takesInShadow(s.gray, colour, widenedRight(12), kCardOutline));
}

TEST(VisionRectangleShadow, MergingKeepsTheCardNotTheOutlineTakingInItsShadow) {
  // Two fits of the card, one out on the shadow's soft outer edge and seen better there: the card stays,
  // whichever comes first.
  const Scene s = scene([](cv::Mat& desk) {
    darken(desk, cv::Rect(kCardLeft + 10, kCardTop + 7, kCardRight - kCardLeft, kCardBottom - kCardTop), 0.25,
           5);
  });
  const ColourPicture colour{s.colour, 1, 1};
  const Candidate card{kCardOutline, 0.82, 10}, withShadow{widenedRight(12), 0.9, 12};
  for (const bool cardFirst : {true, false}) {
    SCOPED_TRACE(cardFirst ? "card first" : "shadow first");
    std::vector<Candidate> found;
    merge(found, cardFirst ? card : withShadow, &s.gray, &colour);
    merge(found, cardFirst ? withShadow : card, &s.gray, &colour);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().corners, card.corners);
  }
  // Without the colour, merging knows nothing of shadows, and the outline seen better stays.
  std::vector<Candidate> found;
  merge(found, card, &s.gray);
  merge(found, withShadow, &s.gray);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().corners, withShadow.corners);
}

}  // namespace
}  // namespace vorla::platform::rectangle_detection
