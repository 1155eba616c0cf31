/*
 * Gives the journey replies their JSON key tables and instantiates their codecs, so the shared
 * decode and encode in json_fields.h serve them.
 */
#include "records/journey_responses.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

template <>
struct RecordFields<SubscriptionResponse> {
  using R = SubscriptionResponse;
  static constexpr auto value = std::tuple{
      field("isSubscriped", &R::isSubscriped), field("token", &R::token),
      field("isSuccess", &R::isSuccess),       field("errors", &R::errors),
      field("journeyGuid", &R::journeyGuid),
  };
};
template struct Codec<SubscriptionResponse>;

template <>
struct RecordFields<VorlaScreeningResponse> {
  using R = VorlaScreeningResponse;
  // The member requestID is read from and written under "requestId"; keys match exactly, so a
  // reply's "requestID" would be ignored and leave it absent.
  static constexpr auto value = std::tuple{
      field("requestId", &R::requestID),
      field("requestStatus", &R::requestStatus),
      field("requestStatusDescription", &R::requestStatusDescription),
  };
};
template struct Codec<VorlaScreeningResponse>;

template <>
struct RecordFields<ImageMatchingResponse> {
  using R = ImageMatchingResponse;
  // confidence accepts any JSON number within the float range, integers included, and is written
  // back as the shortest text reading as the same float.
  static constexpr auto value = std::tuple{
      field("isIdentical", &R::isIdentical),
      field("confidence", &R::confidence),
  };
};
template struct Codec<ImageMatchingResponse>;

template <>
struct RecordFields<CloseJourneyResponse> {
  using R = CloseJourneyResponse;
  static constexpr auto value = std::tuple{field("status", &R::status)};
};
template struct Codec<CloseJourneyResponse>;

}  // namespace vorla::json_codec
