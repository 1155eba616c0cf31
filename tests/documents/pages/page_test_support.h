#pragma once

#include <optional>
#include <utility>

#include "documents/pages/document_appearance.h"

namespace vorla::testing {

// Stands for an absent argument of any optional type.
struct Absent {
  template <class T>
  operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
    return std::nullopt;
  }
};

template <class Record, size_t... I>
Record allAbsent(std::index_sequence<I...>) {
  return Record(((void)I, Absent{})...);
}

// Records made with every argument absent (the preview record's title colour cannot be absent).
inline ConfigureDocumentsCameraPage absentCameraPage() {
  return allAbsent<ConfigureDocumentsCameraPage>(std::make_index_sequence<46>());
}
inline ConfigureDocumentsEditPage absentEditPage() {
  return allAbsent<ConfigureDocumentsEditPage>(std::make_index_sequence<18>());
}
inline ConfigureDocumentsPreviewPage absentPreviewPage(platform::Color reviewLabelColor) {
  const Absent a;
  return ConfigureDocumentsPreviewPage(a, a, reviewLabelColor, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                       a, a, a, a, a, a, a, a, a, a);
}

}  // namespace vorla::testing

#include <memory>
#include <string>
#include <vector>

#include "documents/pages/document_capture_delegates.h"
#include "documents/pages/document_scenes.h"
#include "platform/image/image.h"
#include "resources/scene_registry.h"
#include "service/vorla_utilities.h"
#include "tests/support/ui_test_support.h"

namespace vorla::testing {

// The documents feature as the pages see it: records what reaches it.
class RecordingCaptureDelegate : public CameraStepOneDelegate, public CameraReviewDelegate {
 public:
  void didCloseCamera() override { ++closes; }
  void didFinishCapturing(const std::vector<VorlaDocument>& documents) override {
    finished.push_back(documents);
  }

  int closes = 0;
  std::vector<std::vector<VorlaDocument>> finished;
};

// A window with the document scenes registered; pages are presented over whatever is on top.
class DocumentPagesTest : public UIWindowTest {
 protected:
  void SetUp() override {
    UIWindowTest::SetUp();
    registerDocumentScenes();
  }

  // Presents full screen over the top controller, without animation, as the pages are stacked.
  static void presentOnTop(const std::shared_ptr<platform::ViewController>& page) {
    page->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    topRootViewController()->present(page, false);
    mainQueue().runUntilIdle();
  }
  // Moves the manual clock on and runs what became due.
  static void advance(double seconds) {
    mainQueue().advance(seconds);
    mainQueue().runUntilIdle();
  }
};

// A card-sized photo: a light card with a dark band on a grey table, so turns and crops show.
platform::Image cardPhoto(int width = 800, int height = 600,
                          platform::ImageOrientation orientation = platform::ImageOrientation::up);

}  // namespace vorla::testing
