/*
 * Plain records for a civil-registry reply: the person's names in Arabic, English and passport
 * form, birth, card, passport and family details, nested birth area, offices and social status,
 * and the reply's message, isSuccess flag and errors. Every member is std::optional, so each can
 * be absent on its own.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

// A person's entry in a civil registry as the service reports it. Every key equals its member
// name; dates, numbers and codes are texts carried exactly as sent.

namespace vorla {

// The area of birth.
struct BirthGovern {
  std::optional<std::string> cityNumber;
  std::optional<std::string> arabicCityName;
  std::optional<std::string> englishCityName;
  std::optional<std::string> governNumber;
  std::optional<std::string> kadaNumber;
  std::optional<std::string> liwaNumber;
};

// A civil, file or passport office.
struct Office {
  std::optional<std::string> compOffice;
  std::optional<std::string> englishName;
  std::optional<std::string> contractOfficeNumber;
  std::optional<std::string> address;
  std::optional<std::string> officeNumber;
  std::optional<std::string> arabicName;
};

// Marital or social status.
struct SocialStatus {
  std::optional<std::string> englishName;
  std::optional<std::string> arabicName;
  std::optional<std::string> statusNumber;
  std::optional<std::string> statusName;
};

// The registry entry with the reply's own message, isSuccess and errors.
struct GetCSPDInfoResponse {
  // Four separate name parts per script, each optional on its own; nothing in these records joins
  // them into a full name.
  std::optional<std::string> arabicName1;
  std::optional<std::string> arabicName2;
  std::optional<std::string> arabicName3;
  std::optional<std::string> arabicName4;
  std::optional<std::string> birthOrder;
  std::optional<std::string> identityCardExpiryDate;
  std::optional<std::string> birthDate;
  std::optional<std::string> birthOffice;
  std::optional<std::string> birthCountry;
  std::optional<std::string> birthPSDate;
  std::optional<std::string> birthKada;
  std::optional<std::string> birthLiwa;
  std::optional<std::string> bookDate;
  std::optional<std::string> cardDate;
  std::optional<std::string> cardNumber;
  std::optional<std::string> cardExpiryDate;
  std::optional<std::string> changeDateTime;
  std::optional<std::string> changeFlag;
  std::optional<std::string> chkd;
  std::optional<std::string> civilRegistrationNumber;
  std::optional<std::string> civilRegistrationOffice;
  std::optional<std::string> deathStatus;
  std::optional<std::string> englishName1;
  std::optional<std::string> englishName2;
  std::optional<std::string> englishName3;
  std::optional<std::string> englishName4;
  std::optional<std::string> famno;
  std::optional<std::string> famsts;
  std::optional<std::string> passportFileNumber;
  std::optional<std::string> fatherNationalNumber;
  std::optional<std::string> motherNationality;
  std::optional<std::string> motherNationalNumber;
  std::optional<std::string> motherName;
  std::optional<std::string> nationality;
  std::optional<std::string> nationalNumber;
  std::optional<std::string> passportNumber;
  std::optional<std::string> passportIssueDate;
  std::optional<std::string> passportExpiryDate;
  // A third set of four name parts, kept apart from the Arabic and English ones.
  std::optional<std::string> passportName1;
  std::optional<std::string> passportName2;
  std::optional<std::string> passportName3;
  std::optional<std::string> passportName4;
  std::optional<std::string> religionNumber;
  std::optional<std::string> religionArabicName;
  std::optional<std::string> religionEnglishName;
  std::optional<std::string> residenceCode;
  std::optional<std::string> residenceInfo;
  std::optional<std::string> sex;
  // isWanted and isSuccess are the only bool members; every other scalar member of this struct is
  // text.
  std::optional<bool> isWanted;
  // A nested record is optional as a whole and in each member, so an absent object and one present
  // with no values are two states.
  std::optional<BirthGovern> birthGovern;
  // One Office type for three roles, told apart only by member name.
  std::optional<Office> fileOffice;
  std::optional<Office> fatherCivilOffice;
  std::optional<Office> passportOffice;
  std::optional<SocialStatus> socialStatus;
  std::optional<std::string> message;
  std::optional<bool> isSuccess;
  // Optional list: absent and present but empty are distinct.
  std::optional<std::vector<std::string>> errors;
};

}  // namespace vorla
