#pragma once

// Readable test failure output for scanner values.

#include <ostream>

#include "documents/scanner/quadrilateral.h"

namespace vorla {

inline void PrintTo(const Quadrilateral& quad, std::ostream* os) {
  *os << quad.description();
}

}  // namespace vorla
