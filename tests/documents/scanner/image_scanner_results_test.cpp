/*
 * Tests ImageScannerScan::generatePDFData and the scan error enum. PDFCallbacks collects each PDF
 * result and the thread that delivered it under a mutex, and the tests wait on its condition
 * variable. They check that the PDF arrives once, off the calling thread and never within the
 * call, that it matches pdfData of the image as it was at the call, and that a later change to the
 * image does not affect it. withoutDate strips the creation date so two exports can be compared
 * byte for byte.
 */
#include "documents/scanner/image_scanner_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "documents/scanner/scan_image_processing.h"
#include "platform/dispatch/dispatch_queue.h"
#include "tests/documents/scanner/scan_test_pictures.h"
#include "tests/support/main_loop.h"

namespace vorla {
namespace {

// Collects PDF callbacks from any thread.
struct PDFCallbacks {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ImageScannerScan::PDFResult> results;
  std::vector<std::thread::id> threads;

  // The callback captures this, so the PDFCallbacks must outlive every export; each test waits for
  // its callbacks before it returns.
  std::function<void(const ImageScannerScan::PDFResult&)> callback() {
    return [this](const ImageScannerScan::PDFResult& result) {
      std::lock_guard lock(mutex);
      results.push_back(result);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    // Waits at most 30 seconds for count results; on timeout it returns false so the test fails
    // instead of hanging.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() >= count; });
  }
};

// The PDF's bytes without its creation date, which changes with the clock.
std::string withoutDate(const std::vector<uint8_t>& pdf) {
  std::string text(pdf.begin(), pdf.end());
  const size_t start = text.find("/CreationDate");
  // Removes from "/CreationDate" through the first ')' after it, the end of the date's text.
  if (start != std::string::npos) text.erase(start, text.find(')', start) + 1 - start);
  return text;
}

class ImageScannerScanTest : public testing::MainLoopTest {};

TEST_F(ImageScannerScanTest, ThePDFArrivesOnceOffTheCallingThreadAndNeverWithinTheCall) {
  PDFCallbacks callbacks;
  ImageScannerScan scan = ImageScannerScanFactory::scan(testing::quarters(300, 200));
  // The test holds the mutex during the call, so a callback made within generatePDFData would
  // block in lock_guard and never return; the empty check below also reads results safely.
  std::unique_lock hold(callbacks.mutex);  // a callback made within the call would wait here forever
  scan.generatePDFData(callbacks.callback());
  EXPECT_TRUE(callbacks.results.empty());
  // Releasing the lock lets the delivery that was held back go ahead.
  hold.unlock();
  ASSERT_TRUE(callbacks.waitFor(1));
  std::lock_guard lock(callbacks.mutex);
  ASSERT_EQ(callbacks.results.size(), 1u);
  // Delivered on a thread other than the test's.
  EXPECT_NE(callbacks.threads[0], std::this_thread::get_id());
  const auto* data = std::get_if<std::vector<uint8_t>>(&callbacks.results[0]);
  ASSERT_TRUE(data);
  // The export's bytes match pdfData of the same picture, once the creation date is removed.
  EXPECT_EQ(withoutDate(*data), withoutDate(pdfData(testing::quarters(300, 200))));
}

TEST_F(ImageScannerScanTest, ReplacingTheImageAfterTheCallDoesNotChangeThePDF) {
  PDFCallbacks callbacks;
  ImageScannerScan scan = ImageScannerScanFactory::scan(testing::quarters(300, 200));
  scan.generatePDFData(callbacks.callback());
  // The image is replaced after the first call, so the first PDF must still come from the first
  // picture.
  scan.image = platform::Image::filled(50, 50, {0, 0, 0, 255});
  scan.generatePDFData(callbacks.callback());
  ASSERT_TRUE(callbacks.waitFor(2));
  std::lock_guard lock(callbacks.mutex);
  std::vector<std::string> pdfs;
  for (const auto& r : callbacks.results) pdfs.push_back(withoutDate(std::get<std::vector<uint8_t>>(r)));
  const auto first = withoutDate(pdfData(testing::quarters(300, 200)));
  const auto second = withoutDate(pdfData(platform::Image::filled(50, 50, {0, 0, 0, 255})));
  // Exports run side by side and may answer in either order.
  EXPECT_TRUE((pdfs[0] == first && pdfs[1] == second) || (pdfs[0] == second && pdfs[1] == first));
}

TEST(ImageScannerScanError, AnyTwoValuesAreEqualAndHashAlike) {
  using Error = ImageScannerScan::ImageScannerError;
  EXPECT_EQ(Error::failedToGeneratePDF, Error::failedToGeneratePDF);
  EXPECT_EQ(std::hash<Error>{}(Error::failedToGeneratePDF), std::hash<Error>{}(Error::failedToGeneratePDF));
  // The enum's only value tested here has underlying value 0.
  EXPECT_EQ(static_cast<int>(Error::failedToGeneratePDF), 0);
}

}  // namespace
}  // namespace vorla
