/*
 * Tells the JSON codec, for each record of the civil-registry reply, which key belongs to which
 * member, and compiles the codec for each record in this file. Each RecordFields specialization is
 * a compile-time tuple of field(key, member pointer) pairs, one per member, with every key spelled
 * as its member. The nested records are specialized above GetCSPDInfoResponse, which holds them; a
 * specialization seen only after a use that needed it would be ill-formed, so keep that order.
 */
#include "records/cspd_info.h"

#include "records/json_fields.h"

namespace vorla::json_codec {

// All six members of BirthGovern are listed, each under its own name.
template <>
struct RecordFields<BirthGovern> {
  using R = BirthGovern;
  // The tuple's element types are deduced from the field calls; no type is written out.
  static constexpr auto value = std::tuple{
      field("cityNumber", &R::cityNumber),           field("arabicCityName", &R::arabicCityName),
      field("englishCityName", &R::englishCityName), field("governNumber", &R::governNumber),
      field("kadaNumber", &R::kadaNumber),           field("liwaNumber", &R::liwaNumber),
  };
};
// Explicit instantiation: every defined member of Codec<BirthGovern> is compiled in this file,
// whether or not anything here calls it.
template struct Codec<BirthGovern>;

template <>
struct RecordFields<Office> {
  using R = Office;
  // Six members again; keys follow Office's declaration order.
  static constexpr auto value = std::tuple{
      field("compOffice", &R::compOffice),
      field("englishName", &R::englishName),
      field("contractOfficeNumber", &R::contractOfficeNumber),
      field("address", &R::address),
      field("officeNumber", &R::officeNumber),
      field("arabicName", &R::arabicName),
  };
};
template struct Codec<Office>;

template <>
struct RecordFields<SocialStatus> {
  using R = SocialStatus;
  // All four SocialStatus members, statusName beside the two language names.
  static constexpr auto value = std::tuple{
      field("englishName", &R::englishName),
      field("arabicName", &R::arabicName),
      field("statusNumber", &R::statusNumber),
      field("statusName", &R::statusName),
  };
};
template struct Codec<SocialStatus>;

template <>
struct RecordFields<GetCSPDInfoResponse> {
  using R = GetCSPDInfoResponse;
  // Lists all 57 members of GetCSPDInfoResponse once each, in declaration order; the three Office
  // members, birthGovern and socialStatus hold whole records whose own keys are the ones given
  // above, and errors holds a list of texts.
  static constexpr auto value = std::tuple{
      field("arabicName1", &R::arabicName1),
      field("arabicName2", &R::arabicName2),
      field("arabicName3", &R::arabicName3),
      field("arabicName4", &R::arabicName4),
      field("birthOrder", &R::birthOrder),
      field("identityCardExpiryDate", &R::identityCardExpiryDate),
      field("birthDate", &R::birthDate),
      field("birthOffice", &R::birthOffice),
      field("birthCountry", &R::birthCountry),
      field("birthPSDate", &R::birthPSDate),
      field("birthKada", &R::birthKada),
      field("birthLiwa", &R::birthLiwa),
      field("bookDate", &R::bookDate),
      field("cardDate", &R::cardDate),
      field("cardNumber", &R::cardNumber),
      field("cardExpiryDate", &R::cardExpiryDate),
      field("changeDateTime", &R::changeDateTime),
      field("changeFlag", &R::changeFlag),
      field("chkd", &R::chkd),
      field("civilRegistrationNumber", &R::civilRegistrationNumber),
      field("civilRegistrationOffice", &R::civilRegistrationOffice),
      field("deathStatus", &R::deathStatus),
      field("englishName1", &R::englishName1),
      field("englishName2", &R::englishName2),
      field("englishName3", &R::englishName3),
      field("englishName4", &R::englishName4),
      field("famno", &R::famno),
      field("famsts", &R::famsts),
      field("passportFileNumber", &R::passportFileNumber),
      field("fatherNationalNumber", &R::fatherNationalNumber),
      field("motherNationality", &R::motherNationality),
      field("motherNationalNumber", &R::motherNationalNumber),
      field("motherName", &R::motherName),
      field("nationality", &R::nationality),
      field("nationalNumber", &R::nationalNumber),
      field("passportNumber", &R::passportNumber),
      field("passportIssueDate", &R::passportIssueDate),
      field("passportExpiryDate", &R::passportExpiryDate),
      field("passportName1", &R::passportName1),
      field("passportName2", &R::passportName2),
      field("passportName3", &R::passportName3),
      field("passportName4", &R::passportName4),
      field("religionNumber", &R::religionNumber),
      field("religionArabicName", &R::religionArabicName),
      field("religionEnglishName", &R::religionEnglishName),
      field("residenceCode", &R::residenceCode),
      field("residenceInfo", &R::residenceInfo),
      field("sex", &R::sex),
      field("isWanted", &R::isWanted),
      field("birthGovern", &R::birthGovern),
      field("fileOffice", &R::fileOffice),
      field("fatherCivilOffice", &R::fatherCivilOffice),
      field("passportOffice", &R::passportOffice),
      field("socialStatus", &R::socialStatus),
      field("message", &R::message),
      field("isSuccess", &R::isSuccess),
      field("errors", &R::errors),
  };
};
// Instantiated last, after every nested record's table has been declared.
template struct Codec<GetCSPDInfoResponse>;

}  // namespace vorla::json_codec
