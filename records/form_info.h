#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.h"

// The definition of a product's customer form: blocks of fields and the options of each field.
// The library passes these to the host unchanged.

namespace vorla {

// One fixed option of a field; both texts are required.
struct EnumeratedValue {
  std::string key;
  std::string value;
};

struct IntegrationField {
  std::optional<bool> isRequired;
  std::optional<VorlaKYCFieldType> fieldTypes;  // one kind, despite the plural key
  std::optional<std::string> fieldName;
  std::optional<std::string> fieldNameAr;
  std::optional<VorlaDateFieldType> dateTypeEnum;
  std::optional<std::vector<EnumeratedValue>> enumeratedValues;
  std::optional<std::string> validationRegEx;
  std::optional<std::string> regExErrorMessage;
  std::optional<int64_t> fieldMin;
  std::optional<int64_t> fieldMax;
};

struct IntegrationInfo {
  std::optional<std::string> integrationName;
  std::optional<int64_t> integrationType;
  std::optional<std::vector<IntegrationField>> integrationFields;
};

// Reply of the form-information request.
struct FormInfoResponse {
  std::optional<std::vector<IntegrationInfo>> integrationInfos;
};

}  // namespace vorla
