// The smallest host: includes the umbrella header, checks the settings operation's validation and
// a feature's journey guard, without any network.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <vorla/vorla.h>

namespace {

class CountriesReport : public vorla::VorlaCountriesDelegate {
 public:
  void didGetNationalitiesWithSuccess(const vorla::CountriesAndCitiesResponse&) override {}
  void didGetNationalitiesWithError(const vorla::VorlaError& error) override { guard = error.error; }
  std::optional<vorla::VorlaErrorEnum> guard;
};

}  // namespace

int main() {
  try {
    vorla::Vorla::shared().setSettings("key", std::string(""), false, vorla::VorlaJourneyType::newJourney, std::nullopt,
                                       std::nullopt, "package host");
    std::puts("an empty service address was accepted");
    return 1;
  } catch (const vorla::VorlaError& error) {
    std::printf("settings refused: %s\n", error.errorString.c_str());
  }

  auto report = std::make_shared<CountriesReport>();
  vorla::Vorla::countries()->setDelegate(report);
  vorla::Vorla::countries()->getNationalities();
  if (report->guard != vorla::VorlaErrorEnum::journeyIsNotGenerated) {
    std::puts("the countries feature did not report the missing journey");
    return 1;
  }
  std::puts("countries: journey is not generated, as expected");
  return 0;
}
