/*
 * Dresses a platform button from a ButtonAppearance, setting each state-dependent value for the
 * normal state only.
 */
#include "documents/pages/page_styling.h"

namespace vorla::pages {

void applyButtonAppearance(platform::Button& button, const ButtonAppearance& appearance,
                           ImageRule imageRule) {
  // With onlyWhenGiven, an absent image leaves whatever image the button already has.
  if (appearance.image || imageRule == ImageRule::applyAbsent) {
    button.setImage(appearance.image, platform::kControlStateNormal);
  }
  button.setTitle(appearance.title, platform::kControlStateNormal);
  button.setHidden(appearance.isHidden.value_or(false));
  button.setBackgroundColor(appearance.backgroundColor);
  button.setTitleColor(appearance.titleColor, platform::kControlStateNormal);
  button.setTintColor(appearance.tintColor);
}

}  // namespace vorla::pages
