/*
 * Tells the JSON codec, record by record, which key each reference-data member is read from and
 * written under. Each RecordFields specialization lists field(key, member) pairs. Each explicit
 * instantiation after it compiles the codec for that record in this translation unit.
 */
#include "records/reference_data.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

template <>
struct RecordFields<City> {
  using R = City;
  static constexpr auto value = std::tuple{
      field("id", &R::id),
      field("name", &R::name),
      field("countryId", &R::countryId),
  };
};
// The explicit instantiation sits right after the specialization, so the codec for City is built
// here with this key list in view; every record below follows the same order.
template struct Codec<City>;

template <>
struct RecordFields<Country> {
  using R = Country;
  static constexpr auto value = std::tuple{
      field("id", &R::id),         field("iso", &R::iso),
      field("isO3", &R::isO3),     field("isoNumaric", &R::isoNumaric),
      field("name", &R::name),     field("phoneCode", &R::phoneCode),
      field("cities", &R::cities),
  };
};
template struct Codec<Country>;

template <>
struct RecordFields<CountriesAndCitiesResponse> {
  using R = CountriesAndCitiesResponse;
  // The country list is matched under "result", not under its member's name, and the "__abp" flag
  // feeds abp.
  static constexpr auto value = std::tuple{
      field("result", &R::countries),
      field("targetUrl", &R::targetUrl),
      field("success", &R::success),
      field("error", &R::error),
      field("unAuthorizedRequest", &R::unAuthorizedRequest),
      field("__abp", &R::abp),
  };
};
template struct Codec<CountriesAndCitiesResponse>;

template <>
struct RecordFields<NationalityIDType> {
  using R = NationalityIDType;
  // The key is spelt "typeId" while the member is typeID, so the key text, not the member name, is
  // what must match the service's reply.
  static constexpr auto value = std::tuple{
      field("typeId", &R::typeID),
      field("name", &R::name),
      field("numberOfImages", &R::numberOfImages),
  };
};
template struct Codec<NationalityIDType>;

template <>
struct RecordFields<Nationality> {
  using R = Nationality;
  // The nested list of document kinds goes under "nationalityIdTypes", and each element uses the
  // NationalityIDType keys listed above.
  static constexpr auto value = std::tuple{
      field("nationalityId", &R::nationalityID),
      field("isoCode", &R::isoCode),
      field("name", &R::name),
      field("nationalityIdTypes", &R::nationalityIDTypes),
  };
};
template struct Codec<Nationality>;

template <>
struct RecordFields<GetNationalities> {
  using R = GetNationalities;
  static constexpr auto value = std::tuple{
      field("nationalities", &R::nationalities),
      field("isSuccess", &R::isSuccess),
      field("errors", &R::errors),
  };
};
template struct Codec<GetNationalities>;

template <>
struct RecordFields<ProductsResponseElement> {
  using R = ProductsResponseElement;
  static constexpr auto value = std::tuple{
      field("name", &R::name),
      field("id", &R::id),
  };
};
template struct Codec<ProductsResponseElement>;

}  // namespace vorla::json_codec
