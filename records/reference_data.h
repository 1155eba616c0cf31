#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.h"

// Reference data: countries with their cities, nationalities with the documents each accepts,
// products.

namespace vorla {

struct City {
  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::optional<int64_t> countryId;
};

struct Country {
  std::optional<int64_t> id;
  std::optional<std::string> iso;
  std::optional<std::string> isO3;
  std::optional<int64_t> isoNumaric;  // key spelt "isoNumaric"
  std::optional<std::string> name;
  std::optional<std::string> phoneCode;
  std::optional<std::vector<City>> cities;
};

// Reply of the countries request. `countries` is read from "result", `abp` from "__abp".
struct CountriesAndCitiesResponse {
  std::optional<std::vector<Country>> countries;
  std::optional<std::string> targetUrl;
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<bool> unAuthorizedRequest;
  std::optional<bool> abp;
};

// A kind of identity document a nationality accepts; also what the host passes to document
// capture. `typeID` is read from "typeId".
struct NationalityIDType {
  std::optional<int64_t> typeID;
  std::optional<NationalityIdTypeName> name;
  std::optional<int64_t> numberOfImages;
};

// `nationalityID` is read from "nationalityId", `nationalityIDTypes` from "nationalityIdTypes".
struct Nationality {
  std::optional<int64_t> nationalityID;
  std::optional<std::string> isoCode;
  std::optional<std::string> name;
  std::optional<std::vector<NationalityIDType>> nationalityIDTypes;
};

struct GetNationalities {
  std::optional<std::vector<Nationality>> nationalities;
  std::optional<bool> isSuccess;
  std::optional<std::vector<std::string>> errors;
};

// One product; the product reply is a bare array of these.
struct ProductsResponseElement {
  std::optional<std::string> name;
  std::optional<int64_t> id;
};

}  // namespace vorla
