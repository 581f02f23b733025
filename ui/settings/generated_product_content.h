#pragma once

#include <string_view>

#include "ui/foundation/export.h"

namespace pellary::ui {

// Product constants published for clients of PellaryUI; nothing in the
// program reads them. The catalogue lists the product's keyboard shortcuts
// with stable ids and English and Dutch descriptions, as compact JSON whose
// member order is part of the text.
struct PELLARY_UI_EXPORT GeneratedProductContent {
  GeneratedProductContent() = delete;

  static constexpr std::string_view version = "1.0.8";
  static constexpr int build = 9;
  static constexpr std::string_view minimumOS = "Debian 12";
  static constexpr std::string_view bundleID = "com.norvik.pellary";
  static constexpr std::string_view website = "https://pellary.app";
  static const std::string_view shortcutsJSON;
};

}  // namespace pellary::ui
