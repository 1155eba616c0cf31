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
  return ConfigureDocumentsPreviewPage(a, a, reviewLabelColor, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                                       a, a, a, a, a, a, a);
}

}  // namespace vorla::testing
