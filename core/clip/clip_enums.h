#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"

namespace pellary {

enum class ClipKind { text, richText, url, image, file, color, code, snippet };
enum class RetentionScope { global, kind, app, category };
enum class RetentionAction { store, storeMasked, never };
enum class TTLSource { manual, category, app, kind, global };

template <>
struct EnumTraits<ClipKind> {
  static constexpr std::array table{
      std::pair{ClipKind::text, std::string_view{"text"}}, std::pair{ClipKind::richText, std::string_view{"richtext"}},
      std::pair{ClipKind::url, std::string_view{"url"}},   std::pair{ClipKind::image, std::string_view{"image"}},
      std::pair{ClipKind::file, std::string_view{"file"}}, std::pair{ClipKind::color, std::string_view{"color"}},
      std::pair{ClipKind::code, std::string_view{"code"}}, std::pair{ClipKind::snippet, std::string_view{"snippet"}},
  };
};

template <>
struct EnumTraits<RetentionScope> {
  static constexpr std::array table{
      std::pair{RetentionScope::global, std::string_view{"global"}},
      std::pair{RetentionScope::kind, std::string_view{"kind"}},
      std::pair{RetentionScope::app, std::string_view{"app"}},
      std::pair{RetentionScope::category, std::string_view{"category"}},
  };
};

template <>
struct EnumTraits<RetentionAction> {
  static constexpr std::array table{
      std::pair{RetentionAction::store, std::string_view{"store"}},
      std::pair{RetentionAction::storeMasked, std::string_view{"store_masked"}},
      std::pair{RetentionAction::never, std::string_view{"never"}},
  };
};

template <>
struct EnumTraits<TTLSource> {
  static constexpr std::array table{
      std::pair{TTLSource::manual, std::string_view{"manual"}},
      std::pair{TTLSource::category, std::string_view{"category"}},
      std::pair{TTLSource::app, std::string_view{"app"}},
      std::pair{TTLSource::kind, std::string_view{"kind"}},
      std::pair{TTLSource::global, std::string_view{"global"}},
  };
};

}  // namespace pellary
