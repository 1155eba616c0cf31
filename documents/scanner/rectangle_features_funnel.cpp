/*
 * Keeps a window of recent detections and scores each by how many others lie within
 * matchingThreshold of it. add() drives the process: once enough detections are stored, it
 * rescores the window and picks the best. If the best differs from the displayed outline, add()
 * asks for display. Otherwise it counts the frame and asks for capture once more than
 * autoScanThreshold such frames have built up.
 */
#include "documents/scanner/rectangle_features_funnel.h"

namespace vorla {

std::string RectangleFeaturesFunnel::RectangleMatch::description() const {
  const Quadrilateral& q = rectangleFeature;
  return "Matching score: " + std::to_string(matchingScore) +
         " - Rectangle: Quadrilateral(topLeft: " + formatPoint(q.topLeft) +
         ", topRight: " + formatPoint(q.topRight) + ", bottomRight: " + formatPoint(q.bottomRight) +
         ", bottomLeft: " + formatPoint(q.bottomLeft) + ")";
}

void RectangleFeaturesFunnel::add(const Quadrilateral& rectangle,
                                  const std::optional<Quadrilateral>& displayedRectangle,
                                  const Completion& completion) {
  rectangles_.emplace_back(rectangle);
  // With fewer than minNumberOfRectangles detections, a new one is only stored.
  if (static_cast<int64_t>(rectangles_.size()) < minNumberOfRectangles) return;
  // One detection is added per call, so a single erase of the oldest keeps the window at its
  // maximum.
  if (static_cast<int64_t>(rectangles_.size()) > maxNumberOfRectangles)
    rectangles_.erase(rectangles_.begin());

  updateMatchingScores();
  const RectangleMatch& best = bestRectangle(displayedRectangle);
  const Quadrilateral bestRectangle = best.rectangleFeature;

  if (!displayedRectangle || !bestRectangle.isClose(*displayedRectangle, autoScanMatchingThreshold)) {
    // The display branch leaves the pass count as it is.
    if (completion) completion(FunnelResult::display, bestRectangle);
    return;
  }
  // The increment and the reset are one atomic step each; a reset from the main thread in between
  // simply starts the count again.
  const int64_t count = currentAutoScanPassCount.fetch_add(1) + 1;
  // Counting starts from 0, so the 36th close frame triggers a capture and resets the count.
  if (count > autoScanThreshold) {
    currentAutoScanPassCount.store(0);
    if (completion) completion(FunnelResult::displayAndCapture, bestRectangle);
  }
}

void RectangleFeaturesFunnel::updateMatchingScores() {
  // Each score starts at 1 for the detection itself, and each close pair adds 1 to both. Three
  // mutually close detections score 3 each.
  for (auto& match : rectangles_) match.matchingScore = 1;
  for (size_t i = 0; i < rectangles_.size(); ++i) {
    for (size_t j = i + 1; j < rectangles_.size(); ++j) {
      if (rectangles_[i].rectangleFeature.isClose(rectangles_[j].rectangleFeature, matchingThreshold)) {
        rectangles_[i].matchingScore += 1;
        rectangles_[j].matchingScore += 1;
      }
    }
  }
}

const RectangleFeaturesFunnel::RectangleMatch& RectangleFeaturesFunnel::bestRectangle(
    const std::optional<Quadrilateral>& displayedRectangle) const {
  // Scans from newest to oldest, and a strictly higher score wins. On a tie, the newest is kept
  // unless an older detection, and not the current choice, lies close to the displayed outline.
  // The window is never empty here.
  const RectangleMatch* choice = &rectangles_.back();
  for (auto it = rectangles_.rbegin() + 1; it != rectangles_.rend(); ++it) {
    const RectangleMatch& entry = *it;
    if (entry.matchingScore > choice->matchingScore) {
      choice = &entry;
    } else if (entry.matchingScore == choice->matchingScore && displayedRectangle) {
      if (choice->rectangleFeature.isClose(*displayedRectangle, matchingThreshold)) continue;
      if (entry.rectangleFeature.isClose(*displayedRectangle, matchingThreshold)) choice = &entry;
    }
  }
  return *choice;
}

}  // namespace vorla
