#pragma once

// Synthetic photos of documents with known corners, for the scanner's tests and benchmarks. Every photo is
// made from a seed, so a set is the same on every run and machine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry/geometry.h"
#include "platform/image/image.h"

namespace vorla::testing {

using Corners = std::array<platform::Point, 4>;  // top-left, top-right, bottom-right, bottom-left; y down

enum class DocumentShape { idCard, passport, a4, banknote, form };
// Tiles, grid and ruled paper are repeated patterns of straight lines that run across the whole frame.
enum class PhotoBackground { plain, textured, cluttered, wood, fabric, tiles, grid, ruled };

const char* toString(DocumentShape shape);
const char* toString(PhotoBackground background);

// A canvas to compose a photo on: a background, then documents at chosen corners (pixel-edge coordinates,
// y down), then the camera's faults.
class DocumentPhotoCanvas {
 public:
  DocumentPhotoCanvas(int width, int height, PhotoBackground background, uint32_t seed);
  // The same with the background's base colour at a chosen luma (a light desk, say).
  DocumentPhotoCanvas(int width, int height, PhotoBackground background, uint32_t seed, double baseLuma);
  ~DocumentPhotoCanvas();
  DocumentPhotoCanvas(const DocumentPhotoCanvas&) = delete;
  DocumentPhotoCanvas& operator=(const DocumentPhotoCanvas&) = delete;

  // How a page looks beyond its shape's usual print.
  struct PageStyle {
    // A coloured band across the whole top of the page, from edge to edge; its height over the page's.
    double topBand = 0;
    // The band's luma instead of one kept apart from the background; its hue is any.
    std::optional<double> topBandLuma = std::nullopt;
    // A coloured border along all four edges; its width over the page's shorter side.
    double border = 0;
    // A printed frame inside the page (banknotes, certificates): its margin over the shorter side.
    double printedFrame = 0;
    // A paper luma to use instead of a random one kept well apart from the background.
    std::optional<double> paperLuma = std::nullopt;
    // How far the middles of the top and bottom edges curl in, over the page's height.
    double curl = 0;
    // A soft shadow cast beside the page, in pixels of the frame; its darkness from 0 to 1.
    double shadowOffset = 0;
    double shadowDarkness = 0;
    // A soft glare spot on the page, from 0 (none) to 1 (white at its middle).
    double glare = 0;
  };

  // Draws a printed-looking page whose corners land exactly on `corners`.
  void addDocument(const Corners& corners, DocumentShape shape, uint32_t seed);
  void addDocument(const Corners& corners, DocumentShape shape, uint32_t seed, const PageStyle& style);
  // Things on a busy desk: a keyboard or a laptop cut by the frame, a mug, paper scraps, cables; none a
  // whole rectangle of a document's size.
  void addDeskObjects(int count, uint32_t seed);
  // Luma of the background's base colour.
  double backgroundLuma() const;
  // Draws a plain filled quadrilateral (a strip of paper, a box).
  void addPlainQuad(const Corners& corners, platform::BGRA colour);
  // A thumb holding the page: it comes in from past the frame's edge, square to side `side` (0 top, 1 right,
  // 2 bottom, 3 left, between the same-numbered corner and the next), crosses it at `at` (0 to 1 along the
  // side) and ends `depth` (over the page's shorter side) inside the page. Shaded, with a nail, a soft
  // shadow and a skin tone from the seed.
  void addThumb(const Corners& corners, int side, double at, double depth, uint32_t seed);
  // Light gradient, noise, blur and JPEG artefacts, each chosen from the seed; none when `degrade` is off.
  platform::Image finish(bool degrade = true);

 private:
  struct State;
  State* state_;
};

// One photo of a set with its truth.
struct DocumentPhoto {
  platform::Image image;           // stored pixels with the orientation that shows them upright
  std::optional<Corners> corners;  // in the upright picture; none for a photo without a document
  std::string label;               // shape, background, size, tilt: for reports
};

struct DocumentPhotoOptions {
  int width = 640;
  int height = 480;
  bool withDocument = true;
  double minimumSize = 0.2;  // longer side of the document over the shorter side of the frame
  double maximumSize = 0.9;
  double maximumTiltDegrees = 30;
  // Photo-like conditions, each chosen from the seed: coloured bands and borders, printed frames, tables
  // and photo boxes inside the page, pages filling most of the frame with corners near or on its edge,
  // white on white, wood and fabric, soft shadows, paper curl, busier desks. Stills of 2000 pixels and more
  // are stored turned, with the EXIF orientation that shows them upright.
  bool photoLike = false;
  // Instead: identity cards and passport pages, many with a dark header band of any colour across their
  // top, now and then under a glare spot, on plain, patterned, tiled, grid and ruled-paper backgrounds;
  // photos without a document show mostly tiles, grids and ruled paper.
  bool cardsAndGrids = false;
  // With cardsAndGrids: the card held in a hand, a thumb over one of its sides, or in one photo of three two
  // thumbs over opposite sides.
  bool held = false;
};

// A random photo from the seed: shape, background, size, tilt, turn, position and faults.
DocumentPhoto makeDocumentPhoto(const DocumentPhotoOptions& options, uint32_t seed);

// Photos with documents then photos without, at one frame size.
std::vector<DocumentPhoto> makeDocumentPhotoSet(int width, int height, int withDocument, int withoutDocument,
                                                uint32_t seed, bool photoLike = false);
// Photo `index` of that set alone, made from its index and the set's seed only.
DocumentPhoto makeDocumentPhotoOfSet(int width, int height, int withDocument, uint32_t seed, bool photoLike,
                                     int index);
// Photo `index` of a set of cards and grids (see DocumentPhotoOptions::cardsAndGrids).
DocumentPhoto makeCardsAndGridsPhotoOfSet(int width, int height, int withDocument, uint32_t seed, int index);

// Photo `index` of a set of cards held in a hand (see DocumentPhotoOptions::held), all with a card.
DocumentPhoto makeHeldCardPhotoOfSet(int width, int height, uint32_t seed, int index);

// The upright picture reduced by `factor` (0 to 1) with area averaging, as a camera's smaller copy would be.
platform::Image reducedImage(const platform::Image& image, double factor);

// Intersection over union of two convex quadrilaterals (corners in order around the outline).
double quadJaccard(const Corners& a, const Corners& b);
// Largest distance between a corner and the same-named corner of the other.
double largestCornerDistance(const Corners& a, const Corners& b);

}  // namespace vorla::testing
