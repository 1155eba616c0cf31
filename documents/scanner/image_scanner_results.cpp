/*
 * Produces a scan's PDF bytes off the calling thread. An empty result from pdfData is reported as
 * the failedToGeneratePDF error instead of as data.
 */
#include "documents/scanner/image_scanner_results.h"

#include "documents/scanner/scan_image_processing.h"
#include "platform/dispatch/dispatch_queue.h"

namespace vorla {

void ImageScannerScan::generatePDFData(std::function<void(const PDFResult&)> completion) const {
  platform::DispatchQueue::global(platform::QoS::userInteractive)
      .async([scan = *this, completion = std::move(completion)] {
        std::vector<uint8_t> data = pdfData(scan.image);
        // pdfData signals failure with no bytes, so an empty vector never reaches the caller as a
        // PDF.
        if (data.empty()) {
          completion(PDFResult(ImageScannerError::failedToGeneratePDF));
          return;
        }
        completion(PDFResult(std::move(data)));
      });
}

}  // namespace vorla
